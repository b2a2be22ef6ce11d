// Object streams and the cross-reference stream of the new-file writer.

#include "core/write/PdfObjectStreams.h"

#include <algorithm>
#include <charconv>

#include "core/filters/FlateCodec.h"
#include "core/objects/PdfObjects.h"
#include "core/support/BigEndianReader.h"
#include "core/support/Exceptions.h"
#include "core/support/Numbers.h"
#include "core/write/PdfDocumentWriter.h"

namespace Vorn::Pagewright::Engine {

namespace {

// One row of a cross-reference stream before it is packed.
struct PackedXrefRow {
    int64_t Number = 0;
    int Type = 0;
    int64_t Field2 = 0;
    int64_t Field3 = 0;
};

}  // namespace

PdfObjectStreamPacker::PdfObjectStreamPacker(PdfDocumentWriter& writer, std::function<int64_t()> newNumber)
    : writer_(writer), newNumber_(std::move(newNumber)) {}

int64_t PdfObjectStreamPacker::TakeNumber() {
    const int64_t number = std::max<int64_t>(newNumber_(), writer_.NextObjectNumber);
    if (number >= INT32_MAX) throw InvalidDataException("PDF has no object number left for a new object.");
    writer_.NextObjectNumber = static_cast<int32_t>(number + 1);
    return number;
}

void PdfObjectStreamPacker::Add(int32_t objectNumber, const PdfObj& obj) {
    numbers_.push_back(objectNumber);
    offsets_.push_back(text_.size());
    obj.AppendPdf(text_);
    text_ += '\n';
    if (numbers_.size() >= kObjectsPerStream) FlushStream();
}

void PdfObjectStreamPacker::FlushStream() {
    if (numbers_.empty()) return;
    const int64_t streamNumber = TakeNumber();
    // "number offset" pairs, then the objects; /First is where they start.
    std::string data;
    data.reserve(numbers_.size() * 12 + text_.size());
    for (size_t i = 0; i < numbers_.size(); ++i) {
        if (i > 0) data += ' ';
        Numbers::AppendInt(data, numbers_[i]);
        data += ' ';
        Numbers::AppendInt(data, static_cast<int64_t>(offsets_[i]));
        packed_.push_back(PdfPackedObject{numbers_[i], streamNumber, static_cast<int64_t>(i)});
    }
    data += '\n';
    const auto first = static_cast<int64_t>(data.size());
    data += text_;

    auto dict = MakeObj<PdfDict>();
    dict->Set("Type", MakeObj<PdfName>("ObjStm"));
    dict->Set("N", MakeObj<PdfInt>(static_cast<int64_t>(numbers_.size())));
    dict->Set("First", MakeObj<PdfInt>(first));
    writer_.WriteFlateStream(static_cast<int32_t>(streamNumber), dict,
                             std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size()),
                             true);
    numbers_.clear();
    offsets_.clear();
    text_.clear();
}

Bytes PdfObjectStreamPacker::Finish(const std::shared_ptr<PdfDict>& trailer) {
    FlushStream();
    const int64_t self = TakeNumber();
    return writer_.FinishWithXrefStream(trailer, packed_, self);
}

std::string PdfObjectStreamPacker::AtLeast15(std::string_view version) {
    const size_t dot = version.find('.');
    int major = 0;
    int minor = 0;
    if (dot == std::string_view::npos) return "1.5";
    const auto [m1, e1] = std::from_chars(version.data(), version.data() + dot, major);
    const auto [m2, e2] = std::from_chars(version.data() + dot + 1, version.data() + version.size(), minor);
    if (e1 != std::errc() || m1 != version.data() + dot || e2 != std::errc() || m2 != version.data() + version.size())
        return "1.5";
    if (major > 1 || (major == 1 && minor >= 5)) return std::string(version);
    return "1.5";
}

Bytes PdfDocumentWriter::FinishWithXrefStream(const std::shared_ptr<PdfDict>& trailer,
                                              std::span<const PdfPackedObject> packed, int64_t selfNumber) {
    if (finished_) throw InvalidOperationException("Writer has already been finalized.");
    finished_ = true;

    const int64_t selfOffset = out_.Position();
    std::vector<PackedXrefRow> rows;
    rows.reserve(out_.Written().size() + packed.size() + 2);
    // Entry 0 heads the free list; gaps below are free rows too (see below).
    rows.push_back(PackedXrefRow{0, 0, 0, 0});
    for (const PdfWrittenObject& w : LatestWritten())
        if (w.ObjectNumber > 0) rows.push_back(PackedXrefRow{w.ObjectNumber, 1, w.Offset, w.Generation});
    for (const PdfPackedObject& p : packed) rows.push_back(PackedXrefRow{p.ObjectNumber, 2, p.StreamNumber, p.Index});
    rows.push_back(PackedXrefRow{selfNumber, 1, selfOffset, 0});
    // A number both packed and written directly keeps its direct body (the
    // stable sort puts the direct row first).
    std::stable_sort(rows.begin(), rows.end(), [](const PackedXrefRow& a, const PackedXrefRow& b) { return a.Number < b.Number; });
    rows.erase(std::unique(rows.begin(), rows.end(), [](const PackedXrefRow& a, const PackedXrefRow& b) { return a.Number == b.Number; }),
               rows.end());

    // Gaps are filled with free rows, so that /Index can be left out, unless
    // they would outnumber the objects (sparse numbers take runs).
    const int64_t size = std::max<int64_t>(rows.back().Number + 1, NextObjectNumber);
    const auto listed = static_cast<int64_t>(rows.size());
    const bool dense = size - listed <= listed + 1024;
    if (dense && listed < size) {
        std::vector<PackedXrefRow> all;
        all.reserve(static_cast<size_t>(size));
        for (const PackedXrefRow& r : rows) {
            while (static_cast<int64_t>(all.size()) < r.Number)
                all.push_back(PackedXrefRow{static_cast<int64_t>(all.size()), 0, 0, 0});
            all.push_back(r);
        }
        while (static_cast<int64_t>(all.size()) < size)
            all.push_back(PackedXrefRow{static_cast<int64_t>(all.size()), 0, 0, 0});
        rows = std::move(all);
    }

    int64_t max2 = 0;
    int64_t max3 = 0;
    for (const PackedXrefRow& r : rows) {
        max2 = std::max(max2, r.Field2);
        max3 = std::max(max3, r.Field3);
    }
    const int width2 = PdfOutput::ByteWidth(max2);
    const int width3 = PdfOutput::ByteWidth(max3);
    const size_t rowSize = 1 + static_cast<size_t>(width2) + static_cast<size_t>(width3);

    // The rows, deflated as they are or with PNG prediction (a tag byte per
    // row; Up: each byte less the one above it), whichever is smaller: the
    // prediction pays where rows repeat their neighbours' fields.
    Bytes plain(rowSize * rows.size());
    BigEndianWriter fields(plain);
    for (const PackedXrefRow& r : rows) {
        fields.UInt(static_cast<uint64_t>(r.Type), 1);
        fields.UInt(static_cast<uint64_t>(r.Field2), width2);
        fields.UInt(static_cast<uint64_t>(r.Field3), width3);
    }
    // Rows tagged Up throughout, or each row Up or None (0) by which leaves
    // the smaller bytes (a type 2 row after a type 1 row gains nothing from
    // the one above).
    auto predictRows = [&](bool mixed) {
        Bytes predicted((rowSize + 1) * rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            uint8_t* dst = predicted.data() + i * (rowSize + 1);
            const uint8_t* src = plain.data() + i * rowSize;
            const uint8_t* above = i > 0 ? src - rowSize : nullptr;
            int costUp = 0;
            int costNone = 0;
            for (size_t c = 0; mixed && c < rowSize; ++c) {
                const auto up = static_cast<uint8_t>(src[c] - (above ? above[c] : 0));
                costUp += std::min<int>(up, 256 - up);
                costNone += std::min<int>(src[c], 256 - src[c]);
            }
            const bool useUp = costUp <= costNone;
            dst[0] = useUp ? 2 : 0;
            for (size_t c = 0; c < rowSize; ++c)
                dst[c + 1] = useUp ? static_cast<uint8_t>(src[c] - (above ? above[c] : 0)) : src[c];
        }
        return FlateCodec::Deflate(predicted);
    };
    Bytes packedRows = predictRows(false);
    if (Bytes mixed = predictRows(true); mixed.size() < packedRows.size()) packedRows = std::move(mixed);
    Bytes unpredicted = FlateCodec::Deflate(plain);
    const bool predict = packedRows.size() <= unpredicted.size();
    if (!predict) packedRows = std::move(unpredicted);

    // /Index: one pair per run of consecutive numbers; none for one run of
    // every number from 0.
    std::string index;
    for (size_t i = 0; !dense && i < rows.size();) {
        size_t j = i + 1;
        while (j < rows.size() && rows[j].Number == rows[j - 1].Number + 1) ++j;
        if (!index.empty()) index += ' ';
        Numbers::AppendInt(index, rows[i].Number);
        index += ' ';
        Numbers::AppendInt(index, static_cast<int64_t>(j - i));
        i = j;
    }
    out_.BeginObject(selfNumber, 0);
    out_.Append("<<\n/Type /XRef\n/Size ");
    out_.AppendInt(size);
    out_.Append("\n/W [1 ");
    out_.AppendInt(width2);
    out_.Append(" ");
    out_.AppendInt(width3);
    out_.Append("]\n");
    if (!index.empty()) {
        out_.Append("/Index [");
        out_.Append(index);
        out_.Append("]\n");
    }
    out_.AppendDictEntries(trailer.get(),
                           {"Size", "Type", "W", "Index", "Prev", "XRefStm", "Length", "Filter", "DecodeParms"}, "\n");
    out_.Append("/Length ");
    out_.AppendInt(static_cast<int64_t>(packedRows.size()));
    out_.Append("\n/Filter /FlateDecode\n");
    if (predict) {
        out_.Append("/DecodeParms << /Columns ");
        out_.AppendInt(static_cast<int64_t>(rowSize));
        out_.Append(" /Predictor 12 >>\n");
    }
    out_.Append(">>\n");
    out_.AppendStreamData(packedRows);
    out_.EndObject();
    out_.WriteStartXref(selfOffset);
    if (!file_) return out_.TakeBytes();
    out_.Flush();
    file_->Commit();
    return {};
}

}  // namespace Vorn::Pagewright::Engine
