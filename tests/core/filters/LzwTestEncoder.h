#pragma once

// A plain LZW encoder for round-trip tests: codes of 9 to 12 bits, most
// significant bit first, a clear code first, end-of-data last. Its code width
// follows the reader, which adds each table entry one code later than the
// writer; /EarlyChange 1 widens one entry earlier than 0.

#include <cstdint>
#include <map>
#include <string>

#include "core/support/Bytes.h"

namespace Vorn::Pagewright::Testing {

class LzwBitWriter {
public:
    void Put(uint32_t code, int width) {
        for (int i = width - 1; i >= 0; --i) {
            current_ = static_cast<uint8_t>(current_ << 1 | ((code >> i) & 1));
            if (++bits_ == 8) {
                out_.push_back(current_);
                current_ = 0;
                bits_ = 0;
            }
        }
    }
    Bytes Finish() {
        if (bits_ > 0) out_.push_back(static_cast<uint8_t>(current_ << (8 - bits_)));
        bits_ = 0;
        current_ = 0;
        return out_;
    }

private:
    Bytes out_;
    uint8_t current_ = 0;
    int bits_ = 0;
};

// clearEvery: emit a clear code once the writer's table holds that many
// entries (4096 = never; the table then stays full).
inline Bytes LzwEncode(const Bytes& data, int earlyChange, int clearEvery = 4096) {
    LzwBitWriter w;
    std::map<std::string, int> dict;
    int size = 258;     // writer's table
    int readerSize = 258;
    int width = 9;
    bool firstSinceClear = true;
    auto reset = [&] {
        dict.clear();
        for (int i = 0; i < 256; ++i) dict[std::string(1, static_cast<char>(i))] = i;
        size = 258;
        readerSize = 258;
        width = 9;
        firstSinceClear = true;
    };
    auto emit = [&](int code) {
        w.Put(static_cast<uint32_t>(code), width);
        if (code == 256) return;
        // The reader adds an entry for every code but the first after a clear.
        if (!firstSinceClear && readerSize < 4096) {
            ++readerSize;
            if (readerSize >= (1 << width) - earlyChange && width < 12) ++width;
        }
        firstSinceClear = false;
    };
    reset();
    emit(256);
    std::string cur;
    for (uint8_t byte : data) {
        std::string next = cur + static_cast<char>(byte);
        if (dict.count(next)) {
            cur = next;
            continue;
        }
        emit(dict[cur]);
        if (size < 4096) dict[next] = size++;
        cur = std::string(1, static_cast<char>(byte));
        if (size >= clearEvery) {
            emit(dict[cur]);
            cur.clear();
            emit(256);
            reset();
        }
    }
    if (!cur.empty()) emit(dict[cur]);
    emit(257);
    return w.Finish();
}

}  // namespace Vorn::Pagewright::Testing
