#include "core/write/RewriterParts.h"

#include "core/filters/FlateCodec.h"
#include "core/objects/PdfName.h"
#include "core/support/Exceptions.h"
#include "core/support/Numbers.h"

namespace Vorn::Pagewright::Engine::RewriterParts {

void AppendBytes(std::string& out, std::span<const uint8_t> data) {
    if (!data.empty()) out.append(reinterpret_cast<const char*>(data.data()), data.size());
}

std::span<const uint8_t> StreamBytes(const StreamModification& mod, Bytes& storage,
                                     bool& compressed) {
    compressed = !mod.IsEncoded;
    if (mod.IsEncoded) return mod.Data;
    storage = FlateCodec::Deflate(mod.Data);
    return storage;
}

void AppendReplacedStream(std::string& out, int64_t number, int32_t generation,
                          const PdfDict* previousDict, std::span<const uint8_t> bytes,
                          bool compressed) {
    Numbers::AppendInt(out, number);
    out += ' ';
    Numbers::AppendInt(out, generation);
    out += " obj\n<<";
    if (previousDict) {
        for (const auto& [key, value] : previousDict->Entries) {
            if (key == "Length" || key == "DL") continue;
            if (compressed && (key == "Filter" || key == "DecodeParms")) continue;
            PdfName::AppendName(out, key);
            out += ' ';
            AppendPdfOrNull(out, value.get());
        }
    }
    out += "/Length ";
    Numbers::AppendInt(out, static_cast<int64_t>(bytes.size()));
    if (compressed) out += " /Filter /FlateDecode";
    out += ">>\nstream\n";
    AppendBytes(out, bytes);
    out += "\nendstream\nendobj\n";
}

void AppendPageContent(std::string& out, int64_t n, const StreamModification& mod,
                       bool blankAfterOpen, int64_t& streamOffset, int64_t& pageOffset) {
    if (!mod.PageRef || !mod.PageDict) ThrowNullReference();
    bool compressed = false;
    Bytes storage;
    const std::span<const uint8_t> bytes = StreamBytes(mod, storage, compressed);

    streamOffset = static_cast<int64_t>(out.size());
    Numbers::AppendInt(out, n);
    out += blankAfterOpen ? " 0 obj\n<< /Length " : " 0 obj\n<</Length ";
    Numbers::AppendInt(out, static_cast<int64_t>(bytes.size()));
    if (compressed) out += " /Filter /FlateDecode";
    out += ">>\nstream\n";
    AppendBytes(out, bytes);
    out += "\nendstream\nendobj\n";

    pageOffset = static_cast<int64_t>(out.size());
    Numbers::AppendInt(out, mod.PageRef->ObjectNumber);
    out += ' ';
    Numbers::AppendInt(out, mod.PageRef->Generation);
    out += " obj\n<<\n";
    for (const auto& [key, value] : mod.PageDict->Entries) {
        if (key == "Contents") continue;
        PdfName::AppendName(out, key);
        out += ' ';
        AppendPdfOrNull(out, value.get());
        out += '\n';
    }
    out += "/Contents ";
    Numbers::AppendInt(out, n);
    out += " 0 R\n>>\nendobj\n";
}

bool IsWritablePageModification(const StreamModification& mod) {
    return mod.PageRef && !(mod.PageRef->ObjectNumber == 0 && mod.PageRef->Generation == 0);
}

void ThrowNullReference() {
    throw NullReferenceException("Object reference not set to an instance of an object.");
}

}  // namespace Vorn::Pagewright::Engine::RewriterParts
