/*
 * Decrypts AES-CBC data leniently, giving empty or unchanged bytes where the input does not fit.
 * AesDecrypt splits off the leading vector and passes the rest to AesCbcDecrypt, which clips the
 * range, calls Crypto and can hand the result to StripPadding.
 */
#include "core/security/CipherFraming.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/security/Crypto.h"

namespace Vorn::Pagewright::Engine::CipherFraming {

Bytes AesCbcDecrypt(std::span<const uint8_t> key, std::span<const uint8_t> iv, std::span<const uint8_t> data,
                    int64_t start, int64_t count, bool strip) {
    if (count < 1 || start < 0 || static_cast<uint64_t>(start) > data.size()) return {};
    uint64_t available = data.size() - static_cast<uint64_t>(start);
    // Clips before rounding: with 40 bytes available and a count of 100, n is 32.
    uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(count), available) / 16 * 16;
    if (n == 0) return {};
    try {
        Bytes plain = Crypto::AesCbcDecrypt(key, iv, data.subspan(static_cast<size_t>(start), n));
        return strip ? StripPadding(std::move(plain)) : plain;
    } catch (const std::exception&) {
        return {};
    }
}

Bytes StripPadding(Bytes data) {
    if (data.empty()) return data;
    size_t p = data.back();
    if (p == 0 || p > 16 || p > data.size()) return data;
    // The whole tail must agree: 03 03 03 is removed, 01 03 03 is kept.
    for (size_t i = data.size() - p; i < data.size(); ++i)
        if (data[i] != p) return data;
    data.resize(data.size() - p);
    return data;
}

Bytes AesDecrypt(std::span<const uint8_t> key, const Bytes& data) {
    if (data.size() < 16) return data;
    std::span<const uint8_t> all(data);
    return AesCbcDecrypt(key, all.first(16), all, 16, static_cast<int64_t>(data.size()) - 16, true);
}

}  // namespace Vorn::Pagewright::Engine::CipherFraming
