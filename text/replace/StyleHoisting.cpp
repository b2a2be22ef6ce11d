/*
 * Moves tagged q...Q groups out of the BT...ET text object that holds them, placing each directly
 * before the BT or directly after the ET according to its tag. The marks table supplies the tags,
 * looked up by operator pointer, and the list is rebuilt in one pass and then replaced. Operators
 * outside a text object keep their order, as do those left inside one.
 */
#include "text/replace/StyleHoisting.h"

#include <optional>
#include <string>

#include "content/stream/ContentKeyword.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

namespace {

const std::optional<std::string>& TagOf(const ContentOperatorPtr& op, const OperatorMarkTable& marks) {
    static const std::optional<std::string> none;
    // A null operator, a different keyword or an unmarked q all yield the shared empty optional,
    // which is static because the result is a reference.
    if (!op || KeywordOf(*op) != Keyword::q || !marks.Contains(op.get())) return none;
    return marks.Of(op.get()).PlacementTag;
}

bool IsKeyword(const ContentOperatorPtr& op, Keyword keyword) { return op && KeywordOf(*op) == keyword; }

// The index of the Q that closes the q at `open`, searched before `end`;
// none when it is missing.
std::optional<size_t> MatchingQ(const ContentOperatorList& operators, size_t open, size_t end) {
    // The q at `open` raises this to 1, so nested pairs are skipped: for q q Q Q from index 0, the
    // result is 3.
    int64_t depth = 0;
    for (size_t l = open; l < end; ++l) {
        if (IsKeyword(operators[l], Keyword::q)) {
            ++depth;
        } else if (IsKeyword(operators[l], Keyword::Q)) {
            if (depth == 1) return l;
            --depth;
        }
    }
    return std::nullopt;
}

}  // namespace

void HoistStyleGroups(ContentOperatorList& operators, const OperatorMarkTable& marks) {
    bool anyTag = false;
    for (const ContentOperatorPtr& op : operators)
        if (TagOf(op, marks)) {
            anyTag = true;
            break;
        }
    // Without a tag the list stays untouched and no copy is built.
    if (!anyTag) return;

    ContentOperatorList out;
    out.reserve(operators.size());
    size_t a = 0;
    while (a < operators.size()) {
        if (!IsKeyword(operators[a], Keyword::BT)) {
            out.push_back(operators[a++]);
            continue;
        }
        // Its ET: the first one, unless another BT comes first.
        std::optional<size_t> et;
        for (size_t k = a + 1; k < operators.size(); ++k) {
            if (IsKeyword(operators[k], Keyword::ET)) {
                et = k;
                break;
            }
            if (IsKeyword(operators[k], Keyword::BT)) break;
        }
        // An unpaired BT is copied alone, and scanning resumes at the next operator.
        if (!et) {
            out.push_back(operators[a++]);
            continue;
        }
        ContentOperatorList before, inside, after;
        size_t j = a + 1;
        while (j < *et) {
            const std::optional<std::string>& tag = TagOf(operators[j], marks);
            // Searching only up to the ET keeps a group from reaching past its text object; an
            // unclosed q stays inside.
            const std::optional<size_t> close = tag ? MatchingQ(operators, j, *et) : std::nullopt;
            if (!close) {
                inside.push_back(operators[j++]);
                continue;
            }
            // Any tag other than "BeforeBt" sends the group after the ET.
            ContentOperatorList& to = *tag == "BeforeBt" ? before : after;
            for (size_t l = j; l <= *close; ++l) to.push_back(operators[l]);
            // For BT q x Q Tj ET with q tagged "BeforeBt", j goes from 1 to 4, giving q x Q BT Tj
            // ET.
            j = *close + 1;
        }
        out.insert(out.end(), before.begin(), before.end());
        out.push_back(operators[a]);
        out.insert(out.end(), inside.begin(), inside.end());
        out.push_back(operators[*et]);
        out.insert(out.end(), after.begin(), after.end());
        a = *et + 1;
    }
    operators = std::move(out);
}

}  // namespace Vorn::Pagewright::Engine::TextReplacer
