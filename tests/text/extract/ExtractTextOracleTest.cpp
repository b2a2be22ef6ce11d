// Plain text extraction against pdftotext on files from independent
// producers: every line pdftotext finds on a page must appear in the page's
// extracted text, white space ignored.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "core/support/Unicode.h"
#include "support/Oracles.h"
#include "support/TestSupport.h"
#include "text/extract/PdfTextExtractor.h"
#include "text/extract/TextOracleInputs.h"
#include "text/extract/TextTestPdf.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;

namespace {

// Drops every white space character, one UTF-16 unit at a time, so that two readers who space or
// break a line differently still compare equal. With the line feeds gone too, an oracle line may
// match text that we spread over several lines.
std::u16string WithoutWhiteSpace(std::u16string_view text) {
    std::u16string out;
    for (char16_t c : text)
        if (!Unicode::IsWhiteSpace(c)) out.push_back(c);
    return out;
}

// pdftotext's lines of one page, white space removed, blank lines dropped.
std::vector<std::u16string> OracleLines(const std::string& path, int32_t page) {
    // UTF-8 output is asked for because Utf8Decode reads it below. The exit code is checked with
    // EXPECT, as gtest's fatal assertions need a function that returns void; after a failure the
    // lines still come from whatever was printed.
    CommandResult r = PdftotextPage(path, page, "-q -enc UTF-8");
    EXPECT_EQ(r.exitCode, 0) << path << " page " << page;
    std::vector<std::u16string> lines;
    std::u16string all = Text::Utf8Decode(r.out);
    size_t start = 0;
    // The bound is inclusive so that the piece after the last line feed is visited too, even when
    // it is empty. For "a\nb" start goes 0, 2, 4: the second piece has no line feed, ends at size
    // 3, and start passes the end.
    while (start <= all.size()) {
        size_t end = all.find(u'\n', start);
        if (end == std::u16string::npos) end = all.size();
        std::u16string line = WithoutWhiteSpace(std::u16string_view(all).substr(start, end - start));
        if (!line.empty()) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Checks every page but skipPage; returns the number of oracle lines
// compared.
size_t CompareFile(const std::string& path, int32_t skipPage = 0) {
    // Page numbers count from 1, so the default skipPage of 0 skips nothing.
    PdfTextResult result = PdfTextExtractor::ExtractText(path);
    size_t compared = 0;
    for (const PdfPageText& page : result.Pages) {
        if (page.PageNumber == skipPage) continue;
        const std::u16string ours = WithoutWhiteSpace(page.Text);
        // Each line only has to occur somewhere in our page text: neither the order of the lines
        // nor text that we read beyond them is judged here.
        for (const std::u16string& line : OracleLines(path, page.PageNumber)) {
            // Counted before the check, so missing lines count as well. The callers demand a
            // minimum, without which a file whose pages gave no lines would pass with nothing
            // compared.
            ++compared;
            EXPECT_NE(ours.find(line), std::u16string::npos)
                << path << " page " << page.PageNumber << ": missing \"" << Text::Utf8Encode(line) << "\" in \""
                << Text::Utf8Encode(page.Text) << "\"";
        }
    }
    return compared;
}

// The page's lines, each trimmed, blank ones dropped.
std::vector<std::string> TrimmedLines(const std::string& text) {
    // Splitting the UTF-8 bytes at a line feed cannot cut a character, since that byte never
    // occurs inside a longer sequence. Each line is decoded only for the Unicode trim. White space
    // inside a line stays, so word gaps count here, unlike in WithoutWhiteSpace.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::u16string line(Unicode::Trim(Text::Utf8Decode(text.substr(start, end - start))));
        if (!line.empty()) lines.push_back(Text::Utf8Encode(line));
        start = end + 1;
    }
    return lines;
}

// Our lines of page 1 against pdftotext -raw's, line for line.
void ExpectRawLines(const std::string& path) {
    // With -raw, pdftotext keeps the order of the content stream, which makes a comparison line
    // for line possible: a missing, extra or swapped line fails.
    CommandResult r = PdftotextPage(path, 1, "-q -raw -enc UTF-8");
    ASSERT_EQ(r.exitCode, 0) << path;
    PdfTextResult ours = PdfTextExtractor::ExtractText(path, std::vector<int32_t>{1});
    ASSERT_EQ(ours.Pages.size(), 1u);
    EXPECT_EQ(TrimmedLines(Text::Utf8Encode(ours.Pages[0].Text)), TrimmedLines(r.out)) << path;
}

}  // namespace

// One Tm, then lines placed by Td only (pdftocairo); words placed by TJ
// numbers without space glyphs (TeX), on a file written by hand.
TEST(ExtractTextOracle, LinesEqualPdftotextRaw) {
    if (!HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext not installed";
    // A missing pdftotext skips the test, but an empty directory name fails it and prints the
    // stored error.
    const std::string& dir = TextOracleInputs();
    ASSERT_FALSE(dir.empty()) << TextOracleInputsError();
    ExpectRawLines(dir + "/cairo_para.pdf");

    TestPdf pdf;
    std::string widths;
    // One width for each code from 32 to 126, as /FirstChar and /LastChar promise: 250 for the
    // space and 500 for the rest, so at size 10 each letter is 5 units wide.
    for (int code = 32; code < 127; ++code) widths += code == 32 ? "250 " : "500 ";
    // TJ numbers are thousandths of the font size and are subtracted: at size 10, -333 opens a gap
    // of 3.33 units, a word space, while 80 pulls the next letter back by 0.8. In the last line
    // "one" is 15 wide and the Td moves 17, which leaves 2 units, a fifth of the size, and reads
    // as a space.
    pdf.Page("/Resources << /Font << /F1 " +
                 TestPdf::Font("Times-Roman", "/FirstChar 32 /LastChar 126 /Widths [" + widths + "]") + " >> >>",
             "BT /F1 10 Tf 1 0 0 1 72 700 Tm [(W)80(ords)-333(placed)-333(b)20(y)-333(TJ)-250(numbers)] TJ "
             "0 -12 Td [(and)-400(no)-333(space)-333(glyphs)] TJ 0 -12 Td [(kerning)50(only)] TJ "
             "0 -12 Td (one) Tj 17 0 Td (two) Tj ET");
    const std::string path = TempDir() + "/tex_like.pdf";
    WriteFile(path, pdf.Finish());
    ExpectRawLines(path);
    PdfTextResult ours = PdfTextExtractor::ExtractText(path);
    // No string in the content holds a space, so every blank expected here comes from a measured
    // gap. The 50 in the third line pulls its parts together, hence "kerningonly".
    EXPECT_EQ(Text::Utf8Encode(ours.Pages.at(0).Text),
              "Words placed by TJ numbers\nand no space glyphs\nkerningonly\none two");
}

TEST(ExtractTextOracle, GeneratedFilesAgreeWithPdftotext) {
    if (!HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext not installed";
    const std::string& dir = TextOracleInputs();
    ASSERT_FALSE(dir.empty()) << TextOracleInputsError();
    // The skipPage of each entry goes to CompareFile as it is, 0 meaning that all pages are
    // compared.
    struct File {
        const char* name;
        int32_t skipPage;
    };
    // Ghostscript re-embeds the Arimo subset of page 2 without ToUnicode and
    // without an encoding, on codes outside WinAnsi: what those codes show
    // is a guess for every reader, so that page is not compared.
    const File files[] = {{"cairo_para.pdf", 0}, {"rl_text.pdf", 0},     {"rl_plain.pdf", 0},    {"gs.pdf", 0},       {"gs_rl.pdf", 2},
                          {"qpdf_objstm.pdf", 0}, {"qpdf_linear.pdf", 0}, {"qpdf_qdf.pdf", 0}, {"incremental.pdf", 0},
                          {"cairo.pdf", 0}};
    for (const File& file : files) {
        SCOPED_TRACE(file.name);
        EXPECT_GT(CompareFile(dir + "/" + file.name, file.skipPage), 2u);
    }
}

TEST(ExtractTextOracle, AccentsAndUnicodeTrueTypeComeThrough) {
    const std::string& dir = TextOracleInputs();
    ASSERT_FALSE(dir.empty()) << TextOracleInputsError();
    // The pages are asked for as 2, 1, 5, while the checks below take the result in ascending
    // order. The expected strings are spelled out as UTF-8 bytes, so this test needs no pdftotext.
    PdfTextResult r = PdfTextExtractor::ExtractText(dir + "/rl_text.pdf", std::vector<int32_t>{2, 1, 5});
    ASSERT_EQ(r.Pages.size(), 3u);
    const std::string page1 = Text::Utf8Encode(r.Pages[0].Text);
    // The literal is split before its last e because a hex escape swallows every hex digit after
    // it: unsplit, the e would join A9 in one number too large for a char.
    EXPECT_NE(page1.find("Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9""e"), std::string::npos) << page1;
    // The figure 12, a euro sign and an em dash, three bytes for each of the two signs.
    EXPECT_NE(page1.find("12 \xE2\x82\xAC \xE2\x80\x94"), std::string::npos) << page1;
    EXPECT_NE(page1.find("Text inside a form XObject"), std::string::npos) << page1;
    const std::string page2 = Text::Utf8Encode(r.Pages[1].Text);
    EXPECT_NE(page2.find("\xCE\xA9mega"), std::string::npos) << page2;
    // The Russian name of Moscow, six letters of two bytes each.
    EXPECT_NE(page2.find("\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0"), std::string::npos) << page2;
    // A page without text keeps its place in the result, with an empty string.
    EXPECT_EQ(r.Pages[2].Text, u"");
    // The incremental update replaced page 5's content.
    PdfTextResult updated = PdfTextExtractor::ExtractText(dir + "/incremental.pdf", std::vector<int32_t>{5});
    ASSERT_EQ(updated.Pages.size(), 1u);
    EXPECT_EQ(updated.Pages[0].Text, u"Added by an incremental update");
}

TEST(ExtractTextOracle, FixtureFilesAgreeWithPdftotext) {
    if (!HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext not installed";
    const char* files[] = {
        "reportlab_classic.pdf", "reportlab_fonts_image.pdf", "ghostscript_pdfwrite.pdf",
        "mutool_create.pdf",     "qpdf_object_streams.pdf",   "qpdf_linearized.pdf",
        "qpdf_linearized_object_streams.pdf", "qpdf_qdf.pdf", "qpdf_classic_uncompressed.pdf",
        "pages_inherited.pdf",   "hand_classic.pdf",          "prev_chain_3.pdf",
        "hybrid_xrefstm.pdf",
    };
    // Summed over all the files, so a fixture with only a line or two is fine as long as the whole
    // set gives more than ten.
    size_t compared = 0;
    for (const char* file : files) {
        SCOPED_TRACE(file);
        compared += CompareFile(SourcePath(std::string("tests/fixtures/core/") + file));
    }
    EXPECT_GT(compared, 10u);
}

TEST(ExtractTextOracle, StructuredTextHoldsThePlainLines) {
    if (!HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext not installed";
    const std::string& dir = TextOracleInputs();
    ASSERT_FALSE(dir.empty()) << TextOracleInputsError();
    for (const char* file : {"rl_text.pdf", "gs.pdf", "qpdf_objstm.pdf"}) {
        const std::string path = dir + "/" + file;
        PdfStructuredTextResult r = PdfTextExtractor::ExtractStructuredText(path);
        for (const PdfStructuredPage& page : r.Pages) {
            // The same containment check as in CompareFile, on the page text that the structured
            // result carries.
            const std::u16string ours = WithoutWhiteSpace(page.Text);
            for (const std::u16string& line : OracleLines(path, page.PageNumber))
                EXPECT_NE(ours.find(line), std::u16string::npos)
                    << file << " page " << page.PageNumber << ": " << Text::Utf8Encode(line);
            for (const PdfTextBlock& block : page.TextBlocks) EXPECT_TRUE(block.FontName.has_value()) << file;
        }
    }
}

namespace {

// Splits at white space and never yields an empty word, whether the white space comes in runs or
// at either end.
std::vector<std::u16string> Words(std::u16string_view text) {
    std::vector<std::u16string> words;
    std::u16string word;
    for (char16_t c : text) {
        if (Unicode::IsWhiteSpace(c)) {
            if (!word.empty()) words.push_back(std::move(word));
            // A moved-from string has an unspecified value, so it is cleared before the next word
            // is gathered.
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    // The last word has no white space after it to push it out.
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

}  // namespace

// Two justified columns: the wide word spaces of two lines of the left
// column line up over the white after a short line, which runs on to the
// right column; they are word spaces, and the page reads word for word as
// pdftotext reads it.
TEST(ExtractTextOracle, JustifiedColumnsReadInPdftotextsOrder) {
    if (!HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext not installed";
    const char* files[] = {"pango-report.pdf"};
    for (const char* file : files) {
        SCOPED_TRACE(file);
        const std::string path = SourcePath(std::string("tests/fixtures/realdocs/") + file);
        CommandResult r = PdftotextPage(path, 1, "-q -enc UTF-8");
        ASSERT_EQ(r.exitCode, 0);
        const std::vector<std::u16string> expected = Words(Text::Utf8Decode(r.out));
        PdfTextResult result = PdfTextExtractor::ExtractText(path);
        ASSERT_FALSE(result.Pages.empty());
        const std::vector<std::u16string> ours = Words(result.Pages[0].Text);
        ASSERT_GT(expected.size(), 30u);
        EXPECT_EQ(ours.size(), expected.size());
        // The sizes may differ, which was reported above, so only the common part is walked.
        for (size_t i = 0; i < std::min(ours.size(), expected.size()); ++i) {
            if (ours[i] == expected[i]) continue;
            ADD_FAILURE() << "word " << i << ": pdftotext reads \"" << Text::Utf8Encode(expected[i]) << "\", ours \""
                          << Text::Utf8Encode(ours[i]) << "\" in \"" << Text::Utf8Encode(result.Pages[0].Text) << "\"";
            // One lost or extra word shifts all that follow, so only the first difference is
            // reported.
            break;
        }
    }
}
