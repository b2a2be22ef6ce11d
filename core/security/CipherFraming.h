#pragma once

// The ciphers as the standard security handler frames them: AES-CBC over
// whole blocks with a padding tail that is removed only when it checks out,
// and AES data that carries its initialisation vector in front. RC4 is in
// Rc4.h; the OpenSSL calls are in Crypto.h.

#include <cstdint>
#include <span>

#include "core/support/Bytes.h"

namespace Vorn::Pagewright::Engine::CipherFraming {

// AES-CBC without padding over data[start, start+count) rounded down to
// whole blocks, AES-128 or AES-256 by the key's length; with strip the
// padding is removed when it checks out. Empty for count < 1, for an
// unusable key or vector, or when the cipher fails; never raises.
Bytes AesCbcDecrypt(std::span<const uint8_t> key, std::span<const uint8_t> iv, std::span<const uint8_t> data,
                    int64_t start, int64_t count, bool strip);

// Removes a tail of p bytes of value p (1..16); anything else is returned
// unchanged.
Bytes StripPadding(Bytes data);

// The first 16 bytes are the vector, the rest the ciphertext (padding
// stripped when it checks out); data shorter than 16 bytes is unchanged.
Bytes AesDecrypt(std::span<const uint8_t> key, const Bytes& data);

}  // namespace Vorn::Pagewright::Engine::CipherFraming
