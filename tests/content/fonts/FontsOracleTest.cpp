// The text each Tj, TJ, ' and " of the fixture pages shows, decoded through
// the page fonts, against pdftotext -raw (white space ignored). The fixtures
// are made by make_font_fixtures.py with reportlab.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "content/fonts/FontTestUtil.h"
#include "core/support/FileIO.h"
#include "core/support/Unicode.h"
#include "core/syntax/PdfParser.h"
#include "core/syntax/PdfTokenizer.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

namespace {

// The decoded text of every text-showing operator of the page, in stream order.
std::u16string ShownText(PdfDocument& doc, const PdfPage& page) {
    FontDecoder::FontMap fonts = FontDecoder::GetPageFonts(doc, page);
    const Bytes content = doc.GetPageContent(page);
    PdfTokenizer tokenizer(content);
    PdfParser parser(tokenizer);
    std::vector<PdfObjPtr> operands;
    FontInfo* font = nullptr;
    std::u16string text;
    for (;;) {
        PdfToken token = tokenizer.NextToken();
        if (token.Type == PdfTokenType::Eof) break;
        if (token.Type != PdfTokenType::Keyword) {
            operands.push_back(parser.ParseObject(token));
            continue;
        }
        const std::string& op = token.Value;
        if (op == "Tf" && !operands.empty()) {
            auto name = As<PdfName>(operands[0]);
            FontInfoPtr* found = name ? fonts.Find(name->Value) : nullptr;
            font = found ? found->get() : nullptr;
        } else if ((op == "Tj" || op == "'" || op == "\"") && !operands.empty()) {
            if (auto s = As<PdfStr>(operands.back())) text += FontDecoder::DecodeTextLoadingCmap(font, *s, &doc);
        } else if (op == "TJ" && !operands.empty()) {
            if (auto a = As<PdfArray>(operands.back())) text += FontDecoder::GetTjArrayText(font, *a);
        }
        operands.clear();
    }
    return text;
}

// White space removed; pdftotext shows the fi and fl ligatures as two letters and
// the soft hyphen as a hyphen.
std::string Comparable(const std::u16string& text) {
    std::u16string out;
    for (char16_t c : text) {
        if (Unicode::IsWhiteSpace(c)) continue;
        if (c == 0xFB01)
            out += u"fi";
        else if (c == 0xFB02)
            out += u"fl";
        else if (c == 0x00AD)
            out += u'-';
        else
            out += c;
    }
    return Text::Utf8Encode(out);
}

}  // namespace

TEST(FontsOracle, ShownTextMatchesPdftotext) {
    if (!HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext not available";
    struct Case {
        const char* file;
        const char* mustContain;  // a decoded piece that proves the font path
    } cases[] = {
        {"standard14-differences.pdf", "ABBAcafécosts5€fineStraße“quoted”"},
        {"truetype-subset.pdf", "ŁódźżółwŠťastnýıstanbulΩαβγЖизнь"},
        {"winansi-high.pdf", "€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”–—˜™š›œžŸ¡"},
        {"macroman-standard.pdf", "Ärgerübernaïvecafés†øIts’quoted’fineflow"},
        {"gs-subset.pdf", "Thefirst’quoted’line"},
        // Composite fonts whose encoding CMap decides (make_cmap_fixtures.py).
        {"cmap/utf8-cmap.pdf", "GrüßeausKöln"},
        {"cmap/identity-bytespace.pdf", "GrüßeausKöln"},
        {"cmap/identity-ucs-range.pdf", "GrüßeausKöln"},
        // Collection fonts whose ToUnicode tells part of their text
        // (make_collection_fixtures.py): one built on the collection's own
        // Unicode map, one that maps nothing.
        {"cmap/korea1-usecmap.pdf", "인터뷰홍인혜12"},
        {"cmap/japan1-empty-tounicode.pdf", "日本語の文書"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(std::string("case ") + std::to_string(i) + " " + cases[i].file);
        const std::string path = SourcePath(std::string("tests/content/fonts/fixtures/") + cases[i].file);
        PdfDocument doc(ReadFile(path));
        doc.Load();
        ASSERT_GE(doc.PageCount(), 1);
        std::u16string ours;
        for (const PdfPage& page : doc.Pages) ours += ShownText(doc, page);
        CommandResult r = RunCommand("pdftotext -raw -enc UTF-8 " + ShellQuote(path) + " -");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string expected = Comparable(Text::Utf8Decode(r.out));
        EXPECT_EQ(Comparable(ours), expected);
        EXPECT_NE(Comparable(ours).find(cases[i].mustContain), std::string::npos);
    }
}

TEST(FontsOracle, HandMadeFontsAgainstPdftotext) {
    // A TeX-like Type1 (fi at 12 in its program's encoding), Symbol's built-in
    // encoding, and a ToUnicode CMap with a ligature range and a range
    // running into the surrogates. On that range the readers differ (it is
    // skipped here, mapped code by code elsewhere), so the file is compared
    // piece by piece.
    if (!HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext not available";
    const std::string path = SourcePath("tests/content/fonts/fixtures/hand-encodings.pdf");
    PdfDocument doc(ReadFile(path));
    doc.Load();
    ASSERT_EQ(doc.PageCount(), 1);
    const std::string ours = Comparable(ShownText(doc, doc.Pages[0]));
    CommandResult r = RunCommand("pdftotext -raw -enc UTF-8 " + ShellQuote(path) + " -");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string theirs = Comparable(Text::Utf8Decode(r.out));
    for (const char* piece : {"findandnd", "αβγ", "fifjfk", "abc"}) {
        EXPECT_NE(ours.find(piece), std::string::npos) << piece << " in " << ours;
        EXPECT_NE(theirs.find(piece), std::string::npos) << piece << " in " << theirs;
    }
    EXPECT_EQ(Text::Utf8Encode(ShownText(doc, doc.Pages[0])).substr(0, 3), "\xEF\xAC\x81");  // U+FB01
}

TEST(FontsOracle, FixturesAreFromTheScript) {
    // Regenerates the fixtures when reportlab is present and compares bytes.
    if (RunCommand("/usr/bin/python3 -c 'import reportlab'").exitCode != 0) GTEST_SKIP() << "no reportlab";
    const std::string dir = TempDir();
    CommandResult r = RunCommand("/usr/bin/python3 " + ShellQuote(SourcePath("tests/content/fonts/make_font_fixtures.py")) +
                                 " " + ShellQuote(dir));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* file : {"standard14-differences.pdf", "truetype-subset.pdf", "winansi-high.pdf"})
        EXPECT_EQ(ReadFile(dir + "/" + file), ReadFile(SourcePath(std::string("tests/content/fonts/fixtures/") + file)))
            << file;
    r = RunCommand("/usr/bin/python3 " + ShellQuote(SourcePath("tests/content/fonts/make_encoding_fixtures.py")) + " " +
                   ShellQuote(dir));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* file : {"macroman-standard.pdf", "hand-encodings.pdf"})
        EXPECT_EQ(ReadFile(dir + "/" + file), ReadFile(SourcePath(std::string("tests/content/fonts/fixtures/") + file)))
            << file;
    // The composite-font CMaps (fontTools and the Arimo face).
    if (!FileIO::FileExists("/usr/share/fonts/truetype/croscore/Arimo-Regular.ttf")) return;
    r = RunCommand("/usr/bin/python3 " + ShellQuote(SourcePath("tests/content/fonts/make_cmap_fixtures.py")) + " " +
                   ShellQuote(dir));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* file : {"utf8-cmap.pdf", "identity-bytespace.pdf", "identity-ucs-range.pdf"})
        EXPECT_EQ(ReadFile(dir + "/" + file),
                  ReadFile(SourcePath(std::string("tests/content/fonts/fixtures/cmap/") + file)))
            << file;
}
