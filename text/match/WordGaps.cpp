#include "text/match/WordGaps.h"

#include <algorithm>

#include "content/fonts/FontDecoder.h"
#include "core/objects/PdfNumber.h"
#include "core/support/Unicode.h"

namespace Vorn::Pagewright::Engine::WordGaps {

bool IsWordGap(double gapEm, char16_t before, char16_t after) {
    return gapEm >= kMinGapEm && !Unicode::IsWhiteSpace(before) && !Unicode::IsWhiteSpace(after);
}

TjText ReadTjArray(FontInfo* font, const PdfArray& array) {
    TjText tj;
    // The TJ numbers since the last string that showed text, in thousandths
    // of an em (negative numbers move right).
    double adjustment = 0;
    for (const PdfObjPtr& item : array.Items) {
        if (auto str = As<PdfStr>(item)) {
            const std::u16string piece = FontDecoder::DecodeText(font, *str);
            if (piece.empty()) continue;
            if (!tj.Text.empty() && IsWordGap(-adjustment / 1000, tj.Text.back(), piece.front()) &&
                tj.Text.size() < static_cast<size_t>(INT32_MAX))
                tj.Gaps.push_back(static_cast<int32_t>(tj.Text.size()));
            tj.Text += piece;
            adjustment = 0;
        } else if (const auto number = NumberValue(item)) {
            adjustment += *number;
        }
    }
    return tj;
}

std::u16string WithSpaces(const TjText& tj) {
    std::u16string out;
    out.reserve(tj.Text.size() + tj.Gaps.size());
    size_t from = 0;
    for (int32_t gap : tj.Gaps) {
        out.append(tj.Text, from, static_cast<size_t>(gap) - from);
        out.push_back(u' ');
        from = static_cast<size_t>(gap);
    }
    out.append(tj.Text, from);
    return out;
}

std::vector<std::u16string> Cut(std::u16string_view text, const std::vector<int32_t>& gaps) {
    std::vector<std::u16string> pieces;
    size_t from = 0;
    for (int32_t gap : gaps) {
        const size_t at = std::clamp(static_cast<size_t>(std::max(gap, 0)), from, text.size());
        pieces.emplace_back(text.substr(from, at - from));
        from = at;
    }
    pieces.emplace_back(text.substr(from));
    return pieces;
}

}  // namespace Vorn::Pagewright::Engine::WordGaps
