// Parses arbitrary bytes as a content stream and checks what the serializer
// promises: the spans are ordered, disjoint and end with their keywords;
// copying every operator unchanged, or re-rendering every operator from its
// operands, gives bytes that parse back to the same operators. Errors of our
// kinds are expected (an integer outside 64 bits); a broken promise aborts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "content/stream/ContentSerializer.h"
#include "content/stream/ContentStreamParser.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Exceptions.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "content round trip: %s\n", what);
    std::abort();
}

bool IsWhite(uint8_t c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

void CheckSpans(const ContentOperatorList& ops, std::span<const uint8_t> data) {
    int64_t previousEnd = 0;
    for (const auto& op : ops) {
        const int64_t off = op->SourceOffset, len = op->SourceLength;
        if (op->Operator.empty() || len <= 0 || off < previousEnd || off + len > static_cast<int64_t>(data.size()))
            Fail("span out of order or out of bounds");
        if (op->Operands.empty() && off != previousEnd) Fail("operator without operands lost its gap");
        const uint8_t* span = data.data() + off;
        if (op->Operator == "BI") {
            if (!op->InlineImageData) Fail("image without bytes");
            const Bytes& image = *op->InlineImageData;
            if (image.size() != static_cast<size_t>(len) || !std::equal(image.begin(), image.end(), span))
                Fail("image bytes differ from the span");
        } else {
            const std::string& k = op->Operator;
            if (static_cast<size_t>(len) < k.size() || !std::equal(k.begin(), k.end(), span + len - k.size(),
                                                                   [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }))
                Fail("span does not end with its keyword");
        }
        previousEnd = off + len;
    }
}

// Image bytes without the leading gap (white space and comments, which the
// serializer rewrites) and without a final LF (added to an image that runs
// to the end).
std::string ImageCore(const Bytes& data) {
    size_t i = 0;
    while (i < data.size()) {
        if (IsWhite(data[i])) {
            ++i;
        } else if (data[i] == '%') {
            while (i < data.size() && data[i] != '\r' && data[i] != '\n') ++i;
        } else {
            break;
        }
    }
    std::string s(data.begin() + static_cast<std::ptrdiff_t>(i), data.end());
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

std::string Meaning(const ContentOperatorList& ops) {
    std::string out;
    for (const auto& op : ops) {
        out += op->Operator;
        for (const auto& operand : op->Operands) {
            out += ' ';
            operand->AppendPdf(out);
        }
        if (op->InlineImageData) out += " {" + ImageCore(*op->InlineImageData) + "}";
        out += '\n';
    }
    return out;
}

// A hexadecimal string whose text begins with "<" renders as "<<...", which
// reads back as a dictionary; such streams skip the re-rendering check.
bool HexOpensWithLt(const PdfObjPtr& obj) {
    if (auto s = As<PdfStr>(obj)) return s->IsHex && !s->Value.empty() && s->Value[0] == '<';
    if (auto a = As<PdfArray>(obj)) {
        for (const auto& item : a->Items)
            if (HexOpensWithLt(item)) return true;
    }
    if (auto d = As<PdfDict>(obj)) {
        for (const auto& [key, value] : d->Entries)
            if (HexOpensWithLt(value)) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const uint8_t kEmpty = 0;
    std::span<const uint8_t> input(size ? data : &kEmpty, size);
    try {
        ContentOperatorList ops = ContentStreamParser::Parse(input);
        CheckSpans(ops, input);
        const std::string meaning = Meaning(ops);

        Bytes copied = ContentSerializer::SerializeContent(ops, input);
        ContentOperatorList again = ContentStreamParser::Parse(copied);
        CheckSpans(again, copied);
        if (Meaning(again) != meaning) Fail("copied operators changed meaning");

        bool renderable = true;
        for (auto& op : ops) {
            op->Modified = true;
            for (const auto& operand : op->Operands) renderable = renderable && !HexOpensWithLt(operand);
        }
        Bytes rendered = ContentSerializer::SerializeContent(ops, input);
        if (renderable && Meaning(ContentStreamParser::Parse(rendered)) != meaning)
            Fail("re-rendered operators changed meaning");
        // Without source bytes every operator but an inline image is rendered.
        if (ContentSerializer::SerializeContent(ops) != rendered) Fail("absent source differs from modified");
    } catch (const Exception&) {
    }
    return 0;
}
