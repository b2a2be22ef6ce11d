/*
 * Drives PdfFindReplacer::ReplaceText from a path to a path and judges it by the output file and
 * the returned counts, details and warnings. The cases run from calls that must stop early (absent
 * arguments, a missing file, encrypted input), through runs that change nothing, to real
 * replacements. Output files go to TempDir() and are read back as bytes, or loaded again to look
 * at one page's content. Pages are indexed from 0 when loaded here, but numbered from 1 in the
 * results.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DriverTestUtil.h"
#include "core/support/Exceptions.h"
#include "core/support/FileIO.h"
#include "core/support/Text.h"
#include "support/TestSupport.h"
#include "text/driver/PdfFindReplacer.h"
#include "support/BytePrefix.h"
#include "support/DriverFixtures.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;

namespace {

using Vorn::Pagewright::Testing::IsPrefix;
using Vorn::Pagewright::Testing::Driver::Fixture;

// An optional without a value means the argument was not given. That differs from u"", which is
// given but empty and passes the argument checks.
const std::optional<std::u16string> kNoText;

// The index counts from 0, so page 2 of a result is index 1 here. A page that does not exist makes
// at() throw, which fails the test instead of reading out of bounds.
std::string PageContent(const Bytes& file, int page) {
    auto doc = LoadBytes(file);
    Bytes c = doc->GetPageContent(doc->Pages.at(static_cast<size_t>(page)));
    return std::string(c.begin(), c.end());
}

}  // namespace

TEST(FindReplacerArguments, CheckedInOrderBeforeAnythingIsRead) {
    // No file is created under this name. A call that tried to read its input before checking the
    // other arguments would therefore fail with a different exception from the one caught below.
    const std::string missing = TempDir() + "/missing.pdf";
    const std::string out = TempDir() + "/out.pdf";
    using Call = std::function<void()>;
    // Several rows leave more than one argument bad, and that is what pins the order. The first
    // row has no usable argument at all and must name inputPath; the second still lacks both texts
    // but must name outputPath.
    struct Case {
        const char* label;
        Call call;
        std::string param;
    } cases[] = {
        {"no input", [&] { PdfFindReplacer::ReplaceText("", "", kNoText, kNoText); }, "inputPath"},
        {"no output", [&] { PdfFindReplacer::ReplaceText(missing, "", kNoText, kNoText); }, "outputPath"},
        {"no search", [&] { PdfFindReplacer::ReplaceText(missing, out, kNoText, u"x"); }, "searchText"},
        {"no replace", [&] { PdfFindReplacer::ReplaceText(missing, out, u"x", kNoText); }, "replaceText"},
        {"no pairs",
         [&] { PdfFindReplacer::ReplaceText(missing, out, std::optional<std::vector<FindReplacePair>>()); }, "pairs"},
        {"pairs form, no input",
         [&] { PdfFindReplacer::ReplaceText("", out, std::optional<std::vector<FindReplacePair>>()); }, "inputPath"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The message is compared as well as the type, hence a try block. An exception of another
        // type leaves the loop and fails the test, so later rows do not run.
        try {
            cases[i].call();
            ADD_FAILURE() << "case " << i << " " << cases[i].label << ": no error";
        } catch (const ArgumentNullException& e) {
            // An empty path gets the same wording as an absent value: the first row must give
            // "Value cannot be null. (Parameter 'inputPath')".
            EXPECT_EQ(e.Message(), u"Value cannot be null. (Parameter '" + Text::Utf8Decode(cases[i].param) + u"')")
                << "case " << i << " " << cases[i].label;
        }
    }
    // Empty texts pass the checks; then the missing file is reported and
    // nothing is written.
    EXPECT_THROW(PdfFindReplacer::ReplaceText(missing, out, u"", u""), FileNotFoundException);
    EXPECT_FALSE(FileIO::FileExists(out));
}

TEST(FindReplacerEntry, EncryptedInputRefused) {
    const std::string out = TempDir() + "/out.pdf";
    try {
        PdfFindReplacer::ReplaceText(Fixture("encrypted.pdf"), out, u"Acme", u"Zeta");
        ADD_FAILURE() << "no error";
    } catch (const NotSupportedException& e) {
        // The whole sentence is compared, so a change of wording in the replacer must be made here
        // too.
        EXPECT_EQ(e.Message(), u"Encrypted PDF files are not supported. Remove the password protection and try again.");
    }
    // Refusal must come before the output is created. The check relies on TempDir() holding no
    // out.pdf from earlier.
    EXPECT_FALSE(FileIO::FileExists(out));
}

TEST(FindReplacerEntry, NoChangeIsAByteCopy) {
    const Bytes input = ReadFile(Fixture("helvetica.pdf"));
    // The fixture has two pages, so no range means 2 pages searched. The last row searches for a
    // word the fixture does contain; only its empty range, which selects no page, keeps the file
    // unchanged and the count at 0.
    struct Case {
        const char* label;
        std::u16string search;
        bool incremental;
        std::optional<std::vector<int32_t>> range;
        int32_t searched;
    } cases[] = {
        {"no match", u"Nowhere", true, std::nullopt, 2},
        {"no match, full rewrite asked", u"Nowhere", false, std::nullopt, 2},
        {"empty search", u"", true, std::nullopt, 2},
        {"empty page range", u"Acme", false, std::vector<int32_t>{}, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string out = TempDir() + "/out.pdf";
        // An older file already stands at the output path. If a run without matches skipped
        // writing, "stale" would be read back and the comparison with the input would fail.
        WriteFile(out, std::string("stale"));
        PdfFindReplaceOptions options;
        options.UseIncrementalUpdate = cases[i].incremental;
        options.PageRange = cases[i].range;
        PdfFindReplaceResult r =
            PdfFindReplacer::ReplaceText(Fixture("helvetica.pdf"), out, cases[i].search, u"x", options);
        // This holds for the rows with incremental false too: a full rewrite is not carried out
        // when nothing was replaced.
        EXPECT_EQ(ReadFile(out), input) << "case " << i << " " << cases[i].label;
        EXPECT_EQ(r.TotalReplacements, 0) << "case " << i;
        EXPECT_EQ(r.PagesModified, 0) << "case " << i;
        EXPECT_EQ(r.PagesSearched, cases[i].searched) << "case " << i;
    }
}

TEST(FindReplacerEntry, IncrementalAndFullOutput) {
    const Bytes input = ReadFile(Fixture("helvetica.pdf"));
    for (bool incremental : {true, false}) {
        const std::string out = TempDir() + "/out.pdf";
        PdfFindReplaceOptions options;
        options.UseIncrementalUpdate = incremental;
        PdfFindReplaceResult r = PdfFindReplacer::ReplaceText(
            Fixture("helvetica.pdf"), out, std::vector<FindReplacePair>{{u"Acme", u"Zeta"}, {u"EUR", u"USD"}},
            options);
        const Bytes output = ReadFile(out);
        // An incremental update appends to the original bytes, so the input must be a prefix of
        // the output. In the full rewrite it must not be, which shows that the option has an
        // effect.
        EXPECT_EQ(IsPrefix(input, output), incremental) << "incremental " << incremental;
        // Two pairs give three replacements: Acme and EUR on page 1, and Acme again on page 2.
        // Details follow that order and hold the whole shown string, not just the matched word.
        EXPECT_EQ(r.TotalReplacements, 3);
        EXPECT_EQ(r.PagesModified, 2);
        EXPECT_EQ(r.PagesSearched, 2);
        ASSERT_EQ(r.Details.size(), 3u);
        EXPECT_EQ(r.Details[0].PageNumber, 1);
        EXPECT_EQ(r.Details[0].OriginalText, u"Invoice for Acme Corporation");
        EXPECT_EQ(r.Details[0].ReplacementText, u"Invoice for Zeta Corporation");
        EXPECT_EQ(r.Details[1].ReplacementText, u"Amount due: 120.00 USD");
        EXPECT_EQ(r.Details[2].PageNumber, 2);
        EXPECT_TRUE(r.Warnings.empty());
        EXPECT_TRUE(r.InvisibleTextLayerPages.empty());
        // The page is loaded again because an incremental file still contains the old stream among
        // its original bytes; a search of the raw file could find "Acme" there.
        const std::string page1 = PageContent(output, 0);
        EXPECT_NE(page1.find("(Invoice for Zeta Corporation) Tj"), std::string::npos);
        EXPECT_EQ(page1.find("Acme"), std::string::npos);
        EXPECT_NE(PageContent(output, 1).find("(Second page mentions Zeta again) Tj"), std::string::npos);
    }
}

TEST(FindReplacerEntry, ResultListsInvisibleLayerPagesAscending) {
    // One grey sample is enough: the matrix in the content stream stretches it to 100 by 100, the
    // full MediaBox.
    const std::string image = "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
                              "/ColorSpace /DeviceGray /Length 1 >>\nstream\nx\nendstream";
    const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /Font << /F1 5 0 R "
                             ">> /XObject << /Im 6 0 R >> >> /Contents 4 0 R >>";
    // Text render mode 3 draws neither fill nor stroke, so "Acme" lies unseen over the image.
    // Objects 3 and 7 are equal page dictionaries, both pointing to content stream 4.
    const Bytes file =
        BuildFile({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                   {2, "<< /Type /Pages /Kids [3 0 R 7 0 R] /Count 2 >>"},
                   {3, page},
                   {4, StreamObject("q 100 0 0 100 0 0 cm /Im Do Q BT 3 Tr /F1 10 Tf (Acme) Tj ET")},
                   {5, kHelvetica},
                   {6, image},
                   {7, page}});
    const std::string in = TempDir() + "/in.pdf";
    const std::string out = TempDir() + "/out.pdf";
    WriteFile(in, file);
    // Both pages share one content stream: it changes once, for page 1.
    PdfFindReplaceResult r = PdfFindReplacer::ReplaceText(in, out, u"Acme", u"Zeta");
    // Page 2 is not listed although it draws the same hidden text, as the change is booked on page
    // 1 alone. PagesModified is 1 for the same reason, while both pages count as searched.
    EXPECT_EQ(r.InvisibleTextLayerPages, (std::vector<int32_t>{1}));
    // The invisible layer's, and the shared stream's: page 2 shows the
    // replacement too.
    ASSERT_EQ(r.Warnings.size(), 2u);
    EXPECT_EQ(r.Warnings[1], u"Page 1: the content stream is drawn on 1 more page(s) (2): its 1 replacement(s) show "
                             u"there too and are counted once, for this page.");
    EXPECT_EQ(r.PagesModified, 1);
    EXPECT_EQ(r.PagesSearched, 2);
}
