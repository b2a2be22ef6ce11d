/*
 * Implements RC4: the constructor shuffles a 256-byte permutation with the key, and Process steps
 * through it, XORing one key stream byte into each data byte. Permutation and indices carry over
 * between calls, so data given in pieces must keep its order. Apply starts afresh each time.
 */
#include "core/security/Rc4.h"

#include <utility>

#include "core/support/Exceptions.h"

namespace Vorn::Pagewright::Engine {

Rc4::Rc4(std::span<const uint8_t> key) {
    if (key.empty()) throw ArgumentException("The key must not be empty.", "key");
    for (int k = 0; k < 256; ++k) s_[k] = static_cast<uint8_t>(k);
    uint8_t j = 0;
    for (size_t k = 0; k < 256; ++k) {
        j = static_cast<uint8_t>(j + s_[k] + key[k % key.size()]);
        std::swap(s_[k], s_[j]);
    }
}

void Rc4::Process(uint8_t* data, size_t len) {
    for (size_t n = 0; n < len; ++n) {
        // The cast wraps the index: 255 + 1 gives 0.
        i_ = static_cast<uint8_t>(i_ + 1);
        j_ = static_cast<uint8_t>(j_ + s_[i_]);
        std::swap(s_[i_], s_[j_]);
        data[n] ^= s_[static_cast<uint8_t>(s_[i_] + s_[j_])];
    }
}

Bytes Rc4::Process(std::span<const uint8_t> data) {
    Bytes out(data.begin(), data.end());
    Process(out.data(), out.size());
    return out;
}

Bytes Rc4::Apply(std::span<const uint8_t> key, std::span<const uint8_t> data) {
    Rc4 cipher(key);
    return cipher.Process(data);
}

}  // namespace Vorn::Pagewright::Engine
