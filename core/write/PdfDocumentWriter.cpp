#include "core/write/PdfDocumentWriter.h"

#include <algorithm>

#include "core/filters/FlateCodec.h"
#include "core/objects/PdfName.h"
#include "core/support/Exceptions.h"
#include "core/support/Numbers.h"

namespace Vorn::Pagewright::Engine {

namespace {

// "%" followed by four bytes above 127: tells readers the file holds 8-bit data.
constexpr char kBinaryComment[] = "\x25\xE2\xE3\xCF\xD3\x0A";

void AppendBytes(std::string& out, std::span<const uint8_t> data) {
    if (!data.empty()) out.append(reinterpret_cast<const char*>(data.data()), data.size());
}

void AppendXrefLine(std::string& out, int64_t offset, int32_t generation) {
    out += Numbers::FormatIntPadded(offset, 10);
    out += ' ';
    out += Numbers::FormatIntPadded(generation, 5);
    out += " n \n";
}

}  // namespace

PdfDocumentWriter::PdfDocumentWriter(std::string version) : version_(std::move(version)) {
    out_ += "%PDF-";
    out_ += version_;
    out_ += '\n';
    out_.append(kBinaryComment, sizeof kBinaryComment - 1);
}

void PdfDocumentWriter::CheckOpen() const {
    if (finished_) throw InvalidOperationException("Writer has been finalized.");
}

void PdfDocumentWriter::BeginObject(int32_t objectNumber) {
    offsets_[objectNumber] = static_cast<int64_t>(out_.size());
    Numbers::AppendInt(out_, objectNumber);
    out_ += " 0 obj\n";
}

void PdfDocumentWriter::WriteObject(int32_t objectNumber, const PdfObjPtr& obj) {
    CheckOpen();
    BeginObject(objectNumber);
    AppendPdfOrNull(out_, obj.get());
    out_ += "\nendobj\n";
}

void PdfDocumentWriter::WriteStreamBody(const PdfDict* dict, std::span<const uint8_t> data,
                                        bool dropFilters, bool compressed) {
    out_ += "<<";
    if (dict) {
        for (const auto& [key, value] : dict->Entries) {
            if (key == "Length") continue;
            if (dropFilters && (key == "Filter" || key == "DecodeParms" || key == "DL")) continue;
            PdfName::AppendName(out_, key);
            out_ += ' ';
            AppendPdfOrNull(out_, value.get());
        }
    }
    out_ += "/Length ";
    Numbers::AppendInt(out_, static_cast<int64_t>(data.size()));
    if (compressed) out_ += "/Filter/FlateDecode";
    out_ += ">>\nstream\n";
    AppendBytes(out_, data);
    out_ += "\nendstream\nendobj\n";
}

void PdfDocumentWriter::WriteFlateStream(int32_t objectNumber, const std::shared_ptr<PdfDict>& dict,
                                         std::span<const uint8_t> data, bool compress) {
    CheckOpen();
    const bool compressed = compress && !data.empty();
    Bytes packed;
    if (compressed) packed = FlateCodec::Deflate(data);
    BeginObject(objectNumber);
    WriteStreamBody(dict.get(), compressed ? std::span<const uint8_t>(packed) : data, true,
                    compressed);
}

void PdfDocumentWriter::WriteStream(int32_t objectNumber, const std::shared_ptr<PdfDict>& dict,
                                    std::span<const uint8_t> data) {
    CheckOpen();
    BeginObject(objectNumber);
    WriteStreamBody(dict.get(), data, false, false);
}

Bytes PdfDocumentWriter::Finish(const std::shared_ptr<PdfDict>& trailer) {
    if (finished_) throw InvalidOperationException("Writer has already been finalized.");
    finished_ = true;

    const int64_t xrefPos = static_cast<int64_t>(out_.size());
    out_ += "xref\n0 1\n0000000000 65535 f \n";
    // offsets_ is ordered by number: cut it into runs of consecutive numbers.
    for (auto it = offsets_.begin(); it != offsets_.end();) {
        auto end = std::next(it);
        int64_t last = it->first;
        while (end != offsets_.end() && static_cast<int64_t>(end->first) == last + 1) {
            last = end->first;
            ++end;
        }
        Numbers::AppendInt(out_, it->first);
        out_ += ' ';
        Numbers::AppendInt(out_, last - it->first + 1);
        out_ += '\n';
        for (; it != end; ++it) AppendXrefLine(out_, it->second, 0);
    }

    int64_t size = offsets_.empty() ? 1 : static_cast<int64_t>(offsets_.rbegin()->first) + 1;
    size = std::max<int64_t>(size, NextObjectNumber);
    out_ += "trailer\n<<\n/Size ";
    Numbers::AppendInt(out_, size);
    out_ += '\n';
    if (trailer) {
        for (const auto& [key, value] : trailer->Entries) {
            if (key == "Size") continue;
            PdfName::AppendName(out_, key);
            out_ += ' ';
            AppendPdfOrNull(out_, value.get());
            out_ += '\n';
        }
    }
    out_ += ">>\nstartxref\n";
    Numbers::AppendInt(out_, xrefPos);
    out_ += "\n%%EOF\n";
    return Bytes(out_.begin(), out_.end());
}

}  // namespace Vorn::Pagewright::Engine
