/*
 * Collects PDF text in one string buffer and, when a sink is attached, hands it on in pieces.
 * Position() adds the start offset, the bytes flushed and the bytes buffered, so a recorded offset
 * does not depend on when the buffer was emptied. Object writers record the position before their
 * header text. The list this builds is then sorted by object number and written as a classic table
 * or a cross-reference stream, which therefore has to follow the objects it lists.
 */
#include "core/write/PdfOutput.h"

#include <algorithm>
#include <climits>

#include "core/filters/FlateCodec.h"
#include "core/objects/PdfName.h"
#include "core/support/BigEndianReader.h"
#include "core/support/Exceptions.h"
#include "core/support/FileIO.h"
#include "core/support/Limits.h"
#include "core/support/Numbers.h"

namespace Vorn::Pagewright::Engine {

namespace {

// "%" followed by four bytes above 127: tells readers the file holds 8-bit data.
constexpr char kBinaryComment[] = "\x25\xE2\xE3\xCF\xD3\x0A";

// An in-memory file holds at most 2^31 - 1 bytes.
constexpr size_t kMaxOutputSize = Limits::kMaxOutputSize;

bool Skipped(std::string_view key, std::initializer_list<std::string_view> skip) {
    return std::find(skip.begin(), skip.end(), key) != skip.end();
}

}  // namespace

void PdfOutput::Flush() {
    // Without a sink the buffer is itself the result, so it has to stay whole.
    if (!sink_ || out_.empty()) return;
    sink_->Write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(out_.data()), out_.size()));
    // Grows by just what the clear below removes, so Position() is the same before and after a
    // flush.
    flushed_ += static_cast<int64_t>(out_.size());
    out_.clear();
}

void PdfOutput::Append(std::span<const uint8_t> data) {
    // Stream data borrowed from a mapped input may be read from the file by
    // range, leaving the mapping's pages untouched.
    FileIO::ReadThrough(data, [this](std::span<const uint8_t> piece) { AppendPiece(piece); });
}

void PdfOutput::AppendPiece(std::span<const uint8_t> data) {
    if (data.empty()) return;
    // With 600,000 bytes buffered, a piece of 500,000 passes the limit of 1,048,576, so the buffer
    // is flushed; being under 524,288, the piece then goes into the empty buffer. A piece of
    // 600,000 would go straight to the sink.
    if (sink_ && out_.size() + data.size() >= kFlushSize) {
        // Has to come before the direct write below, or the piece would overtake the text buffered
        // ahead of it.
        Flush();
        if (data.size() >= kFlushSize / 2) {
            // Large data goes on as it is, without passing through the buffer.
            sink_->Write(data);
            flushed_ += static_cast<int64_t>(data.size());
            return;
        }
    }
    out_.append(reinterpret_cast<const char*>(data.data()), data.size());
}

void PdfOutput::AppendInt(int64_t value) { Numbers::AppendInt(out_, value); }

void PdfOutput::AppendObject(const PdfObj* obj) { AppendPdfOrNull(out_, obj); }

void PdfOutput::CheckRoom(size_t add) const {
    // Counts the whole output, with the start offset and the flushed bytes, not just the buffer.
    const size_t size = static_cast<size_t>(Position());
    // The first test keeps the subtraction in the second from wrapping below zero, and no sum is
    // formed that could overflow.
    if (add > kMaxOutputSize || size > kMaxOutputSize - add)
        throw IOException("Stream was too long.");
}

void PdfOutput::WriteHeader(std::string_view version) {
    out_ += "%PDF-";
    out_ += version;
    out_ += '\n';
    // The size less one leaves out the zero that ends the literal.
    out_.append(kBinaryComment, sizeof kBinaryComment - 1);
}

void PdfOutput::Record(int64_t number, int32_t generation) {
    // The flush leaves Position() as it is, so the offset taken next is still that of the coming
    // header.
    FlushWhenFull();
    written_.push_back(PdfWrittenObject{Position(), number, generation});
}

void PdfOutput::BeginObject(int64_t number, int32_t generation) {
    // Comes first so that the offset points at the first digit of the object number.
    Record(number, generation);
    AppendInt(number);
    out_ += ' ';
    AppendInt(generation);
    out_ += " obj\n";
}

void PdfOutput::WriteObject(int64_t number, int32_t generation, const PdfObj* obj) {
    BeginObject(number, generation);
    AppendObject(obj);
    out_ += '\n';
    EndObject();
}

void PdfOutput::AppendDictEntries(const PdfDict* dict, std::initializer_list<std::string_view> skip,
                                  std::string_view separator) {
    if (!dict) return;
    for (const auto& [key, value] : dict->Entries) {
        if (Skipped(key, skip)) continue;
        PdfName::AppendName(out_, key);
        out_ += ' ';
        // An entry without a value is written as "null", so its key is never left alone.
        AppendObject(value.get());
        out_ += separator;
    }
}

void PdfOutput::AppendStreamData(std::span<const uint8_t> data) {
    out_ += "stream\n";
    Append(data);
    out_ += "\nendstream\n";
}

// Writes its own /Length, so a dictionary that already has one needs "Length" in skip, or the key
// would appear twice. The same goes for a key that open or filter brings.
void PdfOutput::WriteStreamBody(std::string_view open, const PdfDict* dict,
                                std::initializer_list<std::string_view> skip,
                                std::span<const uint8_t> data, std::string_view filter) {
    out_ += open;
    // No separator is needed, since the slash of the next key ends the value before it, as in "/A
    // 1/B 2/Length 5".
    AppendDictEntries(dict, skip, "");
    out_ += "/Length ";
    // Counts the data alone; the line feed written before "endstream" is not part of it.
    AppendInt(static_cast<int64_t>(data.size()));
    out_ += filter;
    out_ += ">>\n";
    AppendStreamData(data);
    EndObject();
}

void PdfOutput::WriteStreamBody(std::string_view open, const PdfDict* dict,
                                std::initializer_list<std::string_view> skip,
                                const FileIO::ScratchFile& data, std::string_view filter) {
    out_ += open;
    AppendDictEntries(dict, skip, "");
    out_ += "/Length ";
    AppendInt(static_cast<int64_t>(data.Size()));
    out_ += filter;
    out_ += ">>\n";
    out_ += "stream\n";
    // A file of 2,621,440 bytes goes out as two pieces of 1,048,576 and one of 524,288. For an
    // empty file the piece is 0, but the loop below is then not entered, so the zero step does no
    // harm.
    const size_t piece = std::min(data.Size(), kFlushSize);
    Bytes buffer(piece);
    for (size_t at = 0; at < data.Size(); at += piece) {
        const size_t n = std::min(piece, data.Size() - at);
        data.ReadAt(at, buffer.data(), n);
        // The bytes are already in this buffer, so the range read of Append is not needed.
        AppendPiece(std::span<const uint8_t>(buffer.data(), n));
    }
    out_ += "\nendstream\n";
    EndObject();
}

void PdfOutput::SortByNumber(std::vector<PdfWrittenObject>& written) {
    // In writing order the offsets grow, so that the offset orders equal
    // numbers as their writing order does: such a list is sorted in place,
    // without the stable sort's buffer of half the list.
    const bool growing = std::adjacent_find(written.begin(), written.end(),
                                            [](const PdfWrittenObject& a, const PdfWrittenObject& b) {
                                                // Equal offsets count as not growing, because they
                                                // could not tell which entry was written first. An
                                                // empty list or a single entry counts as growing.
                                                return b.Offset <= a.Offset;
                                            }) == written.end();
    if (growing) {
        std::sort(written.begin(), written.end(), [](const PdfWrittenObject& a, const PdfWrittenObject& b) {
            return a.ObjectNumber != b.ObjectNumber ? a.ObjectNumber < b.ObjectNumber : a.Offset < b.Offset;
        });
        return;
    }
    // Here the offsets do not show the writing order, so only a stable sort keeps equal numbers in
    // it.
    std::stable_sort(written.begin(), written.end(),
                     [](const PdfWrittenObject& a, const PdfWrittenObject& b) {
                         return a.ObjectNumber < b.ObjectNumber;
                     });
}

// Sorting puts equal numbers side by side in writing order, so each later one replaces the one
// kept. Number 7 at offset 100, 3 at 200 and 7 at 300 leave 3 at 200 and 7 at 300.
std::vector<PdfWrittenObject> PdfOutput::LatestByNumber(std::vector<PdfWrittenObject> written) {
    SortByNumber(written);
    // In place: the list given is the only one made.
    size_t kept = 0;
    // The kept count never passes the entry being read, so no entry is overwritten before its
    // turn.
    for (const PdfWrittenObject& w : written) {
        if (kept > 0 && written[kept - 1].ObjectNumber == w.ObjectNumber)
            written[kept - 1] = w;
        else
            written[kept++] = w;
    }
    written.resize(kept);
    return written;
}

std::vector<std::pair<size_t, size_t>> PdfOutput::Runs(std::span<const PdfWrittenObject> sorted) {
    std::vector<std::pair<size_t, size_t>> runs;
    for (size_t i = 0; i < sorted.size(); ++i) {
        // A run exists only after the first entry, so the look back at i - 1 stays in the list.
        // Numbers 3, 4, 5, 9 give the runs (0, 3) and (3, 1).
        if (!runs.empty() && sorted[i].ObjectNumber == sorted[i - 1].ObjectNumber + 1)
            ++runs.back().second;
        else
            runs.emplace_back(i, 1);
    }
    return runs;
}

void PdfOutput::AppendXrefSubsection(int64_t first, int64_t count) {
    AppendInt(first);
    out_ += ' ';
    AppendInt(count);
    out_ += '\n';
}

void PdfOutput::AppendXrefLine(int64_t offset, int32_t generation, bool inUse) {
    // A row is 20 bytes as long as the offset has at most ten digits and the generation at most
    // five. Readers rely on this fixed length to reach a row by its number.
    out_ += Numbers::FormatIntPadded(offset, 10);
    out_ += ' ';
    out_ += Numbers::FormatIntPadded(generation, 5);
    out_ += inUse ? " n \n" : " f \n";
}

void PdfOutput::AppendXrefRuns(std::span<const PdfWrittenObject> sorted) {
    // A long table goes to the sink as it is made, before a line would take
    // the buffer past its size.
    constexpr size_t kLineRoom = 64;
    // Room for 64 bytes covers either piece: a row takes 20, and a subsection header of two 64-bit
    // numbers at most 42.
    auto room = [this] {
        if (sink_ && out_.size() + kLineRoom >= kFlushSize) Flush();
    };
    // The runs of Runs, found as they are written.
    for (size_t first = 0; first < sorted.size();) {
        size_t end = first + 1;
        while (end < sorted.size() && sorted[end].ObjectNumber == sorted[end - 1].ObjectNumber + 1) ++end;
        room();
        AppendXrefSubsection(sorted[first].ObjectNumber, static_cast<int64_t>(end - first));
        for (size_t i = first; i < end; ++i) {
            room();
            AppendXrefLine(sorted[i].Offset, sorted[i].Generation, true);
        }
        first = end;
    }
}

// A subsection states its count ahead of its rows, so the first pass only counts the runs and the
// second writes them; one number per run is held, not the rows. Both passes must hand over the
// same rows in the same order, or the counts would no longer fit.
void PdfOutput::AppendXrefRuns(const std::function<void(const RowVisitor&)>& each) {
    constexpr size_t kLineRoom = 64;
    auto room = [this] {
        if (sink_ && out_.size() + kLineRoom >= kFlushSize) Flush();
    };
    std::vector<size_t> runs;
    int64_t previous = 0;
    each([&](const PdfWrittenObject& w) {
        // The empty test comes first because no run exists yet to extend, and a first row numbered
        // 1 would otherwise seem to follow the initial 0.
        if (!runs.empty() && w.ObjectNumber == previous + 1)
            ++runs.back();
        else
            runs.push_back(1);
        previous = w.ObjectNumber;
    });
    size_t run = 0;
    size_t left = 0;
    each([&](const PdfWrittenObject& w) {
        // Nothing left means this row opens a run. Rows 3, 4, 5, 9 gave the counts 3 and 1, so "3
        // 3" is written before row 3 and "9 1" before row 9.
        if (left == 0) {
            left = runs[run++];
            room();
            AppendXrefSubsection(w.ObjectNumber, static_cast<int64_t>(left));
        }
        room();
        AppendXrefLine(w.Offset, w.Generation, true);
        --left;
    });
}

void PdfOutput::WriteXrefStream(int64_t selfNumber, std::span<const PdfWrittenObject> sorted,
                                int64_t size, const PdfDict& entries) {
    int64_t maxOffset = 0;
    int64_t maxGeneration = 0;
    for (const PdfWrittenObject& w : sorted) {
        maxOffset = std::max(maxOffset, w.Offset);
        maxGeneration = std::max<int64_t>(maxGeneration, w.Generation);
    }
    // Each column is as wide as its largest value needs. A highest offset of 70,000 with
    // generation 0 takes 3 and 1 bytes, which makes rows of 5 with the type byte.
    const int offsetWidth = ByteWidth(maxOffset);
    const int generationWidth = ByteWidth(maxGeneration);
    const size_t rowSize =
        1 + static_cast<size_t>(offsetWidth) + static_cast<size_t>(generationWidth);

    Bytes rows(rowSize * sorted.size());
    BigEndianWriter fields(rows);
    for (const PdfWrittenObject& w : sorted) {
        fields.UInt(1, 1);
        fields.UInt(static_cast<uint64_t>(w.Offset), offsetWidth);
        fields.UInt(static_cast<uint64_t>(w.Generation), generationWidth);
    }
    const Bytes packed = FlateCodec::Deflate(rows);

    // The header is written without BeginObject, as this object's entry is already in the list;
    // its offset has to be the position at this point.
    AppendInt(selfNumber);
    out_ += " 0 obj\n<<\n/Type /XRef\n/Size ";
    AppendInt(size);
    out_ += "\n/W [1 ";
    AppendInt(offsetWidth);
    out_ += ' ';
    AppendInt(generationWidth);
    out_ += "]\n/Index [";
    // A run holds an index into the list, so its first number is looked up. Numbers 3, 4, 5, 9
    // give "[3 3 9 1 ]".
    for (const auto& [first, count] : Runs(sorted)) {
        AppendInt(sorted[first].ObjectNumber);
        out_ += ' ';
        AppendInt(static_cast<int64_t>(count));
        out_ += ' ';
    }
    out_ += "]\n";
    // Nothing is skipped, so entries must not hold the keys this method writes itself, such as
    // /Size, /W or /Length.
    AppendDictEntries(&entries, {}, "\n");
    out_ += "/Length ";
    AppendInt(static_cast<int64_t>(packed.size()));
    out_ += "\n/Filter /FlateDecode\n>>\n";
    AppendStreamData(packed);
    EndObject();
}

void PdfOutput::WriteTrailer(int64_t size, const PdfDict* entries) {
    out_ += "trailer\n<<\n/Size ";
    AppendInt(size);
    out_ += '\n';
    // /Size is already written above from the argument, so the one in entries is left out.
    AppendDictEntries(entries, {"Size"}, "\n");
    out_ += ">>\n";
}

void PdfOutput::WriteStartXref(int64_t xrefOffset) {
    out_ += "startxref\n";
    AppendInt(xrefOffset);
    out_ += "\n%%EOF\n";
}

// The steps lie at powers of 256: 255 takes 1 byte, 256 takes 2 and 65,536 takes 3. Five bytes
// hold values below 2^40.
int PdfOutput::ByteWidth(int64_t value) {
    if (value < 256) return 1;
    if (value <= 0xFFFF) return 2;
    if (value <= 0xFFFFFF) return 3;
    if (value <= 0xFFFFFFFFLL) return 4;
    return 5;
}

}  // namespace Vorn::Pagewright::Engine
