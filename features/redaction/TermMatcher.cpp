#include <algorithm>
#include <optional>

#include "content/fonts/FontDecoder.h"
#include "core/support/Unicode.h"
#include "features/redaction/RedactionEngine.h"
#include "text/match/Regex.h"

namespace Vorn::Pagewright::Engine::RedactionEngine {

struct TermMatcher::Compiled {
    std::optional<Regex> Expression;
    // A plain term as SpelledTerm reads it.
    std::u16string Spelled;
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

// What a character reads as for matching: a presentation-form ligature
// (U+FB00..FB06) its letters, any other character its compatibility form
// (a full-width letter its letter, a vulgar fraction its digits and fraction
// slash, an ordinal indicator its letter); false when it reads as itself.
bool SpelledAs(std::u16string_view character, std::u16string& out) {
    if (character.size() == 1) {
        const std::u16string_view letters = FontDecoder::LigatureLetters(character[0]);
        if (!letters.empty()) {
            out.assign(letters);
            return true;
        }
    }
    return Unicode::CompatibilityForm(character, out);
}

// The units of one character at i: a well-formed surrogate pair, else one.
size_t CharacterLength(std::u16string_view text, size_t i) {
    const char16_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) return 2;
    return 1;
}

bool MaySpellOtherwise(std::u16string_view text) {
    return FontDecoder::HasLigatureForms(text) ||
           std::any_of(text.begin(), text.end(), [](char16_t c) { return Unicode::MayHaveCompatibilityForm(c); });
}

// Matches of a text with every character read as SpelledAs reads it, as
// readers fold them when they search: "final" drawn with an fi glyph, or
// "Plan" drawn in full-width letters, is the word the page shows. A match
// that begins or ends inside such a character covers the whole glyph.
template <typename FindIn>
std::vector<TextMatch> FindSpelled(std::u16string_view text, const FindIn& find) {
    if (!MaySpellOtherwise(text)) return find(text);
    std::u16string spelled;
    std::vector<int32_t> from;  // the text unit each spelled unit came from
    spelled.reserve(text.size() + 8);
    from.reserve(text.size() + 8);
    std::u16string form;
    for (size_t i = 0; i < text.size();) {
        const size_t n = CharacterLength(text, i);
        if (SpelledAs(text.substr(i, n), form)) {
            spelled.append(form);
            from.insert(from.end(), form.size(), static_cast<int32_t>(i));
        } else {
            spelled.append(text.substr(i, n));
            for (size_t k = 0; k < n; ++k) from.push_back(static_cast<int32_t>(i + k));
        }
        i += n;
    }
    std::vector<TextMatch> matches;
    for (const TextMatch& m : find(spelled)) {
        if (m.Length <= 0) continue;
        const int32_t start = from[static_cast<size_t>(m.Start)];
        const size_t lastUnit = static_cast<size_t>(from[static_cast<size_t>(m.Start + m.Length - 1)]);
        const int32_t end = static_cast<int32_t>(lastUnit + CharacterLength(text, lastUnit));
        // Two matches inside one character ("ff" of an ffi glyph twice) take it once.
        if (!matches.empty() && start < matches.back().Start + matches.back().Length) continue;
        matches.push_back({start, end - start});
    }
    return matches;
}

// A plain term as the text is read: every character spelled as SpelledAs
// reads it.
std::u16string SpelledTerm(std::u16string_view term) {
    if (!MaySpellOtherwise(term)) return std::u16string(term);
    std::u16string out, form;
    for (size_t i = 0; i < term.size();) {
        const size_t n = CharacterLength(term, i);
        if (SpelledAs(term.substr(i, n), form))
            out.append(form);
        else
            out.append(term.substr(i, n));
        i += n;
    }
    return out;
}

}  // namespace

TermMatcher::TermMatcher(const PdfRedaction& item) : item_(item), compiled_(std::make_unique<Compiled>()) {
    if (item.IsRegex) {
        compiled_->Expression = Regex::Create(item.Text.value_or(u""), !item.CaseSensitive);
        valid_ = compiled_->Expression.has_value();
    } else {
        compiled_->Spelled = SpelledTerm(item.Text.value_or(u""));
    }
}

TermMatcher::~TermMatcher() = default;

std::vector<TextMatch> TermMatcher::Find(std::u16string_view text, bool& limitHit) const {
    limitHit = false;
    const std::u16string_view term = item_.Text ? std::u16string_view(*item_.Text) : std::u16string_view();
    if (text.empty() || term.empty() || !valid_) return {};
    if (!item_.IsRegex)
        return FindSpelled(text, [&](std::u16string_view t) {
            return FindPlain(t, compiled_->Spelled, item_.CaseSensitive);
        });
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
    const std::vector<TextMatch> matches = FindSpelled(
        value, [&](std::u16string_view t) { return FindPlain(t, compiled_->Spelled, item_.CaseSensitive); });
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
