// Cross-reference data closing an incremental update.

#include <algorithm>

#include "core/document/ObjectNumberAllocator.h"
#include "core/support/BigEndianReader.h"
#include "core/write/PdfRewriter.h"
#include "core/write/RewriterParts.h"

namespace Vorn::Pagewright::Engine {

namespace {

// An update never lowers Size: with 21 required and 30 in the old trailer the result is 30.
// Without a trailer or an integer Size the required value stands.
int64_t NewSize(int64_t required, const PdfRewriter::UpdateTrailer& source) {
    int64_t old = 0;
    if (source.Trailer && source.Trailer->TryGetInt("Size", old)) return std::max(required, old);
    return required;
}

std::shared_ptr<PdfDict> UpdateEntries(const PdfRewriter::UpdateTrailer& source) {
    // The old startxref is handed over so that the new trailer can lead back to the earlier
    // cross-reference data, which still describes the unchanged objects.
    return RewriterParts::CarriedTrailerEntries(source.Trailer, source.IsEncrypted,
                                                &source.StartXref);
}

}  // namespace

void PdfRewriter::WriteIncrementalClassicXref(PdfOutput& output,
                                              std::vector<WrittenObject>& written,
                                              int64_t maxObjectNumber,
                                              const UpdateTrailer& source) {
    const int64_t pos = output.Position();
    // Sorts the caller's own list. Neighbouring numbers must stand together before they can be
    // joined into runs.
    PdfOutput::SortByNumber(written);
    output.Append("xref\n");
    output.AppendXrefRuns(written);
    output.WriteTrailer(NewSize(maxObjectNumber + 1, source), UpdateEntries(source).get());
    output.WriteStartXref(pos);
}

void PdfRewriter::WriteIncrementalClassicXref(PdfOutput& output, const WrittenObjectChunks& chunks,
                                              int64_t maxObjectNumber, const UpdateTrailer& source) {
    const int64_t pos = output.Position();
    output.Append("xref\n");
    // The rows go straight from the chunks to the output, so no joined list of all written objects
    // is built and the chunks are left unchanged.
    output.AppendXrefRuns([&chunks](const PdfOutput::RowVisitor& use) { chunks.Each(use); });
    output.WriteTrailer(NewSize(maxObjectNumber + 1, source), UpdateEntries(source).get());
    output.WriteStartXref(pos);
}

void PdfRewriter::WriteIncrementalXrefStream(PdfOutput& output,
                                             std::vector<WrittenObject>& written,
                                             int64_t maxObjectNumber, const UpdateTrailer& source) {
    // The cross-reference stream is an object too and needs a number of its own, above all others
    // in use.
    const int64_t selfNumber = ObjectNumberAllocator(maxObjectNumber).Next();
    const int64_t pos = output.Position();
    // The stream lists itself, so its row is added before the sort. The same position serves as
    // its offset and as startxref, and the caller's list is one longer afterwards.
    written.push_back(WrittenObject{pos, selfNumber, 0});
    PdfOutput::SortByNumber(written);
    // One more than in the classic form, because of the stream's own number: with 20 as the
    // highest object the stream is 21 and Size is at least 22.
    output.WriteXrefStream(selfNumber, written, NewSize(maxObjectNumber + 2, source),
                           *UpdateEntries(source));
    output.WriteStartXref(pos);
}

void PdfRewriter::WriteIncrementalClassicXref(std::string& output,
                                              std::vector<WrittenObject>& written,
                                              int64_t maxObjectNumber,
                                              const UpdateTrailer& source) {
    RewriterParts::BorrowedOutput borrowed(output);
    WriteIncrementalClassicXref(borrowed.Out(), written, maxObjectNumber, source);
}

void PdfRewriter::WriteIncrementalXrefStream(std::string& output,
                                             std::vector<WrittenObject>& written,
                                             int64_t maxObjectNumber, const UpdateTrailer& source) {
    RewriterParts::BorrowedOutput borrowed(output);
    WriteIncrementalXrefStream(borrowed.Out(), written, maxObjectNumber, source);
}

int PdfRewriter::GetByteWidth(int64_t value) { return PdfOutput::ByteWidth(value); }

void PdfRewriter::WriteBigEndian(Bytes& row, size_t& pos, int64_t value, int n) {
    // A width of zero or less writes nothing and leaves pos where it is.
    if (n <= 0) return;
    // The field is built whole; bytes past the row's end are dropped.
    Bytes field(static_cast<size_t>(n));
    // The most significant byte comes first: 258 in four bytes is 0, 0, 1, 2.
    BigEndianWriter(field).UInt(static_cast<uint64_t>(value), n);
    for (const uint8_t b : field) {
        if (pos < row.size()) row[pos] = b;
        // pos moves on even for dropped bytes, so it always advances by n. In a row of 3 with pos
        // 2 and n 2, the first byte is stored, the second is dropped and pos ends at 4.
        ++pos;
    }
}

}  // namespace Vorn::Pagewright::Engine
