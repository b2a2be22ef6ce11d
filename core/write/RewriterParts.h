#pragma once

// How the incremental update and the full rewrite write their change
// records into the output.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "core/objects/PdfDict.h"
#include "core/support/Bytes.h"
#include "core/write/PdfOutput.h"
#include "core/write/StreamModification.h"

namespace Vorn::Pagewright::Engine::RewriterParts {

// A PdfOutput over a caller's string, which gets the text back when the
// scope ends (also when an exception leaves it).
class BorrowedOutput {
public:
    explicit BorrowedOutput(std::string& text) : text_(text), out_(std::move(text)) {}
    ~BorrowedOutput() { text_ = out_.TakeText(); }
    BorrowedOutput(const BorrowedOutput&) = delete;
    BorrowedOutput& operator=(const BorrowedOutput&) = delete;
    PdfOutput& Out() { return out_; }

private:
    std::string& text_;
    PdfOutput out_;
};

// The bytes a stream modification writes: Data as given when IsEncoded, else
// its Flate compression (kept in `storage`). `compressed` tells which.
std::span<const uint8_t> StreamBytes(const StreamModification& mod, Bytes& storage,
                                     bool& compressed);

// A replaced stream: "n g obj\n<<" + PreviousDict's entries (without Length
// and DL, and without Filter and DecodeParms when compressed) + "/Length N"
// [+ " /Filter /FlateDecode"] + ">>\nstream\n" + bytes + "\nendstream\nendobj\n".
void WriteReplacedStream(PdfOutput& out, int64_t number, int32_t generation,
                         const PdfDict* previousDict, std::span<const uint8_t> bytes,
                         bool compressed);
// The same, compressed, with the Flate data read from a file in pieces.
void WriteReplacedStream(PdfOutput& out, int64_t number, int32_t generation,
                         const PdfDict* previousDict, const FileIO::ScratchFile& deflated);

// A page's new content stream numbered n, then the page object with every
// entry but /Contents and "/Contents n 0 R" last; both bodies are recorded.
// `blankAfterOpen` writes "<< /Length" instead of "<</Length".
void WritePageContent(PdfOutput& out, int64_t n, const StreamModification& mod,
                      bool blankAfterOpen);

// An object modification's body after its header: a stream as its
// dictionary (/Length set to the data size, last), a line feed and the
// stream data; anything else as its text and a line feed.
void AppendObjectBody(PdfOutput& out, const PdfObjPtr& obj);

// The trailer entries an update or rewrite carries over, in this order and
// each only when present and not null: /Root, /Info, /ID, and /Encrypt while
// the document is encrypted. `prev` (when not null) comes first as /Prev.
std::shared_ptr<PdfDict> CarriedTrailerEntries(const std::shared_ptr<const PdfDict>& trailer,
                                               bool isEncrypted, const int64_t* prev);

// A page modification that can be written: a page reference other than 0 0
// (a page reached as a direct dictionary has no object of its own).
bool IsWritablePageModification(const StreamModification& mod);

// "Object reference not set to an instance of an object." for a record whose
// required object is missing.
[[noreturn]] void ThrowNullReference();

}  // namespace Vorn::Pagewright::Engine::RewriterParts
