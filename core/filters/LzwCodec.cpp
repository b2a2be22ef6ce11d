/*
 * Decodes LZW data: BitReader cuts the input into codes of the table's current width, and Decode
 * writes out each code's string while LzwTable grows by prefix entries. Adding an entry can widen
 * the codes, so it has to happen before the next ReadBits. A clear code starts the table afresh;
 * end-of-data, a senseless code or the end of the input stops the loop, and what was decoded up to
 * there is returned.
 */
#include "core/filters/LzwCodec.h"

#include <vector>

#include "core/support/Wrap.h"

namespace Vorn::Pagewright::Engine {

namespace {

constexpr int32_t kClear = 256;
constexpr int32_t kEndOfData = 257;
constexpr int32_t kFirstFree = 258;
constexpr int32_t kMaxEntries = 4096;
constexpr int kMaxWidth = 12;

uint32_t LowMask(int bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u; }

// The string table, each entry stored as its prefix code plus one byte, so an
// addition costs O(1) and an output costs its length.
class LzwTable {
public:
    explicit LzwTable(int32_t earlyChange) : earlyChange_(earlyChange) {
        entries_.resize(kMaxEntries);
        for (int32_t i = 0; i < 256; ++i)
            entries_[i] = {-1, static_cast<uint8_t>(i), static_cast<uint8_t>(i), 1};
        // Placeholders that keep code numbers equal to indexes; Decode handles both codes before
        // any lookup.
        entries_[kClear] = {-1, 0, 0, 0};
        entries_[kEndOfData] = {-1, 0, 0, 0};
    }

    int32_t Size() const { return size_; }
    int Width() const { return width_; }
    uint8_t First(int32_t code) const { return entries_[code].first; }

    // Old entries stay in the vector; Decode's comparison with Size() keeps them out of reach
    // until they are overwritten.
    void Reset() {
        size_ = kFirstFree;
        width_ = 9;
    }

    // Adds prefix + byte; nothing once the table is full.
    void Add(int32_t prefix, uint8_t byte) {
        if (size_ >= kMaxEntries) return;
        const Entry& p = entries_[prefix];
        entries_[size_] = {prefix, byte, p.first, p.length + 1};
        ++size_;
        // With earlyChange 1 codes widen from 9 to 10 bits when the size reaches 511, with 0 when
        // it reaches 512.
        if (size_ >= Wrap::Sub32(int32_t{1} << width_, earlyChange_) && width_ < kMaxWidth) ++width_;
    }

    void Write(int32_t code, Bytes& out, size_t limit) const {
        size_t n = static_cast<size_t>(entries_[code].length);
        EnsureDecodedRoom(out.size(), n, limit);
        size_t end = out.size() + n;
        out.resize(end);
        // The prefix chain runs from the last byte to the first, so the space is filled backwards.
        for (int32_t c = code; c >= 0 && n > 0; c = entries_[c].prefix) out[--end] = entries_[c].last, --n;
    }

private:
    struct Entry {
        int32_t prefix;
        uint8_t last;
        uint8_t first;
        int32_t length;
    };
    std::vector<Entry> entries_;
    int32_t size_ = kFirstFree;
    int width_ = 9;
    int32_t earlyChange_;
};

}  // namespace

bool LzwCodec::BitReader::ReadBits(int n, int32_t& code) {
    while (bitCount_ < n) {
        if (position_ >= data_.size()) {
            if (bitCount_ == 0) return false;
            uint32_t bits = bitBuffer_ & LowMask(bitCount_);
            // Three bits 101 left for a 9-bit code give 101000000, which is 320.
            code = static_cast<int32_t>((bits << (n - bitCount_)) & LowMask(n));
            bitCount_ = 0;
            bitBuffer_ = 0;
            return true;
        }
        bitBuffer_ = (bitBuffer_ << 8) | data_[position_++];
        bitCount_ += 8;
    }
    code = static_cast<int32_t>((bitBuffer_ >> (bitCount_ - n)) & LowMask(n));
    bitCount_ -= n;
    return true;
}

Bytes LzwCodec::Decode(std::span<const uint8_t> data, int32_t earlyChange, size_t limit) {
    Bytes out;
    if (data.empty()) return out;
    LzwTable table(earlyChange);
    BitReader reader(data);
    int32_t previous = -1;
    int32_t code = 0;
    while (reader.ReadBits(table.Width(), code)) {
        if (code == kEndOfData) break;
        if (code == kClear) {
            table.Reset();
            previous = -1;
            continue;
        }
        // Codes 65, 258 after a clear: 65 adds nothing as there is no previous code, then 258
        // equals Size() and becomes "AA", so the output is "AAA".
        if (code < table.Size()) {
            if (previous >= 0) table.Add(previous, table.First(code));
        } else if (code == table.Size() && previous >= 0) {
            // The KwKwK case: previous + its own first byte, which becomes
            // this very code (the table cannot be full here: codes stop at 4095).
            table.Add(previous, table.First(previous));
            if (code >= table.Size()) break;
        } else {
            break;
        }
        table.Write(code, out, limit);
        previous = code;
    }
    return out;
}

}  // namespace Vorn::Pagewright::Engine
