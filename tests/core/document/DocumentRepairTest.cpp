// Encryption detection and the repair of shifted object numbers.

#include <gtest/gtest.h>

#include <functional>
#include <map>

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

namespace {

// Catalog 1, tree 2, page 3, Info 4 naming objects 5 and 6; `damage` may
// point rows beside their objects or leave numbers out of the table.
std::string MendFile(const std::function<void(PdfFileBuilder&)>& damage, int size) {
    PdfFileBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>");
    b.Object(4, "<< /Title (t) /Five 5 0 R /Six 6 0 R >>");
    b.Object(5, "(five)");
    b.Object(6, "(six)");
    damage(b);
    b.StartXref(b.ClassicXref("<< /Size " + Num(size) + " /Root 1 0 R /Info 4 0 R >>"));
    return b.text;
}

// What a loaded document answers, each question asked in the given order
// and the answers listed in one fixed order.
std::string MendOutcome(const std::string& text, const std::vector<std::string>& order) {
    auto doc = LoadText(text);
    std::map<std::string, std::string> answers;
    for (const std::string& step : order) {
        std::string& answer = answers[step];
        if (step == "whole") {
            answer = doc->NeedsWholeWrite() ? "whole" : "update";
        } else if (step == "pages") {
            answer = Num(doc->PageCount());
            if (doc->PageCount() > 0) answer += " " + Num(static_cast<int64_t>(doc->Pages[0].Width));
        } else if (step == "number") {
            answer = Num(doc->NewObjectNumber());
        } else if (step == "adopt") {
            doc->AdoptRecoveredEntries();
            for (const auto& [number, e] : doc->Xref()) answer += Num(number) + "@" + Num(e.Offset) + " ";
        } else {
            const PdfObjPtr obj = doc->ResolveObject(std::stoi(step));
            answer = obj ? obj->ToPdfString() : "none";
        }
    }
    std::string out;
    for (const auto& [step, answer] : answers) out += step + ": " + answer + "\n";
    return out;
}

}  // namespace

TEST(DocumentRepair, EntriesMissingTheirObjectsAreMendedWhateverIsAskedFirst) {
    struct Case {
        const char* label;
        std::function<void(PdfFileBuilder&)> damage;
        int size;  // the trailer's /Size
        bool whole;
    };
    const Case cases[] = {
        {"sound table", [](PdfFileBuilder&) {}, 7, false},
        {"a row beside its object", [](PdfFileBuilder& b) { b.Alias(4, 1); }, 7, true},
        {"a number below /Size left out", [](PdfFileBuilder& b) { b.rows.erase(6); }, 7, true},
        {"a row beside its object, a number above /Size left out",
         [](PdfFileBuilder& b) {
             b.Alias(4, 1);
             b.rows.erase(6);
         },
         6, true},
        {"a page row beside its object", [](PdfFileBuilder& b) { b.Alias(3, 5); }, 7, true},
    };
    const std::vector<std::vector<std::string>> orders = {
        {"whole", "number", "pages", "1", "2", "3", "4", "5", "6", "adopt"},
        {"4", "6", "pages", "number", "whole", "adopt", "1", "2", "3", "5"},
        {"pages", "adopt", "number", "whole", "1", "2", "3", "4", "5", "6"},
        {"number", "6", "whole", "4", "pages", "1", "2", "3", "5", "adopt"},
        {"adopt", "whole", "number", "pages", "1", "2", "3", "4", "5", "6"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string label = "case " + std::to_string(i) + " (" + c.label + ")";
        const std::string text = MendFile(c.damage, c.size);
        const std::string first = MendOutcome(text, orders[0]);
        EXPECT_NE(first.find("4: <</Title (t)\n"), std::string::npos) << label << "\n" << first;
        EXPECT_NE(first.find("6: (six)\n"), std::string::npos) << label << "\n" << first;
        EXPECT_NE(first.find(std::string("whole: ") + (c.whole ? "whole" : "update")), std::string::npos)
            << label << "\n" << first;
        EXPECT_NE(first.find("pages: 1 200\n"), std::string::npos) << label << "\n" << first;
        EXPECT_NE(first.find("number: 7\n"), std::string::npos) << label << "\n" << first;
        for (size_t k = 1; k < orders.size(); ++k)
            EXPECT_EQ(MendOutcome(text, orders[k]), first) << label << ", order " << k;
    }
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
