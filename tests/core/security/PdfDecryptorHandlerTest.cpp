// Reading the encryption dictionary and checking passwords, against tables
// computed by an independent Python implementation (SecurityVectors.h).

#include <gtest/gtest.h>

#include <string>

#include "SecurityTestUtil.h"
#include "SecurityVectors.h"
#include "core/document/PdfDocument.h"
#include "core/security/PdfDecryptor.h"
#include "core/support/Text.h"

namespace Vorn::Pagewright::Engine {
namespace {

using Testing::Security::B;
using Testing::Security::Hex;
using Testing::Security::ParseDict;
using Testing::Security::ToHex;
namespace V = Testing::SecurityVectors;

std::string IntText(int64_t v) { return Numbers::FormatInt(v); }

// A document that holds only a trailer (nothing is loaded).
std::unique_ptr<PdfDocument> TrailerOnly(const std::string& trailer) {
    // The document has no bytes, so a reference in its trailer finds no object; the unresolvable
    // /Encrypt case depends on that.
    auto doc = std::make_unique<PdfDocument>(Bytes{});
    const auto dict = ParseDict(trailer);
    for (const auto& [key, value] : dict->Entries) doc->SetTrailerEntry(key, value);
    return doc;
}

// An empty id leaves /ID out altogether. Otherwise the same value fills both places: "0A0B" gives
// << /ID [<0A0B> <0A0B>] >>.
std::string IdTrailer(const std::string& idHex) {
    return idHex.empty() ? "<< >>" : "<< /ID [<" + idHex + "> <" + idHex + ">] >>";
}

// Builds the encryption dictionary as PDF text from one table row; /O and /U are already hex there
// and go in as hex strings.
std::string Rc4Dict(const V::Rc4Handler& h) {
    std::string d = "<< /Filter /Standard /V " + IntText(h.v) + " /R " + IntText(h.r) + " /Length " + IntText(h.length) +
                    " /P " + IntText(h.p) + " /O <" + h.o + "> /U <" + h.u + ">";
    // Version 4 takes its cipher from named crypt filters, and /V2 selects RC4. Without /StmF and
    // /StrF, streams and strings would count as identity, that is, not encrypted.
    if (h.v == 4) d += " /CF << /StdCF << /CFM /V2 /Length 16 >> >> /StmF /StdCF /StrF /StdCF";
    // Written only when false, because a missing entry means true.
    if (!h.encryptMetadata) d += " /EncryptMetadata false";
    return d + " >>";
}

// Maps each byte to the character with the same code, so passwords above ASCII reach Init with
// their byte values unchanged.
std::u16string Latin1(const char* s) { return Text::Latin1ToU16(std::string(s)); }
std::u16string Utf8(const char* s) { return Text::Utf8Decode(s); }

// Both passwords of a row must lead to the same file key, although the owner password gets there
// by way of the user password recovered from /O.
TEST(SecurityHandler, Rc4RevisionsOpenWithEitherPassword) {
    for (size_t i = 0; i < std::size(V::kRc4Handlers); ++i) {
        const V::Rc4Handler& h = V::kRc4Handlers[i];
        auto doc = TrailerOnly(IdTrailer(h.id));
        auto dict = ParseDict(Rc4Dict(h));
        struct Try {
            std::u16string password;
            bool opens;
        };
        const Try tries[] = {{Latin1(h.user), true}, {Latin1(h.owner), true}, {u"wrong", false}};
        for (const Try& t : tries) {
            // A new decryptor for each try keeps the key of an earlier success from satisfying the
            // check below.
            PdfDecryptor d;
            EXPECT_EQ(d.Init(dict, *doc, t.password), t.opens) << "case " << i << " " << h.label;
            if (t.opens) {
                EXPECT_EQ(ToHex(d.FileKey), h.fileKey) << "case " << i << " " << h.label;
            }
        }
    }
}

TEST(SecurityHandler, Rc4PasswordsAreLatin1WithQuestionMarks) {
    // "grüße" opens as ISO-8859-1; the same letters as UTF-8 bytes do not.
    const V::Rc4Handler& h = V::kRc4Handlers[6];
    // The row is picked by position, so its label is checked to stop the test if the table is
    // reordered.
    ASSERT_STREQ(h.label, "R3 Latin-1 password");
    auto doc = TrailerOnly(IdTrailer(h.id));
    auto dict = ParseDict(Rc4Dict(h));
    PdfDecryptor d;
    EXPECT_TRUE(d.Init(dict, *doc, u"gr\u00fc\u00dfe"));
    // The UTF-8 bytes go in as four separate characters, which makes a different password. The
    // literal is split because "e" is a hex digit and would otherwise join the \x9F escape.
    EXPECT_FALSE(d.Init(dict, *doc, Latin1("gr\xC3\xBC\xC3\x9F" "e")));
    // A character above 255 becomes "?".
    const V::Rc4Handler& plain = V::kRc4Handlers[2];
    auto doc2 = TrailerOnly(IdTrailer(plain.id));
    // The third character turns into "?", so the password tried is "us?r", which must not open the
    // file.
    EXPECT_FALSE(d.Init(ParseDict(Rc4Dict(plain)), *doc2, u"us\u4e2dr"));
}

TEST(SecurityHandler, MetadataFlagEntersTheKey) {
    // The same /O and /U with /EncryptMetadata flipped give another key, so
    // the user check fails.
    for (const char* label : {"R4 metadata clear", "R4 metadata encrypted"}) {
        const V::Rc4Handler* h = nullptr;
        for (const auto& row : V::kRc4Handlers)
            if (std::string(row.label) == label) h = &row;
        ASSERT_NE(h, nullptr);
        V::Rc4Handler flipped = *h;
        // Works on a copy of the row. Flipping a row with clear metadata drops /EncryptMetadata
        // from the dictionary, and flipping the other adds it as false.
        flipped.encryptMetadata = !h->encryptMetadata;
        auto doc = TrailerOnly(IdTrailer(h->id));
        PdfDecryptor d;
        EXPECT_TRUE(d.Init(ParseDict(Rc4Dict(*h)), *doc, u"user")) << label;
        EXPECT_FALSE(d.Init(ParseDict(Rc4Dict(flipped)), *doc, u"user")) << label;
    }
}

TEST(SecurityHandler, OwnerRoundsOfTheStandardAndOfOtherWriters) {
    // Below 128 bits the owner key differs between the standard (whole
    // digest) and writers that hash the first key bytes; both open.
    int seen = 0;
    for (const auto& h : V::kRc4Handlers) {
        // Only 40-bit keys of revision 3 show the difference: hashing 5 bytes of the 16-byte
        // digest is not the same as hashing all 16. At 128 bits the key is the whole digest and
        // both ways agree.
        if (h.length != 40 || h.r != 3) continue;
        ++seen;
        auto doc = TrailerOnly(IdTrailer(h.id));
        PdfDecryptor d;
        EXPECT_TRUE(d.Init(ParseDict(Rc4Dict(h)), *doc, u"owner")) << h.label;
        EXPECT_EQ(ToHex(d.FileKey), h.fileKey) << h.label;
        // The recovered padded user password is "user" + padding only for
        // the rounds the file was made with.
        auto standard = d.RecoverUserPassword(u"owner", true);
        ASSERT_TRUE(standard.has_value());
        EXPECT_EQ(ToHex(*standard) == ToHex(PdfDecryptor::PadPassword(B("user"))), h.standardOwnerRounds)
            << h.label;
    }
    // Without this count, the loop would pass even if no row matched the filter.
    EXPECT_EQ(seen, 2);
}

TEST(SecurityHandler, Aes256RevisionsOpenWithEitherPassword) {
    for (size_t i = 0; i < std::size(V::kAes256Handlers); ++i) {
        const V::Aes256Handler& h = V::kAes256Handlers[i];
        // No /ID is needed, since these revisions do not mix the file identifier into the key.
        auto doc = TrailerOnly("<< >>");
        // The dictionary has no /Perms and no crypt filters, and the passwords must still open it.
        auto dict = ParseDict("<< /Filter /Standard /V 5 /R " + IntText(h.r) + " /Length 256 /P -4 /O <" + h.o +
                              "> /U <" + h.u + "> /OE <" + h.oe + "> /UE <" + h.ue + "> >>");
        struct Try {
            std::u16string password;
            bool opens;
        };
        const Try tries[] = {{Utf8(h.user), true}, {Utf8(h.owner), true}, {u"wrong", false}};
        for (const Try& t : tries) {
            PdfDecryptor d;
            EXPECT_EQ(d.Init(dict, *doc, t.password), t.opens) << "case " << i << " " << h.label;
            if (t.opens) {
                // The user password unwraps the key from /UE and the owner password from /OE; both
                // entries hold the same file key.
                EXPECT_EQ(ToHex(d.FileKey), h.fileKey) << "case " << i << " " << h.label;
            }
        }
        // /OE and /UE are required; /U must hold 48 bytes.
        PdfDecryptor d;
        auto noUe = ParseDict("<< /V 5 /R " + IntText(h.r) + " /O <" + h.o + "> /U <" + h.u + "> /OE <" + h.oe + "> >>");
        EXPECT_FALSE(d.Init(noUe, *doc, Utf8(h.user))) << "case " << i;
        // 94 hex digits are 47 bytes, one short of the 48 that hold a 32-byte hash and two 8-byte
        // salts.
        auto shortU = ParseDict("<< /V 5 /R " + IntText(h.r) + " /O <" + h.o + "> /U <" + std::string(h.u).substr(0, 94) +
                                "> /OE <" + h.oe + "> /UE <" + h.ue + "> >>");
        EXPECT_FALSE(d.Init(shortU, *doc, Utf8(h.user))) << "case " << i;
    }
}

TEST(SecurityHandler, Hash2BKnownAnswers) {
    for (size_t i = 0; i < std::size(V::kHash2B); ++i) {
        const V::Hash2BVector& v = V::kHash2B[i];
        std::optional<Bytes> userKey;
        // A null entry in the table means that no user key enters the hash, which differs from
        // passing a value. The owner password's hash is the one that takes /U here.
        if (v.userKey) userKey = Hex(v.userKey);
        EXPECT_EQ(ToHex(PdfDecryptor::Hash2B(Hex(v.password), Hex(v.salt), userKey)), v.hash)
            << "case " << i << " " << v.label;
    }
    // Only the first 48 bytes of the user key count.
    const V::Hash2BVector& withKey = V::kHash2B[2];
    Bytes longKey = Hex(withKey.userKey);
    // The 20 extra bytes lie beyond the part that counts, so the hash must still equal the one in
    // the table.
    longKey.insert(longKey.end(), 20, 0xEE);
    EXPECT_EQ(ToHex(PdfDecryptor::Hash2B(Hex(withKey.password), Hex(withKey.salt), longKey)), withKey.hash);
}

TEST(SecurityHandler, Revision5HashIsOneSha256) {
    Bytes expected = PdfDecryptor::Sha256(B("pw"), B("saltsalt"), std::nullopt);
    EXPECT_EQ(expected.size(), 32u);
    // Compares 60 bytes of user key with 48 equal ones. The results match only if everything after
    // byte 48 is ignored.
    Bytes extra(60, 1);
    EXPECT_EQ(PdfDecryptor::Sha256(B("pw"), B("saltsalt"), extra),
              PdfDecryptor::Sha256(B("pw"), B("saltsalt"), Bytes(48, 1)));
}

TEST(SecurityHandler, ObjectKeys) {
    for (size_t i = 0; i < std::size(V::kObjectKeys); ++i) {
        const V::ObjectKeyVector& v = V::kObjectKeys[i];
        PdfDecryptor d;
        // The key is set directly, without Init, so KeyLength has to be set with it. It counts
        // bytes, not bits.
        d.FileKey = Hex(v.fileKey);
        d.KeyLength = static_cast<int32_t>(d.FileKey.size());
        EXPECT_EQ(ToHex(d.ComputeObjectKey(v.number, v.generation, v.aes)), v.key) << "case " << i;
    }
}

// Checks how Init fills its public fields from the dictionary, apart from any password check.
TEST(SecurityHandler, FieldsReadFromTheDictionary) {
    struct Case {
        const char* label;
        const char* dict;
        // The key length is in bytes, while /Length in the dictionary is in bits.
        int version, revision, keyLength;
        bool encryptMetadata, streamsAes, stringsAes, streamsIdentity, stringsIdentity;
    };
    // Division by 8 rounds down, so /Length 60 gives 7 bytes. Without /Length, version 1 gets 5
    // bytes and version 2 gets 16. In version 4, /Length 40 is raised to 16 bytes as soon as
    // streams or strings use AES, but stays at 5 when both use RC4. A number written as a real,
    // such as /V 2.0, is read as 0.
    const Case cases[] = {
        {"V1 without /Length", "<< /V 1 /R 2 >>", 1, 2, 5, true, false, false, false, false},
        {"V2 without /Length", "<< /V 2 /R 3 >>", 2, 3, 16, true, false, false, false, false},
        {"V2 /Length 56", "<< /V 2 /R 3 /Length 56 >>", 2, 3, 7, true, false, false, false, false},
        {"/Length not divisible", "<< /V 2 /R 3 /Length 60 >>", 2, 3, 7, true, false, false, false, false},
        {"V as a real", "<< /V 2.0 /R 3 >>", 0, 3, 16, true, false, false, false, false},
        {"V4 StdCF AESV2, /Length 40 raised",
         "<< /V 4 /R 4 /Length 40 /CF << /StdCF << /CFM /AESV2 >> >> /StmF /StdCF /StrF /StdCF >>", 4, 4, 16, true,
         true, true, false, false},
        {"V4 without StmF and StrF", "<< /V 4 /R 4 /CF << /StdCF << /CFM /AESV2 >> >> >>", 4, 4, 16, true, false,
         false, true, true},
        {"V4 entry without CFM named AESV2", "<< /V 4 /R 4 /CF << /AESV2 << /Length 16 >> >> /StmF /AESV2 /StrF /AESV2 >>",
         4, 4, 16, true, false, false, false, false},
        {"V4 name AESV2 without entry", "<< /V 4 /R 4 /Length 40 /CF << >> /StmF /AESV2 /StrF /AESV3 >>", 4, 4, 16,
         true, true, true, false, false},
        {"V4 CFM None", "<< /V 4 /R 4 /CF << /StdCF << /CFM /None >> >> /StmF /StdCF /StrF /StdCF >>", 4, 4, 16, true,
         false, false, true, true},
        {"V4 mixed filters", "<< /V 4 /R 4 /Length 40 /CF << /A << /CFM /AESV2 >> /R << /CFM /V2 >> >> /StmF /A /StrF /R >>",
         4, 4, 16, true, true, false, false, false},
        {"V4 RC4 keeps a short key", "<< /V 4 /R 4 /Length 40 /CF << /R << /CFM /V2 >> >> /StmF /R /StrF /R >>", 4, 4,
         5, true, false, false, false, false},
        {"V4 /CFM as a string", "<< /V 4 /R 4 /CF << /S << /CFM (AESV2) >> >> /StmF /S /StrF /S >>", 4, 4, 16, true,
         false, false, false, false},
        {"V5 identity streams", "<< /V 5 /R 6 /StmF /Identity /StrF /StdCF >>", 5, 6, 32, true, true, true, true,
         false},
        {"EncryptMetadata false", "<< /V 4 /R 4 /EncryptMetadata false >>", 4, 4, 16, false, false, false, true,
         true},
        {"EncryptMetadata not a boolean", "<< /V 2 /R 3 /EncryptMetadata 0 >>", 2, 3, 16, true, false, false, false,
         false},
    };
    auto doc = TrailerOnly("<< >>");
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        PdfDecryptor d;
        // Init has to fail here, yet the checks below read what it stored. The fields must
        // therefore be filled before missing /O and /U end the call.
        EXPECT_FALSE(d.Init(ParseDict(c.dict), *doc, u"")) << "case " << i;  // no /O, /U
        EXPECT_EQ(d.Version, c.version) << "case " << i << " " << c.label;
        EXPECT_EQ(d.Revision, c.revision) << "case " << i << " " << c.label;
        EXPECT_EQ(d.KeyLength, c.keyLength) << "case " << i << " " << c.label;
        EXPECT_EQ(d.EncryptMetadata, c.encryptMetadata) << "case " << i << " " << c.label;
        EXPECT_EQ(d.StreamsUseAes, c.streamsAes) << "case " << i << " " << c.label;
        EXPECT_EQ(d.StringsUseAes, c.stringsAes) << "case " << i << " " << c.label;
        EXPECT_EQ(d.StreamsIdentity, c.streamsIdentity) << "case " << i << " " << c.label;
        EXPECT_EQ(d.StringsIdentity, c.stringsIdentity) << "case " << i << " " << c.label;
    }
}

TEST(SecurityHandler, MalformedDictionariesFailWithoutErrors) {
    const V::Rc4Handler& h = V::kRc4Handlers[2];  // R3 128-bit
    // Entries taken from a working row, so a case that uses them fails because of its own defect
    // and not for lack of /O, /U or /P.
    const std::string ou = " /O <" + std::string(h.o) + "> /U <" + h.u + "> /P " + IntText(h.p);
    struct Case {
        const char* label;
        std::string dict;
    };
    // /Length 7 comes to 0 whole bytes, -128 to a negative size, and 256 to 32 bytes, twice the 16
    // that RC4 allows here.
    const Case cases[] = {
        {"/Length 0", "<< /V 2 /R 3 /Length 0" + ou + " >>"},
        {"/Length 7", "<< /V 2 /R 3 /Length 7" + ou + " >>"},
        {"negative /Length", "<< /V 2 /R 3 /Length -128" + ou + " >>"},
        {"/Length 256 with RC4", "<< /V 2 /R 3 /Length 256" + ou + " >>"},
        {"V5 with R4", "<< /V 5 /R 4" + ou + " >>"},
        {"R1", "<< /V 2 /R 1 /Length 128" + ou + " >>"},
        {"no /O", "<< /V 2 /R 3 /Length 128 /U <" + std::string(h.u) + "> >>"},
        {"/O as a name", "<< /V 2 /R 3 /Length 128 /O /X /U <" + std::string(h.u) + "> >>"},
        {"short /O and /U", "<< /V 2 /R 3 /Length 128 /O <0102> /U <0304> >>"},
        {"empty dictionary", "<< >>"},
    };
    auto doc = TrailerOnly(IdTrailer(h.id));
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Trying several passwords shows that the failure does not hang on one particular
        // password.
        for (const char16_t* password : {u"", u"user", u"owner"}) {
            PdfDecryptor d;
            EXPECT_FALSE(d.Init(ParseDict(cases[i].dict), *doc, password)) << "case " << i << " " << cases[i].label;
        }
    }
    PdfDecryptor d;
    // A missing dictionary gives false as well, not an exception.
    EXPECT_FALSE(d.Init(nullptr, *doc, u"user"));
}

TEST(SecurityHandler, FirstIdentifier) {
    struct Case {
        const char* label;
        const char* trailer;
        const char* id;
    };
    // The first element is used only if it is itself a string: (ab) gives the bytes 61 62.
    // Everything else gives an empty identifier without an error, and that includes a reference,
    // which is not resolved.
    const Case cases[] = {
        {"hex string", "<< /ID [<0A0B> <0C0D>] >>", "0A0B"},
        {"literal string", "<< /ID [(ab) (cd)] >>", "6162"},
        {"absent", "<< >>", ""},
        {"not an array", "<< /ID (ab) >>", ""},
        {"empty array", "<< /ID [] >>", ""},
        {"reference not followed", "<< /ID [3 0 R (x)] >>", ""},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto doc = TrailerOnly(cases[i].trailer);
        EXPECT_EQ(ToHex(PdfDecryptor::GetFirstId(*doc)), cases[i].id) << "case " << i << " " << cases[i].label;
    }
}

// Checks the summary of the encryption settings, which needs neither a password nor Init.
TEST(SecurityHandler, EncryptionInfo) {
    struct Case {
        const char* label;
        const char* trailer;
        bool encrypted;
        // Listed in the order encrypted, version, revision, key length in bits, permission flags.
        PdfEncryptionInfo expected;
    };
    // Without an integer /Length, version 1 reports 40 bits and other versions 128, so /Length
    // 40.0 also gives 128. An unsigned /P wraps to 32 signed bits: 4294967292 - 4294967296 = -4.
    // If /Encrypt is no dictionary, the numbers stay 0 while the encrypted flag remains true.
    const Case cases[] = {
        {"not encrypted", "<< /Encrypt << /V 2 /R 3 /P -4 >> >>", false, {false, 0, 0, 0, 0}},
        {"V1 without /Length", "<< /Encrypt << /V 1 /R 2 /P -4 >> >>", true, {true, 1, 2, 40, -4}},
        {"V2 without /Length", "<< /Encrypt << /V 2 /R 3 /P -3904 >> >>", true, {true, 2, 3, 128, -3904}},
        {"explicit /Length", "<< /Encrypt << /V 5 /R 6 /Length 256 /P -1 >> >>", true, {true, 5, 6, 256, -1}},
        {"/P as unsigned", "<< /Encrypt << /V 2 /R 3 /Length 128 /P 4294967292 >> >>", true, {true, 2, 3, 128, -4}},
        {"nothing but /Filter", "<< /Encrypt << /Filter /Standard >> >>", true, {true, 0, 0, 128, 0}},
        {"/V as a real", "<< /Encrypt << /V 1.0 /Length 40.0 /P -4 >> >>", true, {true, 0, 0, 128, -4}},
        {"not a dictionary", "<< /Encrypt null >>", true, {true, 0, 0, 0, 0}},
        {"unresolvable reference", "<< /Encrypt 9 0 R >>", true, {true, 0, 0, 0, 0}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        auto doc = TrailerOnly(c.trailer);
        // Nothing is loaded here, so the flag has to be set by hand. It decides the result: the
        // first case has a full dictionary, yet reports zeros because the flag is false.
        doc->IsEncrypted = c.encrypted;
        PdfEncryptionInfo info = PdfDecryptor::GetEncryptionInfo(*doc);
        EXPECT_EQ(info.IsEncrypted, c.expected.IsEncrypted) << "case " << i << " " << c.label;
        EXPECT_EQ(info.Version, c.expected.Version) << "case " << i << " " << c.label;
        EXPECT_EQ(info.Revision, c.expected.Revision) << "case " << i << " " << c.label;
        EXPECT_EQ(info.KeyLengthBits, c.expected.KeyLengthBits) << "case " << i << " " << c.label;
        EXPECT_EQ(info.PermissionFlags, c.expected.PermissionFlags) << "case " << i << " " << c.label;
    }
}

}  // namespace
}  // namespace Vorn::Pagewright::Engine
