/*
 * Runs PdfInspector over small PDF files put together in memory and compares what it returns with
 * values worked out by hand. Most tests fill an InspectFile, turn it into bytes with Build() and
 * pass these to InspectCore; PdfFileBuilder is used directly where the page tree or trailer needs
 * an unusual shape. Inspect, which takes a path, serves for a fixture on disk and for path errors.
 * Each test builds its own input, so none depends on another having run. Optional text goes
 * through U8, which gives "(null)" for a missing value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/support/Exceptions.h"
#include "core/support/Text.h"
#include "operations/inspect/PdfInspector.h"
#include "operations/inspect/InspectTestUtil.h"
#include "support/TestSupport.h"
#include "support/Utf8Text.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;

namespace {

using Vorn::Pagewright::Testing::Utf8OrNull::U8;

const char* kHelvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

// Joins the names in their given order, so one string comparison checks content, order and repeats
// together.
std::string Names(const std::vector<std::u16string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ",") + Text::Utf8Encode(n);
    return out;
}

// A one-page file whose trailer carries /Info 20 0 R with the given entries.
PdfDocumentInfo InspectWithInfo(const std::string& infoEntries, const std::string& extraObject = "") {
    InspectFile f;
    f.pages = {"/MediaBox [0 0 200 200]"};
    f.objects = {{20, "<< " + infoEntries + " >>"}};
    // Object 21 is written only when a test supplies it; otherwise a reference 21 0 R in the
    // entries leads nowhere.
    if (!extraObject.empty()) f.objects.push_back({21, extraObject});
    f.trailerExtra = "/Info 20 0 R";
    return PdfInspector::InspectCore(f.Build());
}

}  // namespace

// Leading bytes select how a string decodes: FE FF means UTF-16BE, EF BB BF UTF-8, anything else
// PDFDocEncoding. In the octal case \004\061 is the unit 0431, a Cyrillic letter whose UTF-8 form
// is D0 B1. A name, a number or a missing entry gives no title instead of a converted one.
TEST(InspectInfo, InfoValuesAreTextStrings) {
    using namespace std::string_literals;
    struct Case {
        std::string entries;
        std::string title;  // UTF-8 of the expected text
    } cases[] = {
        {"/Title (Plain title)", "Plain title"},
        // Hexadecimal strings give their bytes as text, UTF-16BE after its mark.
        {"/Title <48656c6C6f>", "Hello"},
        {"/Title <FEFF00410042>", "AB"},
        {"/Title (\\376\\377\\000A\\004\\061)", "A\xD0\xB1"},
        {"/Title <EFBBBF4772C3BC>", "Gr\xC3\xBC"},
        // PDFDocEncoding: 0x93 is the fi ligature, 0x8D/0x8E curly quotes,
        // 0xE9 e acute as in Latin-1.
        {"/Title (\\223x \\215caf\\351\\216)", "\xEF\xAC\x81x \xE2\x80\x9C" "caf\xC3\xA9\xE2\x80\x9D"},
        // An indirect string is resolved.
        {"/Title 21 0 R", "indirect title"},
        {"/Title /NameTitle", "(null)"},
        {"/Title 42", "(null)"},
        {"/Author (someone)", "(null)"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        PdfDocumentInfo info = InspectWithInfo(cases[i].entries, "(indirect title)");
        EXPECT_EQ(U8(info.Title), cases[i].title) << "case " << i;
    }
}

TEST(InspectInfo, AllFourTextEntriesAndDates) {
    PdfDocumentInfo info = InspectWithInfo(
        "/Title (T) /Author (A) /Producer (P) /Creator (C) /CreationDate (D:20000101000000Z) "
        "/ModDate (D:20240131120000+01'00')");
    EXPECT_EQ(U8(info.Title), "T");
    EXPECT_EQ(U8(info.Author), "A");
    EXPECT_EQ(U8(info.Producer), "P");
    EXPECT_EQ(U8(info.Creator), "C");
    // ASSERT ends the test here, because dereferencing an empty optional below would be undefined.
    ASSERT_TRUE(info.CreationDate);
    EXPECT_EQ(*info.CreationDate, DateTime(2000, 1, 1, 0, 0, 0, DateTimeKind::Utc));
    // The offset is applied: 12:00 at +01:00 is 11:00 UTC.
    ASSERT_TRUE(info.ModificationDate);
    EXPECT_EQ(*info.ModificationDate, DateTime(2024, 1, 31, 11, 0, 0, DateTimeKind::Utc));
    EXPECT_EQ(info.ModificationDate->Kind(), DateTimeKind::Utc);
}

// Dates may come in the forms other text strings take: one sits behind a reference, the other is
// UTF-16BE and spells D:20240101Z, whose absent time fields count as zero.
TEST(InspectInfo, IndirectAndUtf16DatesAreRead) {
    PdfDocumentInfo info = InspectWithInfo(
        "/CreationDate 21 0 R /ModDate <FEFF0044003A00320030003200340030003100300031005A>",
        "(D:20240101000000-05'00')");
    ASSERT_TRUE(info.CreationDate);
    EXPECT_EQ(*info.CreationDate, DateTime(2024, 1, 1, 5, 0, 0, DateTimeKind::Utc));
    ASSERT_TRUE(info.ModificationDate);
    EXPECT_EQ(*info.ModificationDate, DateTime(2024, 1, 1, 0, 0, 0, DateTimeKind::Utc));
}

// A bad date leaves its field empty and raises no error. The inputs are plain words, hyphens
// between the parts, month 13 with day 32, a bare prefix, a reference to an object the file lacks,
// and a name in place of a string.
TEST(InspectInfo, DatesThatDoNotParseStayEmpty) {
    const char* cases[] = {
        "/CreationDate (garbage) /ModDate (D:2024-01-31)",
        "/CreationDate (D:20241332000000) /ModDate (D:)",
        "/CreationDate 22 0 R /ModDate /D20240101",
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        PdfDocumentInfo info = InspectWithInfo(cases[i], "(D:20240101000000)");
        EXPECT_FALSE(info.CreationDate) << "case " << i;
        EXPECT_FALSE(info.ModificationDate) << "case " << i;
    }
}

TEST(InspectInfo, NoInfoDictionary) {
    InspectFile f;
    f.pages = {"/MediaBox [0 0 200 200]"};
    f.objects = {{20, "(not a dictionary)"}};
    // In turn: no /Info at all, a reference to a string, a reference to an object that does not
    // exist, and a string in the trailer itself.
    for (const char* trailer : {"", "/Info 20 0 R", "/Info 99 0 R", "/Info (direct string)"}) {
        f.trailerExtra = trailer;
        PdfDocumentInfo info = PdfInspector::InspectCore(f.Build());
        EXPECT_FALSE(info.Title || info.Author || info.Producer || info.Creator) << trailer;
        EXPECT_FALSE(info.CreationDate || info.ModificationDate) << trailer;
        EXPECT_EQ(info.PageCount, 1) << trailer;
        EXPECT_EQ(Text::Utf8Encode(info.Version), "1.7") << trailer;
    }
}

// A font is listed by its /BaseFont, or by its resource name when that is missing, as for F4. Case
// matters, so helvetica stays apart from Helvetica.
TEST(InspectInfo, FontsPerPageKeepDuplicatesDocumentListsEachOnce) {
    InspectFile f;
    f.pages = {
        "/MediaBox [0 0 200 200] /Resources << /Font << /F1 10 0 R /F2 11 0 R /F3 12 0 R /F4 << /Type /Font "
        "/Subtype /Type1 >> >> >>",
        "/MediaBox [0 0 100 50] /Resources << /Font << /T1 13 0 R /F1 10 0 R >> >>",
    };
    f.objects = {
        {10, kHelvetica},
        {11, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
        {12, "<< /Type /Font /Subtype /Type1 /BaseFont /helvetica >>"},
        {13, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"},
    };
    PdfDocumentInfo info = PdfInspector::InspectCore(f.Build());
    ASSERT_EQ(info.Pages.size(), 2u);
    EXPECT_EQ(Names(info.Pages[0].FontsUsed), "Helvetica,Helvetica,helvetica,F4");
    EXPECT_EQ(Names(info.Pages[1].FontsUsed), "Times-Roman,Helvetica");
    // The document list takes each name where it first appears, page by page: the second page adds
    // only Times-Roman, since Helvetica is already there.
    EXPECT_EQ(Names(info.FontsUsed), "Helvetica,helvetica,F4,Times-Roman");
    EXPECT_EQ(info.Pages[1].PageNumber, 2);
    EXPECT_EQ(info.Pages[1].WidthInPoints, 100);
    EXPECT_EQ(info.Pages[1].HeightInPoints, 50);
}

// Pages read one at a time: resources inherited from the tree and a page
// listed twice read as when the whole list is held.
TEST(InspectInfo, InheritedResourcesAndARepeatedPage) {
    PdfFileBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    // Object 3 stands twice in /Kids, so two page objects make three pages. Object 3 inherits the
    // font and box given here; object 4 replaces both with its own.
    b.Object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 3 0 R] /Count 3 /Resources 9 0 R /MediaBox [0 0 300 100] >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>");
    b.Object(4, "<< /Type /Page /Parent 2 0 R /Contents 6 0 R /MediaBox [0 0 50 60] "
                "/Resources << /Font << /T1 11 0 R >> >> >>");
    b.Object(9, "<< /Font << /F1 10 0 R >> >>");
    b.Object(10, kHelvetica);
    b.Object(11, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>");
    b.Stream(5, "", "BT /F1 12 Tf 10 10 Td (Hello) Tj ET");
    b.Stream(6, "", "BT /T1 12 Tf 10 10 Td (Hi there) Tj ET");
    b.StartXref(b.ClassicXref("<< /Size 12 /Root 1 0 R >>"));
    const Bytes bytes(b.text.begin(), b.text.end());
    PdfDocumentInfo info = PdfInspector::InspectCore(bytes);
    EXPECT_EQ(info.PageCount, 3);
    ASSERT_EQ(info.Pages.size(), 3u);
    // The first and third rows are equal because they describe the same page object. "Hi there"
    // has 8 characters, 7 without the space.
    const struct {
        const char* fonts;
        int32_t characters;  // inspect: the text's length
        int32_t nonBlank;    // analyze-pages: characters other than white space
        double width;
    } expected[] = {{"Helvetica", 5, 5, 300}, {"Times-Roman", 8, 7, 50}, {"Helvetica", 5, 5, 300}};
    for (size_t i = 0; i < std::size(expected); ++i) {
        // The number follows the position in the list and not the object: object 3 is both page 1
        // and page 3.
        EXPECT_EQ(info.Pages[i].PageNumber, static_cast<int32_t>(i + 1)) << "page " << i;
        EXPECT_EQ(Names(info.Pages[i].FontsUsed), expected[i].fonts) << "page " << i;
        EXPECT_EQ(info.Pages[i].CharacterCount, expected[i].characters) << "page " << i;
        EXPECT_EQ(info.Pages[i].WidthInPoints, expected[i].width) << "page " << i;
    }
    EXPECT_EQ(Names(info.FontsUsed), "Helvetica,Times-Roman");
    const std::vector<PageContentInfo> pages = PdfInspector::AnalyzePagesCore(bytes);
    ASSERT_EQ(pages.size(), 3u);
    for (size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(pages[i].PageNumber(), static_cast<int32_t>(i + 1)) << "page " << i;
        EXPECT_EQ(pages[i].TextCharCount(), expected[i].nonBlank) << "page " << i;
    }
}

TEST(InspectInfo, CharacterCountIsUtf16UnitsOfThePageText) {
    // A ToUnicode map giving code 01 a character outside the BMP.
    const std::string cmap =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /T def "
        "1 begincodespacerange <00> <FF> endcodespacerange "
        "2 beginbfchar <01> <D83DDE00> <02> <0041> endbfchar endcmap end end";
    InspectFile f;
    f.pages = {PageWith(10, "<< /Font << /F1 20 0 R >> >>"), PageWith(11, "<< /Font << /F1 20 0 R >> >>"),
               PageWith(12, "<< /Font << /U1 21 0 R >> >>"), PageWith(13), "/MediaBox [0 0 200 200]",
               PageWith(14, "<< /Font << /F1 20 0 R >> >>")};
    f.objects = {{20, kHelvetica},
                 {21, "<< /Type /Font /Subtype /Type1 /BaseFont /Custom /ToUnicode 22 0 R >>"}};
    f.Stream(10, "", "BT /F1 12 Tf 10 10 Td (Hello) Tj ET")
        .Stream(11, "", "BT /F1 12 Tf 10 10 Td (caf\351) Tj ET")
        .Stream(12, "", "BT /U1 12 Tf 10 10 Td <010201> Tj ET")
        .Stream(13, "/Filter /FlateDecode", "this is no deflate data")
        // A number too large for the parser ends the extraction: counted 0.
        .Stream(14, "", "BT /F1 12 Tf 10 10 Td (Hello) Tj 99999999999999999999999 0 Td ET")
        .Stream(22, "", cmap);
    PdfDocumentInfo info = PdfInspector::InspectCore(f.Build());
    ASSERT_EQ(info.Pages.size(), 6u);
    // Page by page: Hello is 5; the byte \351 is one character, so the second is 4; codes 01 02 01
    // map to a surrogate pair, A and the pair again, 2 + 1 + 2 = 5. The broken deflate data, the
    // page without contents and the oversized number each give 0, the last although Hello was
    // shown before it.
    const int32_t expected[] = {5, 4, 5, 0, 0, 0};
    for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(info.Pages[i].CharacterCount, expected[i]) << "case " << i;
}

// The signature flag comes from the lowest bit of /SigFlags, set in 3 but not in 2, or from an
// entry of /Fields with /FT /Sig. The count is the length of the /Fields array, so [99 0 R (x) 20
// 0 R] gives 3 although two elements are no dictionaries. Kids are neither counted nor searched:
// object 22 is one field, and the signature below it goes unseen.
TEST(InspectInfo, FormAndSignatureFlags) {
    struct Case {
        const char* catalog;
        bool hasForm;
        int32_t count;
        bool signatures;
    } cases[] = {
        {"", false, 0, false},
        {"/AcroForm << /SigFlags 3 >>", true, 0, true},
        {"/AcroForm << /SigFlags 2 /Fields [21 0 R 20 0 R] >>", true, 2, true},
        {"/AcroForm << /SigFlags 2 /Fields [21 0 R] >>", true, 1, false},
        // Indirect form and fields; the signature field sits only in /Kids.
        {"/AcroForm 30 0 R", true, 2, false},
        // /SigFlags must be a direct integer.
        {"/AcroForm << /SigFlags 31 0 R >>", true, 0, false},
        {"/AcroForm << /SigFlags 1.0 >>", true, 0, false},
        // Elements that are not dictionaries are skipped, missing ones too.
        {"/AcroForm << /Fields [99 0 R (x) 20 0 R] >>", true, 3, true},
        {"/AcroForm << /Fields 20 0 R >>", true, 0, false},
        {"/AcroForm /NotADict", false, 0, false},
        {"/AcroForm 99 0 R", false, 0, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        InspectFile f;
        f.pages = {"/MediaBox [0 0 200 200]"};
        f.catalogExtra = cases[i].catalog;
        f.objects = {{20, "<< /FT /Sig /T (sig) >>"},
                     {21, "<< /FT /Tx /T (name) >>"},
                     {22, "<< /T (group) /Kids [20 0 R] >>"},
                     {30, "<< /Fields 32 0 R >>"},
                     {31, "3"},
                     {32, "[21 0 R 22 0 R]"}};
        PdfDocumentInfo info = PdfInspector::InspectCore(f.Build());
        // /AcroForm counts as a form once it resolves to a dictionary, even without /Fields; a
        // name or a dangling reference does not.
        EXPECT_EQ(info.HasFormFields, cases[i].hasForm) << "case " << i;
        EXPECT_EQ(info.FormFieldCount, cases[i].count) << "case " << i;
        EXPECT_EQ(info.HasDigitalSignatures, cases[i].signatures) << "case " << i;
    }
}

// The catalog sits in the trailer itself here. Its /SigFlags 3 would set both flags in a catalog
// reached by reference, but from a direct /Root no form is read.
TEST(InspectInfo, RootGivenDirectlyReadsNoForm) {
    PdfFileBuilder b;
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
    int64_t x = b.ClassicXref(
        "<< /Size 4 /Root << /Type /Catalog /Pages 2 0 R /AcroForm << /SigFlags 3 /Fields [] >> >> >>");
    b.StartXref(x);
    PdfDocumentInfo info = PdfInspector::InspectCore(b.Build());
    EXPECT_FALSE(info.HasFormFields);
    EXPECT_FALSE(info.HasDigitalSignatures);
}

// PDF encryption covers strings and streams but not names, numbers or the object structure. The
// form flags can therefore be read without a key, while the title would be ciphertext and is left
// out.
TEST(InspectInfo, EncryptedFileReportsFormButNeitherPagesNorCiphertextInfo) {
    InspectFile f;
    f.pages = {"/MediaBox [0 0 200 200] /Resources << /Font << /F1 20 0 R >> >>"};
    // /O and /U are filler of 64 hexadecimal digits, 32 bytes each, which the empty user password
    // does not fit, so the page stays unread.
    f.objects = {{20, kHelvetica},
                 {21, "<< /Title <0badc0de> >>"},
                 {22, "<< /Filter /Standard /V 1 /R 2 /Length 40 /P -4 /O <" + std::string(64, '1') + "> /U <" +
                          std::string(64, '2') + "> >>"}};
    f.catalogExtra = "/AcroForm << /SigFlags 1 /Fields [] >>";
    f.trailerExtra = "/Info 21 0 R /Encrypt 22 0 R /ID [<00112233445566778899aabbccddeeff> <00>]";
    PdfDocumentInfo info = PdfInspector::InspectCore(f.Build());
    EXPECT_TRUE(info.IsEncrypted);
    EXPECT_EQ(info.PageCount, 0);
    EXPECT_TRUE(info.Pages.empty());
    EXPECT_TRUE(info.FontsUsed.empty());
    EXPECT_EQ(U8(info.Title), "(null)");
    EXPECT_TRUE(info.HasFormFields);
    EXPECT_TRUE(info.HasDigitalSignatures);

    PdfDocumentInfo qpdf = PdfInspector::Inspect(SourcePath("tests/fixtures/core/qpdf_encrypted_rc4.pdf"));
    // Its user password is empty: still encrypted, its pages read (pdfinfo: 3).
    EXPECT_TRUE(qpdf.IsEncrypted);
    EXPECT_EQ(qpdf.PageCount, 3);
    EXPECT_EQ(Text::Utf8Encode(qpdf.Version), "1.4");
}

TEST(InspectInfo, NonFiniteMediaBoxSizesStayFinite) {
    // An overflowing real is +inf: a size of +/-inf clamps, inf - inf (NaN) is 0.
    const std::string huge = "1" + std::string(400, '0') + ".0";
    InspectFile f;
    // 1 followed by 400 zeros exceeds the largest double, about 1.8e308. The widths are inf - 0,
    // inf - -inf and inf - inf; the last height is -inf - 0 and keeps its sign.
    f.pages = {"/MediaBox [0 0 " + huge + " 200]", "/MediaBox [-" + huge + " 0 " + huge + " 100]",
               "/MediaBox [" + huge + " 0 " + huge + " -" + huge + "]"};
    PdfDocumentInfo info = PdfInspector::InspectCore(f.Build());
    ASSERT_EQ(info.Pages.size(), 3u);
    const double max = std::numeric_limits<double>::max();
    EXPECT_EQ(info.Pages[0].WidthInPoints, max);
    EXPECT_EQ(info.Pages[0].HeightInPoints, 200);
    EXPECT_EQ(info.Pages[1].WidthInPoints, max);
    EXPECT_EQ(info.Pages[1].HeightInPoints, 100);
    EXPECT_EQ(info.Pages[2].WidthInPoints, 0);
    EXPECT_EQ(info.Pages[2].HeightInPoints, -max);
}

TEST(InspectInfo, ArgumentAndLoadErrors) {
    try {
        // An empty path is reported as a null argument; FAIL() ends the test when nothing is
        // thrown.
        PdfInspector::Inspect("");
        FAIL() << "no error";
    } catch (const ArgumentNullException& e) {
        EXPECT_EQ(Text::Utf8Encode(e.Message()), "Value cannot be null. (Parameter 'path')");
    }
    EXPECT_THROW(PdfInspector::Inspect(TempDir() + "/missing.pdf"), FileNotFoundException);
    // No bytes at all, text without a PDF header, and a header with one empty object but no
    // cross-reference table or trailer: all three surface as the same exception type.
    const char* damaged[] = {"", "plain text, no PDF at all\n", "%PDF-1.4\n1 0 obj << >> endobj\n"};
    for (size_t i = 0; i < std::size(damaged); ++i) {
        std::string t = damaged[i];
        EXPECT_THROW(PdfInspector::InspectCore(Bytes(t.begin(), t.end())), InvalidOperationException) << "case " << i;
    }
}
