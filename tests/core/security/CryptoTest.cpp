// Known answers for the cipher and digest primitives: RC4 (RFC 6229), MD5
// and SHA-2 (RFC 1321, FIPS 180), AES (FIPS-197, SP 800-38A).

#include <gtest/gtest.h>

#include <string>

#include "SecurityTestUtil.h"
#include "core/security/Crypto.h"
#include "core/security/Rc4.h"
#include "core/support/Exceptions.h"

namespace Vorn::Pagewright::Engine {
namespace {

using Testing::Security::B;
using Testing::Security::Hex;
using Testing::Security::ToHex;

// Each case names a key, an offset into the key stream and the 16 bytes expected there. The three
// keys are 5, 16 and 32 bytes long, and the offsets reach past 256, where the cipher's one-byte
// index has wrapped around.
TEST(SecurityRc4, Rfc6229KeyStreams) {
    struct Case {
        const char* key;
        size_t offset;
        const char* stream;
    };
    const Case cases[] = {
        {"0102030405", 0, "B2396305F03DC027CCC3524A0A1118A8"},
        {"0102030405", 16, "6982944F18FC82D589C403A47A0D0919"},
        {"0102030405", 240, "28CB1132C96CE286421DCAADB8B69EAE"},
        {"0102030405", 256, "1CFCF62B03EDDB641D77DFCF7F8D8C93"},
        {"0102030405", 496, "42B7D0CDD918A8A33DD51781C81F4041"},
        {"0102030405", 512, "6459844432A7DA923CFB3EB4980661F6"},
        {"0102030405", 4096, "FF25B58995996707E51FBDF08B34D875"},
        {"0102030405060708090A0B0C0D0E0F10", 0, "9AC7CC9A609D1EF7B2932899CDE41B97"},
        {"0102030405060708090A0B0C0D0E0F10", 16, "5248C4959014126A6E8A84F11D1A9E1C"},
        {"0102030405060708090A0B0C0D0E0F10", 240, "065902E4B620F6CC36C8589F66432F2B"},
        {"0102030405060708090A0B0C0D0E0F10", 4096, "A36A4C301AE8AC13610CCBC12256CACC"},
        {"0102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F20", 0, "EAA6BD25880BF93D3F5D1E4CA2611D91"},
        {"0102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F20", 16, "CFA45C9F7E714B54BDFA80027CB14380"},
        {"0102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F20", 4096,
         "F3E4C0A2E02D1D01F7F0A74618AF2B48"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // RC4 XORs its key stream with the data, so encrypting zero bytes exposes the stream
        // itself. The input is offset + 16 bytes long and its last 16 are compared: for offset
        // 240, bytes 240 to 255 of 256.
        Bytes stream = Rc4::Apply(Hex(cases[i].key), Bytes(cases[i].offset + 16, 0));
        EXPECT_EQ(ToHex(Bytes(stream.end() - 16, stream.end())), cases[i].stream) << "case " << i;
    }
}

TEST(SecurityRc4, TextVectorsAndSymmetry) {
    EXPECT_EQ(ToHex(Rc4::Apply(B("Key"), B("Plaintext"))), "BBF316E8D940AF0AD3");
    EXPECT_EQ(ToHex(Rc4::Apply(B("Secret"), B("Attack at dawn"))), "459448701A190F4FA514250A38D4");
    // The same call both encrypts and decrypts, since XOR with the same key stream twice restores
    // the input.
    EXPECT_EQ(Rc4::Apply(B("Key"), Rc4::Apply(B("Key"), B("Plaintext"))), B("Plaintext"));
    EXPECT_TRUE(Rc4::Apply(B("Key"), Bytes{}).empty());
}

// A cipher object keeps its position in the key stream between calls, so splitting the data must
// not change the result. Starting the stream again for each piece would break everything after the
// first byte.
TEST(SecurityRc4, ProcessingInPiecesContinuesTheStream) {
    Bytes data(1000);
    // The product is cut to its low 8 bits, giving varied bytes that repeat after 256.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    Bytes whole = Rc4::Apply(B("piecewise"), data);
    Rc4 cipher(B("piecewise"));
    Bytes pieces = data;
    // Process works in place, so the pieces are cut by moving the pointer: 1, 300 and 699 bytes
    // make up the 1000.
    cipher.Process(pieces.data(), 1);
    cipher.Process(pieces.data() + 1, 300);
    cipher.Process(pieces.data() + 301, pieces.size() - 301);
    EXPECT_EQ(pieces, whole);
}

// The key setup repeats the key bytes over the state, which is impossible with an empty key, so
// the constructor must throw and name the parameter.
TEST(SecurityRc4, EmptyKeyIsAnArgumentError) {
    try {
        Rc4 cipher(Bytes{});
        FAIL() << "no error";
    } catch (const ArgumentException& e) {
        EXPECT_EQ(e.ParamName(), u"key");
    }
}

// Compares published digests as upper-case hex, the form ToHex returns. The empty MD5 input covers
// a message made of padding alone.
TEST(SecurityCrypto, DigestKnownAnswers) {
    struct Case {
        Crypto::DigestKind kind;
        const char* input;
        const char* digest;
    };
    const Case cases[] = {
        {Crypto::DigestKind::Md5, "", "D41D8CD98F00B204E9800998ECF8427E"},
        {Crypto::DigestKind::Md5, "abc", "900150983CD24FB0D6963F7D28E17F72"},
        {Crypto::DigestKind::Md5, "message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {Crypto::DigestKind::Sha256, "abc", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
        {Crypto::DigestKind::Sha384, "abc",
         "CB00753F45A35E8BB5A03D699AC65007272C32AB0EDED1631A8B605A43FF5BED8086072BA1E7CC2358BAECA134C825A7"},
        {Crypto::DigestKind::Sha512, "abc",
         "DDAF35A193617ABACC417349AE20413112E6FA4E89A97EA20A9EEEE64B55D39A2192992A274FC1A836BA3C23A3FEEBBD"
         "454D4423643CE80E2A9AC94FA54CA49F"},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(ToHex(Crypto::HashOf(cases[i].kind, B(cases[i].input))), cases[i].digest) << "case " << i;
    // The short forms must agree with HashOf and return full-length raw digests: 256, 384 and 512
    // bits are 32, 48 and 64 bytes.
    EXPECT_EQ(Crypto::Md5(B("abc")), Crypto::HashOf(Crypto::DigestKind::Md5, B("abc")));
    EXPECT_EQ(Crypto::Sha256(B("abc")).size(), 32u);
    EXPECT_EQ(Crypto::Sha384(B("abc")).size(), 48u);
    EXPECT_EQ(Crypto::Sha512(B("abc")).size(), 64u);
}

// Feeding a, nothing and bc must equal hashing abc at once, so an empty update changes nothing.
TEST(SecurityCrypto, DigestUpdatesAddUp) {
    Crypto::Digest d(Crypto::DigestKind::Sha256);
    d.Update(B("a"));
    d.Update(Bytes{});
    d.Update(B("bc"));
    EXPECT_EQ(d.Final(), Crypto::Sha256(B("abc")));
    // Final ends the computation. A second call has to throw instead of returning a digest, so
    // hashing another message needs a new Digest.
    EXPECT_THROW(d.Final(), CryptographicException);
}

// The outputs are exactly as long as the inputs, 16 bytes for ECB and 32 for CBC, so these calls
// add no padding; a caller with other lengths has to pad first.
TEST(SecurityCrypto, AesKnownAnswers) {
    // FIPS-197 appendix C.1 and C.3 (one block, ECB).
    const Bytes plain = Hex("00112233445566778899AABBCCDDEEFF");
    Bytes key128 = Hex("000102030405060708090A0B0C0D0E0F");
    Bytes key256 = Hex("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F");
    EXPECT_EQ(ToHex(Crypto::AesEcbEncrypt(key128, plain)), "69C4E0D86A7B0430D8CDB78070B4C55A");
    EXPECT_EQ(ToHex(Crypto::AesEcbEncrypt(key256, plain)), "8EA2B7CA516745BFEAFC49904B496089");
    EXPECT_EQ(Crypto::AesEcbDecrypt(key256, Hex("8EA2B7CA516745BFEAFC49904B496089")), plain);

    // SP 800-38A F.2.1 and F.2.5 (CBC, two blocks).
    const Bytes iv = Hex("000102030405060708090A0B0C0D0E0F");
    // Two blocks are needed to test chaining: the first is mixed with iv, the second with the
    // first ciphertext block. One block alone would not show whether that link works.
    const Bytes text = Hex("6BC1BEE22E409F96E93D7E117393172AAE2D8A571E03AC9C9EB76FAC45AF8E51");
    const Bytes k128 = Hex("2B7E151628AED2A6ABF7158809CF4F3C");
    const Bytes k256 = Hex("603DEB1015CA71BE2B73AEF0857D77811F352C073B6108D72D9810A30914DFF4");
    const Bytes c128 = Hex("7649ABAC8119B246CEE98E9B12E9197D5086CB9B507219EE95DB113A917678B2");
    const Bytes c256 = Hex("F58C4C04D6E5F1BA779EABFB5F7BFBD69CFC4E967EDB808D679F777BC6702C7D");
    EXPECT_EQ(Crypto::AesCbcEncrypt(k128, iv, text), c128);
    EXPECT_EQ(Crypto::AesCbcEncrypt(k256, iv, text), c256);
    EXPECT_EQ(Crypto::AesCbcDecrypt(k128, iv, c128), text);
    EXPECT_EQ(Crypto::AesCbcDecrypt(k256, iv, c256), text);
}

// The cipher carries the last ciphertext block from one Update to the next, so two calls of one
// block each must match one call with both.
TEST(SecurityCrypto, AesChainsAcrossUpdatesAndRekeys) {
    const Bytes iv = Hex("000102030405060708090A0B0C0D0E0F");
    const Bytes text = Hex("6BC1BEE22E409F96E93D7E117393172AAE2D8A571E03AC9C9EB76FAC45AF8E51");
    const Bytes k128 = Hex("2B7E151628AED2A6ABF7158809CF4F3C");
    Crypto::AesCipher cipher(Crypto::AesMode::Cbc, Crypto::AesDirection::Encrypt, k128, iv);
    Bytes first = cipher.Update(Bytes(text.begin(), text.begin() + 16));
    Bytes second = cipher.Update(Bytes(text.begin() + 16, text.end()));
    // first now holds the ciphertext of both blocks and serves again as the expected value after
    // the rekey.
    first.insert(first.end(), second.begin(), second.end());
    EXPECT_EQ(ToHex(first), "7649ABAC8119B246CEE98E9B12E9197D5086CB9B507219EE95DB113A917678B2");
    // Rekey also resets the chaining to iv. Without that, the next block would be mixed with the
    // last ciphertext block, and the same text would encrypt differently.
    cipher.Rekey(k128, iv);
    EXPECT_EQ(cipher.Update(text), first);
    // Empty input is accepted and gives empty output, although a partial block is refused.
    EXPECT_TRUE(cipher.Update(Bytes{}).empty());
}

// Each case breaks one length and keeps the other two valid, so the exception can be traced to
// that length. A 24-byte key is legal in AES itself but refused here, and 17 data bytes leave one
// byte beyond a whole block.
TEST(SecurityCrypto, AesRefusesBadSizes) {
    struct Case {
        const char* label;
        size_t key, iv, data;
    };
    const Case cases[] = {
        {"AES-192 key", 24, 16, 16},
        {"empty key", 0, 16, 16},
        {"short vector", 16, 8, 16},
        {"partial block", 16, 16, 17},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // The fill values 1, 2 and 3 do not matter, since the sizes alone decide the outcome.
        EXPECT_THROW(Crypto::AesCbcDecrypt(Bytes(c.key, 1), Bytes(c.iv, 2), Bytes(c.data, 3)), CryptographicException)
            << "case " << i << " " << c.label;
    }
}

TEST(SecurityCrypto, RandomBytesAndTheTestSource) {
    EXPECT_EQ(Crypto::RandomBytes(0).size(), 0u);
    Bytes a = Crypto::RandomBytes(32);
    Bytes b = Crypto::RandomBytes(32);
    EXPECT_EQ(a.size(), 32u);
    // Two independent draws of 32 bytes match with a chance of 1 in 2^256, so equal results mean
    // the source repeats itself.
    EXPECT_NE(a, b);
    // The replacement writes 0, 1, 2 and so on, which makes RandomBytes predictable. It stays in
    // force for later calls until it is replaced.
    Crypto::SetRandomSourceForTesting([](uint8_t* out, size_t n) {
        for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(i);
    });
    // A non-fatal check matters here: an ASSERT that failed would return early and skip the reset
    // below.
    EXPECT_EQ(ToHex(Crypto::RandomBytes(4)), "00010203");
    // Passing nullptr brings the normal source back. Left out, later tests in the same process
    // would go on receiving the counting bytes.
    Crypto::SetRandomSourceForTesting(nullptr);
    EXPECT_NE(ToHex(Crypto::RandomBytes(16)), "000102030405060708090A0B0C0D0E0F");
}

}  // namespace
}  // namespace Vorn::Pagewright::Engine
