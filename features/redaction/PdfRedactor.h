#pragma once

// Redaction entry: removes the glyphs that show the items' terms, the text
// inside their areas and the field values holding a term, covers them with
// black boxes, and writes a new file holding only the objects the new
// document references (no earlier revision, no replaced stream).
//
//   PdfRedaction item;  item.Text = u"ACME-SECRET";
//   PdfRedactionResult r = PdfRedactor::Redact("in.pdf", "out.pdf", {item});

#include <functional>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/support/Bytes.h"
#include "core/support/InputBytes.h"
#include "core/write/PdfWriter.h"
#include "features/redaction/PdfRedaction.h"

namespace Vorn::Pagewright {

namespace Engine {
class PdfDocument;
struct RedactionResult;
}  // namespace Engine

class PdfRedactor {
public:
    // ArgumentNullException for an empty inputPath, then outputPath;
    // NotSupportedException for an encrypted input (nothing written).
    static PdfRedactionResult Redact(const std::string& inputPath, const std::string& outputPath,
                                     const std::vector<PdfRedaction>& redactions);
    // The new file bytes (the input unchanged when nothing changed).
    static std::pair<Bytes, PdfRedactionResult> RedactCore(InputBytes input,
                                                           const std::vector<PdfRedaction>& redactions);
    // The rewrite: the modifications put in place of their objects, then
    // every object reachable from the trailer's /Root and /Info copied into a
    // new file with one classic cross-reference table. Signature values are
    // left out (the signed bytes change); *signaturesRemoved, when given,
    // counts them.
    static Bytes WriteReachable(Engine::PdfDocument& document, const Engine::RedactionResult& result,
                                int32_t* signaturesRemoved = nullptr);
    // The same prepared: the object changes put in place in the document,
    // the stream records made into objects as the write meets them (their
    // data moves out of the records then; the records must outlive the
    // write): the options PdfWriter writes the new file with. *rewritten,
    // when given, answers for each number a record rewrites with the object
    // it becomes, its data left out (for a look at what the new file
    // references).
    static Engine::PdfWriteOptions PrepareReachable(Engine::PdfDocument& document, Engine::RedactionResult& result,
                                                    int32_t* signaturesRemoved = nullptr,
                                                    std::function<Engine::PdfObjPtr(int32_t)>* rewritten = nullptr);
};

}  // namespace Vorn::Pagewright
