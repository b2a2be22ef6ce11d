// Cross-reference data closing an incremental update.

#include <algorithm>

#include "core/filters/FlateCodec.h"
#include "core/objects/PdfNull.h"
#include "core/support/Numbers.h"
#include "core/write/PdfRewriter.h"
#include "core/write/RewriterParts.h"

namespace Vorn::Pagewright::Engine {

namespace {

using WrittenObject = PdfRewriter::WrittenObject;

struct Run {
    size_t first = 0;  // index into the sorted list
    size_t count = 0;
};

void SortByNumber(std::vector<WrittenObject>& written) {
    std::stable_sort(written.begin(), written.end(),
                     [](const WrittenObject& a, const WrittenObject& b) {
                         return a.ObjectNumber < b.ObjectNumber;
                     });
}

// Runs of consecutive numbers; an equal number breaks a run.
std::vector<Run> FindRuns(const std::vector<WrittenObject>& sorted) {
    std::vector<Run> runs;
    for (size_t i = 0; i < sorted.size(); ++i) {
        if (!runs.empty() && sorted[i].ObjectNumber == sorted[i - 1].ObjectNumber + 1)
            ++runs.back().count;
        else
            runs.push_back(Run{i, 1});
    }
    return runs;
}

int64_t NewSize(int64_t required, const PdfRewriter::UpdateTrailer& source) {
    int64_t old = 0;
    if (source.Trailer && source.Trailer->TryGetInt("Size", old)) return std::max(required, old);
    return required;
}

void AppendCarriedEntries(std::string& out, const PdfRewriter::UpdateTrailer& source) {
    if (!source.Trailer) return;
    auto carry = [&](const char* key, const char* label) {
        PdfObjPtr v = source.Trailer->Get(key);
        if (!v || Is<PdfNull>(v)) return;
        out += label;
        v->AppendPdf(out);
        out += '\n';
    };
    carry("Root", "/Root ");
    carry("Info", "/Info ");
    carry("ID", "/ID ");
    if (source.IsEncrypted) carry("Encrypt", "/Encrypt ");
}

void AppendEnd(std::string& out, int64_t xrefPos) {
    out += "startxref\n";
    Numbers::AppendInt(out, xrefPos);
    out += "\n%%EOF\n";
}

}  // namespace

void PdfRewriter::WriteIncrementalClassicXref(std::string& output,
                                              std::vector<WrittenObject>& written,
                                              int64_t maxObjectNumber,
                                              const UpdateTrailer& source) {
    const int64_t pos = static_cast<int64_t>(output.size());
    SortByNumber(written);
    output += "xref\n";
    for (const Run& run : FindRuns(written)) {
        Numbers::AppendInt(output, written[run.first].ObjectNumber);
        output += ' ';
        Numbers::AppendInt(output, static_cast<int64_t>(run.count));
        output += '\n';
        for (size_t i = run.first; i < run.first + run.count; ++i) {
            output += Numbers::FormatIntPadded(written[i].Offset, 10);
            output += ' ';
            output += Numbers::FormatIntPadded(written[i].Generation, 5);
            output += " n \n";
        }
    }
    output += "trailer\n<<\n/Size ";
    Numbers::AppendInt(output, NewSize(maxObjectNumber + 1, source));
    output += "\n/Prev ";
    Numbers::AppendInt(output, source.StartXref);
    output += '\n';
    AppendCarriedEntries(output, source);
    output += ">>\n";
    AppendEnd(output, pos);
}

void PdfRewriter::WriteIncrementalXrefStream(std::string& output,
                                             std::vector<WrittenObject>& written,
                                             int64_t maxObjectNumber, const UpdateTrailer& source) {
    const int64_t pos = static_cast<int64_t>(output.size());
    const int64_t selfNumber = maxObjectNumber + 1;
    written.push_back(WrittenObject{pos, selfNumber, 0});
    SortByNumber(written);
    const std::vector<Run> runs = FindRuns(written);

    int64_t maxOffset = 0;
    int64_t maxGeneration = 0;
    for (const WrittenObject& w : written) {
        maxOffset = std::max(maxOffset, w.Offset);
        maxGeneration = std::max<int64_t>(maxGeneration, w.Generation);
    }
    const int offsetWidth = GetByteWidth(maxOffset);
    const int generationWidth = GetByteWidth(maxGeneration);
    const size_t rowSize =
        1 + static_cast<size_t>(offsetWidth) + static_cast<size_t>(generationWidth);

    Bytes rows(rowSize * written.size());
    size_t at = 0;
    for (const WrittenObject& w : written) {
        WriteBigEndian(rows, at, 1, 1);
        WriteBigEndian(rows, at, w.Offset, offsetWidth);
        WriteBigEndian(rows, at, w.Generation, generationWidth);
    }
    const Bytes packed = FlateCodec::Deflate(rows);

    Numbers::AppendInt(output, selfNumber);
    output += " 0 obj\n<<\n/Type /XRef\n/Size ";
    Numbers::AppendInt(output, NewSize(maxObjectNumber + 2, source));
    output += "\n/W [1 ";
    Numbers::AppendInt(output, offsetWidth);
    output += ' ';
    Numbers::AppendInt(output, generationWidth);
    output += "]\n/Index [";
    for (const Run& run : runs) {
        Numbers::AppendInt(output, written[run.first].ObjectNumber);
        output += ' ';
        Numbers::AppendInt(output, static_cast<int64_t>(run.count));
        output += ' ';
    }
    output += "]\n/Prev ";
    Numbers::AppendInt(output, source.StartXref);
    output += '\n';
    AppendCarriedEntries(output, source);
    output += "/Length ";
    Numbers::AppendInt(output, static_cast<int64_t>(packed.size()));
    output += "\n/Filter /FlateDecode\n>>\nstream\n";
    RewriterParts::AppendBytes(output, packed);
    output += "\nendstream\nendobj\n";
    AppendEnd(output, pos);
}

int PdfRewriter::GetByteWidth(int64_t value) {
    if (value < 256) return 1;
    if (value <= 0xFFFF) return 2;
    if (value <= 0xFFFFFF) return 3;
    if (value <= 0xFFFFFFFFLL) return 4;
    return 5;
}

void PdfRewriter::WriteBigEndian(Bytes& row, size_t& pos, int64_t value, int n) {
    const auto v = static_cast<uint64_t>(value);
    for (int i = n - 1; i >= 0; --i) {
        const uint8_t b = i < 8 ? static_cast<uint8_t>(v >> (8 * i)) : 0;
        if (pos < row.size()) row[pos] = b;
        ++pos;
    }
}

}  // namespace Vorn::Pagewright::Engine
