#pragma once

// The table directory of an sfnt font: single fonts and members of a
// collection ("ttcf").

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/support/Bytes.h"
#include "core/support/InsertionOrderedMap.h"

namespace Vorn::Pagewright::Engine {

// One table record: offset from the start of the file and length, as stored
// (signed 32-bit).
struct TrueTypeTable {
    int32_t Offset = 0;
    int32_t Length = 0;
};

class TrueTypeTableDirectory {
public:
    // Four-character tag -> table, in record order (a repeated tag keeps its
    // first place and the later record).
    InsertionOrderedMap<std::string, TrueTypeTable> Tables;

    // The directory of face `faceIndex`, or none for truncated headers, a
    // face outside the collection, or no table whose offset lies in the file.
    // Never raises.
    static std::optional<TrueTypeTableDirectory> Read(std::span<const uint8_t> data, int32_t faceIndex);
    static std::optional<TrueTypeTableDirectory> Read(const Bytes& data, int32_t faceIndex) {
        return Read(std::span<const uint8_t>(data.data(), data.size()), faceIndex);
    }
};

namespace TrueTypeDetail {

// Where face `faceIndex`'s offset table starts and how many table records it
// has. False when the data cannot hold the headers and records (12 bytes or
// fewer, a collection face out of range, truncated records).
bool LocateOffsetTable(std::span<const uint8_t> data, int32_t faceIndex, int64_t& offsetTable,
                       int32_t& tableCount);

}  // namespace TrueTypeDetail

}  // namespace Vorn::Pagewright::Engine
