/*
 * Encrypts small PDFs with 256-bit AES, revision 6, and checks both the stored bytes and what a
 * reader gets back. A test builds its input, passes it to DocumentEncryptor::Encrypt, and opens
 * the result either with Open, which tries a password, or with OpenStored, which leaves strings
 * and streams as ciphertext. Where exact bytes matter, a CountingRandom made before the call
 * records every random draw, and the expected hashes, wrapped keys and identifiers are recomputed
 * from those draws. After Open, IsEncrypted still being true means that the password did not fit,
 * so tests assert on it before reading content.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/security/Crypto.h"
#include "core/security/StandardSecurityHandler.h"
#include "core/support/Exceptions.h"
#include "core/support/Text.h"
#include "operations/encrypt/DocumentEncryptor.h"
#include "operations/encrypt/PdfEncryptor.h"
#include "support/TestSupport.h"
#include "operations/encrypt/EncryptTestUtil.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;
using namespace Vorn::Pagewright::Testing::Encrypt;
using Engine::DocumentEncryptor;
using Engine::StandardSecurityHandler;
namespace Crypto = Engine::Crypto;

namespace {

// Takes count bytes starting at from, without a bounds check, so callers assert the size of the
// input first.
Bytes Slice(const Bytes& b, size_t from, size_t count) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// Plain UTF-8 with no preparation or cutting, which is enough for the short ASCII passwords used
// with it.
Bytes PasswordBytes(const std::string& utf8) { return B(utf8); }

std::string Hex(const Bytes& b) { return DocumentEncryptor::ToHex(b); }

// The text of a string entry after the file was opened.
std::string StrText(const PdfObjPtr& obj) {
    auto s = As<PdfStr>(obj);
    return s ? Text::Utf8Encode(s->GetText()) : "<none>";
}

}  // namespace

TEST(OperationsDocumentEncryptor, EncryptionDictionaryFromTheDrawnKeyAndSalts) {
    // Must exist before Encrypt runs; from here on the random bytes are a known sequence and each
    // draw is kept.
    CountingRandom random;
    const Bytes file = DocumentEncryptor::Encrypt(SamplePdf(), u"user", u"owner", -1540);

    // File key, four salts, /Perms filler, then one vector per string and
    // stream, and /ID last.
    ASSERT_GE(random.draws.size(), 7u);
    // In order: the 32-byte file key, the user validation and key salts, the owner validation and
    // key salts, and the 4 bytes that fill up /Perms. The checks below index the draws by these
    // positions, so a new draw in between would shift them all.
    const std::vector<size_t> firstSizes{32, 8, 8, 8, 8, 4};
    for (size_t i = 0; i < firstSizes.size(); ++i) EXPECT_EQ(random.draws[i].size(), firstSizes[i]) << "draw " << i;
    for (size_t i = firstSizes.size(); i < random.draws.size(); ++i) EXPECT_EQ(random.draws[i].size(), 16u) << i;
    // These two are references into the list of draws; another draw while they are in use could
    // move the list's storage and leave them dangling.
    const Bytes& fileKey = random.draws[0];
    const Bytes& id = random.draws.back();

    // No password is given and the user password is not empty, so the document stays encrypted and
    // its encryption dictionary can be read as stored.
    auto doc = Open(file);
    ASSERT_TRUE(doc->IsEncrypted);
    auto dict = EncryptDictOf(*doc);
    ASSERT_TRUE(dict);
    std::vector<std::string> keys;
    for (const auto& [key, value] : dict->Entries) keys.push_back(key);
    // Comparing whole lists checks the order in which the keys are written as well as their
    // presence.
    EXPECT_EQ(keys, (std::vector<std::string>{"Filter", "V", "R", "Length", "O", "U", "OE", "UE", "P", "Perms",
                                              "EncryptMetadata", "CF", "StmF", "StrF"}));
    EXPECT_EQ(dict->GetName("Filter"), "Standard");
    int64_t v = 0, r = 0, length = 0, p = 0;
    EXPECT_TRUE(dict->TryGetInt("V", v) && v == 5);
    EXPECT_TRUE(dict->TryGetInt("R", r) && r == 6);
    EXPECT_TRUE(dict->TryGetInt("Length", length) && length == 256);
    EXPECT_TRUE(dict->TryGetInt("P", p) && p == -1540);
    EXPECT_EQ(dict->GetName("StmF"), "StdCF");
    EXPECT_EQ(dict->GetName("StrF"), "StdCF");
    auto cf = As<PdfDict>(dict->Get("CF"));
    ASSERT_TRUE(cf);
    auto stdcf = As<PdfDict>(cf->Get("StdCF"));
    ASSERT_TRUE(stdcf);
    // The crypt filter gives its key length in bytes, 32, while /Length in the outer dictionary
    // gives the same length in bits, 256.
    EXPECT_EQ(stdcf->ToPdfString(), "<</Type /CryptFilter\n/CFM /AESV3\n/Length 32\n/AuthEvent /DocOpen\n>>");
    auto meta = As<PdfBool>(dict->Get("EncryptMetadata"));
    EXPECT_TRUE(meta && meta->Value);

    // Byte strings are upper-case hex.
    for (const char* key : {"O", "U", "OE", "UE", "Perms"}) {
        auto s = As<PdfStr>(dict->Get(key));
        ASSERT_TRUE(s) << key;
        EXPECT_TRUE(s->IsHex) << key;
        // For a hex string Value holds the digits as written and GetBytes the decoded bytes, so
        // encoding the bytes again must give back the same upper-case digits.
        EXPECT_EQ(s->Value, Hex(s->GetBytes())) << key;
    }

    const Bytes u = StrBytes(*dict, "U"), o = StrBytes(*dict, "O");
    const Bytes ue = StrBytes(*dict, "UE"), oe = StrBytes(*dict, "OE"), perms = StrBytes(*dict, "Perms");
    // /U and /O are 48 bytes each: a 32-byte hash, an 8-byte validation salt and an 8-byte key
    // salt. The sizes are asserted because the slices below rely on them.
    ASSERT_EQ(u.size(), 48u);
    ASSERT_EQ(o.size(), 48u);
    ASSERT_EQ(ue.size(), 32u);
    ASSERT_EQ(oe.size(), 32u);
    ASSERT_EQ(perms.size(), 16u);
    const Bytes userPw = PasswordBytes("user"), ownerPw = PasswordBytes("owner");
    EXPECT_EQ(Slice(u, 32, 8), random.draws[1]);
    EXPECT_EQ(Slice(u, 40, 8), random.draws[2]);
    EXPECT_EQ(Slice(o, 32, 8), random.draws[3]);
    EXPECT_EQ(Slice(o, 40, 8), random.draws[4]);
    // The user hash covers only the password and its validation salt.
    EXPECT_EQ(Slice(u, 0, 32), StandardSecurityHandler::Hash2B(userPw, random.draws[1], std::nullopt));
    // The owner hash also takes in all 48 bytes of /U, so /U has to be complete before /O can be
    // computed, and a change to the user entry invalidates the owner entry.
    EXPECT_EQ(Slice(o, 0, 32), StandardSecurityHandler::Hash2B(ownerPw, random.draws[3], u));
    const uint8_t zeroIv[16] = {};
    // /UE is the file key encrypted under a hash made with the key salt, draw 2, not the
    // validation salt, draw 1. The key fills exactly two AES blocks, so there is no padding, and
    // the vector is all zeros.
    EXPECT_EQ(Crypto::AesCbcDecrypt(StandardSecurityHandler::Hash2B(userPw, random.draws[2], std::nullopt), zeroIv, ue),
              fileKey);
    // The same file key comes out of /OE by way of the owner password, again with /U in the hash,
    // so either password leads to one key.
    EXPECT_EQ(Crypto::AesCbcDecrypt(StandardSecurityHandler::Hash2B(ownerPw, random.draws[4], u), zeroIv, oe), fileKey);
    // The permissions -1540 are 0xFFFFF9FC in 32 bits, stored low byte first as FC F9 FF FF and
    // followed by four bytes of FF. 'T' says that metadata is encrypted, "adb" is a fixed marker,
    // and the four random bytes complete the single 16-byte block that ECB decrypts.
    Bytes expectedPerms{0xFC, 0xF9, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'T', 'a', 'd', 'b'};
    expectedPerms.insert(expectedPerms.end(), random.draws[5].begin(), random.draws[5].end());
    EXPECT_EQ(Crypto::AesEcbDecrypt(fileKey, perms), expectedPerms);

    // Numbering and trailer: 1 the dictionary, 2 the catalog, 3 the pages.
    EXPECT_EQ(doc->Trailer()->GetRef("Encrypt")->ObjectNumber, 1);
    EXPECT_EQ(doc->Trailer()->GetRef("Root")->ObjectNumber, 2);
    auto catalog = As<PdfDict>(doc->ResolveObject(2));
    ASSERT_TRUE(catalog);
    EXPECT_EQ(catalog->GetName("Type"), "Catalog");
    EXPECT_EQ(catalog->GetRef("Pages")->ObjectNumber, 3);
    auto ids = As<PdfArray>(doc->Trailer()->Get("ID"));
    ASSERT_TRUE(ids && ids->Count() == 2);
    // Both halves of /ID hold the same value, the last one drawn.
    for (const PdfObjPtr& item : ids->Items) {
        auto s = As<PdfStr>(item);
        ASSERT_TRUE(s);
        EXPECT_TRUE(s->IsHex);
        EXPECT_EQ(s->Value, Hex(id));
    }
}

TEST(OperationsDocumentEncryptor, EncryptDataPadsEachInputAfterAFreshVector) {
    CountingRandom random;
    const Bytes key = Crypto::RandomBytes(32);
    // The output is a 16-byte vector plus the data padded up to the next multiple of 16, with a
    // whole extra block when the data already ends on one. So 15 bytes give 16 + 16 = 32, 16 bytes
    // give 16 + 32 = 48, and 100 bytes give 16 + 112 = 128.
    const struct {
        size_t length;
        size_t encrypted;
    } cases[] = {{0, 32}, {1, 32}, {15, 32}, {16, 48}, {31, 48}, {32, 64}, {100, 128}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        Bytes data(cases[i].length);
        // Multiplying by the odd number 7 keeps all the byte values within one input distinct, so
        // moved or swapped bytes cannot pass unnoticed.
        for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<uint8_t>(k * 7 + 1);
        const Bytes out = DocumentEncryptor::EncryptData(key, data);
        ASSERT_EQ(out.size(), cases[i].encrypted) << "case " << i;
        // The leading 16 bytes must be the latest draw, which shows that each call takes a new
        // vector and does not reuse the one before.
        EXPECT_EQ(Slice(out, 0, 16), random.draws.back()) << "case " << i;
        // This decryption leaves the padding in place, so that its length and its bytes can be
        // checked before they are cut off.
        Bytes plain = Crypto::AesCbcDecrypt(key, Slice(out, 0, 16), Slice(out, 16, out.size() - 16));
        // The pad runs from 1 to 16 and never reaches 0: length 15 gives 1, while lengths 0, 16
        // and 32 give 16. Every pad byte carries that count.
        const size_t pad = 16 - cases[i].length % 16;
        ASSERT_EQ(plain.size(), cases[i].length + pad) << "case " << i;
        for (size_t k = cases[i].length; k < plain.size(); ++k) EXPECT_EQ(plain[k], pad) << "case " << i;
        plain.resize(cases[i].length);
        EXPECT_EQ(plain, data) << "case " << i;
    }
}

TEST(OperationsDocumentEncryptor, EveryStringAndStreamIsEncryptedAndReadsBack) {
    PdfBuilder b;
    // /Empty covers a string with no bytes, which still has to be encrypted, since a reader will
    // try to decrypt it like any other.
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 6 0 R /Empty () >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Annots [5 0 R] >>");
    b.Stream(4, "", "BT 10 10 Td (thirty-two bytes of content!) Tj ET");
    b.Object(5, "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /Contents (a secret note) >>");
    b.Stream(6, "/Type /Metadata /Subtype /XML", "<x:xmpmeta>packet</x:xmpmeta>");
    // Exactly two AES blocks, so the padding adds a full third one. The stream is reachable only
    // through /Info, which shows that objects outside the catalog's tree are handled too.
    b.Stream(7, "", std::string(32, 'x'));
    b.Object(8, "<< /Producer (a producer) /Extra 7 0 R >>");
    const Bytes input = b.FinishClassic("/Root 1 0 R /Info 8 0 R");

    const Bytes file = DocumentEncryptor::Encrypt(input, u"", u"", -1540);
    // One fragment each from the page content, the annotation, the metadata, the /Info string and
    // the extra stream; none may appear in clear.
    for (const char* plain : {"thirty-two", "a secret note", "xmpmeta", "a producer", "xxxxxxxx"})
        EXPECT_FALSE(Contains(file, plain)) << plain;

    auto stored = OpenStored(file);
    ASSERT_TRUE(stored->IsEncrypted);
    // An empty string: 16 bytes of vector and 16 of ciphertext, 64 digits.
    auto catalog = As<PdfDict>(stored->ResolveObject(2));
    ASSERT_TRUE(catalog);
    auto empty = As<PdfStr>(catalog->Get("Empty"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->IsHex);
    EXPECT_EQ(empty->Value.size(), 64u);
    // 32 bytes of stream data: vector, two blocks of data, one of padding.
    auto info = As<PdfDict>(stored->Resolve(stored->Trailer()->Get("Info")));
    ASSERT_TRUE(info);
    auto extra = As<PdfStream>(stored->Resolve(info->Get("Extra")));
    ASSERT_TRUE(extra);
    EXPECT_EQ(extra->Data.size(), 64u);

    // Both empty passwords: the empty password opens it.
    auto opened = Open(file, u"");
    ASSERT_FALSE(opened->IsEncrypted);
    ASSERT_EQ(opened->PageCount(), 1);
    EXPECT_EQ(opened->GetPageContent(opened->Pages[0]), B("BT 10 10 Td (thirty-two bytes of content!) Tj ET"));
    auto openInfo = opened->GetInfo();
    ASSERT_TRUE(openInfo);
    EXPECT_EQ(StrText(openInfo->Get("Producer")), "a producer");
    auto openExtra = As<PdfStream>(opened->Resolve(openInfo->Get("Extra")));
    ASSERT_TRUE(openExtra);
    EXPECT_EQ(openExtra->Data, B(std::string(32, 'x')));
    auto openCatalog = opened->GetCatalog();
    EXPECT_EQ(StrText(openCatalog->Get("Empty")), "");
    auto metadata = As<PdfStream>(opened->Resolve(openCatalog->Get("Metadata")));
    ASSERT_TRUE(metadata);
    // The metadata stream is encrypted along with the rest, in keeping with the true
    // /EncryptMetadata, and must come back unchanged.
    EXPECT_EQ(metadata->Data, B("<x:xmpmeta>packet</x:xmpmeta>"));
    auto annots = As<PdfArray>(opened->Pages[0].Dict->Get("Annots"));
    ASSERT_TRUE(annots && annots->Count() == 1);
    auto annot = As<PdfDict>(opened->Resolve(annots->Items[0]));
    ASSERT_TRUE(annot);
    EXPECT_EQ(StrText(annot->Get("Contents")), "a secret note");
}

// One cached instance answering for two numbers (a cross-reference row that
// points at another number's object) is encrypted once: encrypting it twice
// would leave the reader with ciphertext.
TEST(OperationsDocumentEncryptor, AnObjectCachedUnderTwoNumbersIsEncryptedOnce) {
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R /Other 9 0 R /Shared 10 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 200] >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>");
    b.Object(4, "<< /Type /Page /Parent 2 0 R /Contents 8 0 R >>");
    b.Stream(8, "", "BT (shared stream) Tj ET");
    b.Object(10, "<< /Title (shared title) /List [(one) (two)] >>");
    // Number 5 now leads to stream 8 and number 9 to dictionary 10. The first page and /Info use
    // the aliases, the second page and the catalog the real numbers, so both routes are read back.
    b.Alias(5, 8);
    b.Alias(9, 10);
    const Bytes input = b.FinishClassic("/Root 1 0 R /Info 9 0 R");
    {
        // Confirms the premise by comparing pointers: if the reader returned separate copies for
        // the two numbers, the test would pass without exercising the shared case.
        auto plain = Open(input);
        const PdfObjPtr stream = plain->ResolveObject(5);
        const PdfObjPtr info = plain->ResolveObject(9);
        ASSERT_EQ(stream, plain->ResolveObject(8)) << "the fixture shares one instance";
        ASSERT_EQ(info, plain->ResolveObject(10)) << "the fixture shares one instance";
    }

    auto opened = Open(DocumentEncryptor::Encrypt(input, u"pw", u"", -1540), u"pw");
    ASSERT_FALSE(opened->IsEncrypted);
    ASSERT_EQ(opened->PageCount(), 2);
    // With a second round of encryption, a reader's single decryption would yield ciphertext here
    // for both pages.
    for (const auto& page : opened->Pages) EXPECT_EQ(opened->GetPageContent(page), B("BT (shared stream) Tj ET"));
    auto info = opened->GetInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(StrText(info->Get("Title")), "shared title");
    auto shared = As<PdfDict>(opened->Resolve(opened->GetCatalog()->Get("Shared")));
    ASSERT_TRUE(shared);
    auto list = As<PdfArray>(shared->Get("List"));
    ASSERT_TRUE(list && list->Count() == 2);
    // A string inside an array inside the shared dictionary, so nested values are covered as well.
    EXPECT_EQ(StrText(list->Items[1]), "two");
}

// A direct /Info (the standard asks for a reference) is written as an
// indirect object of its own, so that readers decrypt its strings as those
// of any other object.
TEST(OperationsDocumentEncryptor, ADirectTrailerInfoHasItsStringsEncrypted) {
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
    // /Info stands inside the trailer itself, with one string directly in it and one nested in an
    // array.
    const Bytes input = b.FinishClassic("/Root 1 0 R /Info << /Title (direct title) /Keys [(k1)] >>");

    const Bytes file = DocumentEncryptor::Encrypt(input, u"pw", u"", -1540);
    EXPECT_FALSE(Contains(file, "direct title"));
    EXPECT_FALSE(Contains(file, "(k1)"));
    auto opened = Open(file, u"pw");
    ASSERT_FALSE(opened->IsEncrypted);
    // GetRef yields something only when the entry is a reference, so this shows that the
    // dictionary was moved into an object.
    EXPECT_TRUE(opened->Trailer()->GetRef("Info"));
    auto info = opened->GetInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(StrText(info->Get("Title")), "direct title");
    auto keys = As<PdfArray>(info->Get("Keys"));
    ASSERT_TRUE(keys && keys->Count() == 1);
    EXPECT_EQ(StrText(keys->Items[0]), "k1");
}

TEST(OperationsDocumentEncryptor, ObjectAndCrossReferenceStreamsAreNotWritten) {
    const Bytes input = ReadFile(SourcePath("tests/fixtures/core/qpdf_object_streams.pdf"));
    auto plain = Open(input);
    // Without a cross-reference stream in the input, the checks on the output would prove nothing.
    ASSERT_TRUE(plain->UsesXrefStream);
    const Bytes file = DocumentEncryptor::Encrypt(input, u"pw", u"own", -1540);
    // PDF encryption covers strings and stream data but not names, so either type name would still
    // be readable in the raw bytes if such a stream had been written.
    EXPECT_FALSE(Contains(file, "/ObjStm"));
    EXPECT_FALSE(Contains(file, "/XRef"));
    // Opens with the owner password, so reading back the content also tests the route through /O
    // and /OE.
    auto opened = Open(file, u"own");
    ASSERT_FALSE(opened->IsEncrypted);
    EXPECT_FALSE(opened->UsesXrefStream);
    ASSERT_EQ(opened->PageCount(), plain->PageCount());
    for (int32_t i = 0; i < plain->PageCount(); ++i)
        EXPECT_EQ(opened->GetPageContent(opened->Pages[i]), plain->GetPageContent(plain->Pages[i])) << "page " << i + 1;
    EXPECT_EQ(StrText(opened->GetInfo()->Get("Producer")), StrText(plain->GetInfo()->Get("Producer")));
}

TEST(OperationsDocumentEncryptor, TwoRunsDifferAndBothOpen) {
    // No CountingRandom here: with the real random source, the file key, salts, vectors and /ID
    // are drawn anew for each run, so equal inputs must give different files.
    const Bytes a = DocumentEncryptor::Encrypt(SamplePdf(), u"pw", u"own", -1540);
    const Bytes b = DocumentEncryptor::Encrypt(SamplePdf(), u"pw", u"own", -1540);
    EXPECT_NE(a, b);
    for (const Bytes* file : {&a, &b})
        for (const char16_t* password : {u"pw", u"own"}) {
            auto doc = Open(*file, std::u16string(password));
            EXPECT_FALSE(doc->IsEncrypted);
            EXPECT_EQ(doc->PageCount(), 2);
        }
}

TEST(OperationsDocumentEncryptor, PasswordsLongerThan127BytesAreCut) {
    const std::u16string longPassword(200, u'a');
    const Bytes file = DocumentEncryptor::Encrypt(SamplePdf(), longPassword, u"owner", -1540);
    // The cut is made when opening as well as when encrypting: 127, 128 and 200 letters all come
    // down to the same 127 bytes, while 126 letters fall one byte short and do not fit.
    EXPECT_FALSE(Open(file, std::u16string(127, u'a'))->IsEncrypted);
    EXPECT_FALSE(Open(file, std::u16string(128, u'a'))->IsEncrypted);
    EXPECT_FALSE(Open(file, longPassword)->IsEncrypted);
    EXPECT_TRUE(Open(file, std::u16string(126, u'a'))->IsEncrypted);
    // Multi-byte characters are cut by bytes, not characters: 64 "é" are
    // 128 bytes, of which 127 count.
    const std::u16string accented(64, u'\u00E9');
    const Bytes second = DocumentEncryptor::Encrypt(SamplePdf(), accented, u"owner", -1540);
    // The cut falls inside the last character: 63 whole ones make 126 bytes and the first byte of
    // the 64th is the 127th. Whatever follows is ignored, so the added "tail" changes nothing.
    EXPECT_FALSE(Open(second, accented + u"tail")->IsEncrypted);
    // Only 126 bytes, so the half character that counted above is missing and the password fails.
    EXPECT_TRUE(Open(second, std::u16string(63, u'\u00E9'))->IsEncrypted);
}

TEST(OperationsDocumentEncryptor, AnEncryptedInputIsRefused) {
    for (const char* name : {"r2.pdf", "r4.pdf", "r6.pdf", "r6-empty-user.pdf"}) {
        const Bytes input = ReadFile(SourcePath(std::string("tests/fixtures/security/") + name));
        try {
            // The result is dropped, since only the exception matters. If none comes, the failure
            // is recorded and the loop moves on to the next file; an exception of another type is
            // not caught here and fails the test.
            DocumentEncryptor::Encrypt(input, u"pw", u"own", -1540);
            ADD_FAILURE() << name << ": no error";
        } catch (const InvalidOperationException& e) {
            EXPECT_STREQ(e.what(), "PDF is already encrypted.") << name;
        }
    }
}
