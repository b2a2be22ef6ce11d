#include "text/driver/CheckedWalk.h"

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "content/fallback/FallbackFontProvider.h"
#include "content/fonts/FontDecoder.h"
#include "content/stream/ContentStreamParser.h"
#include "core/objects/PdfName.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Numbers.h"
#include "core/support/WarningList.h"
#include "text/match/LayoutMatches.h"
#include "text/replace/FallbackRuns.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

namespace {

// Rounds of leaving faulty occurrences out before the stream is left whole.
constexpr int kMaxCheckRounds = 3;
// Rounds of leaving out only the occurrences found to cause a fault; when
// they do not settle the stream, it is walked again from the start leaving
// out every occurrence of a faulty line.
constexpr int kMaxNarrowRounds = 4;

// A composite font without a ToUnicode map has its code map read from its
// program when the walk first decodes a string it shows (Tj, ' and "): read
// so before the stream is laid out, so that its layout reads what the walk
// reads.
void LoadCodeMapsOfShownFonts(const ContentOperatorList& operators, const FontMap& fonts, PdfDocument* document) {
    FontInfo* font = nullptr;
    const PdfStr none;
    for (const ContentOperatorPtr& op : operators) {
        if (!op) continue;
        const std::string_view name = op->Operator;
        if (name == "Tf") {
            const auto resource = op->Operands.empty() ? nullptr : As<PdfName>(op->Operands.front());
            const FontInfoPtr* found = resource ? fonts.Find(resource->Value) : nullptr;
            font = found ? found->get() : nullptr;
        } else if (font && font->IsType0 && !font->HasToUnicode && (name == "Tj" || name == "'" || name == "\"")) {
            FontDecoder::DecodeTextLoadingCmap(font, none, document);
        }
    }
}

// The stream's fonts and the fallback fonts its rewritten operators select.
const FontMap& WithFallbackFonts(const ContentOperatorList& operators, const FontMap& fonts,
                                 const TextReplacerResult& result, std::optional<FontMap>& extended) {
    for (const ContentOperatorPtr& op : operators) {
        if (!op || !op->Modified || op->Operator != "Tf" || op->Operands.empty()) continue;
        const auto name = As<PdfName>(op->Operands.front());
        if (!name || fonts.Contains(name->Value) || (extended && extended->Contains(name->Value))) continue;
        FontInfoPtr font = FallbackFontInfo(name->Value, result);
        if (!font) continue;
        if (!extended) extended = fonts;
        extended->Set(name->Value, std::move(font));
    }
    return extended ? *extended : fonts;
}

}  // namespace

CheckedOutcome WalkChecked(const std::function<StreamContext()>& make, std::optional<StreamContext>& stream,
                           ContentOperatorList& operators, std::span<const uint8_t> source, const FontMap& fonts,
                           std::optional<StreamBox> box, int32_t pageNumber) {
    CheckedOutcome done;
    RunContext& run = make().Run;
    PdfDocument* document = make().Document();
    const NamedActualTexts* named = make().Named;
    const ActualTextSpan* open = make().Open;
    TextReplacerResult& result = run.Result;
    const int32_t countMark = result.ReplacementCount;
    const size_t warningMark = result.Warnings.size();
    const bool wasFallbackPage = result.FallbackFontPages.Contains(pageNumber);
    std::vector<bool> frozen;
    std::vector<std::u16string> faults;
    // The stream as it was, laid out once before any change, and the
    // occurrences of the pairs there: what every round matches.
    done.BeforeOperators = ContentStreamParser::Parse(source);
    if (document) LoadCodeMapsOfShownFonts(done.BeforeOperators, fonts, document);
    done.Before = TextLayout::OfOperators(done.BeforeOperators, fonts, {}, named, open);
    done.Found =
        std::make_shared<const LayoutMatches>(LayoutMatches::Find(*done.Before, run.Pairs, run.Options, run.Match));
    const LayoutMatches& found = *done.Found;
    // Nothing the page shows is searched for: nothing to walk.
    if (found.Occurrences().empty()) {
        stream.emplace(make());
        return done;
    }
    const TextLayout& before = *done.Before;
    // The stream kept does not point at them once they are gone.
    struct Forget {
        std::optional<StreamContext>& Stream;
        ~Forget() {
            if (Stream) Stream->Found = nullptr;
        }
    } forget{stream};
    // The room of a changed text is measured on the page as drawn: the
    // layout above with the rules the stream draws, read when first asked.
    std::optional<DrawnPage> drawn;
    auto asDrawn = [&]() -> const DrawnPage& {
        if (!drawn) drawn.emplace(before, done.BeforeOperators);
        return *drawn;
    };
    // The stream outlives the walk; the page as drawn it reads does not.
    struct Unlink {
        std::optional<StreamContext>& Stream;
        ~Unlink() {
            if (Stream) Stream->AsDrawn = nullptr;
        }
    } unlink{stream};
    auto rollBack = [&] {
        result.ReplacementCount = countMark;
        result.Warnings.resize(std::min(result.Warnings.size(), warningMark));
        if (!wasFallbackPage) result.FallbackFontPages.Remove(pageNumber);
    };
    auto addFaults = [&] {
        for (std::u16string& w : faults) WarningList::Add(result.Warnings, std::move(w));
    };
    bool narrow = true;
    bool narrowed = false;
    int walks = 0;
    for (int round = 0;; ++round) {
        stream.emplace(make());
        stream->Frozen = frozen;
        stream->Found = &found;
        stream->AsDrawn = asDrawn;
        if (walks++ > 0) operators = ContentStreamParser::Parse(source);
        const std::vector<ContentOperatorPtr> walked(operators.begin(), operators.end());
        done.Outcome = StreamWalk(*stream).ReplaceInContent(operators);
        // Occurrences the walk could not write whole: one it wrote nothing of
        // is only named; one it wrote in part is left out like those the
        // check finds at fault.
        std::vector<EditFault> leftOut;
        for (StreamOutcome::LeftOccurrence& l : done.Outcome.LeftOut) {
            if (l.Partial) leftOut.push_back(EditFault{std::move(l.Operators), std::move(l.Warning)});
            else if (std::find(faults.begin(), faults.end(), l.Warning) == faults.end())
                faults.push_back(std::move(l.Warning));
        }
        done.Outcome.LeftOut.clear();
        if (!done.Outcome.Changed) {
            addFaults();
            return done;
        }
        std::unordered_map<const ContentOperator*, int32_t> index;
        index.reserve(walked.size());
        for (size_t i = 0; i < walked.size(); ++i)
            if (walked[i]) index.emplace(walked[i].get(), static_cast<int32_t>(i));
        std::vector<int32_t> original(operators.size(), -1);
        std::vector<bool> fresh(operators.size(), true);
        std::vector<bool> present(walked.size(), false);
        for (size_t j = 0; j < operators.size(); ++j) {
            if (!operators[j]) continue;
            const auto found = index.find(operators[j].get());
            if (found == index.end()) continue;
            original[j] = found->second;
            present[static_cast<size_t>(found->second)] = true;
            fresh[j] = operators[j]->Modified;
        }
        std::vector<bool> rewritten(walked.size(), false);
        for (size_t i = 0; i < walked.size(); ++i) rewritten[i] = !present[i] || (walked[i] && walked[i]->Modified);
        std::optional<FontMap> extended;
        done.After =
            TextLayout::OfOperators(operators, WithFallbackFonts(operators, fonts, result, extended), {}, named, open);
        done.AfterText = done.After->ReadText(LayoutMatches::ReadOptions());
        EditCheckInput input;
        input.Before = &before;
        input.After = &*done.After;
        input.AfterText = &*done.AfterText;
        input.Rewritten = &rewritten;
        input.Original = &original;
        input.Fresh = &fresh;
        input.Box = box;
        input.PageNumber = pageNumber;
        input.Found = &found;
        input.AsDrawn = asDrawn;
        input.Narrow = narrow;
        // A stream holding half an occurrence is walked again without it
        // before it is checked.
        EditCheckResult check;
        if (leftOut.empty()) check = CheckEdits(input, run);
        else check.Faults = std::move(leftOut);
        narrowed = narrowed || check.Narrowed;
        if (check.Faults.empty() && !check.Unattributed) {
            addFaults();
            return done;
        }
        rollBack();
        frozen.resize(walked.size(), false);
        for (EditFault& f : check.Faults) {
            for (int32_t op : f.Operators)
                if (op >= 0 && static_cast<size_t>(op) < frozen.size()) frozen[static_cast<size_t>(op)] = true;
            if (std::find(faults.begin(), faults.end(), f.Warning) == faults.end()) faults.push_back(std::move(f.Warning));
        }
        const bool last = check.Unattributed || check.Faults.empty() ||
                          round + 1 >= (narrow ? kMaxNarrowRounds : kMaxCheckRounds);
        if (last && narrow && narrowed) {
            // Blaming the causes alone did not settle it: every occurrence
            // of a faulty line is left out, from the start.
            narrow = false;
            frozen.clear();
            faults.clear();
            round = -1;
            continue;
        }
        if (last) {
            // The stream is left as it was.
            operators = ContentStreamParser::Parse(source);
            stream.emplace(make());
            done.Outcome = StreamOutcome{};
            done.After.reset();
            done.AfterText.reset();
            addFaults();
            return done;
        }
    }
}

}  // namespace Vorn::Pagewright::Engine::TextReplacer
