// Opening a document for a library entry: the path check, reading, loading
// with or without a password, and the refusal of one that stays encrypted.

#include <gtest/gtest.h>

#include <string>

#include "ObjectGraph.h"
#include "SecurityTestUtil.h"
#include "core/security/EntryDocument.h"
#include "core/security/PdfDecryptor.h"
#include "core/support/Exceptions.h"
#include "core/support/Text.h"

namespace Vorn::Pagewright::Engine {
namespace {

using Testing::Security::FixturePath;
using Refusal = EncryptedRefusal;

// Sets no kind, and the cases below expect it to surface as NotSupportedException with this exact
// message.
const Refusal kNotSupported{"Encrypted PDF files are not supported."};
// The explicit kind turns the same refusal into InvalidOperationException, so a caller picks both
// the type and the text of the error.
const Refusal kInvalid{"Failed to decrypt PDF. Incorrect password.", Refusal::Kind::InvalidOperation};

// Runs one table through OpenFile. Rows with an error text must throw exactly that; rows with an
// empty one must return a document in the stated encryption state. The two empty-path rows pin the
// order of checks: the path error appears even when a refusal is set.
TEST(SecurityOpening, EntryDocumentOpenFile) {
    struct Case {
        const char* label;
        std::string path;
        EntryOpenOptions options;
        std::string error;  // "Kind: message", or the kind alone when the message names a path
        // Read only for rows whose error is empty, since the others leave the loop body before it
        // is checked.
        bool encrypted;
    };
    const std::string r3 = FixturePath("r3.pdf");
    const Case cases[] = {
        {"empty path", "", {}, "ArgumentNullException: Value cannot be null. (Parameter 'inputPath')", false},
        {"empty path before the refusal", "", {.Refusal = kNotSupported},
         "ArgumentNullException: Value cannot be null. (Parameter 'inputPath')", false},
        {"missing file", FixturePath("no-such-file.pdf"), {}, "FileNotFoundException", false},
        {"encrypted, refused", r3, {.Refusal = kNotSupported},
         "NotSupportedException: Encrypted PDF files are not supported.", true},
        {"encrypted, refused in another kind", r3, {.Refusal = kInvalid},
         "InvalidOperationException: Failed to decrypt PDF. Incorrect password.", true},
        {"wrong password, refused", r3, {.Password = u"wrong", .Refusal = kNotSupported},
         "NotSupportedException: Encrypted PDF files are not supported.", true},
        {"encrypted, no refusal", r3, {}, "", true},
        {"user password", r3, {.Password = u"user-pw", .Refusal = kNotSupported}, "", false},
        {"owner password", r3, {.Password = u"owner-pw", .Refusal = kNotSupported}, "", false},
        {"plain file with a refusal", FixturePath("r3.decrypted.pdf"), {.Refusal = kNotSupported}, "", false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        std::string error;
        std::unique_ptr<PdfDocument> doc;
        try {
            doc = EntryDocument::OpenFile(c.path, "inputPath", c.options);
        } catch (const Exception& e) {
            error = e.KindName();
            // The message of a missing file holds a path that differs between machines, so only
            // its kind is kept. Other errors become "Kind: message", as in "NotSupportedException:
            // Encrypted PDF files are not supported."
            if (error != "FileNotFoundException") error += ": " + Text::Utf8Encode(e.Message());
        }
        EXPECT_EQ(error, c.error) << "case " << i << " " << c.label;
        if (!c.error.empty()) continue;
        // An unexpected error has been reported above but leaves doc null, so the test has to stop
        // here before the pointer is used.
        ASSERT_NE(doc, nullptr) << "case " << i;
        EXPECT_EQ(doc->IsEncrypted, c.encrypted) << "case " << i << " " << c.label;
        // Pages are readable exactly when the file is no longer encrypted: r3.pdf opened with
        // neither password nor refusal gives a document with 0 pages.
        EXPECT_EQ(doc->PageCount() > 0, !c.encrypted) << "case " << i << " " << c.label;
    }
}

// The bytes have a PDF header but no startxref, so loading fails before encryption matters. The
// refusal passed along must not replace the loader's own message.
TEST(SecurityOpening, LoaderErrorsComeThrough) {
    const std::string text = "%PDF-1.7\nno cross-reference here\n";
    try {
        EntryDocument::Open(Bytes(text.begin(), text.end()), {.Refusal = kNotSupported});
        ADD_FAILURE() << "no error";
    } catch (const InvalidOperationException& e) {
        EXPECT_EQ(Text::Utf8Encode(e.Message()), "Cannot find startxref in PDF");
    }
}

// Loads each fixture twice, once with the password and once without, decrypts the second copy in
// full and compares the two object graphs.
TEST(SecurityOpening, DecryptionIsLazyAndMatchesDecryptingEverything) {
    // Loading with a password decrypts only what is read; decrypting every
    // object at once gives the same objects.
    for (const char* name : {"r3-objstm.pdf", "r4-cleartext-metadata-objstm.pdf", "r6-objstm.pdf", "r2-signature.pdf"}) {
        auto lazy = Testing::Security::LoadFixture(name, std::u16string(u"user-pw"));
        ASSERT_FALSE(lazy->IsEncrypted) << name;
        size_t inUse = 0;
        // The condition adds 0 or 1. Object 0 heads the free list of the cross-reference table and
        // is never a real object, so it is left out.
        for (const auto& [number, entry] : lazy->Xref()) inUse += entry.InUse && number != 0;
        // This has to be checked before the comparer runs, because the comparer resolves objects
        // of the lazy document as it walks.
        EXPECT_LT(lazy->ObjectCache().size(), inUse) << name;

        auto eager = Testing::Security::LoadFixture(name);
        ASSERT_TRUE(eager->IsEncrypted) << name;
        auto encrypt = As<PdfDict>(eager->Resolve(eager->Trailer()->Get("Encrypt")));
        PdfDecryptor decryptor;
        // Init has to succeed first, since it checks the password and sets the key that DecryptAll
        // works with.
        ASSERT_TRUE(decryptor.Init(encrypt, *eager, u"user-pw")) << name;
        decryptor.DecryptAll(*eager);
        EXPECT_FALSE(eager->IsEncrypted) << name;
        EXPECT_GE(eager->ObjectCache().size(), inUse) << name;
        Testing::Security::ObjectGraphComparer comparer(*lazy, *eager);
        EXPECT_EQ(comparer.CompareFromTrailer(), "") << name;
        // An empty comparison also returns "", for instance when both trailers lack /Root and
        // /Info, so this demands that at least five reference pairs were visited.
        EXPECT_GT(comparer.Compared(), 4) << name;
    }
}

}  // namespace
}  // namespace Vorn::Pagewright::Engine

namespace Vorn::Pagewright::Engine {
namespace {

// Opens each file in three ways: through OpenFile without options, through OpenFile with a
// refusal, and through the plain fixture loader. A decrypted copy of the same file supplies the
// expected pages, title and content.
TEST(SecurityOpening, EmptyUserPasswordOpensForReadingButIsStillRefused) {
    for (const char* name : {"r2-empty-user", "r3-empty-user", "r4-empty-user", "r5-empty-user", "r6-empty-user"}) {
        const std::string path = FixturePath(std::string(name) + ".pdf");
        auto reference = EntryDocument::OpenFile(FixturePath(std::string(name) + ".decrypted.pdf"), "path");
        ASSERT_GT(reference->PageCount(), 0) << name;

        // Without a password: pages and decrypted strings, still encrypted,
        // with the handler's parameters.
        auto doc = EntryDocument::OpenFile(path, "path");
        EXPECT_TRUE(doc->IsEncrypted) << name;
        // Encrypted and locked are separate states. The empty password unlocks the content while
        // IsEncrypted stays true, whereas a password passed in the options clears IsEncrypted.
        EXPECT_FALSE(doc->IsLocked()) << name;
        EXPECT_EQ(doc->PageCount(), reference->PageCount()) << name;
        auto info = doc->GetInfo();
        ASSERT_NE(info, nullptr) << name;
        // The title covers decrypted strings and the page content below covers decrypted streams.
        EXPECT_EQ(As<PdfStr>(info->Get("Title"))->Value, As<PdfStr>(reference->GetInfo()->Get("Title"))->Value)
            << name;
        EXPECT_EQ(doc->GetPageContent(doc->Pages[0]), reference->GetPageContent(reference->Pages[0])) << name;
        PdfEncryptionInfo summary = PdfDecryptor::GetEncryptionInfo(*doc);
        EXPECT_TRUE(summary.IsEncrypted) << name;
        // A dictionary that could not be read would report revision 0, so this shows that the
        // values come from the file.
        EXPECT_GE(summary.Revision, 2) << name;

        // An entry that refuses encrypted input still refuses it.
        try {
            // The refusal goes by the file being encrypted, not by its being locked, so it applies
            // although the call above could read the pages.
            EntryDocument::OpenFile(path, "path", {.Refusal = kNotSupported});
            ADD_FAILURE() << name << ": not refused";
        } catch (const NotSupportedException& e) {
            EXPECT_EQ(Text::Utf8Encode(e.Message()), "Encrypted PDF files are not supported.") << name;
        }
        // Loading without an unlock step (the decryption feature's own
        // loading without a password) leaves it locked.
        auto plain = Testing::Security::LoadFixture(std::string(name) + ".pdf");
        EXPECT_TRUE(plain->IsLocked()) << name;
        EXPECT_EQ(plain->PageCount(), 0) << name;
    }
}

}  // namespace
}  // namespace Vorn::Pagewright::Engine
