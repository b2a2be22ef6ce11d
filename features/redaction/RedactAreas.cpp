// The form-field pass and the area pass.

#include <algorithm>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "content/stream/ContentSerializer.h"
#include "content/stream/ContentStreamParser.h"
#include "core/document/PdfDocument.h"
#include "core/support/Exceptions.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "core/support/WarningList.h"
#include "features/marking/MarkSupport.h"
#include "features/redaction/AreaFormPass.h"
#include "features/redaction/AreaImages.h"
#include "features/redaction/RedactionEngine.h"

namespace Vorn::Pagewright::Engine::RedactionEngine {

namespace {

// A terminal field of the form: its own dictionary and reference (none when
// direct), and its widgets (itself when merged with its widget).
struct FieldNode {
    // Changes to the file are addressed by object number, so RedactFormFields rewrites a field
    // through this reference and passes over one without it.
    std::optional<PdfRef> Ref;
    std::shared_ptr<PdfDict> Dict;
    struct Widget {
        std::optional<PdfRef> Ref;
        std::shared_ptr<PdfDict> Dict;
    };
    // A merged field is listed here with the same Dict pointer as the field itself;
    // RedactFormFields compares the two pointers to tell a merged widget from a separate one.
    std::vector<Widget> Widgets;
};

// A dictionary without a /Widget subtype still counts when it has a /Rect, since that is enough to
// place a box.
bool IsWidget(PdfDocument& doc, const PdfDict& dict) {
    auto subtype = As<PdfName>(doc.Resolve(dict.Get("Subtype")));
    return (subtype && subtype->Value == "Widget") || dict.Get("Rect");
}

// The terminal fields under /AcroForm /Fields, in tree order. Every object
// is visited once (cycles and shared kids end there) and the walk stops
// after a number of nodes proportional to the file size.
std::vector<FieldNode> ReadFields(PdfDocument& doc, const std::shared_ptr<PdfDict>& form) {
    // A depth-first walk with its own stack instead of recursion, so a deeply nested tree cannot
    // exhaust the call stack.
    std::vector<FieldNode> fields;
    auto roots = As<PdfArray>(doc.Resolve(form->Get("Fields")));
    if (!roots) return fields;
    // Each step takes one unit: a file of 4000 bytes allows 1000 + 64 = 1064 steps. The 64 keeps
    // very small files workable.
    int64_t budget = static_cast<int64_t>(doc.Data.size()) / 4 + 64;
    std::unordered_set<int32_t> seen;
    // Direct dictionaries have no object number, so they are recognised by address instead.
    std::unordered_set<const PdfDict*> seenDirect;
    // Pushed in reverse because the stack pops from the back: roots A B C go in as C B A, and A is
    // handled first. The kids below are pushed the same way.
    std::vector<PdfObjPtr> stack(roots->Items.rbegin(), roots->Items.rend());
    while (!stack.empty() && budget-- > 0) {
        PdfObjPtr value = stack.back();
        stack.pop_back();
        std::optional<PdfRef> ref;
        if (auto r = As<PdfRef>(value)) {
            // Checked before resolving, so a /Kids entry pointing back to an ancestor ends here.
            if (!seen.insert(r->ObjectNumber).second) continue;
            ref = *r;
        }
        auto dict = As<PdfDict>(doc.Resolve(value));
        if (!dict || !seenDirect.insert(dict.get()).second) continue;
        auto kids = As<PdfArray>(doc.Resolve(dict->Get("Kids")));
        std::vector<PdfObjPtr> fieldKids;
        FieldNode node{ref, dict, {}};
        if (kids) {
            for (const PdfObjPtr& kid : kids->Items) {
                auto kidDict = As<PdfDict>(doc.Resolve(kid));
                if (!kidDict) continue;
                // A kid with its own /T is a field further down the tree; one without is a widget
                // of this field. Two radio buttons without /T thus give one node with two widgets,
                // and a value change reaches both.
                if (kidDict->Get("T")) {
                    fieldKids.push_back(kid);
                } else {
                    std::optional<PdfRef> kidRef;
                    if (auto r = As<PdfRef>(kid)) kidRef = *r;
                    node.Widgets.push_back({kidRef, kidDict});
                }
            }
        }
        // With field kids the node is not terminal: the kids go on the stack and the node itself
        // is not recorded.
        if (!fieldKids.empty()) {
            for (auto it = fieldKids.rbegin(); it != fieldKids.rend(); ++it) stack.push_back(*it);
            continue;
        }
        // The merged widget goes in front of the widgets found under /Kids.
        if (IsWidget(doc, *dict)) node.Widgets.insert(node.Widgets.begin(), {ref, dict});
        fields.push_back(std::move(node));
    }
    return fields;
}

// The text of a string or name value. Other types, such as an array or a stream, give nullopt,
// which callers treat as nothing to redact.
std::optional<std::u16string> TextValue(PdfDocument& doc, const PdfObjPtr& value) {
    PdfObjPtr v = doc.Resolve(value);
    if (auto s = As<PdfStr>(v)) return s->GetText();
    if (auto n = As<PdfName>(v)) return Text::Latin1ToU16(n->Value);
    return std::nullopt;
}

// An index past the end reads as 0 instead of failing.
double GetArrayNumber(const PdfArray& array, size_t index) {
    if (index >= array.Items.size()) return 0;
    if (auto i = As<PdfInt>(array.Items[index])) return static_cast<double>(i->Value);
    if (auto r = As<PdfReal>(array.Items[index])) return r->Value;
    return 0;
}

// Turns the two corners of /Rect into origin and size: [100 700 250 720] becomes X 100, Y 700,
// width 150, height 20. Fewer than four entries give no rectangle, and so no box.
std::optional<PdfRect> GetWidgetRect(PdfDocument& doc, const PdfDict& dict) {
    auto rect = As<PdfArray>(doc.Resolve(dict.Get("Rect")));
    if (!rect || rect->Items.size() < 4) return std::nullopt;
    const double x1 = GetArrayNumber(*rect, 0), y1 = GetArrayNumber(*rect, 1);
    const double x2 = GetArrayNumber(*rect, 2), y2 = GetArrayNumber(*rect, 3);
    return PdfRect{x1, y1, x2 - x1, y2 - y1};
}

// A shallow copy: the values are shared, but setting or removing a key leaves the parsed document
// as it was. Changes therefore reach the output through the result alone.
std::shared_ptr<PdfDict> CopyDict(const PdfDict& dict) {
    auto copy = MakeObj<PdfDict>();
    for (const auto& [key, value] : dict.Entries) copy->Set(key, value);
    return copy;
}

// Annotation number to page number; a widget listed on several pages maps
// to the last.
std::unordered_map<int32_t, int32_t> MapWidgetPages(PdfDocument& doc) {
    std::unordered_map<int32_t, int32_t> map;
    for (const PdfPage& page : doc.Pages) {
        auto annots = As<PdfArray>(doc.Resolve(page.Dict ? page.Dict->Get("Annots") : nullptr));
        if (!annots) continue;
        for (const PdfObjPtr& item : annots->Items)
            if (auto ref = As<PdfRef>(item)) map[ref->ObjectNumber] = page.PageNumber;
    }
    return map;
}

// The page a widget stands on: the page listing it, else its /P.
int32_t WidgetPage(const std::unordered_map<int32_t, int32_t>& widgetPages,
                   const std::unordered_map<int32_t, int32_t>& pageNumbers, const FieldNode::Widget& w) {
    if (w.Ref) {
        auto it = widgetPages.find(w.Ref->ObjectNumber);
        if (it != widgetPages.end()) return it->second;
    }
    if (auto p = w.Dict->GetRef("P")) {
        auto it = pageNumbers.find(p->ObjectNumber);
        if (it != pageNumbers.end()) return it->second;
    }
    // With no page found the number is 0. The caller stores it as a set value, so it does not read
    // as "every page", which an absent number would.
    return 0;
}

void AddObject(RedactionResult& result, std::tuple<int32_t, int32_t, PdfObjPtr> mod) {
    ObjectModification m;
    m.ObjectNumber = std::get<0>(mod);
    m.Generation = std::get<1>(mod);
    m.Object = std::get<2>(mod);
    result.ObjectModifications.push_back(std::move(m));
}

// Draws the items' areas as black boxes into the page contents and, with removeContent, first
// takes out what lies beneath them. Each item must have an Area, as it is dereferenced unchecked.
// Pages are handled one by one, while forms and images are finished after the loop.
void ApplyAreas(PdfDocument& document, const std::vector<PdfRedaction>& items, RedactionResult& result,
                bool removeContent) {
    // Both passes live for the whole loop, because they gather what several pages use and write it
    // at the end.
    std::unique_ptr<AreaFormPass> formPass = std::make_unique<AreaFormPass>(document);
    std::unique_ptr<AreaImagePass> imagePass = std::make_unique<AreaImagePass>(document);
    // One list per page, holding pointers into items. An item without a page number is listed for
    // every page.
    std::vector<std::vector<const PdfRedaction*>> groups(document.Pages.size());
    for (const PdfRedaction& item : items) {
        for (size_t p = 0; p < document.Pages.size(); ++p)
            if (!item.PageNumber || *item.PageNumber == document.Pages[p].PageNumber) groups[p].push_back(&item);
    }
    // Per content stream (pages may share one): the boxes drawn into it
    // already (drawn once).
    struct Drawn {
        std::vector<PdfRect> Boxes;
    };
    std::unordered_map<int64_t, Drawn> streams;
    auto same = [](const PdfRect& a, const PdfRect& b) {
        return a.X == b.X && a.Y == b.Y && a.Width == b.Width && a.Height == b.Height;
    };
    for (size_t p = 0; p < document.Pages.size(); ++p) {
        if (groups[p].empty()) continue;
        const PdfPage& page = document.Pages[p];
        const std::optional<PdfRef> contentRef = document.GetPageContentRef(page);
        // An earlier pass may already have rewritten this content. Its data is then the starting
        // point, since beginning again from the original would bring back what that pass removed.
        StreamModification* existing = contentRef ? result.FindStream(contentRef->ObjectNumber)
                                                  : result.FindNewPageContent(page.Ref.ObjectNumber);
        const int64_t key = PageContentKey(contentRef, page.Ref.ObjectNumber);
        auto [slot, firstVisit] = streams.try_emplace(key);
        Drawn& drawn = slot->second;
        std::vector<PdfRect> fresh;
        for (const PdfRedaction* item : groups[p]) {
            const bool known = std::any_of(drawn.Boxes.begin(), drawn.Boxes.end(),
                                           [&](const PdfRect& r) { return same(r, *item->Area); });
            // If pages 1 and 2 share a stream and one item covers both, page 1 draws the box and
            // page 2 finds it known, leaving fresh empty.
            if (!known || firstVisit) fresh.push_back(*item->Area);
        }
        // An area counts once it is drawn (or already drawn into a shared stream).
        const auto applied = static_cast<int32_t>(groups[p].size());
        if (fresh.empty()) {
            result.RedactionsApplied += applied;
            result.ModifiedPages.insert(page.PageNumber);
            continue;
        }
        Bytes base;
        Bytes original;
        try {
            if (!existing) original = document.GetPageContent(page);
        } catch (const NotSupportedException& e) {
            // The page stays as it is and its items are not counted as applied; the other pages go
            // on.
            WarningList::Add(
                result.Warnings,
                PageWarning(page.PageNumber) + u"unsupported content stream filter, skipped (" + e.Message() + u").");
            continue;
        }
        result.RedactionsApplied += applied;
        base = existing ? result.DataOf(*existing) : original;
        // Recorded only after the content was read, so a page skipped above does not mark its
        // boxes as drawn.
        drawn.Boxes.insert(drawn.Boxes.end(), fresh.begin(), fresh.end());
        ContentOperatorList ops;
        try {
            ops = ContentStreamParser::Parse(base);
        } catch (const ContentOperatorLimitException& e) {
            // Not a skipped page: the exception leaves the whole pass, with the page number added.
            throw e.ForPage(page.PageNumber);
        }
        if (removeContent) {
            // Forms are found in the page's own operators (the text pass
            // changes no Do).
            auto resources = document.PageResources(page);
            bool edited = formPass->Visit(ops, resources, fresh, page.PageNumber, *imagePass);
            const FontDecoder::FontMap fonts = FontDecoder::GetPageFonts(document, page);
            // The call stands left of the "or" on purpose. With edited first, a change made by the
            // form pass would short-circuit it and the glyphs would stay. The image edit below is
            // written the same way.
            edited = RemoveGlyphsInAreas(ops, fonts, fresh) || edited;
            edited = imagePass->Edit(ops, resources, fresh, page.PageNumber, result) || edited;
            // Without an edit the bytes are kept as they were instead of being serialized again.
            if (edited) base = ContentSerializer::SerializeContent(ops, base);
        }
        // The page's content is enclosed in q ... Q first (once), so that a
        // matrix, clip, colour or alpha it leaves in force does not reach
        // the boxes.
        ContentOperatorList tail;
        // The boxes are kept apart from ops and appended as text, so they come last and paint over
        // the page's own content.
        for (const PdfRect& box : fresh) AddBlackBox(tail, box.X, box.Y, box.Width, box.Height);
        std::string boxes;
        for (const ContentOperatorPtr& op : tail) {
            // Content syntax puts operands before their operator, as in "10 20 30 40 re".
            for (const PdfObjPtr& operand : op->Operands) {
                boxes += operand->ToPdfString();
                boxes += ' ';
            }
            boxes += op->Operator;
            boxes += '\n';
        }
        // EnclosedContents belongs to the result, not to this call, so content enclosed by one
        // pass is not enclosed again when another pass adds boxes to it.
        Bytes data = result.EnclosedContents.insert(key) ? MarkSupport::IsolateContent(base) : std::move(base);
        // Keeps the last token apart from the first box operand: "Q" followed directly by "10"
        // would read as the single token "Q10".
        if (!data.empty() && data.back() != '\n') data.push_back('\n');
        data.insert(data.end(), boxes.begin(), boxes.end());
        if (existing) {
            result.SetData(*existing, std::move(data));
            result.ModifiedPages.insert(page.PageNumber);
        } else {
            AddPageContent(document, page, std::move(data), result);
        }
    }
    if (removeContent) {
        // Rewrite must come before Finish: it is handed the image pass too, which has to be
        // complete when it writes its results.
        formPass->Rewrite(result, *imagePass);
        imagePass->Finish(result);
    }
}

}  // namespace

// Removes the content under the areas as well as covering it. Every item passed in needs an Area.
void ApplyAreaRedactions(PdfDocument& document, const std::vector<PdfRedaction>& items, RedactionResult& result) {
    ApplyAreas(document, items, result, true);
}

// Takes the terms out of field values, drops the appearances that show the old text, and has
// ApplyAreas cover the widgets. Does nothing without a catalog, an /AcroForm or any terminal
// field.
void RedactFormFields(PdfDocument& document, const std::vector<PdfRedaction>& items, RedactionResult& result) {
    std::shared_ptr<PdfDict> catalog = document.GetCatalog();
    if (!catalog) return;
    auto form = As<PdfDict>(document.Resolve(catalog->Get("AcroForm")));
    if (!form) return;
    const std::vector<FieldNode> fields = ReadFields(document, form);
    if (fields.empty()) return;
    const std::unordered_map<int32_t, int32_t> widgetPages = MapWidgetPages(document);
    std::unordered_map<int32_t, int32_t> pageNumbers;
    for (const PdfPage& page : document.Pages) pageNumbers[page.Ref.ObjectNumber] = page.PageNumber;
    // Parallel to items: matchers[i] belongs to items[i].
    std::vector<std::unique_ptr<TermMatcher>> matchers;
    for (const PdfRedaction& item : items) matchers.push_back(std::make_unique<TermMatcher>(item));

    // Objects already given a modification. The item loop stops on it, so a field is rewritten
    // once, with all its changes in one copy.
    std::unordered_set<int32_t> redacted;
    std::vector<PdfRedaction> boxes;
    for (const FieldNode& field : fields) {
        const std::optional<std::u16string> value = TextValue(document, field.Dict->Get("V"));
        if (!value || value->empty() || !field.Ref || field.Ref->ObjectNumber == 0) continue;
        // The first item that matches rewrites the field and applies the later ones itself. With
        // "foo" to "x" and "bar" to nothing, "foo bar" becomes "x bar" and then "x ", in one
        // modification.
        for (size_t i = 0; i < items.size() && !redacted.contains(field.Ref->ObjectNumber); ++i) {
            const std::u16string replacement = items[i].ReplaceWith.value_or(u"");
            std::u16string next;
            bool limit = false;
            if (!matchers[i]->Substitute(*value, replacement, next, limit)) {
                // No substitution can also mean that matching was cut short; that is reported, and
                // the next item still gets its turn.
                if (limit)
                    WarningList::Add(result.Warnings,
                                     u"Regex pattern '" + items[i].Text.value_or(u"") +
                                         u"' hit a matching limit on a field value; the value was not redacted.");
                continue;
            }
            // The later items take their terms out of what the first left.
            auto applyLater = [&](std::u16string& text) {
                for (size_t j = i + 1; j < items.size(); ++j) {
                    std::u16string further;
                    bool hit = false;
                    if (matchers[j]->Substitute(text, items[j].ReplaceWith.value_or(u""), further, hit))
                        text = std::move(further);
                }
            };
            applyLater(next);
            auto copy = CopyDict(*field.Dict);
            copy->Set("V", PdfStr::FromText(next));
            // The appearance stream still draws the old value, so it must go along with it.
            copy->Remove("AP");
            // The default value is what a reset restores: it loses the terms too.
            if (auto dv = TextValue(document, field.Dict->Get("DV"))) {
                std::u16string clearedDefault;
                // The default may lack the term found in the value; it then starts from its own
                // text before the later items are applied.
                if (!matchers[i]->Substitute(*dv, replacement, clearedDefault, limit)) clearedDefault = *dv;
                applyLater(clearedDefault);
                // An unchanged default keeps its original object.
                if (clearedDefault != *dv) copy->Set("DV", PdfStr::FromText(clearedDefault));
            }
            AddObject(result, {field.Ref->ObjectNumber, field.Ref->Generation, copy});
            redacted.insert(field.Ref->ObjectNumber);
            ++result.RedactionsApplied;
            for (const FieldNode::Widget& widget : field.Widgets) {
                const bool merged = widget.Dict == field.Dict;
                // A merged widget lost its /AP in the field's copy above. A second modification
                // made from its original dictionary would carry the old /V back in.
                if (!merged && widget.Ref && widget.Ref->ObjectNumber > 0 && widget.Dict->Get("AP")) {
                    auto kid = CopyDict(*widget.Dict);
                    kid->Remove("AP");
                    AddObject(result, {widget.Ref->ObjectNumber, widget.Ref->Generation, kid});
                    redacted.insert(widget.Ref->ObjectNumber);
                }
                const std::optional<PdfRect> rect = GetWidgetRect(document, *widget.Dict);
                if (!rect) continue;
                PdfRedaction box;
                box.Area = rect;
                // The box is tied to one page; left unset, it would be drawn on all of them.
                box.PageNumber = WidgetPage(widgetPages, pageNumbers, widget);
                boxes.push_back(box);
            }
        }
    }
    if (!redacted.empty()) {
        auto formRef = catalog->GetRef("AcroForm");
        if (formRef && !redacted.contains(formRef->ObjectNumber)) {
            auto copy = CopyDict(*form);
            // The /AP entries are gone, so this flag asks viewers to build new appearances from
            // the new values.
            copy->Set("NeedAppearances", MakeObj<PdfBool>(true));
            AddObject(result, {formRef->ObjectNumber, formRef->Generation, copy});
        }
    }
    // Passing false draws the boxes without removing page content beneath them, since the redacted
    // text was held in the field objects.
    if (!boxes.empty()) ApplyAreas(document, boxes, result, false);
}

}  // namespace Vorn::Pagewright::Engine::RedactionEngine
