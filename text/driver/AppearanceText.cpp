#include "text/driver/AppearanceText.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "content/layout/TextLayout.h"
#include "content/stream/ContentStreamParser.h"
#include "core/document/PdfDocument.h"
#include "core/objects/PdfNumber.h"
#include "core/support/Limits.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "core/support/WarningList.h"
#include "core/objects/PdfBool.h"
#include "text/match/LayoutMatches.h"
#include "text/match/MatchFinder.h"
#include "text/extract/AnnotationAppearances.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

namespace {

// Forms an appearance draws, at most, below it: the visited set ends every
// cycle, this bounds a long chain of distinct forms.
constexpr size_t kMaxAppearanceForms = static_cast<size_t>(Limits::kMaxReplaceFormNesting);

using AnnotationAppearances::NormalAppearance;
using AnnotationAppearances::Visible;

// What the annotation is, for the warning: its subtype.
std::u16string KindOf(PdfDocument& document, const PdfDict& annot) {
    const auto subtype = As<PdfName>(document.Resolve(annot.Get("Subtype")));
    return subtype && !subtype->Value.empty() ? Text::Latin1ToU16(subtype->Value) : std::u16string(u"untyped");
}

// Field flags (/Ff): a password field shows no text of its own, a choice
// field with the combo flag shows its value alone, a list box its options.
constexpr int64_t kPasswordFlag = 1 << 13;
constexpr int64_t kComboFlag = 1 << 17;

// A field's fully qualified name: the partial names (/T) from the root of
// the field tree down to it, parted by periods.
std::u16string FieldName(PdfDocument& document, const std::shared_ptr<PdfDict>& field) {
    std::u16string name;
    std::unordered_set<const PdfDict*> seen;
    for (std::shared_ptr<PdfDict> node = field; node && seen.size() < static_cast<size_t>(Limits::kMaxInheritanceDepth) &&
                                                seen.insert(node.get()).second;
         node = As<PdfDict>(document.Resolve(node->Get("Parent")))) {
        const auto partial = As<PdfStr>(document.Resolve(node->Get("T")));
        if (!partial) continue;
        name = name.empty() ? partial->GetText() : partial->GetText() + u"." + name;
    }
    return name;
}

// The texts a viewer draws for a widget of a text or choice field when it
// draws the widget afresh from the field's data, as /NeedAppearances asks
// of it (and as viewers do for a widget with no appearance of its own): a
// text field's value, a combo box's value (the display text of the option
// it selects), a list box's options. Line breaks of a multi-line value read
// as spaces. None for other widgets and password fields.
std::vector<std::u16string> RedrawnFieldTexts(PdfDocument& document, const std::shared_ptr<PdfDict>& widget) {
    std::vector<std::u16string> texts;
    const auto type = As<PdfName>(document.GetInheritedAttribute(widget, "FT"));
    if (!type || (type->Value != "Tx" && type->Value != "Ch")) return texts;
    const auto flagsValue = As<PdfInt>(document.GetInheritedAttribute(widget, "Ff"));
    const int64_t flags = flagsValue ? flagsValue->Value : 0;
    if (type->Value == "Tx" && (flags & kPasswordFlag) != 0) return texts;
    auto add = [&](std::u16string text) {
        for (char16_t& c : text)
            if (c == u'\r' || c == u'\n') c = u' ';
        if (!text.empty()) texts.push_back(std::move(text));
    };
    const PdfObjPtr value = document.GetInheritedAttribute(widget, "V");
    std::vector<std::u16string> values;
    if (const auto one = As<PdfStr>(value)) values.push_back(one->GetText());
    if (const auto many = As<PdfArray>(value))
        for (const PdfObjPtr& item : many->Items)
            if (const auto text = As<PdfStr>(document.Resolve(item))) values.push_back(text->GetText());
    if (type->Value == "Tx") {
        for (std::u16string& v : values) add(std::move(v));
        return texts;
    }
    // Options: a text each, or an export value and the text shown for it.
    std::vector<std::pair<std::u16string, std::u16string>> options;
    if (const auto opt = As<PdfArray>(document.GetInheritedAttribute(widget, "Opt"))) {
        for (const PdfObjPtr& item : opt->Items) {
            const PdfObjPtr resolved = document.Resolve(item);
            if (const auto text = As<PdfStr>(resolved)) {
                options.emplace_back(text->GetText(), text->GetText());
            } else if (const auto pair = As<PdfArray>(resolved); pair && pair->Count() >= 2) {
                const auto exported = As<PdfStr>(document.Resolve(pair->Get(0)));
                const auto shown = As<PdfStr>(document.Resolve(pair->Get(1)));
                if (shown) options.emplace_back(exported ? exported->GetText() : shown->GetText(), shown->GetText());
            }
        }
    }
    if ((flags & kComboFlag) != 0 || options.empty()) {
        for (std::u16string& v : values) {
            const auto it = std::find_if(options.begin(), options.end(), [&](const auto& o) { return o.first == v; });
            add(it != options.end() ? it->second : std::move(v));
            if ((flags & kComboFlag) != 0) break;
        }
        return texts;
    }
    for (auto& [exported, shown] : options) add(std::move(shown));
    return texts;
}

// Whether viewers draw the document's widgets afresh: the interactive
// form's /NeedAppearances is true.
bool NeedsAppearances(PdfDocument& document) {
    const auto catalog = document.GetCatalog();
    const auto form = catalog ? As<PdfDict>(document.Resolve(catalog->Get("AcroForm"))) : nullptr;
    const auto need = form ? As<PdfBool>(document.Resolve(form->Get("NeedAppearances"))) : nullptr;
    return need && need->Value;
}

class AppearanceCount {
public:
    AppearanceCount(PdfDocument& document, const PdfPage& page, RunContext& run, FontCache& fileFonts,
                    const InsertionOrderedSet<int32_t>& searchedForms)
        : document_(document), page_(page), run_(run), fileFonts_(fileFonts), searchedForms_(searchedForms),
          counts_(run.Pairs.size(), 0) {}

    // Adds what one appearance (an /AP entry) shows, with the forms it
    // draws.
    bool Add(const PdfObjPtr& appearance) {
        bool any = false;
        std::unordered_set<const PdfStream*> visited;
        std::vector<std::shared_ptr<PdfStream>> pending;
        auto follow = [&](const PdfObjPtr& entry) {
            const auto ref = As<PdfRef>(entry);
            if (ref && searchedForms_.Contains(ref->ObjectNumber)) return;
            const auto stream = As<PdfStream>(document_.Resolve(entry));
            if (stream && stream->Dict && visited.size() <= kMaxAppearanceForms && visited.insert(stream.get()).second)
                pending.push_back(stream);
        };
        follow(appearance);
        while (!pending.empty()) {
            const std::shared_ptr<PdfStream> stream = std::move(pending.back());
            pending.pop_back();
            ContentOperatorList operators;
            std::shared_ptr<PdfDict> resources;
            try {
                const Bytes data = stream->GetDecodedData();
                if (data.empty()) continue;
                operators = ContentStreamParser::Parse(data);
                resources = As<PdfDict>(document_.Resolve(stream->Dict->Get("Resources")));
            } catch (const std::exception&) {
                // An appearance that cannot be read shows no text a reader
                // could take from it; replacement never touches it.
                continue;
            }
            const FontMap fonts =
                resources ? fileFonts_.Fonts(&document_, resources) : fileFonts_.PageFonts(document_, page_);
            any = Count(operators, fonts) || any;
            const auto xobjects = resources ? As<PdfDict>(document_.Resolve(resources->Get("XObject"))) : nullptr;
            if (!xobjects) continue;
            for (const ContentOperatorPtr& op : operators) {
                if (op->Operator != "Do" || op->Operands.empty()) continue;
                const auto name = As<PdfName>(op->Operands.back());
                const PdfObjPtr entry = name ? xobjects->Get(name->Value) : nullptr;
                const auto form = entry ? As<PdfStream>(document_.Resolve(entry)) : nullptr;
                if (form && form->Dict && form->Dict->GetName("Subtype") == std::optional<std::string>("Form"))
                    follow(entry);
            }
        }
        return any;
    }

    // Adds the occurrences in texts a viewer draws.
    bool AddTexts(const std::vector<std::u16string>& texts) {
        bool any = false;
        for (const std::u16string& text : texts) {
            for (size_t k = 0; k < run_.Pairs.size(); ++k) {
                const FindReplacePair& pair = run_.Pairs[k];
                if (pair.Search.empty()) continue;
                std::vector<ReplacementRecord> records;
                const std::u16string replaced = MatchFinder::ApplyReplacement(
                    text, pair.Search, pair.Replace, run_.Options.CaseSensitive, run_.Options.WholeWordOnly,
                    pair.IsRegex || run_.Options.UseRegex, nullptr, &run_.Match, nullptr, &records);
                int64_t delta = 0;
                for (const ReplacementRecord& r : records) {
                    const int64_t at = r.MatchStart + delta;
                    delta += int64_t{r.ReplacementLength} - r.MatchLength;
                    if (r.MatchLength <= 0) continue;
                    // An occurrence that reads as its replacement needs no
                    // change.
                    const std::u16string_view found = std::u16string_view(text).substr(
                        static_cast<size_t>(r.MatchStart), static_cast<size_t>(r.MatchLength));
                    if (at >= 0 && static_cast<size_t>(at) + static_cast<size_t>(r.ReplacementLength) <=
                                       replaced.size() &&
                        found == std::u16string_view(replaced).substr(static_cast<size_t>(at),
                                                                      static_cast<size_t>(r.ReplacementLength)))
                        continue;
                    ++counts_[k];
                    any = true;
                }
            }
        }
        return any;
    }

    const std::vector<int64_t>& Counts() const { return counts_; }

private:
    bool Count(const ContentOperatorList& operators, const FontMap& fonts) {
        const TextLayout layout = TextLayout::OfOperators(operators, fonts);
        const LayoutMatches found = LayoutMatches::Find(layout, run_.Pairs, run_.Options, run_.Match);
        const std::u16string_view text = found.Text().Text;
        bool any = false;
        for (const LayoutOccurrence& o : found.Occurrences()) {
            if (o.Pair < 0 || static_cast<size_t>(o.Pair) >= counts_.size()) continue;
            // An occurrence that reads as its replacement needs no change.
            if (text.substr(static_cast<size_t>(o.Start), static_cast<size_t>(o.Length)) == o.Replacement) continue;
            ++counts_[static_cast<size_t>(o.Pair)];
            any = true;
        }
        return any;
    }

    PdfDocument& document_;
    const PdfPage& page_;
    RunContext& run_;
    FontCache& fileFonts_;
    const InsertionOrderedSet<int32_t>& searchedForms_;
    std::vector<int64_t> counts_;
};

}  // namespace

void WarnAppearanceText(PdfDocument& document, const PdfPage& page, RunContext& run, FontCache& fileFonts,
                        const InsertionOrderedSet<int32_t>& searchedForms) {
    if (run.Pairs.empty() || !page.Dict) return;
    const auto annots = As<PdfArray>(document.Resolve(page.Dict->Get("Annots")));
    if (!annots) return;
    AppearanceCount count(document, page, run, fileFonts, searchedForms);
    // Fields a viewer draws afresh, counted apart: per pair, their count
    // and names in page order.
    AppearanceCount redrawn(document, page, run, fileFonts, searchedForms);
    std::vector<std::vector<std::u16string>> fields(run.Pairs.size());
    const bool needAppearances = NeedsAppearances(document);
    // The kinds of annotation that show a search, per pair, in page order.
    std::vector<std::vector<std::u16string>> kinds(run.Pairs.size());
    std::unordered_set<const PdfDict*> seen;
    for (const PdfObjPtr& item : annots->Items) {
        const auto annot = As<PdfDict>(document.Resolve(item));
        if (!annot || !seen.insert(annot.get()).second || !Visible(document, *annot)) continue;
        const PdfObjPtr appearance = NormalAppearance(document, *annot);
        const auto subtype = As<PdfName>(document.Resolve(annot->Get("Subtype")));
        if (subtype && subtype->Value == "Widget" && (needAppearances || !appearance)) {
            const std::vector<std::u16string> texts = RedrawnFieldTexts(document, annot);
            if (!texts.empty()) {
                const std::vector<int64_t> before = redrawn.Counts();
                if (!redrawn.AddTexts(texts)) continue;
                std::u16string name = FieldName(document, annot);
                if (name.empty()) name = u"unnamed";
                for (size_t k = 0; k < fields.size(); ++k)
                    if (redrawn.Counts()[k] > before[k] &&
                        std::find(fields[k].begin(), fields[k].end(), name) == fields[k].end())
                        fields[k].push_back(name);
                continue;
            }
        }
        if (!appearance) continue;
        const std::vector<int64_t> before = count.Counts();
        if (!count.Add(appearance)) continue;
        const std::u16string kind = KindOf(document, *annot);
        for (size_t k = 0; k < kinds.size(); ++k)
            if (count.Counts()[k] > before[k] && std::find(kinds[k].begin(), kinds[k].end(), kind) == kinds[k].end())
                kinds[k].push_back(kind);
    }
    const bool regexAll = run.Options.UseRegex;
    for (size_t k = 0; k < run.Pairs.size(); ++k) {
        const FindReplacePair& pair = run.Pairs[k];
        if (pair.Search.empty() || (!pair.IsRegex && !regexAll && pair.Search == pair.Replace)) continue;
        if (const int64_t drawn = redrawn.Counts()[k]; drawn > 0) {
            std::u16string names;
            for (const std::u16string& name : fields[k]) names += (names.empty() ? u"" : u", ") + name;
            WarningList::Add(run.Result.Warnings,
                             u"Page " + Text::Latin1ToU16(Numbers::FormatInt(page.PageNumber)) + u": '" +
                                 pair.Search + u"' is shown " + Text::Latin1ToU16(Numbers::FormatInt(drawn)) +
                                 u" more time(s) in form fields (" + names +
                                 u") that viewers draw afresh from the field's value and options, which find-replace "
                                 u"does not change; those were left unchanged.");
        }
        const int64_t shown = count.Counts()[k];
        if (shown == 0) continue;
        std::u16string names;
        for (const std::u16string& kind : kinds[k]) names += (names.empty() ? u"" : u", ") + kind;
        WarningList::Add(run.Result.Warnings,
                         u"Page " + Text::Latin1ToU16(Numbers::FormatInt(page.PageNumber)) + u": '" + pair.Search +
                             u"' is shown " + Text::Latin1ToU16(Numbers::FormatInt(shown)) +
                             u" more time(s) in the appearance of annotations (" + names +
                             u"), which find-replace does not change; those were left unchanged.");
    }
}

}  // namespace Vorn::Pagewright::Engine::TextReplacer
