#pragma once

// The RC4 stream cipher of the standard security handler (revisions 2 to 4).
// The same call encrypts and decrypts.

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/support/Bytes.h"

namespace Vorn::Pagewright::Engine {

class Rc4 {
public:
    // ArgumentException (parameter "key") for an empty key. Keys longer than
    // 256 bytes use their first 256 bytes, as the key schedule does.
    explicit Rc4(std::span<const uint8_t> key);

    // XORs the next len bytes of the key stream into data.
    void Process(uint8_t* data, size_t len);
    // The key stream applied to a copy of data.
    Bytes Process(std::span<const uint8_t> data);

    // One-shot: a fresh cipher over data.
    static Bytes Apply(std::span<const uint8_t> key, std::span<const uint8_t> data);

private:
    uint8_t s_[256];
    uint8_t i_ = 0;
    uint8_t j_ = 0;
};

}  // namespace Vorn::Pagewright::Engine
