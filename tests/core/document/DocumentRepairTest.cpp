// Encryption detection and the repair of shifted object numbers.

#include <gtest/gtest.h>

#include "core/document/DocumentTestUtil.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

namespace {

// Catalog, page tree and one page whose headers carry `shift` plus the number
// the table gives them (1, 2, 3), with /Root naming the header number.
std::string ShiftedFile(int32_t shift, const std::string& trailerExtra = "", bool oneWrongOnly = false) {
    PdfFileBuilder b;
    auto h = [&](int32_t n) { return oneWrongOnly ? n : n + shift; };
    b.Object(h(1), "<< /Type /Catalog /Pages " + Num(h(2)) + " 0 R >>", 0, 1);
    b.Object(h(2), "<< /Type /Pages /Kids [" + Num(h(3)) + " 0 R] /Count 1 >>", 0, 2);
    b.Object(h(3), "<< /Type /Page /MediaBox [0 0 200 100] >>", 0, 3);
    if (oneWrongOnly) b.Object(9, "(misplaced)", 0, 4);
    b.StartXref(b.ClassicXref("<< /Size 5 /Root " + Num(h(1)) + " 0 R " + trailerExtra + " >>"));
    return b.text;
}

}  // namespace

TEST(DocumentRepair, EveryHeaderShifted) {
    auto doc = LoadText(ShiftedFile(1));
    // Free entries first, then the in-use entries under their header numbers.
    EXPECT_EQ(doc->Xref().Keys(), (std::vector<int32_t>{0, 2, 3, 4}));
    EXPECT_EQ(doc->Xref().Find(2)->ObjectNumber, 2);
    EXPECT_TRUE(doc->Xref().Find(4)->InUse);
    ASSERT_EQ(doc->PageCount(), 1);
    EXPECT_EQ(doc->Pages[0].Ref, PdfRef(4, 0));
    EXPECT_EQ(doc->Pages[0].Width, 200);
    EXPECT_EQ(doc->ResolveObject(PdfRef(1, 0)), nullptr);  // no longer an entry
}

TEST(DocumentRepair, OneWrongHeaderAmongRightOnesIsLeftAlone) {
    auto doc = LoadText(ShiftedFile(0, "", true));
    EXPECT_EQ(doc->Xref().Keys(), (std::vector<int32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(doc->PageCount(), 1);
    // The misplaced entry answers with the object it points at, and that
    // object also answers for its own header number.
    auto misplaced = doc->ResolveObject(PdfRef(4, 0));
    ASSERT_NE(misplaced, nullptr);
    EXPECT_EQ(misplaced->ToPdfString(), "(misplaced)");
    EXPECT_EQ(doc->ResolveObject(PdfRef(9, 0)), misplaced);
}

TEST(DocumentRepair, NothingExaminedNothingRepaired) {
    // Entries whose offsets do not hold "N G obj" are not examined.
    std::string text =
        "%PDF-1.4\n"
        "junk junk junk\n"
        "xref\n0 2\n0000000000 65535 f \n0000000009 00000 n \n"
        "trailer\n<< /Size 2 >>\n";
    text += "startxref\n24\n%%EOF\n";
    ASSERT_EQ(text.find("xref"), 24u);
    auto doc = LoadText(text);
    EXPECT_EQ(doc->Xref().Keys(), (std::vector<int32_t>{0, 1}));
}

TEST(DocumentEncryption, EncryptedFileHasNoPages) {
    struct Case {
        const char* label;
        std::string encrypt;  // the /Encrypt entry (empty: none)
        std::optional<std::u16string> password;
        bool encrypted;
    };
    const Case cases[] = {
        {"not encrypted", "", std::nullopt, false},
        {"not encrypted, with a password", "", u"secret", false},
        {"dictionary", "/Encrypt << /Filter /Standard /V 1 /R 2 >>", std::nullopt, true},
        {"reference", "/Encrypt 2 0 R", std::nullopt, true},
        {"reference to a missing object: none", "/Encrypt 9 0 R", std::nullopt, false},
        {"null: none", "/Encrypt null", std::nullopt, false},
        {"password that opens nothing", "/Encrypt << /Filter /Standard >>", u"", true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        std::string label = "case " + std::to_string(i) + " (" + c.label + ")";
        auto doc = LoadText(SimpleFile({"<< /Type /Page >>"}, c.encrypt), c.password);
        EXPECT_EQ(doc->IsEncrypted, c.encrypted) << label;
        EXPECT_EQ(doc->PageCount(), c.encrypted ? 0 : 1) << label;
        // The map and the trailer are there either way.
        EXPECT_EQ(doc->Xref().size(), 4u) << label;
        EXPECT_TRUE(doc->Trailer()->ContainsKey("Root")) << label;
        EXPECT_NE(doc->GetCatalog(), nullptr) << label;
    }
}

TEST(DocumentEncryption, FailedPasswordKeepsTheMapAsRead) {
    // A file that needs the repair: with a password that opens nothing the
    // map stays as read; without a password the repair does not run at all.
    for (int withPassword = 0; withPassword < 2; ++withPassword) {
        std::optional<std::u16string> password;
        if (withPassword) password = u"x";
        auto doc = LoadText(ShiftedFile(1, "/Encrypt << /Filter /Standard >>"), password);
        EXPECT_TRUE(doc->IsEncrypted) << "case " << withPassword;
        EXPECT_EQ(doc->Xref().Keys(), (std::vector<int32_t>{0, 1, 2, 3})) << "case " << withPassword;
        EXPECT_EQ(doc->PageCount(), 0) << "case " << withPassword;
    }
}
