/*
 * Maps the table tags of one face to their tables: LocateOffsetTable first proves that the headers
 * and every record fit in the data, so Read can walk the records without further size checks.
 */
#include "content/truetype/TrueTypeTableDirectory.h"

#include "core/support/BigEndianReader.h"

namespace Vorn::Pagewright::Engine {

namespace TrueTypeDetail {

bool LocateOffsetTable(std::span<const uint8_t> data, int32_t faceIndex, int64_t& offsetTable,
                       int32_t& tableCount) {
    BigEndianReader r(data);
    const int64_t size = r.Size();
    if (size <= 11) return false;
    int64_t start = 0;
    if (r.Tag(0) == "ttcf") {
        if (size < 16) return false;
        int32_t fontCount = r.I32(8);
        if (faceIndex < 0 || faceIndex >= fontCount) return false;
        // Face 2's offset fills bytes 20 to 23, so 24 bytes must exist; the 64-bit product cannot
        // overflow for a large index.
        if (size < 16 + 4 * static_cast<int64_t>(faceIndex)) return false;
        start = r.I32(12 + 4 * static_cast<int64_t>(faceIndex));
        if (start < 0 || size < start + 12) return false;
    }
    int32_t count = r.U16(start + 4);
    if (size < start + 12 + 16 * static_cast<int64_t>(count)) return false;
    offsetTable = start;
    tableCount = count;
    return true;
}

}  // namespace TrueTypeDetail

std::optional<TrueTypeTableDirectory> TrueTypeTableDirectory::Read(std::span<const uint8_t> data,
                                                                   int32_t faceIndex) {
    int64_t start = 0;
    int32_t count = 0;
    if (!TrueTypeDetail::LocateOffsetTable(data, faceIndex, start, count)) return std::nullopt;
    BigEndianReader r(data);
    TrueTypeTableDirectory dir;
    for (int32_t i = 0; i < count; ++i) {
        int64_t rec = start + 12 + 16 * static_cast<int64_t>(i);
        TrueTypeTable table{r.I32(rec + 8), r.I32(rec + 12)};
        // Length is kept as stored, even when negative or past the end; a skipped record leaves an
        // earlier one with its tag in place.
        if (table.Offset < 0 || table.Offset > r.Size()) continue;
        dir.Tables.Set(r.Tag(rec), table);
    }
    if (dir.Tables.empty()) return std::nullopt;
    return dir;
}

}  // namespace Vorn::Pagewright::Engine
