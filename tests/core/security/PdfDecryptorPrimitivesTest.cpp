// The byte-level helpers of the security handler: password padding, AES
// padding removal, comparisons, AES-CBC over a part of an array.

#include <gtest/gtest.h>

#include <string>

#include "SecurityTestUtil.h"
#include "core/security/Crypto.h"
#include "core/security/PdfDecryptor.h"

namespace Vorn::Pagewright::Engine {
namespace {

using Testing::Security::B;
using Testing::Security::Hex;
using Testing::Security::ToHex;

// The 32 padding bytes as 64 hex digits, so n bytes of padding are the first 2 * n characters. The
// digits are upper case because they are compared as text with the output of ToHex.
constexpr char kPadding[] = "28BF4E5E4E758A4164004E56FFFA01082E2E00B6D0683E802F0CA9FE6453697A";

// The result is 32 bytes long in each row: up to 32 bytes of the password, then the padding from
// its start until the length is reached. "ab" takes 2 bytes and leaves room for 30, hence the 60
// hex digits; a password of 40 bytes loses its last 8.
TEST(SecurityPrimitives, PadPassword) {
    struct Case {
        const char* label;
        Bytes password;
        std::string padded;
    };
    const std::string pad = kPadding;
    const Case cases[] = {
        {"empty", {}, pad},
        {"short", B("ab"), "6162" + pad.substr(0, 60)},
        {"31 bytes", Bytes(31, 0x41), ToHex(Bytes(31, 0x41)) + "28"},
        {"exactly 32", Bytes(32, 0x42), ToHex(Bytes(32, 0x42))},
        {"longer than 32", Bytes(40, 0x43), ToHex(Bytes(32, 0x43))},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        Bytes padded = PdfDecryptor::PadPassword(cases[i].password);
        EXPECT_EQ(ToHex(padded), cases[i].padded) << "case " << i << " " << cases[i].label;
    }
    EXPECT_EQ(ToHex(PdfDecryptor::PasswordPadding()), kPadding);
}

// The last byte p says how many bytes to drop. They go only if p is 1 to 16, no greater than the
// length, and the last p bytes all equal p; otherwise the data comes back whole. 4142030303 has p
// = 3 and three bytes of 03, so 4142 is left, while 41420203 ends in 03 but has 02 among its last
// three.
TEST(SecurityPrimitives, StripPadding) {
    struct Case {
        const char* label;
        const char* data;
        const char* stripped;
    };
    const Case cases[] = {
        {"empty", "", ""},
        {"last byte 0x11 keeps all", "41424311", "41424311"},
        {"03 03 03 loses three", "4142030303", "4142"},
        {"02 03 keeps", "41420203", "41420203"},
        {"zero keeps", "414200", "414200"},
        {"one byte 01", "01", ""},
        {"p above the length", "0303", "0303"},
        {"a full block of 10", "10101010101010101010101010101010", ""},
        {"16 bytes of 0x10 after data", "AA10101010101010101010101010101010", "AA"},
        {"0x11 run", "1111111111111111111111111111111111", "1111111111111111111111111111111111"},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(ToHex(PdfDecryptor::StripPadding(Hex(cases[i].data))), cases[i].stripped)
            << "case " << i << " " << cases[i].label;
}

// The count given to BytesEqual is a prefix length, and both arrays must hold at least that many
// bytes. A short array on either side makes the result false instead of being read past its end.
TEST(SecurityPrimitives, BytesEqualSliceAndConcat) {
    EXPECT_TRUE(PdfDecryptor::BytesEqual(B("abcd"), B("abcx"), 3));
    EXPECT_FALSE(PdfDecryptor::BytesEqual(B("abcd"), B("abcx"), 4));
    EXPECT_FALSE(PdfDecryptor::BytesEqual(B("ab"), B("abcd"), 3));
    EXPECT_FALSE(PdfDecryptor::BytesEqual(B("abcd"), B("ab"), 3));
    EXPECT_TRUE(PdfDecryptor::BytesEqual(Bytes{}, Bytes{}, 0));

    // A slice is a start and a count, not a start and an end. A count past the end is cut: from 4
    // with count 10, two bytes of six remain. A start at the end or below zero gives an empty
    // array.
    EXPECT_EQ(PdfDecryptor::SliceBytes(B("abcdef"), 2, 3), B("cde"));
    EXPECT_EQ(PdfDecryptor::SliceBytes(B("abcdef"), 4, 10), B("ef"));
    EXPECT_TRUE(PdfDecryptor::SliceBytes(B("abc"), 3, 1).empty());
    EXPECT_TRUE(PdfDecryptor::SliceBytes(B("abc"), -1, 2).empty());
    EXPECT_TRUE(PdfDecryptor::SliceBytes(B("abc"), 0, 0).empty());

    EXPECT_EQ(PdfDecryptor::ConcatBytes({B("ab"), Bytes{}, B("c")}), B("abc"));
}

TEST(SecurityPrimitives, AesCbcDecryptOverAPart) {
    const Bytes key = Hex("2B7E151628AED2A6ABF7158809CF4F3C");
    const Bytes iv(16, 7);
    const Bytes plain = B("sixteen byte blk");
    Bytes padded = plain;
    // The plain text already fills a block, so its padding is a whole further block of 16 bytes of
    // 0x10, and the cipher text is 32 bytes long.
    padded.insert(padded.end(), 16, 0x10);
    Bytes cipher = Crypto::AesCbcEncrypt(key, iv, padded);
    Bytes framed = B("xyz");
    framed.insert(framed.end(), cipher.begin(), cipher.end());
    // The array is now 36 bytes: 3 of prefix, 32 of cipher text from offset 3, and this one at
    // offset 35.
    framed.push_back(0x99);  // a trailing partial block

    struct Case {
        const char* label;
        Bytes key;
        Bytes iv;
        int64_t start, count;
        bool strip;
        Bytes expected;
    };
    // The count is cut to the data and then down to whole blocks, so 33 and 1000 both decrypt 32
    // bytes. With count 16 the last plain byte is the letter k, which is above 16, so stripping
    // removes nothing. Keys and vectors of a wrong length give an empty result, not an exception.
    const Case cases[] = {
        {"whole blocks, stripped", key, iv, 3, 33, true, plain},
        {"not stripped", key, iv, 3, 32, false, padded},
        {"count below one", key, iv, 3, 0, true, {}},
        {"less than a block", key, iv, 3, 15, true, {}},
        {"one block", key, iv, 3, 16, true, plain},
        {"count past the data", key, iv, 3, 1000, true, plain},
        {"key of 5 bytes", Bytes(5, 1), iv, 3, 32, true, {}},
        {"vector of 8 bytes", key, Bytes(8, 7), 3, 32, true, {}},
        {"start past the data", key, iv, 100, 16, true, {}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(ToHex(PdfDecryptor::AesCbcDecrypt(c.key, c.iv, framed, c.start, c.count, c.strip)),
                  ToHex(c.expected))
            << "case " << i << " " << c.label;
    }
}

TEST(SecurityPrimitives, AesDecryptTakesTheVectorFromTheData) {
    const Bytes key = Hex("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F");
    const Bytes iv = Hex("F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF");
    Bytes padded = B("hello");
    // Five bytes of text and eleven bytes of value 11 make one block of 16.
    padded.insert(padded.end(), 11, 11);
    Bytes data = iv;
    Bytes cipher = Crypto::AesCbcEncrypt(key, iv, padded);
    // The vector stands in front of the cipher text, which is where AesDecrypt looks for it: the
    // first 16 bytes are the vector, the other 16 are decrypted and stripped.
    data.insert(data.end(), cipher.begin(), cipher.end());
    EXPECT_EQ(PdfDecryptor::AesDecrypt(key, data), B("hello"));
    // A vector alone gives nothing; data shorter than a vector stays.
    EXPECT_TRUE(PdfDecryptor::AesDecrypt(key, iv).empty());
    EXPECT_EQ(PdfDecryptor::AesDecrypt(key, B("ten bytes!")), B("ten bytes!"));
    // A key AES does not take gives an empty result, never an error.
    EXPECT_TRUE(PdfDecryptor::AesDecrypt(Bytes(21, 1), data).empty());
}

// RC4 is a stream cipher and keeps the length, so nine bytes go in and nine come out. The key is
// the first argument; swapping the two would give other bytes.
TEST(SecurityPrimitives, Rc4OfThePrimitives) {
    EXPECT_EQ(ToHex(PdfDecryptor::Rc4(B("Key"), B("Plaintext"))), "BBF316E8D940AF0AD3");
}

}  // namespace
}  // namespace Vorn::Pagewright::Engine
