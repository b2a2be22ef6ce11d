/*
 * Tests PdfEncryptor from within the library: the permission bits, the choice of passwords, the
 * rebuilt document structure, and the errors. Most tests pass bytes through EncryptCore or
 * DecryptCore and reopen the result with the library's own reader; the last two use the file-based
 * Encrypt and Decrypt, where it also matters whether an output file appears. Expected values come
 * from fixed tables, from the sample document, or from reference files stored beside the encrypted
 * fixtures.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/security/StandardSecurityHandler.h"
#include "core/support/Exceptions.h"
#include "core/support/Text.h"
#include "operations/encrypt/PdfEncryptor.h"
#include "support/TestSupport.h"
#include "operations/encrypt/EncryptTestUtil.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;
using namespace Vorn::Pagewright::Testing::Encrypt;
using Engine::StandardSecurityHandler;

namespace {


// Whether the hash part of a 48-byte /U or /O entry belongs to the password.
bool HashMatches(const Bytes& entry, const std::u16string& password, const std::optional<Bytes>& userKey) {
    // The entry holds a 32-byte hash, then an 8-byte validation salt, then an 8-byte key salt. The
    // password is hashed again with the validation salt, bytes 32 to 39, and compared with the
    // first 32 bytes. The length check keeps the iterators below inside the entry.
    if (entry.size() < 48) return false;
    const Bytes salt(entry.begin() + 32, entry.begin() + 40);
    const Bytes hash = StandardSecurityHandler::Hash2B(StandardSecurityHandler::Aes256PasswordBytes(password), salt,
                                                       userKey);
    return std::equal(hash.begin(), hash.end(), entry.begin());
}

// An object's PDF text, "<none>" for none.
std::string Syntax(const PdfObjPtr& obj) { return obj ? obj->ToPdfString() : "<none>"; }

// Turns the outcome into text, so one comparison covers both the message and the absence of an
// error. An action that does not throw yields "<no error>", which no expected message equals. An
// exception not derived from std::exception passes through.
std::string MessageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no error>";
}

}  // namespace

TEST(OperationsPdfEncryptor, PermissionBits) {
    using P = PdfPermissions;
    // None gives -3904, or 0xFFFFF0C0, and each single right adds its own bit: Print 4,
    // ModifyContents 8, CopyText 16, AddAnnotations 32, FillForms 256, PrintHighQuality 2048. The
    // combinations are sums of these, so the last row is -3904 + 316 = -3588. All is not such a
    // sum, as it also sets bits 10 and 11.
    const struct {
        PdfPermissions permissions;
        int32_t bits;
    } cases[] = {
        {P::All, -4},  // every right, bits 10 and 11 included
        {P::None, -3904},
        {P::Print, -3900},
        {P::ModifyContents, -3896},
        {P::CopyText, -3888},
        {P::AddAnnotations, -3872},
        {P::FillForms, -3648},
        {P::PrintHighQuality, -1856},
        {P::Print | P::CopyText, -3884},
        {P::Print | P::PrintHighQuality, -1852},
        {P::Print | P::ModifyContents | P::CopyText | P::AddAnnotations | P::FillForms, -3588},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const int32_t bits = PdfEncryptor::ToPdfPermissionBits(cases[i].permissions);
        EXPECT_EQ(bits, cases[i].bits) << "case " << i;
        // Accessibility extraction and assembly (bits 10 and 11) come with
        // All alone.
        EXPECT_EQ(static_cast<uint32_t>(bits) & 0x600u, cases[i].permissions == P::All ? 0x600u : 0u)
            << "case " << i;
    }
}

// Which passwords the file's /U and /O belong to, for each way the options
// can give them. An empty owner password with a user password given is the
// user password: otherwise the file would grant every right to anyone.
TEST(OperationsPdfEncryptor, PasswordDefaults) {
    // The first two columns are what the caller sets, the last two the passwords that must result.
    // An unset password and an empty one lead to the same result in each pairing. The fallback
    // runs one way only: an owner password alone leaves the user password empty, so the file still
    // opens without one.
    const struct {
        std::optional<std::u16string> user, owner;
        std::u16string effectiveUser, effectiveOwner;
    } cases[] = {
        {u"", u"", u"", u""},
        {std::nullopt, std::nullopt, u"", u""},
        {u"u", std::nullopt, u"u", u"u"},
        {u"u", u"", u"u", u"u"},
        {u"u", u"o", u"u", u"o"},
        {u"", u"o", u"", u"o"},
        {std::nullopt, u"o", u"", u"o"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        PdfEncryptOptions options;
        options.UserPassword = cases[i].user;
        options.OwnerPassword = cases[i].owner;
        // No password is passed, although some cases need one to read the pages. That is enough
        // here, since the strings of the encryption dictionary itself are not encrypted.
        auto doc = Open(PdfEncryptor::EncryptCore(SamplePdf(), options));
        auto dict = EncryptDictOf(*doc);
        ASSERT_TRUE(dict) << "case " << i;
        const Bytes u = StrBytes(*dict, "U"), o = StrBytes(*dict, "O");
        EXPECT_TRUE(HashMatches(u, cases[i].effectiveUser, std::nullopt)) << "case " << i;
        // The owner hash also takes in the complete 48-byte /U entry, so /O can only be verified
        // together with the /U of the same file. The user hash has no such input, hence
        // std::nullopt above.
        EXPECT_TRUE(HashMatches(o, cases[i].effectiveOwner, u)) << "case " << i;
        int64_t p = 0;
        // The options leave Permissions untouched, so -4 shows that the default is All.
        EXPECT_TRUE(dict->TryGetInt("P", p) && p == -4) << "case " << i;
    }
}

TEST(OperationsPdfEncryptor, EncryptArguments) {
    // Missing options are an error, not a request for defaults; default options have to be passed
    // explicitly.
    EXPECT_EQ(MessageOf([] { PdfEncryptor::EncryptCore(SamplePdf(), std::nullopt); }),
              "Value cannot be null. (Parameter 'options')");
    PdfEncryptOptions none;
    none.Permissions = PdfPermissions::None;
    auto doc = Open(PdfEncryptor::EncryptCore(SamplePdf(), none));
    int64_t p = 0;
    EXPECT_TRUE(EncryptDictOf(*doc)->TryGetInt("P", p) && p == -3904);
}

TEST(OperationsPdfEncryptor, DecryptRebuildsCatalogPagesAndInfo) {
    // The sample is not encrypted and DecryptCore still accepts it without a password and rebuilds
    // it. This lets the test look at the rebuilding apart from any cipher.
    const Bytes out = PdfEncryptor::DecryptCore(SamplePdf("%PDF-1.6\n"), std::nullopt);
    // The nine bytes are the eight characters of the version header and its line break, so the
    // input's version 1.6 is carried over.
    EXPECT_EQ(std::string(out.begin(), out.begin() + 9), "%PDF-1.6\n");
    auto doc = Open(out);
    ASSERT_FALSE(doc->IsEncrypted);
    EXPECT_FALSE(doc->Trailer()->ContainsKey("Encrypt"));
    EXPECT_FALSE(doc->Trailer()->ContainsKey("ID"));
    EXPECT_EQ(doc->Trailer()->GetRef("Root")->ObjectNumber, 1);
    auto catalog = doc->GetCatalog();
    ASSERT_TRUE(catalog);
    EXPECT_EQ(catalog->GetRef("Pages")->ObjectNumber, 2);
    // The keys are compared as an ordered list, so a changed order fails as well as a lost or
    // added entry.
    std::vector<std::string> keys;
    for (const auto& [key, value] : catalog->Entries) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"Type", "Pages", "Lang", "Tags"}));
    auto tree = As<PdfDict>(doc->ResolveObject(2));
    ASSERT_TRUE(tree);
    // The pages take the first numbers after catalog and tree.
    EXPECT_EQ(tree->ToPdfString(), "<</Type /Pages\n/Kids [3 0 R 4 0 R]\n/Count 2\n>>");

    // Inherited attributes made explicit; the page's own ones kept.
    ASSERT_EQ(doc->PageCount(), 2);
    // The two boxes differ, so a page that took its box from the wrong source would show up, while
    // the rotation of 90 is expected on both.
    const std::vector<std::string> mediaBoxes{"[0 0 300 200]", "[0 0 400 250]"};
    for (int32_t i = 0; i < 2; ++i) {
        const auto& page = doc->Pages[i];
        EXPECT_EQ(page.Dict->GetRef("Parent")->ObjectNumber, 2) << i;
        EXPECT_EQ(Syntax(page.Dict->Get("MediaBox")), mediaBoxes[i]) << i;
        EXPECT_EQ(Syntax(page.Dict->Get("Rotate")), "90") << i;
        EXPECT_TRUE(Is<PdfDict>(page.Dict->Get("Resources"))) << i;
        EXPECT_FALSE(page.Dict->ContainsKey("CropBox")) << i;
    }
    EXPECT_EQ(doc->GetPageContent(doc->Pages[1]), B("BT /F1 12 Tf 20 100 Td (Beta page two) Tj ET"));
    auto info = doc->GetInfo();
    ASSERT_TRUE(info);
    // The text is compared after decoding, so the string's encoding in the file does not matter.
    // The literal is split because "b" is a hex digit and would otherwise join the escape before
    // it.
    EXPECT_EQ(Text::Utf8Encode(As<PdfStr>(info->Get("Author"))->GetText()), "\xC3\x84" "b");
}

TEST(OperationsPdfEncryptor, DecryptWithADirectPageTreeRoot) {
    // The page tree sits inside the catalog and has no object number, and number 2 is unused in
    // the input. The output must nevertheless have a tree at number 2 for the page's /Parent to
    // point to, though the input page has no /Parent at all.
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages << /Type /Pages /Kids [3 0 R] /Count 1 >> >>");
    b.Object(3, "<< /Type /Page /MediaBox [0 0 150 75] /Contents 4 0 R >>");
    b.Stream(4, "", "BT (direct root) Tj ET");
    auto doc = Open(PdfEncryptor::DecryptCore(b.FinishClassic("/Root 1 0 R"), std::nullopt));
    ASSERT_EQ(doc->PageCount(), 1);
    EXPECT_EQ(doc->Pages[0].Dict->GetRef("Parent")->ObjectNumber, 2);
    EXPECT_EQ(Syntax(doc->Pages[0].Dict->Get("MediaBox")), "[0 0 150 75]");
    EXPECT_EQ(doc->GetPageContent(doc->Pages[0]), B("BT (direct root) Tj ET"));
}

// Each encrypted fixture opens with its user and its owner password and
// gives the pages and /Info of qpdf's own decryption of it.
TEST(OperationsPdfEncryptor, DecryptOpensEveryRevision) {
    // Five rounds of the 26 letters give 130 characters, which are cut to 127, the greatest
    // password length in bytes that revision 6 uses.
    const std::string longPassword = [] {
        std::string s;
        while (s.size() < 127) s += "abcdefghijklmnopqrstuvwxyz";
        return s.substr(0, 127);
    }();
    const struct {
        const char* name;
        std::string user;
    } cases[] = {
        {"r2", "user-pw"},           {"r2-empty-user", ""}, {"r3", "user-pw"},     {"r3-objstm", "user-pw"},
        {"r3-cleartext-metadata", "user-pw"}, {"r4", "user-pw"}, {"r4-empty-user", ""},
        {"r4-unicode-password", "gr\xC3\xBC\xC3\x9F" "e"}, {"r5", "user-pw"}, {"r5-objstm", "user-pw"},
        {"r6", "user-pw"},           {"r6-empty-user", ""}, {"r6-objstm", "user-pw"},
        {"r6-unicode-password", "gr\xC3\xBC\xC3\x9F" "e"}, {"r6-long-password", longPassword},
    };
    for (const auto& c : cases) {
        const Bytes input = ReadFile(Security(std::string(c.name) + ".pdf"));
        auto reference = Open(ReadFile(Security(std::string(c.name) + ".decrypted.pdf")));
        for (const std::string& password : {c.user, std::string("owner-pw")}) {
            const Bytes out = PdfEncryptor::DecryptCore(input, Text::Utf8Decode(password));
            // This searches the raw bytes, so a leftover encryption dictionary would be found even
            // if the trailer no longer pointed to it.
            EXPECT_FALSE(Contains(out, "/Encrypt")) << c.name;
            auto doc = Open(out);
            ASSERT_FALSE(doc->IsEncrypted) << c.name;
            EXPECT_FALSE(doc->Trailer()->ContainsKey("ID")) << c.name;
            // Fatal, because the loop below uses the same index for both documents and would run
            // past the reference if it had fewer pages.
            ASSERT_EQ(doc->PageCount(), reference->PageCount()) << c.name;
            for (int32_t i = 0; i < doc->PageCount(); ++i)
                EXPECT_EQ(doc->GetPageContent(doc->Pages[i]), reference->GetPageContent(reference->Pages[i]))
                    << c.name << " page " << i + 1;
            auto info = doc->GetInfo(), referenceInfo = reference->GetInfo();
            // /Info may be absent, but then from both documents; a dictionary lost or made up by
            // the decryption fails here.
            ASSERT_EQ(info != nullptr, referenceInfo != nullptr) << c.name;
            EXPECT_EQ(Canonical(info), Canonical(referenceInfo)) << c.name;
        }
    }
}

TEST(OperationsPdfEncryptor, WrongOrMissingPasswordIsRefusedAndWritesNothing) {
    const std::string dir = TempDir();
    const std::string output = dir + "/out.pdf";
    // A wrong password, an empty one and none at all have to end in the same message. The
    // fixture's user password is not empty, so neither of the last two can open it.
    for (const std::optional<std::u16string>& password :
         {std::optional<std::u16string>(u"not-it"), std::optional<std::u16string>(u""),
          std::optional<std::u16string>()}) {
        EXPECT_EQ(MessageOf([&] { PdfEncryptor::Decrypt(Security("r6.pdf"), output, password); }),
                  "Failed to decrypt PDF. Incorrect password.");
        // Checked after each attempt, since a refused password must not leave even an empty or
        // partial file behind.
        EXPECT_FALSE(std::filesystem::exists(output));
    }
    PdfEncryptOptions options;
    // The opposite misuse: encrypting a file that already is encrypted fails before the output
    // path is touched.
    EXPECT_EQ(MessageOf([&] { PdfEncryptor::Encrypt(Security("r4.pdf"), output, options); }),
              "PDF is already encrypted.");
    EXPECT_FALSE(std::filesystem::exists(output));
}

TEST(OperationsPdfEncryptor, EncryptThenDecryptThroughFiles) {
    const std::string dir = TempDir();
    WriteFile(dir + "/in.pdf", SamplePdf());
    PdfEncryptOptions options;
    options.UserPassword = u"open sesame";
    options.OwnerPassword = u"master";
    // Only printing is granted, yet the user password is enough for Decrypt below: the permissions
    // do not limit who may remove the encryption.
    options.Permissions = PdfPermissions::Print;
    PdfEncryptor::Encrypt(dir + "/in.pdf", dir + "/locked.pdf", options);
    EXPECT_TRUE(Open(ReadFile(dir + "/locked.pdf"))->IsEncrypted);
    // Both passwords have to lead to the same content. Each pass replaces open.pdf, so it is read
    // back and compared before the next one starts.
    for (const char16_t* password : {u"open sesame", u"master"}) {
        PdfEncryptor::Decrypt(dir + "/locked.pdf", dir + "/open.pdf", std::u16string(password));
        auto original = Open(SamplePdf());
        auto doc = Open(ReadFile(dir + "/open.pdf"));
        ASSERT_FALSE(doc->IsEncrypted);
        ASSERT_EQ(doc->PageCount(), 2);
        for (int32_t i = 0; i < 2; ++i)
            EXPECT_EQ(doc->GetPageContent(doc->Pages[i]), original->GetPageContent(original->Pages[i]));
        EXPECT_EQ(Canonical(doc->GetInfo()), Canonical(original->GetInfo()));
        EXPECT_EQ(Canonical(doc->GetCatalog()->Get("Tags")), Canonical(original->GetCatalog()->Get("Tags")));
    }
}
