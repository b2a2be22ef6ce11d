#pragma once

// The one adapter over OpenSSL 3 for the security handler and the encryptor:
// MD5 and SHA-2 digests, AES in CBC and ECB mode without padding, and random
// bytes. Every OpenSSL failure raises CryptographicException. A cipher
// context is made once per stream (or per Rekey), never per block.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "core/support/Bytes.h"

namespace Vorn::Pagewright::Engine::Crypto {

enum class DigestKind { Md5, Sha256, Sha384, Sha512 };

// An incremental digest: Update any number of times, then Final once.
class Digest {
public:
    explicit Digest(DigestKind kind);
    ~Digest();
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    void Update(std::span<const uint8_t> data);
    // The digest (16, 32, 48 or 64 bytes). The object cannot be used again.
    Bytes Final();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

Bytes Md5(std::span<const uint8_t> data);
Bytes Sha256(std::span<const uint8_t> data);
Bytes Sha384(std::span<const uint8_t> data);
Bytes Sha512(std::span<const uint8_t> data);
Bytes HashOf(DigestKind kind, std::span<const uint8_t> data);

enum class AesMode { Cbc, Ecb };
enum class AesDirection { Encrypt, Decrypt };

// AES-128 or AES-256 (chosen by the key's length, 16 or 32 bytes) without
// padding. The context lives as long as the object; Rekey reuses it.
class AesCipher {
public:
    // ArgumentException for a key that is not 16 or 32 bytes or a CBC
    // initialisation vector that is not 16 bytes; CryptographicException
    // when OpenSSL refuses.
    AesCipher(AesMode mode, AesDirection direction, std::span<const uint8_t> key,
              std::span<const uint8_t> iv = {});
    ~AesCipher();
    AesCipher(const AesCipher&) = delete;
    AesCipher& operator=(const AesCipher&) = delete;

    // Starts over with a new key and initialisation vector (same mode and
    // direction).
    void Rekey(std::span<const uint8_t> key, std::span<const uint8_t> iv = {});
    // Processes whole blocks (the length must be a multiple of 16,
    // else ArgumentException); chaining continues across calls.
    Bytes Update(std::span<const uint8_t> data);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// One-shot helpers over AesCipher.
Bytes AesCbcDecrypt(std::span<const uint8_t> key, std::span<const uint8_t> iv,
                    std::span<const uint8_t> data);
Bytes AesCbcEncrypt(std::span<const uint8_t> key, std::span<const uint8_t> iv,
                    std::span<const uint8_t> data);
Bytes AesEcbEncrypt(std::span<const uint8_t> key, std::span<const uint8_t> data);
Bytes AesEcbDecrypt(std::span<const uint8_t> key, std::span<const uint8_t> data);

// count bytes from the cryptographically secure source (or the test source).
Bytes RandomBytes(size_t count);

// Replaces the random source for tests; an empty function restores OpenSSL's.
using RandomSource = std::function<void(uint8_t* out, size_t count)>;
void SetRandomSourceForTesting(RandomSource source);

}  // namespace Vorn::Pagewright::Engine::Crypto
