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
#include "text/match/LayoutMatches.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

namespace {

// Annotation flags (/F) under which a viewer draws nothing on screen.
constexpr int64_t kHiddenFlag = 1 << 1;
constexpr int64_t kNoViewFlag = 1 << 5;

// Forms an appearance draws, at most, below it: the visited set ends every
// cycle, this bounds a long chain of distinct forms.
constexpr size_t kMaxAppearanceForms = static_cast<size_t>(Limits::kMaxReplaceFormNesting);

// The stream an annotation shows in its normal appearance: /AP /N itself,
// or of a dictionary of states the one /AS names (the only one when there
// is no /AS); none when it shows nothing.
// The entry as written: a reference, or a stream written in place.
PdfObjPtr NormalAppearance(PdfDocument& document, const PdfDict& annot) {
    const auto ap = As<PdfDict>(document.Resolve(annot.Get("AP")));
    if (!ap) return nullptr;
    const PdfObjPtr normal = ap->Get("N");
    if (As<PdfStream>(document.Resolve(normal))) return normal;
    const auto states = As<PdfDict>(document.Resolve(normal));
    if (!states) return nullptr;
    if (const auto state = As<PdfName>(document.Resolve(annot.Get("AS")))) return states->Get(state->Value);
    if (states->Count() != 1) return nullptr;
    for (const auto& [name, value] : states->Entries) return value;
    return nullptr;
}

bool Visible(PdfDocument& document, const PdfDict& annot) {
    const auto flags = As<PdfInt>(document.Resolve(annot.Get("F")));
    return !flags || (flags->Value & (kHiddenFlag | kNoViewFlag)) == 0;
}

// What the annotation is, for the warning: its subtype.
std::u16string KindOf(PdfDocument& document, const PdfDict& annot) {
    const auto subtype = As<PdfName>(document.Resolve(annot.Get("Subtype")));
    return subtype && !subtype->Value.empty() ? Text::Latin1ToU16(subtype->Value) : std::u16string(u"untyped");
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
    // The kinds of annotation that show a search, per pair, in page order.
    std::vector<std::vector<std::u16string>> kinds(run.Pairs.size());
    std::unordered_set<const PdfDict*> seen;
    for (const PdfObjPtr& item : annots->Items) {
        const auto annot = As<PdfDict>(document.Resolve(item));
        if (!annot || !seen.insert(annot.get()).second || !Visible(document, *annot)) continue;
        const PdfObjPtr appearance = NormalAppearance(document, *annot);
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
        const int64_t shown = count.Counts()[k];
        if (shown == 0 || pair.Search.empty() || (!pair.IsRegex && !regexAll && pair.Search == pair.Replace))
            continue;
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
