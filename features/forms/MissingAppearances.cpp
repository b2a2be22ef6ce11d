/*
 * Finds fields whose value their widgets do not show, and builds appearances for the text and
 * choice ones. Complete walks the fields and their widgets, tests each existing appearance with
 * DrawsNothing and passes those that need one to PdfFormFiller::BuildTextAppearance; button states
 * without an appearance are only reported. FontsToSupply walks the same fields and widgets to
 * collect font names from their /DA strings, and StandardFont makes a font dictionary for such a
 * name. No state is kept between calls.
 */
#include "features/forms/MissingAppearances.h"

#include <exception>
#include <set>
#include <string_view>

#include "content/stream/ContentStreamParser.h"
#include "core/document/PdfDocument.h"
#include "core/support/Text.h"
#include "features/forms/FormFillRules.h"
#include "features/forms/FormFieldReader.h"
#include "features/forms/PdfFormFiller.h"
#include "features/forms/TextWidthEstimator.h"

namespace Vorn::Pagewright::Engine {

namespace {

constexpr double kAppearancePadding = 2;

std::optional<std::string> DaOf(const PdfObjPtr& value) {
    if (auto s = As<PdfStr>(value)) return Text::BytesToString(s->GetBytes());
    return std::nullopt;
}

// /V as display text: a string's text or a name's characters.
std::optional<std::u16string> ValueText(const PdfObjPtr& value) {
    if (auto s = As<PdfStr>(value)) return s->GetText();
    if (auto n = As<PdfName>(value)) return Text::Latin1ToU16(n->Value);
    return std::nullopt;
}

// The widgets of a terminal field: the field itself when it carries a
// rectangle, else its kids that do (as stored: a reference or a direct
// dictionary).
std::vector<std::pair<PdfObjPtr, std::shared_ptr<PdfDict>>> WidgetsOf(const PdfObjPtr& stored,
                                                                      const std::shared_ptr<PdfDict>& field,
                                                                      const MissingAppearances::Lookup& resolve) {
    std::vector<std::pair<PdfObjPtr, std::shared_ptr<PdfDict>>> widgets;
    // A field with a single widget is often merged with it into one dictionary; the field then
    // stands for its own widget and /Kids is not looked at.
    if (field->ContainsKey("Rect")) {
        widgets.emplace_back(stored, field);
        return widgets;
    }
    auto kids = As<PdfArray>(resolve(field->Get("Kids")));
    if (!kids) return widgets;
    for (const PdfObjPtr& item : kids->Items) {
        auto kid = As<PdfDict>(resolve(item));
        // A kid with its own /T is a field in its own right, not a widget of this one, so it must
        // not be given this field's value.
        if (kid && kid->ContainsKey("Rect") && !kid->ContainsKey("T")) widgets.emplace_back(item, kid);
    }
    return widgets;
}

}  // namespace

// Stops at the first painting operator. Setting up or discarding a path does not count: "0 0 10 10
// re W n" draws nothing, and neither does an empty stream.
bool MissingAppearances::DrawsNothing(const PdfStream& stream) {
    static const std::set<std::string_view> kDrawing = {"Tj", "TJ", "'",  "\"", "Do", "sh", "BI", "f", "F",
                                                         "f*", "B",  "B*", "b",  "b*", "S",  "s"};
    try {
        const Bytes data = stream.GetDecodedData();
        ContentStreamReader reader(data);
        while (const ContentOperator* op = reader.Next())
            if (kDrawing.contains(op->Operator)) return false;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

MissingAppearances::Outcome MissingAppearances::Complete(PdfDocument& document,
                                                         const std::vector<FormFieldInfo>& fields,
                                                         const Lookup& resolve) {
    Outcome outcome;
    auto form = FormFieldReader::GetAcroForm(document);
    // The form's /DA is the last fallback for widgets and fields that have none of their own.
    const std::optional<std::string> formDa = form ? DaOf(form->Get("DA")) : std::nullopt;
    std::shared_ptr<PdfDict> formFonts;
    if (form) {
        if (auto dr = As<PdfDict>(resolve(form->Get("DR")))) formFonts = As<PdfDict>(resolve(dr->Get("Font")));
    }
    for (const FormFieldInfo& info : fields) {
        const PdfObjPtr stored = info.Reference.ObjectNumber > 0 ? MakeObj<PdfRef>(info.Reference) : nullptr;
        auto field = stored ? As<PdfDict>(resolve(stored)) : info.Dictionary;
        if (!field) continue;
        const bool text = info.FieldType == "Tx" || info.FieldType == "Ch";
        // Pushbuttons keep no value, so there is nothing they could fail to show. Field types
        // other than text, choice and button are skipped as well.
        const bool button = info.FieldType == "Btn" && (info.Flags & FieldFlags::Pushbutton) == 0;
        if (!text && !button) continue;
        const std::optional<std::u16string> value = ValueText(resolve(field->Get("V")));
        // Only text and choice fields need a value here; a button is judged by its widget's /AS
        // below.
        if (text && (!value || value->empty())) continue;
        for (const auto& [where, widget] : WidgetsOf(stored ? stored : PdfObjPtr(field), field, resolve)) {
            auto ap = As<PdfDict>(resolve(widget->Get("AP")));
            PdfObjPtr normal = ap ? resolve(ap->Get("N")) : nullptr;
            if (button) {
                auto state = As<PdfName>(widget->Get("AS"));
                // An off button is expected to show nothing, so it is not reported as lacking.
                if (!state || FormFillRules::IsOffName(state->Value)) continue;
                auto states = As<PdfDict>(normal);
                // With /AS /Yes and only an /Off stream under /N, the checked state cannot be
                // shown. That is flagged, but no button appearance is built.
                if (!states || !Is<PdfStream>(resolve(states->Get(state->Value)))) outcome.Lacking = true;
                continue;
            }
            auto shown = As<PdfStream>(normal);
            // An appearance that already paints something is kept, even if it might not match the
            // value.
            if (shown && !DrawsNothing(*shown)) continue;
            auto ref = As<PdfRef>(where);
            auto rect = As<PdfArray>(resolve(widget->Get("Rect")));
            // The nearest /DA wins: the widget's, then the field's, then the form's.
            std::optional<std::string> da = DaOf(widget->Get("DA"));
            if (!da) da = DaOf(field->Get("DA"));
            if (!da) da = formDa;
            int64_t q = 0;
            // The widget's /Q goes before the field's; the second lookup runs only when the first
            // finds none.
            bool hasQ = widget->TryGetInt("Q", q) || field->TryGetInt("Q", q);
            const PdfFormFieldAlignment alignment =
                FormFillRules::ResolveAlignment(hasQ, q, PdfFormFieldAlignment::Auto);
            std::shared_ptr<PdfStream> stream;
            // A widget stored directly has no reference to report in Written, and the dereference
            // below relies on this check: without a reference no stream is built.
            if (ref && rect)
                stream = PdfFormFiller::BuildTextAppearance(*rect, *value, da, formFonts, alignment, document,
                                                            kAppearancePadding, widget.get());
            if (!stream) {
                outcome.Lacking = true;
                continue;
            }
            outcome.Appearances.push_back(Written{*ref, widget, stream});
        }
    }
    return outcome;
}

std::vector<std::string> MissingAppearances::FontsToSupply(PdfDocument& document, const PdfDict& form,
                                                           const std::vector<FormFieldInfo>& fields,
                                                           const Lookup& resolve, const PdfDict* fonts) {
    std::vector<std::string> names;
    // Adds the font a /DA string names unless it is already available or listed. The linear search
    // keeps the names in order of first mention: form, then each field followed by its widgets.
    const auto consider = [&](const PdfObjPtr& da) {
        const std::optional<std::string> text = DaOf(da);
        if (!text) return;
        const auto parsed = TextWidthEstimator::ParseDefaultAppearance(*text);
        if (!parsed.Found || parsed.FontName.empty()) return;
        if (fonts && As<PdfDict>(document.Resolve(fonts->Get(parsed.FontName)))) return;
        for (const std::string& n : names)
            if (n == parsed.FontName) return;
        names.push_back(parsed.FontName);
    };
    consider(form.Get("DA"));
    for (const FormFieldInfo& info : fields) {
        const PdfObjPtr stored = info.Reference.ObjectNumber > 0 ? MakeObj<PdfRef>(info.Reference) : nullptr;
        auto field = stored ? As<PdfDict>(resolve(stored)) : info.Dictionary;
        if (!field) continue;
        consider(field->Get("DA"));
        // A field merged with its widget is considered twice with the same /DA; the search for
        // duplicates drops the second.
        for (const auto& [where, widget] : WidgetsOf(stored ? stored : PdfObjPtr(field), field, resolve))
            consider(widget->Get("DA"));
    }
    return names;
}

std::shared_ptr<PdfDict> MissingAppearances::StandardFont(const std::string& name) {
    static const std::pair<const char*, const char*> kAbbreviations[] = {
        {"Helv", "Helvetica"},          {"HeBo", "Helvetica-Bold"},        {"HeOb", "Helvetica-Oblique"},
        {"HeIt", "Helvetica-Oblique"},  {"HeBO", "Helvetica-BoldOblique"}, {"HeBI", "Helvetica-BoldOblique"},
        {"TiRo", "Times-Roman"},        {"TiBo", "Times-Bold"},            {"TiIt", "Times-Italic"},
        {"TiBI", "Times-BoldItalic"},   {"Cour", "Courier"},               {"CoBo", "Courier-Bold"},
        {"CoOb", "Courier-Oblique"},    {"CoIt", "Courier-Oblique"},       {"CoBO", "Courier-BoldOblique"},
        {"CoBI", "Courier-BoldOblique"}, {"Symb", "Symbol"},               {"ZaDb", "ZapfDingbats"},
    };
    // The comparison is exact, case included: HeBo gives Helvetica-Bold, HeBO gives
    // Helvetica-BoldOblique, and a name like F1 stays with Helvetica.
    std::string base = "Helvetica";
    for (const auto& [abbreviation, full] : kAbbreviations)
        if (name == abbreviation) base = full;
    auto font = MakeObj<PdfDict>();
    font->Set("Type", MakeObj<PdfName>("Font"));
    font->Set("Subtype", MakeObj<PdfName>("Type1"));
    font->Set("BaseFont", MakeObj<PdfName>(base));
    // The symbolic fonts keep their built-in encodings.
    if (base != "Symbol" && base != "ZapfDingbats") font->Set("Encoding", MakeObj<PdfName>("WinAnsiEncoding"));
    return font;
}

}  // namespace Vorn::Pagewright::Engine
