// Tokenizes and parses arbitrary bytes: plain objects from every token until
// Eof, indirect objects (with stream data) after every "obj" keyword, and
// the text of everything parsed. Errors of our kinds are expected.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "core/objects/PdfObjects.h"
#include "core/support/Exceptions.h"
#include "core/syntax/PdfParser.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;

namespace {

void Touch(const PdfObjPtr& obj, std::string& sink) {
    if (!obj) return;
    obj->AppendPdf(sink);
    sink += obj->ToString();
    if (auto s = As<PdfStr>(obj)) {
        s->GetBytes();
        s->GetText();
    }
    if (sink.size() > (1u << 20)) sink.clear();
}

// Moves on by one byte when a failed parse left the position where it was.
void EnsureProgress(PdfTokenizer& t, int32_t before) {
    if (t.Position <= before) t.Position = before + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    std::string sink;

    // Pass 1: objects from every token.
    {
        PdfTokenizer t(bytes);
        PdfParser p(t);
        for (;;) {
            int32_t before = t.Position;
            try {
                PdfToken tok = t.NextToken();
                if (tok.Type == PdfTokenType::Eof) break;
                Touch(p.ParseObject(tok), sink);
            } catch (const Exception&) {
                EnsureProgress(t, before);
            } catch (const std::exception&) {
                EnsureProgress(t, before);
            }
        }
    }

    // Pass 2: indirect objects after each "obj" keyword, then the stream-end scan.
    {
        PdfTokenizer t(bytes);
        PdfParser p(t);
        for (;;) {
            int32_t before = t.Position;
            try {
                PdfToken tok = t.NextToken();
                if (tok.Type == PdfTokenType::Eof) break;
                if (tok.Is(PdfTokenType::Keyword, "obj")) {
                    PdfObjPtr obj = p.ParseIndirectObject();
                    Touch(obj, sink);
                    if (auto s = As<PdfStream>(obj)) {
                        Touch(s->Dict, sink);
                        p.FindEndstream(s->DataOffset);
                    }
                }
            } catch (const Exception&) {
                EnsureProgress(t, before);
            } catch (const std::exception&) {
                EnsureProgress(t, before);
            }
        }
        t.Position = 0;
        t.SkipPast("endstream");
        try {
            t.ReadBytes(t.Position / 2, t.Position / 2);
        } catch (const Exception&) {
        }
    }
    return 0;
}
