/*
 * Compiles a pattern with PCRE2, searches UTF-16 text with it and builds replaced text. Create
 * rewrites the pattern, compiles it in two forms and stores the limits in one match context that
 * later searches reuse. Single searches and enumeration both go through one PCRE2 call helper,
 * which turns the library's result codes and offsets into an outcome and a list of groups.
 * Replacement first collects the matches, then stitches the untouched text and the evaluator's
 * output together. An outcome of Ok with an unsuccessful match means that nothing was found, so
 * callers have to look at both.
 */
#include "text/match/Regex.h"

// pcre2.h stops the compile unless this is defined before it is included.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "core/support/Unicode.h"

namespace Vorn::Pagewright::Engine {

namespace {

PCRE2_SPTR16 Units(std::u16string_view s) {
    // PCRE2 reads nothing at a zero length, but wants a valid pointer.
    static const char16_t kEmpty = 0;
    // The units are not zero-terminated in general, so callers pass the length beside the pointer
    // or, as GroupNumber does, a string that ends in zero.
    return reinterpret_cast<PCRE2_SPTR16>(s.empty() ? &kEmpty : s.data());
}

// Saturates at the largest int32_t instead of wrapping to a negative position.
int32_t ToInt32(size_t v) {
    return v > static_cast<size_t>(std::numeric_limits<int32_t>::max())
               ? std::numeric_limits<int32_t>::max()
               : static_cast<int32_t>(v);
}

int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// The code unit of "\uXXXX" at pattern[i] (pattern[i] is the backslash), or -1.
int32_t UnicodeEscapeAt(std::u16string_view pattern, size_t i) {
    // The size test comes first, so i may equal the pattern length, as it can when
    // TranslatePattern looks for a second escape after the last one.
    if (i + 6 > pattern.size() || pattern[i] != u'\\' || pattern[i + 1] != u'u') return -1;
    int32_t v = 0;
    for (size_t k = i + 2; k < i + 6; ++k) {
        const int d = HexValue(pattern[k]);
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

// Takes error codes only; MatchOnce handles "no match" before it. Running out of memory counts as
// a limit because the heap is bounded just as the match count and depth are.
RegexOutcome OutcomeOf(int rc) {
    switch (rc) {
        case PCRE2_ERROR_MATCHLIMIT:
        case PCRE2_ERROR_DEPTHLIMIT:
        case PCRE2_ERROR_HEAPLIMIT:
        case PCRE2_ERROR_NOMEMORY:
            return RegexOutcome::LimitExceeded;
        default:
            return RegexOutcome::Failed;
    }
}

bool IsGroupNameUnit(char16_t c) {
    return c == u'_' || (c < 0x80 && ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') ||
                                      (c >= u'A' && c <= u'Z'))) ||
           (c >= 0x80 && Unicode::IsLetterOrDigit(c));
}

void AppendGroup(std::u16string& out, std::u16string_view text, const RegexMatch& match,
                 int32_t number) {
    // A number outside the match's groups and a group that took no part both append nothing.
    if (number < 0 || static_cast<size_t>(number) >= match.Groups.size()) return;
    const RegexGroup& g = match.Groups[static_cast<size_t>(number)];
    if (!g.Success) return;
    const size_t start = static_cast<size_t>(g.Index);
    // substr throws when the start lies past the end, but merely shortens a length that is too
    // long.
    if (start > text.size()) return;
    out.append(text.substr(start, static_cast<size_t>(g.Length)));
}

}  // namespace

// Owns the PCRE2 objects. The free functions accept null, so a half-built instance can be
// destroyed when Create gives up early.
struct Regex::Handles {
    pcre2_code_16* code = nullptr;
    // The same pattern for subjects known to be valid UTF-16, matched
    // without a check of the subject: a pattern that takes invalid UTF
    // checks the subject from the start offset to its end on every call,
    // which makes enumerating many matches of a long text quadratic. Null
    // when it did not compile.
    pcre2_code_16* validCode = nullptr;
    // Carries the match, depth and heap limits set in Create into each search.
    pcre2_match_context_16* context = nullptr;
    ~Handles() {
        pcre2_match_context_free_16(context);
        pcre2_code_free_16(validCode);
        pcre2_code_free_16(code);
    }
};

// One match-data block for the searches of one call.
class MatchData {
public:
    // Sized from the pattern: one offset pair for the whole match and one per capture group.
    explicit MatchData(const pcre2_code_16* code)
        : data_(pcre2_match_data_create_from_pattern_16(code, nullptr)) {}
    ~MatchData() { pcre2_match_data_free_16(data_); }
    // A copy would free the same block twice.
    MatchData(const MatchData&) = delete;
    MatchData& operator=(const MatchData&) = delete;
    pcre2_match_data_16* Get() const { return data_; }

private:
    pcre2_match_data_16* data_;
};

namespace {

// One pcre2_match call; fills match from the ovector.
RegexOutcome MatchOnce(const pcre2_code_16* code, pcre2_match_context_16* context,
                       const MatchData& data, std::u16string_view text, size_t startAt,
                       RegexMatch& match, uint32_t options = 0) {
    match = RegexMatch{};
    // The block could not be allocated, which is reported like any other lack of memory.
    if (!data.Get()) return RegexOutcome::LimitExceeded;
    if (startAt > text.size()) return RegexOutcome::Ok;
    const int rc = pcre2_match_16(code, Units(text), text.size(), startAt, options, data.Get(), context);
    if (rc == PCRE2_ERROR_NOMATCH) return RegexOutcome::Ok;
    if (rc < 0) return OutcomeOf(rc);
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer_16(data.Get());
    const uint32_t pairs = pcre2_get_ovector_count_16(data.Get());
    // There is one entry per group of the pattern, even for groups that took no part, so the group
    // number is the index into Groups.
    match.Groups.resize(pairs);
    for (uint32_t i = 0; i < pairs; ++i) {
        const PCRE2_SIZE s = ov[2 * i], e = ov[2 * i + 1];
        // Groups past rc did not take part; an unset group reads PCRE2_UNSET.
        if (static_cast<int>(i) >= rc || s == PCRE2_UNSET || e == PCRE2_UNSET || e < s ||
            e > text.size())
            continue;
        match.Groups[i] = RegexGroup{ToInt32(s), ToInt32(e - s), true};
    }
    // Refusing a start before startAt keeps successive matches in order, which Replace needs: it
    // subtracts the end of the previous match from the start of the next in unsigned arithmetic.
    if (match.Groups.empty() || !match.Groups[0].Success ||
        static_cast<size_t>(match.Groups[0].Index) < startAt) {
        // \K inside a lookaround can move the reported start out of order.
        match = RegexMatch{};
        return RegexOutcome::Failed;
    }
    match.Success = true;
    match.Index = match.Groups[0].Index;
    match.Length = match.Groups[0].Length;
    return RegexOutcome::Ok;
}

// Whether every surrogate of the text is one of a pair.
bool IsValidUtf16(std::u16string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c < 0xD800 || c > 0xDFFF) continue;
        // Fails on a low half with no high half before it, and on a high half that ends the text
        // or is not followed by a low half.
        if (c > 0xDBFF || i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
        ++i;
    }
    return true;
}

}  // namespace

Regex::Regex(std::u16string pattern, std::unique_ptr<Handles> handles, int32_t groupCount)
    : pattern_(std::move(pattern)), handles_(std::move(handles)), groupCount_(groupCount) {}
// The move operations and destructor are defaulted here because unique_ptr needs the complete
// Handles type to delete it.
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;
Regex::~Regex() = default;

std::u16string Regex::TranslatePattern(std::u16string_view pattern) {
    std::u16string out;
    out.reserve(pattern.size());
    size_t i = 0;
    while (i < pattern.size()) {
        const char16_t c = pattern[i];
        if (c != u'\\') {
            out.push_back(c);
            ++i;
            continue;
        }
        const int32_t unit = UnicodeEscapeAt(pattern, i);
        if (unit < 0) {
            // Any other escape is copied with the unit it escapes, so an
            // escaped backslash never starts a "\u".
            out.append(pattern.substr(i, 2));
            // A lone backslash at the end is copied by itself, since substr stops at the end; i
            // then passes the size and the loop finishes.
            i += 2;
            continue;
        }
        uint32_t codePoint = static_cast<uint32_t>(unit);
        i += 6;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const int32_t low = UnicodeEscapeAt(pattern, i);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                codePoint = 0x10000 + ((static_cast<uint32_t>(unit) - 0xD800) << 10) +
                            (static_cast<uint32_t>(low) - 0xDC00);
                i += 6;
            }
        }
        out += u"\\x{";
        out += Text::Latin1ToU16(Numbers::FormatHex(codePoint, 4));
        out += u'}';
    }
    return out;
}

std::optional<Regex> Regex::Create(std::u16string_view pattern, bool ignoreCase,
                                   std::u16string* error) {
    const std::u16string translated = TranslatePattern(pattern);
    // UTF makes matching work on code points, UCP gives classes such as \w and \b their Unicode
    // meaning, and the last flag lets a subject contain unpaired surrogates without an error.
    uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
    if (ignoreCase) options |= PCRE2_CASELESS;
    int code = 0;
    PCRE2_SIZE offset = 0;
    auto handles = std::make_unique<Handles>();
    handles->code =
        pcre2_compile_16(Units(translated), translated.size(), options, &code, &offset, nullptr);
    if (!handles->code) {
        if (error) {
            PCRE2_UCHAR16 buffer[256] = {};
            if (pcre2_get_error_message_16(code, buffer, 256) < 0) buffer[0] = 0;
            std::u16string message;
            for (const PCRE2_UCHAR16* p = buffer; *p; ++p) message.push_back(static_cast<char16_t>(*p));
            message += u" at offset ";
            message += Text::Latin1ToU16(Numbers::FormatInt(static_cast<int64_t>(offset)));
            *error = std::move(message);
        }
        return std::nullopt;
    }
    // Failure here is not an error: validCode stays null and Matches uses the first form.
    handles->validCode = pcre2_compile_16(Units(translated), translated.size(), options & ~PCRE2_MATCH_INVALID_UTF,
                                          &code, &offset, nullptr);
    handles->context = pcre2_match_context_create_16(nullptr);
    if (!handles->context) {
        if (error) *error = u"out of memory";
        return std::nullopt;
    }
    pcre2_set_match_limit_16(handles->context, kMatchLimit);
    pcre2_set_depth_limit_16(handles->context, kDepthLimit);
    pcre2_set_heap_limit_16(handles->context, kHeapLimitKiB);
    // The count leaves out group 0, so valid group numbers run from 0 to groupCount_ inclusive.
    uint32_t captures = 0;
    pcre2_pattern_info_16(handles->code, PCRE2_INFO_CAPTURECOUNT, &captures);
    // Keeps the pattern as the caller wrote it, not the translated one.
    return Regex(std::u16string(pattern), std::move(handles), static_cast<int32_t>(captures));
}

int32_t Regex::GroupNumber(std::u16string_view name) const {
    if (name.empty()) return -1;
    // PCRE2 takes the name as a zero-terminated string, which a view does not guarantee.
    std::u16string z(name);
    const int n = pcre2_substring_number_from_name_16(handles_->code, Units(z));
    // Error codes are negative, so an unknown name and a name shared by several groups both give
    // -1.
    return n > 0 ? n : -1;
}

RegexOutcome Regex::Match(std::u16string_view text, size_t startAt, RegexMatch& match) const {
    MatchData data(handles_->code);
    return MatchOnce(handles_->code, handles_->context, data, text, startAt, match);
}

// The result is false both for no match and for a failed search; pass outcome to tell them apart.
bool Regex::IsMatch(std::u16string_view text, RegexOutcome* outcome) const {
    RegexMatch m;
    const RegexOutcome o = Match(text, 0, m);
    if (outcome) *outcome = o;
    return o == RegexOutcome::Ok && m.Success;
}

RegexOutcome Regex::Matches(std::u16string_view text, std::vector<RegexMatch>& matches) const {
    // The block is sized from code but also serves validCode, because both are compiled from the
    // same pattern and have the same groups.
    MatchData data(handles_->code);
    // A valid subject is checked once here, not again on every call.
    const bool valid = handles_->validCode && IsValidUtf16(text);
    const pcre2_code_16* code = valid ? handles_->validCode : handles_->code;
    // Must be chosen together with the code above: PCRE2 leaves the behavior undefined when the
    // check is skipped for a subject that is not valid UTF-16.
    const uint32_t options = valid ? PCRE2_NO_UTF_CHECK : 0;
    size_t start = 0;
    // The end of the text is a legal start, so that an empty match can be found there.
    while (start <= text.size()) {
        RegexMatch m;
        const RegexOutcome o = MatchOnce(code, handles_->context, data, text, start, m, options);
        // Matches found before the failure stay in the caller's vector.
        if (o != RegexOutcome::Ok) return o;
        if (!m.Success) break;
        const size_t end = static_cast<size_t>(m.Index) + static_cast<size_t>(m.Length);
        // Stepping one unit past an empty match guarantees progress. "a*" on "aab" gives a match
        // of length 2 at 0, then empty ones at 2 and 3, and start becomes 4, which ends the loop.
        start = m.Length == 0 ? end + 1 : end;
        // No match starts inside a surrogate pair (the unchecked search must
        // not be started there at all).
        if (valid && start < text.size() && start > 0 && text[start] >= 0xDC00 && text[start] <= 0xDFFF &&
            text[start - 1] >= 0xD800 && text[start - 1] <= 0xDBFF)
            ++start;
        matches.push_back(std::move(m));
    }
    return RegexOutcome::Ok;
}

std::u16string Regex::Expand(std::u16string_view tpl, std::u16string_view text,
                             const RegexMatch& match) const {
    std::u16string out;
    out.reserve(tpl.size());
    // Both ends are clamped to the text, so the substr calls below cannot throw.
    const size_t matchStart = std::min(static_cast<size_t>(std::max(match.Index, 0)), text.size());
    const size_t matchEnd =
        std::min(matchStart + static_cast<size_t>(std::max(match.Length, 0)), text.size());
    size_t i = 0;
    while (i < tpl.size()) {
        const char16_t c = tpl[i];
        // A "$" that ends the template is an ordinary character.
        if (c != u'$' || i + 1 >= tpl.size()) {
            out.push_back(c);
            ++i;
            continue;
        }
        const char16_t n = tpl[i + 1];
        if (n >= u'0' && n <= u'9') {
            // Longest digit prefix that names a group; the value never
            // shrinks as digits are added, so stop once it is too large.
            int64_t value = 0;
            int32_t best = -1;
            size_t bestEnd = i + 1;
            for (size_t k = i + 1; k < tpl.size() && tpl[k] >= u'0' && tpl[k] <= u'9'; ++k) {
                value = value * 10 + (tpl[k] - u'0');
                // With one group, "$12" takes 1, stops at 12 and yields group 1 followed by a
                // literal "2". Stopping at the first excess also keeps value from overflowing.
                if (value > groupCount_) break;
                best = static_cast<int32_t>(value);
                bestEnd = k + 1;
            }
            if (best >= 0) {
                AppendGroup(out, text, match, best);
                i = bestEnd;
                continue;
            }
        } else if (n == u'{') {
            size_t k = i + 2;
            while (k < tpl.size() && IsGroupNameUnit(tpl[k])) ++k;
            // Needs at least one name unit and the closing brace; "${}" and an unclosed "${name"
            // stay literal text.
            if (k > i + 2 && k < tpl.size() && tpl[k] == u'}') {
                const std::u16string_view name = tpl.substr(i + 2, k - i - 2);
                int32_t number = -1;
                // A name that begins with a digit must be a number throughout: "${1a}" is not
                // looked up as a name and stays literal.
                if (name[0] >= u'0' && name[0] <= u'9') {
                    bool digits = true;
                    int64_t value = 0;
                    for (char16_t d : name) {
                        if (d < u'0' || d > u'9') {
                            digits = false;
                            break;
                        }
                        value = value * 10 + (d - u'0');
                        if (value > groupCount_) break;
                    }
                    if (digits && value <= groupCount_) number = static_cast<int32_t>(value);
                } else {
                    number = GroupNumber(name);
                }
                // An existing group that took no part still consumes the token and adds nothing;
                // an unknown one leaves the token in the output.
                if (number >= 0) {
                    AppendGroup(out, text, match, number);
                    i = k + 1;
                    continue;
                }
            }
        } else if (n == u'$') {
            out.push_back(u'$');
            i += 2;
            continue;
        } else if (n == u'&') {
            out.append(text.substr(matchStart, matchEnd - matchStart));
            i += 2;
            continue;
        } else if (n == u'`') {
            out.append(text.substr(0, matchStart));
            i += 2;
            continue;
        } else if (n == u'\'') {
            out.append(text.substr(matchEnd));
            i += 2;
            continue;
        } else if (n == u'+') {
            // Uses the highest-numbered group even if it took no part in the match. In a pattern
            // without groups that is group 0, the whole match.
            AppendGroup(out, text, match, groupCount_);
            i += 2;
            continue;
        } else if (n == u'_') {
            out.append(text);
            i += 2;
            continue;
        }
        // Not a substitution: the "$" stands for itself.
        out.push_back(u'$');
        // Only the "$" is consumed, so the characters after it are copied by the following turns.
        ++i;
    }
    return out;
}

RegexOutcome Regex::Replace(std::u16string_view text,
                            const std::function<std::u16string(const RegexMatch&)>& evaluator,
                            std::u16string& out) const {
    std::vector<RegexMatch> matches;
    const RegexOutcome o = Matches(text, matches);
    // A search cut short leaves out as it was, and the evaluator has not been called for any
    // match.
    if (o != RegexOutcome::Ok) return o;
    std::u16string result;
    result.reserve(text.size());
    size_t copied = 0;
    for (const RegexMatch& m : matches) {
        const size_t start = static_cast<size_t>(m.Index);
        // With "#" replacing each run of digits in "a1b22", the loop appends "a", "#", "b", "#"
        // while copied goes from 0 to 2 to 5. The tail is then empty and the result is "a#b#".
        result.append(text.substr(copied, start - copied));
        result += evaluator(m);
        copied = start + static_cast<size_t>(m.Length);
    }
    result.append(text.substr(copied));
    // Assigned last, after the final read of text.
    out = std::move(result);
    return RegexOutcome::Ok;
}

RegexOutcome Regex::Replace(std::u16string_view text, std::u16string_view replacementTemplate,
                            std::u16string& out) const {
    // Each template is expanded against the original text, so the tokens for the text before,
    // after or around a match never see earlier replacements.
    return Replace(
        text, [&](const RegexMatch& m) { return Expand(replacementTemplate, text, m); }, out);
}

}  // namespace Vorn::Pagewright::Engine
