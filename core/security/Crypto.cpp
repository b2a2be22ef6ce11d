/*
 * Wraps OpenSSL's digest, cipher and random calls so that a result comes back complete or Fail
 * throws. A Digest or AesCipher owns one OpenSSL context through its Impl: the constructor
 * prepares it, Update feeds it, and for a digest Final closes it. The one-shot functions build
 * such an object for a single call. Random bytes come from OpenSSL unless a test source has been
 * installed; that source is shared by the whole process and guarded by RandomLock.
 */
#include "core/security/Crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <utility>

#include "core/support/Exceptions.h"

namespace Vorn::Pagewright::Engine::Crypto {

namespace {

constexpr char kFailure[] = "Error occurred during a cryptographic operation.";
constexpr char kBadKey[] = "Specified key is not a valid size for this algorithm.";
constexpr char kBadIv[] = "Specified initialization vector (IV) does not match the block size for this algorithm.";
constexpr char kPartialBlock[] = "The input data is not a complete block.";
constexpr size_t kBlock = 16;

[[noreturn]] void Fail(const char* message = kFailure) { throw CryptographicException(message); }

const EVP_MD* DigestOf(DigestKind kind) {
    switch (kind) {
        case DigestKind::Md5: return EVP_md5();
        case DigestKind::Sha256: return EVP_sha256();
        case DigestKind::Sha384: return EVP_sha384();
        case DigestKind::Sha512: return EVP_sha512();
    }
    return nullptr;
}

// The length is in bytes, so 16 picks AES-128 and 32 picks AES-256; a 24-byte AES-192 key is
// refused like any other length.
const EVP_CIPHER* CipherOf(AesMode mode, size_t keyLength) {
    if (keyLength == 16) return mode == AesMode::Cbc ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
    if (keyLength == 32) return mode == AesMode::Cbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb();
    Fail(kBadKey);
}

std::mutex& RandomLock() {
    static std::mutex lock;
    return lock;
}

RandomSource& TestRandomSource() {
    static RandomSource source;
    return source;
}

}  // namespace

struct Digest::Impl {
    EVP_MD_CTX* ctx = nullptr;
    size_t size = 0;
    bool finished = false;
    // The free call accepts null, and a constructor that throws still destroys impl_, so a
    // half-made context is released too.
    ~Impl() { EVP_MD_CTX_free(ctx); }
};

Digest::Digest(DigestKind kind) : impl_(std::make_unique<Impl>()) {
    const EVP_MD* md = DigestOf(kind);
    impl_->ctx = EVP_MD_CTX_new();
    if (!md || !impl_->ctx || EVP_DigestInit_ex(impl_->ctx, md, nullptr) != 1) Fail();
    int size = EVP_MD_get_size(md);
    if (size <= 0) Fail();
    impl_->size = static_cast<size_t>(size);
}

Digest::~Digest() = default;

void Digest::Update(std::span<const uint8_t> data) {
    if (impl_->finished) Fail();
    // An empty span may carry a null pointer, so it is not passed to OpenSSL; the digest stays as
    // it was.
    if (data.empty()) return;
    if (EVP_DigestUpdate(impl_->ctx, data.data(), data.size()) != 1) Fail();
}

Bytes Digest::Final() {
    if (impl_->finished) Fail();
    // Set before the OpenSSL call, so a failed attempt also bars further use.
    impl_->finished = true;
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(impl_->ctx, out.data(), &size) != 1 || size != impl_->size) Fail();
    out.resize(size);
    return out;
}

Bytes HashOf(DigestKind kind, std::span<const uint8_t> data) {
    Digest d(kind);
    d.Update(data);
    return d.Final();
}

Bytes Md5(std::span<const uint8_t> data) { return HashOf(DigestKind::Md5, data); }
Bytes Sha256(std::span<const uint8_t> data) { return HashOf(DigestKind::Sha256, data); }
Bytes Sha384(std::span<const uint8_t> data) { return HashOf(DigestKind::Sha384, data); }
Bytes Sha512(std::span<const uint8_t> data) { return HashOf(DigestKind::Sha512, data); }

struct AesCipher::Impl {
    EVP_CIPHER_CTX* ctx = nullptr;
    AesMode mode = AesMode::Cbc;
    AesDirection direction = AesDirection::Decrypt;
    ~Impl() { EVP_CIPHER_CTX_free(ctx); }
};

AesCipher::AesCipher(AesMode mode, AesDirection direction, std::span<const uint8_t> key,
                     std::span<const uint8_t> iv)
    : impl_(std::make_unique<Impl>()) {
    // Rekey reads both fields to choose the cipher, so they must be set first.
    impl_->mode = mode;
    impl_->direction = direction;
    impl_->ctx = EVP_CIPHER_CTX_new();
    if (!impl_->ctx) Fail();
    Rekey(key, iv);
}

AesCipher::~AesCipher() = default;

void AesCipher::Rekey(std::span<const uint8_t> key, std::span<const uint8_t> iv) {
    // Key and vector lengths are checked before the context is touched, so a refused pair leaves
    // the earlier state in place.
    const EVP_CIPHER* cipher = CipherOf(impl_->mode, key.size());
    if (impl_->mode == AesMode::Cbc && iv.size() != kBlock) Fail(kBadIv);
    const unsigned char* ivData = impl_->mode == AesMode::Cbc ? iv.data() : nullptr;
    int enc = impl_->direction == AesDirection::Encrypt ? 1 : 0;
    if (EVP_CipherInit_ex(impl_->ctx, cipher, nullptr, key.data(), ivData, enc) != 1) Fail();
    // With padding on, OpenSSL holds back the last block when decrypting, and Update would then
    // see fewer bytes produced than it fed in.
    if (EVP_CIPHER_CTX_set_padding(impl_->ctx, 0) != 1) Fail();
}

Bytes AesCipher::Update(std::span<const uint8_t> data) {
    if (data.size() % kBlock != 0) Fail(kPartialBlock);
    Bytes out(data.size());
    size_t done = 0;
    // OpenSSL counts in int: feed very large inputs in pieces.
    constexpr size_t kPiece = static_cast<size_t>(INT_MAX) / kBlock * kBlock;
    // kPiece is 2147483632, the largest multiple of 16 that fits an int. Each call thus takes
    // whole blocks and must produce as many bytes as it took.
    while (done < data.size()) {
        size_t n = std::min(kPiece, data.size() - done);
        int produced = 0;
        if (EVP_CipherUpdate(impl_->ctx, out.data() + done, &produced, data.data() + done,
                             static_cast<int>(n)) != 1 ||
            produced != static_cast<int>(n))
            Fail();
        done += n;
    }
    return out;
}

Bytes AesCbcDecrypt(std::span<const uint8_t> key, std::span<const uint8_t> iv,
                    std::span<const uint8_t> data) {
    return AesCipher(AesMode::Cbc, AesDirection::Decrypt, key, iv).Update(data);
}

Bytes AesCbcEncrypt(std::span<const uint8_t> key, std::span<const uint8_t> iv,
                    std::span<const uint8_t> data) {
    return AesCipher(AesMode::Cbc, AesDirection::Encrypt, key, iv).Update(data);
}

Bytes AesEcbEncrypt(std::span<const uint8_t> key, std::span<const uint8_t> data) {
    return AesCipher(AesMode::Ecb, AesDirection::Encrypt, key).Update(data);
}

Bytes AesEcbDecrypt(std::span<const uint8_t> key, std::span<const uint8_t> data) {
    return AesCipher(AesMode::Ecb, AesDirection::Decrypt, key).Update(data);
}

Bytes RandomBytes(size_t count) {
    Bytes out(count);
    if (count == 0) return out;
    {
        std::lock_guard<std::mutex> guard(RandomLock());
        // The lock is held while the test source runs, so that source must not call RandomBytes or
        // SetRandomSourceForTesting itself: the mutex is not recursive.
        if (TestRandomSource()) {
            TestRandomSource()(out.data(), out.size());
            return out;
        }
    }
    size_t done = 0;
    while (done < count) {
        // RAND_bytes takes an int length, so a larger request is filled in several calls.
        size_t n = std::min<size_t>(count - done, INT_MAX);
        if (RAND_bytes(out.data() + done, static_cast<int>(n)) != 1) Fail();
        done += n;
    }
    return out;
}

void SetRandomSourceForTesting(RandomSource source) {
    std::lock_guard<std::mutex> guard(RandomLock());
    TestRandomSource() = std::move(source);
}

}  // namespace Vorn::Pagewright::Engine::Crypto
