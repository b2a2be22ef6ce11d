#pragma once

// The one regular-expression engine of the library: PCRE2 (16-bit) over
// UTF-16 text, compiled with UTF, UCP and MATCH_INVALID_UTF (lone surrogates
// in the text never match anything and never make a match fail), plus
// CASELESS on request. Every position is counted in UTF-16 code units.
//
// Patterns are PCRE2 syntax, with these rules of our own on top:
//   - "\uXXXX" names a UTF-16 code unit: TranslatePattern rewrites it to
//     "\x{XXXX}" (a high and a low surrogate escape in a row become the one
//     code point). A lone surrogate escape, or a lone surrogate in the
//     pattern text itself, makes the pattern invalid.
//   - "." and negated classes consume a whole surrogate pair, not one unit.
//   - \w (and so \b) is \p{L}, \p{N} and "_": "²" is a word character, a
//     combining mark or a connector other than "_" is not.
//   - Not supported: character-class subtraction "[a-z-[aeiou]]" (it parses
//     as a different class), balancing groups and \p{IsBlockName} (both make
//     the pattern invalid).
//   - Groups are numbered in order of appearance, named and unnamed alike.
//
// Matching runs under fixed match, depth and heap limits; a search that hits
// one stops with RegexOutcome::LimitExceeded, which callers count as no
// match and report as a warning.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/Limits.h"

namespace Vorn::Pagewright::Engine {

// Position of one group of a match; Success false for a group that did not
// take part (Index and Length are then 0).
struct RegexGroup {
    int32_t Index = 0;
    int32_t Length = 0;
    bool Success = false;
};

struct RegexMatch {
    bool Success = false;
    int32_t Index = 0;
    int32_t Length = 0;
    // Groups[0] is the whole match, then the capturing groups by number.
    std::vector<RegexGroup> Groups;
};

enum class RegexOutcome : uint8_t {
    // The search ran to its end (with or without matches).
    Ok,
    // A match, depth or heap limit was hit.
    LimitExceeded,
    // PCRE2 reported another error.
    Failed,
};

class Regex {
public:
    // Limits of one match attempt: backtracking steps per start position,
    // nesting depth of backtracking, and heap for backtracking frames (KiB).
    static constexpr uint32_t kMatchLimit = Limits::kRegexMatchLimit;
    static constexpr uint32_t kDepthLimit = Limits::kRegexDepthLimit;
    static constexpr uint32_t kHeapLimitKiB = Limits::kRegexHeapLimitKiB;

    // Compiles the pattern (after TranslatePattern). None when it is
    // invalid; then *error (when given) receives PCRE2's message and the
    // offset in the translated pattern, e.g. "missing closing parenthesis
    // at offset 1".
    static std::optional<Regex> Create(std::u16string_view pattern, bool ignoreCase,
                                       std::u16string* error = nullptr);

    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;
    ~Regex();

    // The pattern as given to Create.
    const std::u16string& Pattern() const { return pattern_; }
    // Number of capturing groups (group 0, the whole match, not counted).
    int32_t GroupCount() const { return groupCount_; }
    // Number of the group of that name, or -1.
    int32_t GroupNumber(std::u16string_view name) const;

    // The first match starting at or after startAt (lookbehinds may see the
    // text before it). match.Success is false when there is none, also when
    // the outcome is not Ok or startAt lies past the end.
    RegexOutcome Match(std::u16string_view text, size_t startAt, RegexMatch& match) const;
    // Whether the pattern matches anywhere; false unless the outcome is Ok.
    bool IsMatch(std::u16string_view text, RegexOutcome* outcome = nullptr) const;
    // Appends every match, left to right: after a match the next attempt
    // starts at its end, after an empty match one unit later. Empty matches
    // are kept. On a limit or error the matches found before it stay.
    RegexOutcome Matches(std::u16string_view text, std::vector<RegexMatch>& matches) const;

    // The replacement template expanded for one match:
    //   $n     the group named by the longest digit prefix that names one
    //          ("$10" with one group: group 1, then "0");
    //   ${n}   group n;  ${name}  the named group;
    //   $$     "$";  $&  the match;  $`  the text before it;  $'  after it;
    //   $+     the highest-numbered group (the match when there is none);
    //   $_     the whole text.
    // A group that did not take part gives "". Anything else, a reference to
    // a group that does not exist included, is copied literally.
    std::u16string Expand(std::u16string_view replacementTemplate, std::u16string_view text,
                          const RegexMatch& match) const;

    // Every match (as Matches enumerates them) replaced by evaluator(match).
    // On an outcome other than Ok, out is left untouched and the evaluator is
    // not called.
    RegexOutcome Replace(std::u16string_view text,
                         const std::function<std::u16string(const RegexMatch&)>& evaluator,
                         std::u16string& out) const;
    // The same with Expand(replacementTemplate, ...) for each match.
    RegexOutcome Replace(std::u16string_view text, std::u16string_view replacementTemplate,
                         std::u16string& out) const;

    // The pattern with "\uXXXX" escapes rewritten as "\x{...}"; everything
    // else, escaped backslashes included, is copied unchanged.
    static std::u16string TranslatePattern(std::u16string_view pattern);

private:
    struct Handles;
    Regex(std::u16string pattern, std::unique_ptr<Handles> handles, int32_t groupCount);

    std::u16string pattern_;
    std::unique_ptr<Handles> handles_;
    int32_t groupCount_ = 0;
};

}  // namespace Vorn::Pagewright::Engine
