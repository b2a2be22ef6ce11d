// The committed encrypted fixtures (qpdf-made, and two written by the
// generator's own RC4 encryptor): each opens with its user and its owner
// password and then equals its qpdf --decrypt reference object for object.

#include <gtest/gtest.h>

#include <string>

#include "ObjectGraph.h"
#include "SecurityTestUtil.h"
#include "core/security/PdfDecryptor.h"
#include "core/support/Text.h"

namespace Vorn::Pagewright::Engine {
namespace {

using Testing::Security::B;
using Testing::Security::LoadFixture;
using Testing::Security::ObjectGraphComparer;
using Testing::Security::ToHex;

constexpr char16_t kUser[] = u"user-pw";
// The owner password is the same for each fixture; the user password varies and so lives in the
// table.
constexpr char16_t kOwner[] = u"owner-pw";

// Character i depends on i alone (a to z, repeating), so a shorter password is a prefix of each
// longer one: LongPassword(127) ends in 'w' (126 % 26 = 22), and LongPassword(200) starts with the
// same 127 characters. All are ASCII, one UTF-8 byte each, so character counts equal byte counts.
std::u16string LongPassword(size_t n) {
    std::u16string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char16_t>(u'a' + i % 26);
    return s;
}

struct Fixture {
    const char* name;  // without ".pdf"
    // Empty means that the file opens with an empty password, which is not the same as loading
    // without one: r2-empty-user opens with u"" but stays encrypted when no password is given.
    std::u16string user;
    int version, revision, bits, permissions;
    bool clearMetadata;
};

// V, R, bits and P as qpdf --json reports them (manifest.json).
const Fixture kFixtures[] = {
    {"r2", kUser, 1, 2, 40, -8, false},
    {"r2-empty-user", u"", 1, 2, 40, -8, false},
    {"r2-objstm", kUser, 1, 2, 40, -8, false},
    {"r3", kUser, 2, 3, 128, -20, false},
    {"r3-cleartext-metadata", kUser, 4, 4, 128, -20, true},
    {"r3-empty-user", u"", 2, 3, 128, -20, false},
    {"r3-objstm", kUser, 2, 3, 128, -20, false},
    {"r3-cleartext-metadata-objstm", kUser, 4, 4, 128, -20, true},
    {"r4", kUser, 4, 4, 128, -2052, false},
    {"r4-cleartext-metadata", kUser, 4, 4, 128, -2052, true},
    {"r4-empty-user", u"", 4, 4, 128, -2052, false},
    {"r4-objstm", kUser, 4, 4, 128, -2052, false},
    {"r4-cleartext-metadata-objstm", kUser, 4, 4, 128, -2052, true},
    {"r5", kUser, 5, 5, 256, -1324, false},
    {"r5-cleartext-metadata", kUser, 5, 5, 256, -1324, true},
    {"r5-empty-user", u"", 5, 5, 256, -1324, false},
    {"r5-objstm", kUser, 5, 5, 256, -1324, false},
    {"r5-cleartext-metadata-objstm", kUser, 5, 5, 256, -1324, true},
    {"r6", kUser, 5, 6, 256, -3080, false},
    {"r6-cleartext-metadata", kUser, 5, 6, 256, -3080, true},
    {"r6-empty-user", u"", 5, 6, 256, -3080, false},
    {"r6-objstm", kUser, 5, 6, 256, -3080, false},
    {"r6-cleartext-metadata-objstm", kUser, 5, 6, 256, -3080, true},
    {"r4-unicode-password", u"gr\u00fc\u00dfe", 4, 4, 128, -4, false},
    {"r6-unicode-password", u"gr\u00fc\u00dfe", 5, 6, 256, -4, false},
    {"r6-long-password", LongPassword(127), 5, 6, 256, -4, false},
    {"r2-signature", kUser, 1, 2, 40, -4, false},
    {"r4-signature", kUser, 4, 4, 128, -4, false},
    {"r6-signature", kUser, 5, 6, 256, -4, false},
    {"r3-40bit-standard", kUser, 2, 3, 40, -3904, false},
    {"r3-40bit-truncated-rounds", kUser, 2, 3, 40, -3904, false},
};

std::string Name(const Fixture& f) { return std::string(f.name) + ".pdf"; }

// Loads the reference once without a password, then the encrypted file once with each password,
// and compares the two graphs from the trailer down. A new row in kFixtures therefore also needs a
// matching .decrypted.pdf file.
TEST(SecurityFixtures, BothPasswordsGiveTheDecryptedReference) {
    for (const Fixture& f : kFixtures) {
        auto reference = LoadFixture(std::string(f.name) + ".decrypted.pdf");
        ASSERT_FALSE(reference->IsEncrypted) << f.name;
        for (const std::u16string& password : {f.user, std::u16string(kOwner)}) {
            const std::string label = std::string(f.name) + (password == kOwner ? " (owner)" : " (user)");
            auto doc = LoadFixture(Name(f), password);
            ASSERT_FALSE(doc->IsEncrypted) << label;
            EXPECT_EQ(doc->PageCount(), reference->PageCount()) << label;
            // Equal page counts alone would also hold for two documents without pages.
            EXPECT_GT(doc->PageCount(), 0) << label;
            ObjectGraphComparer comparer(*doc, *reference);
            // qpdf takes only /Type /Sig dictionaries for signatures and so
            // decrypts this one's /Contents, which was never encrypted.
            if (std::string(f.name).find("40bit") != std::string::npos)
                comparer.Ignore("/Root(1 0 R)/VornTest(7 1 R)/Contents");
            // An empty result means that no difference was found; the count on the next line keeps
            // a walk that hardly visited anything from passing as equal.
            EXPECT_EQ(comparer.CompareFromTrailer(), "") << label;
            EXPECT_GT(comparer.Compared(), 4) << label;
            // The trailer keeps /Encrypt and /ID; the summary reports plain.
            EXPECT_TRUE(doc->Trailer()->ContainsKey("Encrypt")) << label;
            PdfEncryptionInfo info = PdfDecryptor::GetEncryptionInfo(*doc);
            EXPECT_FALSE(info.IsEncrypted) << label;
            EXPECT_EQ(info.Version, 0) << label;
            EXPECT_EQ(info.KeyLengthBits, 0) << label;
        }
    }
}

// A failed password must leave no trace: page count, object cache and cross-reference map are held
// against a load that never tried one. The empty-user files stay encrypted here too, because an
// empty password is not tried unasked.
TEST(SecurityFixtures, WrongPasswordLeavesTheDocumentAsLoadedWithout) {
    for (const Fixture& f : kFixtures) {
        auto plain = LoadFixture(Name(f));
        auto wrong = LoadFixture(Name(f), u"not the password");
        for (auto* doc : {plain.get(), wrong.get()}) {
            EXPECT_TRUE(doc->IsEncrypted) << f.name;
            EXPECT_EQ(doc->PageCount(), 0) << f.name;
        }
        EXPECT_EQ(wrong->ObjectCache().size(), 0u) << f.name;
        // Must stay an ASSERT: the loop below advances the iterator into plain's map once per
        // entry of the other map, and with fewer entries in plain it would run past the end.
        ASSERT_EQ(wrong->Xref().size(), plain->Xref().size()) << f.name;
        auto it = plain->Xref().begin();
        for (const auto& [number, entry] : wrong->Xref()) {
            EXPECT_EQ(number, it->first) << f.name;
            EXPECT_EQ(entry.Offset, it->second.Offset) << f.name;
            ++it;
        }
    }
}

// Loaded without a password, so the summary has to come from the encryption dictionary alone. The
// bits column is not implied by the revision: r3 has 128 and r3-40bit-standard has 40, both with
// revision 3.
TEST(SecurityFixtures, EncryptionInfoOfTheStillEncryptedDocument) {
    for (const Fixture& f : kFixtures) {
        auto doc = LoadFixture(Name(f));
        PdfEncryptionInfo info = PdfDecryptor::GetEncryptionInfo(*doc);
        EXPECT_TRUE(info.IsEncrypted) << f.name;
        EXPECT_EQ(info.Version, f.version) << f.name;
        EXPECT_EQ(info.Revision, f.revision) << f.name;
        EXPECT_EQ(info.KeyLengthBits, f.bits) << f.name;
        EXPECT_EQ(info.PermissionFlags, f.permissions) << f.name;
    }
}

// Lengths 127, 128 and 200 agree in their first 127 bytes, so after the cut they are one password.
TEST(SecurityFixtures, LongPasswordsAreCutTo127Bytes) {
    for (size_t n : {127u, 128u, 200u}) {
        auto doc = LoadFixture("r6-long-password.pdf", LongPassword(n));
        EXPECT_FALSE(doc->IsEncrypted) << n;
    }
    // One byte less is a different password, which shows that the limit is not below 127.
    EXPECT_TRUE(LoadFixture("r6-long-password.pdf", LongPassword(126))->IsEncrypted);
}

TEST(SecurityFixtures, UnicodePasswordsPerRevision) {
    // ISO-8859-1 for revision 4, UTF-8 for revision 6: each opens only with
    // the text, not with the other encoding's bytes read as Latin-1.
    const std::u16string asUtf8Bytes = Text::Latin1ToU16(Text::Utf8Encode(u"gr\u00fc\u00dfe"));
    for (const char* name : {"r4-unicode-password.pdf", "r6-unicode-password.pdf"}) {
        EXPECT_FALSE(LoadFixture(name, u"gr\u00fc\u00dfe")->IsEncrypted) << name;
        // The five characters of the password are seven bytes in UTF-8, so this text has seven
        // characters. Written as ISO-8859-1 it gives exactly the UTF-8 bytes, which revision 4
        // must refuse; written as UTF-8 again it grows to eleven bytes, which revision 6 must
        // refuse.
        EXPECT_TRUE(LoadFixture(name, asUtf8Bytes)->IsEncrypted) << name;
    }
}

// Gives null when there is no catalog or /Metadata does not resolve to a stream, so the caller has
// to check before use.
std::shared_ptr<PdfStream> MetadataStream(PdfDocument& doc) {
    auto catalog = doc.GetCatalog();
    return catalog ? As<PdfStream>(doc.Resolve(catalog->Get("Metadata"))) : nullptr;
}

// The size check comes first because std::equal reads as many bytes as the marker has, nine,
// whatever the length of data. Data of exactly nine bytes counts as no packet.
bool StartsWithPacket(const Bytes& data) {
    const std::string packet = "<?xpacket";
    return data.size() > packet.size() && std::equal(packet.begin(), packet.end(), data.begin());
}

TEST(SecurityFixtures, MetadataStreamStaysClearOnlyWhenTheFileSaysSo) {
    for (const Fixture& f : kFixtures) {
        if (std::string(f.name).find("signature") != std::string::npos) continue;
        if (std::string(f.name).find("40bit") != std::string::npos) continue;
        auto doc = LoadFixture(Name(f), f.user);
        auto meta = MetadataStream(*doc);
        ASSERT_NE(meta, nullptr) << f.name;
        EXPECT_TRUE(StartsWithPacket(meta->GetDecodedData())) << f.name;
        // Stored form: plain exactly when /EncryptMetadata is false.
        EXPECT_EQ(StartsWithPacket(Bytes(doc->Data.begin() + meta->DataOffset, doc->Data.end())), f.clearMetadata)
            << f.name;
    }
}

TEST(SecurityFixtures, SignatureContentsKeepTheirBytes) {
    // The expected value is 8 + 40 + 24 = 72 bytes; the zero tail must survive as well, because
    // the whole string is compared.
    Bytes contents = Testing::Security::Hex("3082010a02820101");
    for (int i = 0; i < 40; ++i) contents.push_back(static_cast<uint8_t>(i));
    contents.insert(contents.end(), 24, 0);
    for (const char* name : {"r2-signature.pdf", "r4-signature.pdf", "r6-signature.pdf"}) {
        auto doc = LoadFixture(name, kUser);
        ASSERT_FALSE(doc->IsEncrypted) << name;
        auto form = As<PdfDict>(doc->Resolve(doc->GetCatalog()->Get("AcroForm")));
        ASSERT_NE(form, nullptr) << name;
        auto fields = As<PdfArray>(doc->Resolve(form->Get("Fields")));
        ASSERT_NE(fields, nullptr) << name;
        auto field = As<PdfDict>(doc->Resolve(fields->Items.at(0)));
        ASSERT_NE(field, nullptr) << name;
        EXPECT_EQ(As<PdfStr>(field->Get("T"))->Value, "Signature1") << name;
        auto sig = As<PdfDict>(doc->Resolve(field->Get("V")));
        ASSERT_NE(sig, nullptr) << name;
        // /Contents must come out unchanged while /M and /Reason of the same dictionary must be
        // decrypted, so the exception covers one entry, not the dictionary.
        EXPECT_EQ(ToHex(As<PdfStr>(sig->Get("Contents"))->GetBytes()), ToHex(contents)) << name;
        EXPECT_EQ(As<PdfStr>(sig->Get("M"))->Value, "D:20240102030405Z") << name;
        EXPECT_EQ(As<PdfStr>(sig->Get("Reason"))->Value, "Fixture signing") << name;
    }
}

TEST(SecurityFixtures, StdlibFilesWithA40BitRevision3Key) {
    for (const char* name : {"r3-40bit-standard.pdf", "r3-40bit-truncated-rounds.pdf"}) {
        for (const char16_t* password : {kUser, kOwner}) {
            auto doc = LoadFixture(name, std::u16string(password));
            ASSERT_FALSE(doc->IsEncrypted) << name;
            EXPECT_EQ(doc->PageCount(), 1) << name;
            auto info = doc->GetInfo();
            ASSERT_NE(info, nullptr) << name;
            EXPECT_EQ(As<PdfStr>(info->Get("Title"))->Value, "Stdlib RC4 40-bit R3") << name;
            // A hexadecimal string comes out literal.
            auto producer = As<PdfStr>(info->Get("Producer"));
            EXPECT_FALSE(producer->IsHex) << name;
            // The explicit length keeps the zero byte, at which a plain literal would end: 13
            // characters of text plus 00 and FF make 15.
            EXPECT_EQ(producer->Value, std::string("hex producer \x00\xff", 15)) << name;
            EXPECT_EQ(producer->ToPdfString(), std::string("(hex producer \x00\xff)", 17)) << name;
            // A dictionary with /ByteRange and /Contents but no /Type (object
            // 7, generation 1) keeps /Contents; its other strings decrypt.
            auto sig = As<PdfDict>(doc->ResolveObject(7, 1));
            ASSERT_NE(sig, nullptr) << name;
            Bytes plainContents;
            for (int i = 1; i <= 32; ++i) plainContents.push_back(static_cast<uint8_t>(i));
            EXPECT_EQ(As<PdfStr>(sig->Get("Contents"))->GetBytes(), plainContents) << name;
            // A decrypted string becomes literal, so the surviving hex flag is a second sign that
            // this one was never replaced.
            EXPECT_TRUE(As<PdfStr>(sig->Get("Contents"))->IsHex) << name;
            EXPECT_EQ(As<PdfStr>(sig->Get("Reason"))->Value, "No type, still a signature") << name;
            auto items = As<PdfArray>(sig->Get("Items"));
            ASSERT_NE(items, nullptr) << name;
            // Strings inside a nested array use the key of the object that holds it, here 7 with
            // generation 1.
            EXPECT_EQ(As<PdfStr>(items->Items.at(0))->GetBytes(), Testing::Security::Hex("A1B2")) << name;
            EXPECT_EQ(As<PdfStr>(items->Items.at(1))->Value, "second generation") << name;
            // The encryption dictionary's own strings stay as stored.
            auto encrypt = As<PdfDict>(doc->ResolveObject(8, 0));
            ASSERT_NE(encrypt, nullptr) << name;
            EXPECT_TRUE(As<PdfStr>(encrypt->Get("O"))->IsHex) << name;
        }
    }
}

}  // namespace
}  // namespace Vorn::Pagewright::Engine
