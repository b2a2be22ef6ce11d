/*
 * Turns an operator list back into content-stream bytes, copying untouched operators from the
 * source and rendering the others. Spans are checked for bounds only, so a buffer other than the
 * parsed one yields wrong bytes without an error.
 */
#include "content/stream/ContentSerializer.h"

#include <string>

namespace Vorn::Pagewright::Engine {

namespace {

constexpr uint8_t kLf = 0x0A;

void AppendWithLf(Bytes& out, const uint8_t* begin, const uint8_t* end) {
    // The LF keeps neighbours apart: "Q" then "q" would otherwise read as "Qq". An empty range
    // adds nothing.
    out.insert(out.end(), begin, end);
    if (begin != end && end[-1] != kLf) out.push_back(kLf);
}

// True when the operator's span can be copied from source.
bool SpanInside(const ContentOperator& op, std::span<const uint8_t> source) {
    if (op.SourceLength <= 0 || op.SourceOffset < 0) return false;
    // One past the span's last byte, in 64 bits because the int32 sum could overflow; offset 6 and
    // length 4 just fit 10 bytes.
    const int64_t last = static_cast<int64_t>(op.SourceOffset) + op.SourceLength;
    return static_cast<uint64_t>(last) <= source.size();
}

}  // namespace

Bytes ContentSerializer::SerializeContent(const ContentOperatorList& operators, std::span<const uint8_t> source) {
    Bytes out;
    // Rendered operator text, one byte per character (PDF syntax text holds
    // Latin-1 code units only, so no character needs replacing).
    std::string text;
    for (const ContentOperatorPtr& ptr : operators) {
        if (!ptr) continue;
        const ContentOperator& op = *ptr;
        // Tested first because the parser keeps the image's header and data only in
        // InlineImageData, so rendering would lose them.
        if (op.Operator == "BI") {
            if (op.InlineImageData) {
                const Bytes& data = *op.InlineImageData;
                AppendWithLf(out, data.data(), data.data() + data.size());
            }
            continue;
        }
        if (!op.Modified && SpanInside(op, source)) {
            const uint8_t* begin = source.data() + op.SourceOffset;
            AppendWithLf(out, begin, begin + op.SourceLength);
            continue;
        }
        text.clear();
        for (const PdfObjPtr& operand : op.Operands) {
            // A null operand leaves just its blank.
            if (operand) operand->AppendPdf(text);
            text += ' ';
        }
        text += op.Operator;
        text += '\n';
        out.insert(out.end(), text.begin(), text.end());
    }
    return out;
}

Bytes ContentSerializer::SerializeContent(const ContentOperatorList& operators) {
    // An empty source fails SpanInside for any positive length.
    return SerializeContent(operators, std::span<const uint8_t>());
}

}  // namespace Vorn::Pagewright::Engine
