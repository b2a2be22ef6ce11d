#include <algorithm>
#include <optional>

#include "content/fonts/FontDecoder.h"
#include "core/support/Unicode.h"
#include "features/redaction/RedactionEngine.h"
#include "text/match/Regex.h"

namespace Vorn::Pagewright::Engine::RedactionEngine {

struct TermMatcher::Compiled {
    std::optional<Regex> Expression;
};

namespace {

bool SameUnits(std::u16string_view text, size_t at, std::u16string_view term, bool caseSensitive) {
    for (size_t i = 0; i < term.size(); ++i) {
        const char16_t a = text[at + i], b = term[i];
        if (a == b) continue;
        if (caseSensitive || Unicode::ToUpperInvariant(a) != Unicode::ToUpperInvariant(b)) return false;
    }
    return true;
}

bool HasWhiteSpace(std::u16string_view term) {
    return std::any_of(term.begin(), term.end(), [](char16_t c) { return Unicode::IsWhiteSpace(c); });
}

// The length of the stretch at `at` that reads as the term, 0 when none: a
// run of white space in the term stands for any run of white space in the
// text. A phrase a text string breaks over lines ("with respect\rto" in a
// multi-line field value, a line feed in a metadata packet) reads as the
// phrase, as its drawn lines do.
size_t SpacedLength(std::u16string_view text, size_t at, std::u16string_view term, bool caseSensitive) {
    size_t t = at;
    for (size_t i = 0; i < term.size();) {
        if (Unicode::IsWhiteSpace(term[i])) {
            while (i < term.size() && Unicode::IsWhiteSpace(term[i])) ++i;
            if (t >= text.size() || !Unicode::IsWhiteSpace(text[t])) return 0;
            while (t < text.size() && Unicode::IsWhiteSpace(text[t])) ++t;
            continue;
        }
        if (t >= text.size()) return 0;
        const char16_t a = text[t], b = term[i];
        if (a != b && (caseSensitive || Unicode::ToUpperInvariant(a) != Unicode::ToUpperInvariant(b))) return 0;
        ++t;
        ++i;
    }
    return t - at;
}

// Plain occurrences, left to right, never overlapping.
std::vector<TextMatch> FindPlain(std::u16string_view text, std::u16string_view term, bool caseSensitive) {
    std::vector<TextMatch> matches;
    if (term.empty()) return matches;
    if (HasWhiteSpace(term)) {
        for (size_t at = 0; at < text.size();) {
            if (const size_t length = SpacedLength(text, at, term, caseSensitive)) {
                matches.push_back({static_cast<int32_t>(at), static_cast<int32_t>(length)});
                at += length;
            } else {
                ++at;
            }
        }
        return matches;
    }
    if (text.size() < term.size()) return matches;
    for (size_t at = 0; at + term.size() <= text.size();) {
        if (SameUnits(text, at, term, caseSensitive)) {
            matches.push_back({static_cast<int32_t>(at), static_cast<int32_t>(term.size())});
            at += term.size();
        } else {
            ++at;
        }
    }
    return matches;
}

// Matches of a text with its presentation-form ligatures (U+FB00..FB06) read
// as their letters, as every reader and the find-replace matcher read them:
// "final" drawn with an fi glyph is the word the page shows. A match that
// begins or ends inside a ligature covers the whole glyph.
template <typename FindIn>
std::vector<TextMatch> FindSpelled(std::u16string_view text, const FindIn& find) {
    if (!FontDecoder::HasLigatureForms(text)) return find(text);
    std::u16string spelled;
    std::vector<int32_t> from;  // the text unit each spelled unit came from
    spelled.reserve(text.size() + 8);
    from.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size(); ++i) {
        const std::u16string_view letters = FontDecoder::LigatureLetters(text[i]);
        if (letters.empty()) {
            spelled += text[i];
            from.push_back(static_cast<int32_t>(i));
        } else {
            spelled.append(letters);
            from.insert(from.end(), letters.size(), static_cast<int32_t>(i));
        }
    }
    std::vector<TextMatch> matches;
    for (const TextMatch& m : find(spelled)) {
        if (m.Length <= 0) continue;
        const int32_t start = from[static_cast<size_t>(m.Start)];
        const int32_t end = from[static_cast<size_t>(m.Start + m.Length - 1)] + 1;
        // Two matches inside one ligature ("ff" of an ffi glyph twice) take it once.
        if (!matches.empty() && start < matches.back().Start + matches.back().Length) continue;
        matches.push_back({start, end - start});
    }
    return matches;
}

}  // namespace

TermMatcher::TermMatcher(const PdfRedaction& item) : item_(item), compiled_(std::make_unique<Compiled>()) {
    if (item.IsRegex) {
        compiled_->Expression = Regex::Create(item.Text.value_or(u""), !item.CaseSensitive);
        valid_ = compiled_->Expression.has_value();
    }
}

TermMatcher::~TermMatcher() = default;

std::vector<TextMatch> TermMatcher::Find(std::u16string_view text, bool& limitHit) const {
    limitHit = false;
    const std::u16string_view term = item_.Text ? std::u16string_view(*item_.Text) : std::u16string_view();
    if (text.empty() || term.empty() || !valid_) return {};
    if (!item_.IsRegex)
        return FindSpelled(text, [&](std::u16string_view t) { return FindPlain(t, term, item_.CaseSensitive); });
    return FindSpelled(text, [&](std::u16string_view t) {
        std::vector<RegexMatch> found;
        std::vector<TextMatch> matches;
        if (compiled_->Expression->Matches(t, found) != RegexOutcome::Ok) {
            limitHit = true;
            return matches;
        }
        for (const RegexMatch& m : found)
            if (m.Success && m.Length > 0) matches.push_back({m.Index, m.Length});
        return matches;
    });
}

bool TermMatcher::Substitute(std::u16string_view value, std::u16string_view replacement, std::u16string& out,
                             bool& limitHit) const {
    limitHit = false;
    const std::u16string_view term = item_.Text ? std::u16string_view(*item_.Text) : std::u16string_view();
    if (value.empty() || term.empty() || !valid_) return false;
    if (item_.IsRegex) {
        RegexOutcome outcome = RegexOutcome::Ok;
        if (!compiled_->Expression->IsMatch(value, &outcome)) {
            limitHit = outcome != RegexOutcome::Ok;
            return false;
        }
        if (compiled_->Expression->Replace(value, replacement, out) != RegexOutcome::Ok) {
            limitHit = true;
            return false;
        }
        return true;
    }
    const std::vector<TextMatch> matches = FindPlain(value, term, item_.CaseSensitive);
    if (matches.empty()) return false;
    out.clear();
    size_t at = 0;
    for (const TextMatch& m : matches) {
        out.append(value.substr(at, static_cast<size_t>(m.Start) - at));
        out.append(replacement);
        at = static_cast<size_t>(m.Start + m.Length);
    }
    out.append(value.substr(at));
    return true;
}

std::u16string BlankMatches(std::u16string_view text, const std::vector<TextMatch>& matches,
                            const std::optional<std::u16string>& replacement) {
    // Matches are replaced from the last to the first so that a replacement
    // of another length leaves the earlier positions valid.
    std::u16string out(text);
    std::vector<TextMatch> ordered = matches;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const TextMatch& a, const TextMatch& b) { return a.Start > b.Start; });
    for (const TextMatch& m : ordered) {
        if (m.Start < 0 || static_cast<size_t>(m.Start) > out.size()) continue;
        const size_t length = std::min(static_cast<size_t>(m.Length), out.size() - static_cast<size_t>(m.Start));
        out.replace(static_cast<size_t>(m.Start), length,
                    replacement ? *replacement : std::u16string(length, u' '));
    }
    return out;
}

bool MatchesCoverText(std::u16string_view text, const std::vector<TextMatch>& matches) {
    int64_t total = 0;
    for (const TextMatch& m : matches) total += m.Length;
    return text.empty() || total >= static_cast<int64_t>(text.size());
}

}  // namespace Vorn::Pagewright::Engine::RedactionEngine
