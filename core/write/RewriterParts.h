#pragma once

// Pieces shared by the incremental update and the full rewrite.

#include <cstdint>
#include <span>
#include <string>

#include "core/objects/PdfDict.h"
#include "core/support/Bytes.h"
#include "core/write/StreamModification.h"

namespace Vorn::Pagewright::Engine::RewriterParts {

// Appends raw bytes.
void AppendBytes(std::string& out, std::span<const uint8_t> data);

// The bytes a stream modification writes: Data as given when IsEncoded, else
// its Flate compression (kept in `storage`). `compressed` tells which.
std::span<const uint8_t> StreamBytes(const StreamModification& mod, Bytes& storage,
                                     bool& compressed);

// A replaced stream: "n g obj\n<<" + PreviousDict's entries (without Length
// and DL, and without Filter and DecodeParms when compressed) + "/Length N"
// [+ " /Filter /FlateDecode"] + ">>\nstream\n" + bytes + "\nendstream\nendobj\n".
void AppendReplacedStream(std::string& out, int64_t number, int32_t generation,
                          const PdfDict* previousDict, std::span<const uint8_t> bytes,
                          bool compressed);

// A page's new content stream numbered n, then the page object with every
// entry but /Contents and "/Contents n 0 R" last. `blankAfterOpen` writes
// "<< /Length" instead of "<</Length". Offsets of the two bodies are
// returned in streamOffset and pageOffset.
void AppendPageContent(std::string& out, int64_t n, const StreamModification& mod,
                       bool blankAfterOpen, int64_t& streamOffset, int64_t& pageOffset);

// A page modification that can be written: a page reference other than 0 0
// (a page reached as a direct dictionary has no object of its own).
bool IsWritablePageModification(const StreamModification& mod);

// "Object reference not set to an instance of an object." for a record whose
// required object is missing.
[[noreturn]] void ThrowNullReference();

}  // namespace Vorn::Pagewright::Engine::RewriterParts
