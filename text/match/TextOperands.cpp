/*
 * Reads the operands of text-showing operators and finds where the text around an operator begins.
 * GetStringOperand picks the shown operand by keyword and DecodeShownText builds on it, while the
 * width, form and slicing helpers work on an operand already in hand. Block starts can be found by
 * two routes with the same answer: BlockStartBefore scans backwards on each call, and BlockStarts
 * fills tables once, which FindTextObjectStart and FindLineStart use when Covers accepts the list.
 */
#include "text/match/TextOperands.h"

#include <algorithm>

#include "content/fonts/FontDecoder.h"
#include "content/stream/ContentKeyword.h"
#include "core/objects/PdfNumber.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

double ToNumber(const PdfObjPtr& operand, double defaultValue) { return NumberOr(operand, defaultValue); }

int32_t IndexOfOperator(const ContentOperatorList& operators, const ContentOperator* op,
                                      int32_t hint) {
    const int32_t count = static_cast<int32_t>(operators.size());
    // A hint past the end skips this loop, and the second loop starts again from 0, so a stale
    // hint costs time but does not hide an operator that is in the list.
    for (int32_t i = hint < 0 ? 0 : hint; i < count; ++i) {
        if (operators[i].get() == op) return i;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (operators[i].get() == op) return i;
    }
    return -1;
}

PdfObjPtr GetStringOperand(const ContentOperator& op) {
    if (op.Operands.empty()) return nullptr;
    const PdfObjPtr& last = op.Operands.back();
    switch (KeywordOf(op)) {
        case Keyword::Tj:
        case Keyword::Quote:
            return Is<PdfStr>(last) ? last : nullptr;
        case Keyword::DoubleQuote:
            return op.Operands.size() >= 3 && Is<PdfStr>(last) ? last : nullptr;
        case Keyword::TJ:
            return Is<PdfArray>(last) ? last : nullptr;
        default:
            return nullptr;
    }
}

bool IsHexOperand(const PdfObjPtr& operand) {
    if (auto s = As<PdfStr>(operand)) return s->IsHex;
    if (auto a = As<PdfArray>(operand)) {
        for (const PdfObjPtr& item : a->Items) {
            if (auto s = As<PdfStr>(item)) return s->IsHex;
        }
    }
    return false;
}

int32_t ShownOperandWidth(const FontInfo* font, const PdfObjPtr& operand) {
    if (const PdfStr* s = As<PdfStr>(operand.get())) return FontDecoder::GetStringWidth(font, *s);
    if (const PdfArray* a = As<PdfArray>(operand.get())) return FontDecoder::GetTjArrayWidth(font, *a);
    return -1;
}

bool IsTextShowOperator(std::string_view keyword) {
    return keyword == "Tj" || keyword == "TJ" || keyword == "'" || keyword == "\"";
}

std::u16string DecodeShownText(const ContentOperator& op, FontInfo* font) {
    const PdfObjPtr operand = GetStringOperand(op);
    if (auto s = As<PdfStr>(operand)) return FontDecoder::DecodeText(font, *s);
    if (auto a = As<PdfArray>(operand)) return FontDecoder::GetTjArrayText(font, *a);
    return {};
}

namespace {

// The nearest "BT" before index within `window` operators; -1 when a
// stopping operator or the window's end comes first.
int32_t BlockStartBefore(const ContentOperatorList& operators, int32_t index, int32_t window, bool stopAtTStar) {
    const int32_t count = static_cast<int32_t>(operators.size());
    // An index past the end starts at the last operator, but the window is still measured from
    // index itself. BlockStarts::Before does the same arithmetic, and the two must stay in step.
    const int32_t from = std::min(index, count) - 1;
    for (int32_t j = from; j >= 0 && j >= index - window; --j) {
        const ContentOperatorPtr& op = operators[static_cast<size_t>(j)];
        if (!op) continue;
        const std::string& k = op->Operator;
        if (k == "BT") return j;
        if (k == "ET" || k == "'" || k == "\"" || (stopAtTStar && k == "T*")) return -1;
    }
    return -1;
}

}  // namespace

// The extra slot lets slot i describe only the operators below i, with slot 0 at -1. With "BT" at
// 2 and "ET" at 5, slot 4 holds BT 2 and stop -1, while slot 6 holds BT 2 and stop 5.
BlockStarts::BlockStarts(const ContentOperatorList& operators)
    : list_(&operators),
      count_(operators.size()),
      lastBt_(operators.size() + 1, -1),
      lastObjectStop_(operators.size() + 1, -1),
      lastLineStop_(operators.size() + 1, -1) {
    for (size_t i = 0; i < operators.size(); ++i) {
        lastBt_[i + 1] = lastBt_[i];
        lastObjectStop_[i + 1] = lastObjectStop_[i];
        lastLineStop_[i + 1] = lastLineStop_[i];
        if (!operators[i]) continue;
        const std::string& k = operators[i]->Operator;
        const int32_t at = static_cast<int32_t>(std::min<size_t>(i, INT32_MAX));
        if (k == "BT") lastBt_[i + 1] = at;
        // These end both kinds of search, so both stop tables advance; "T*" below advances the
        // line table alone.
        if (k == "ET" || k == "'" || k == "\"") lastObjectStop_[i + 1] = lastLineStop_[i + 1] = at;
        if (k == "T*") lastLineStop_[i + 1] = at;
    }
}

int32_t BlockStarts::Before(int32_t index, int32_t window, bool stopAtTStar) const {
    if (index <= 0) return -1;
    const size_t at = std::min(static_cast<size_t>(index), count_);
    const int32_t bt = lastBt_[at];
    const int32_t stop = stopAtTStar ? lastLineStop_[at] : lastObjectStop_[at];
    // The "BT" must be nearer than the last stop and inside the window. For index 10 and "BT" at
    // 4, a stop at 7 gives -1, while a stop at 2 gives 4 if the window is at least 6.
    return bt >= 0 && bt > stop && bt >= index - window ? bt : -1;
}

int32_t FindTextObjectStart(const ContentOperatorList& operators, int32_t index, const BlockStarts* starts) {
    const bool indexed = starts && starts->Covers(operators);
    const int32_t bt = indexed ? starts->Before(index, 4000, false) : BlockStartBefore(operators, index, 4000, false);
    // When the wide search fails, the narrower one in FindLineStart fails as well, since it has
    // the same stops and one more. The result is then index - 5, or 0 near the start.
    return bt >= 0 ? bt : FindLineStart(operators, index, starts);
}

int32_t FindLineStart(const ContentOperatorList& operators, int32_t index, const BlockStarts* starts) {
    const bool indexed = starts && starts->Covers(operators);
    const int32_t bt = indexed ? starts->Before(index, 300, true) : BlockStartBefore(operators, index, 300, true);
    return bt >= 0 ? bt : std::max(index - 5, 0);
}

std::shared_ptr<PdfStr> SliceShownString(const PdfStr& s, int32_t from, int32_t to) {
    const Bytes bytes = s.GetBytes();
    from = std::clamp<int32_t>(from, 0, static_cast<int32_t>(bytes.size()));
    // Using the clamped from as the lower bound keeps the range valid, so a reversed range gives
    // an empty string.
    to = std::clamp<int32_t>(to, from, static_cast<int32_t>(bytes.size()));
    std::string value;
    static const char* const kHex = "0123456789ABCDEF";
    for (int32_t k = from; k < to; ++k) {
        const uint8_t b = bytes[static_cast<size_t>(k)];
        if (s.IsHex) {
            // Two digits per byte keep the hexadecimal form: bytes 41 42 43 sliced from 1 to 3
            // give "4243", as to is exclusive.
            value.push_back(kHex[b >> 4]);
            value.push_back(kHex[b & 15]);
        } else {
            value.push_back(static_cast<char>(b));
        }
    }
    return MakeObj<PdfStr>(std::move(value), s.IsHex);
}

}  // namespace Vorn::Pagewright::Engine::TextReplacer
