// Which code of a page font draws a character, over fixtures made by
// independent producers and by hand (make_coverage_fixtures.py): subsets
// that lack letters their encoding still names, Type 3 glyph procedures, two
// codes for one character, and a composite font of an Adobe collection read
// without ToUnicode.

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "content/cjk/CidToUnicode.h"
#include "content/cjk/PredefinedCMap.h"
#include "content/fonts/FontDecoder.h"
#include "content/fonts/GlyphCoverage.h"
#include "content/fonts/FontTestUtil.h"
#include "core/document/PdfDocument.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

namespace {

struct CoverageFixture {
    std::unique_ptr<PdfDocument> doc;
    FontDecoder::FontMap fonts;
    FontInfo& Font(const std::string& name) {
        FontInfoPtr* f = fonts.Find(name);
        if (!f) throw std::runtime_error("no font " + name);
        return **f;
    }
};

CoverageFixture OpenCoverage(const std::string& file, const std::string& folder = "coverage") {
    CoverageFixture f;
    f.doc = std::make_unique<PdfDocument>(
        ReadFile(SourcePath("tests/content/fonts/fixtures/" + folder + "/" + file)));
    f.doc->Load();
    f.fonts = FontDecoder::GetPageFonts(*f.doc, f.doc->Pages.at(0));
    return f;
}

}  // namespace

TEST(GlyphCoverage, CodesReachGlyphsTheProgramHolds) {
    const struct {
        const char* label;
        const char* file;
        const char* font;
        std::u16string drawn;    // every character has a drawing code
        std::u16string missing;  // none of these has one
    } cases[] = {
        {"TrueType subset, (1,0) cmap of WinAnsi codes", "winansi-subset.pdf", "F1", u"Kestrl apovd", u"OjRxz"},
        {"TrueType subset of reportlab, codes 0-127", "reportlab-subset.pdf", "F2+0", u"Osprey Rejected",
         u"\u00C9\u00FC"},
        {"Type1C subset of ghostscript", "gs-type1c.pdf", "R7", u"Kestrl spy", u"OQjz"},
        {"Type 3 font of /aNN glyph names", "type3-names.pdf", "T3", u"power", u"\u017D\u00FDlab"},
        {"form font, ToUnicode over a symbolic subset", "form-header.pdf", "F1", u"Body", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CoverageFixture f = OpenCoverage(c.file);
        FontInfoPtr* found = f.fonts.Find(c.font);
        if (!found) {
            // ghostscript numbers its font resources itself: take the only one.
            ASSERT_EQ(f.fonts.size(), 1u);
            found = &f.fonts.begin()->second;
        }
        FontInfo& font = **found;
        for (char16_t ch : c.drawn) {
            SCOPED_TRACE(Utf8(std::u16string(1, ch)));
            const std::optional<int32_t> code = GlyphCoverage::CodeFor(f.doc.get(), font, ch);
            ASSERT_TRUE(code.has_value());
            // The code decodes back to the character.
            std::u16string back;
            FontDecoder::AppendCodeText(&font, *code, back);
            EXPECT_EQ(back, std::u16string(1, ch));
        }
        for (char16_t ch : c.missing) {
            SCOPED_TRACE(Utf8(std::u16string(1, ch)));
            EXPECT_FALSE(GlyphCoverage::CodeFor(f.doc.get(), font, ch).has_value());
        }
        // The characters that cannot be drawn are the ones reported missing.
        const std::u16string text = c.drawn + c.missing;
        const auto missing = FontDecoder::FindMissingChars(&font, text, f.doc.get());
        std::vector<int32_t> expected;
        for (size_t i = c.drawn.size(); i < text.size(); ++i) expected.push_back(static_cast<int32_t>(i));
        EXPECT_EQ(missing.value_or(std::vector<int32_t>()), expected);
    }
}

TEST(GlyphCoverage, FormHeaderFontLacksLettersItsEncodingNames) {
    // The header font's codes 1..n show "Acceptance Notes:"; a WinAnsi byte
    // for "B" reaches no glyph of the symbolic subset.
    CoverageFixture f = OpenCoverage("form-header.pdf");
    auto form = As<PdfStream>(f.doc->ResolveObject(PdfRef(8, 0)));
    ASSERT_TRUE(form);
    auto resources = As<PdfDict>(form->Dict->Get("Resources"));
    FontDecoder::FontMap fonts = FontDecoder::GetFonts(f.doc.get(), resources);
    FontInfo& font = **fonts.Find("H1");
    EXPECT_EQ(GlyphCoverage::CodeFor(f.doc.get(), font, u'A'), 1);
    EXPECT_FALSE(GlyphCoverage::CodeFor(f.doc.get(), font, u'B').has_value());
    EXPECT_EQ(FontDecoder::FindMissingChars(&font, u"Notes Board", f.doc.get()),
              (std::vector<int32_t>{6, 9, 10}));
}

TEST(GlyphCoverage, OrdinaryFormAmongCodesOfOneCharacter) {
    // Two glyphs map to "P": an alternate listed first in ToUnicode, and the
    // program's cmap glyph. Without running text the ordinary one is taken;
    // text that already shows the alternate keeps it.
    CoverageFixture f = OpenCoverage("smallcaps-identity.pdf");
    FontInfo& font = f.Font("C1");
    const std::vector<int32_t>* codes = GlyphCoverage::ToUnicodeCodes(font, u'P');
    ASSERT_TRUE(codes);
    ASSERT_EQ(codes->size(), 2u);
    const int32_t alternate = codes->front();
    const int32_t ordinary = codes->back();
    ASSERT_TRUE(FontDecoder::LoadEmbeddedProgram(f.doc.get(), font));
    EXPECT_EQ(*font.EmbeddedProgram->CharToGlyph.Find(u'P'), ordinary);
    EXPECT_EQ(GlyphCoverage::CodeFor(f.doc.get(), font, u'P'), ordinary);
    const std::vector<int32_t> running{alternate};
    EXPECT_EQ(GlyphCoverage::CodeFor(f.doc.get(), font, u'P', running), alternate);
    // Encoding a new word writes the ordinary form.
    auto encoded = FontDecoder::EncodeText(&font, u"Partners", true, f.doc.get());
    ASSERT_TRUE(encoded);
    EXPECT_EQ(encoded->GetBytes()[0] << 8 | encoded->GetBytes()[1], ordinary);
}

TEST(GlyphCoverage, XeTeXSmallCapitalsBesideCapitals) {
    // xdvipdfmx maps each small capital of the subset to the capital letter
    // (tools/make-smallcaps-fixture.py): a new capital takes the code of the
    // capital glyph (its outline reaches the capitals' height, the small
    // capital's stays near the x-height); text already drawn in small
    // capitals keeps them. With smallcaps-first.pdf the same holds when the
    // font numbers the small capital first (make_smallcaps_first_fixture.py).
    CoverageFixture f = OpenCoverage("xetex-smallcaps.pdf");
    FontInfo& font = f.Font("F1");
    const struct {
        char16_t c;
        int32_t capital;
        int32_t smallCap;
    } cases[] = {
        {u'P', 0x31, 0x135},
        {u'O', 0x30, 0x133},
        {u'S', 0x34, 0x138},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8(std::u16string(1, c.c)));
        const std::vector<int32_t>* codes = GlyphCoverage::ToUnicodeCodes(font, c.c);
        ASSERT_TRUE(codes);
        EXPECT_EQ(codes->size(), 2u);
        EXPECT_NE(std::find(codes->begin(), codes->end(), c.smallCap), codes->end());
        EXPECT_EQ(GlyphCoverage::CodeFor(f.doc.get(), font, c.c), c.capital);
        const std::vector<int32_t> running{c.smallCap};
        EXPECT_EQ(GlyphCoverage::CodeFor(f.doc.get(), font, c.c, running), c.smallCap);
    }
    // Encoding "Port" writes the capital P.
    auto encoded = FontDecoder::EncodeText(&font, u"Port", true, f.doc.get());
    ASSERT_TRUE(encoded);
    EXPECT_EQ(encoded->GetBytes()[0] << 8 | encoded->GetBytes()[1], 0x31);

    // D is only a small capital here: no code for a new capital D (it goes
    // to a fallback font), but text that draws the small capital keeps it.
    const std::vector<int32_t>* d = GlyphCoverage::ToUnicodeCodes(font, u'D');
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, std::vector<int32_t>{0x122});
    EXPECT_FALSE(GlyphCoverage::CodeFor(f.doc.get(), font, u'D').has_value());
    const std::vector<int32_t> smallLine{0x122, 0x123};
    EXPECT_EQ(GlyphCoverage::CodeFor(f.doc.get(), font, u'D', smallLine), 0x122);
    // "Depots": D, and p (the subset holds no p), need the fallback font.
    EXPECT_EQ(FontDecoder::FindMissingChars(&font, u"Depots", f.doc.get()), (std::vector<int32_t>{0, 2}));
    // Lowercase x-height letters are not judged by height; the ascender d is
    // the ordinary one.
    EXPECT_EQ(GlyphCoverage::CodeFor(f.doc.get(), font, u'e'), 0x46);
    EXPECT_EQ(GlyphCoverage::CodeFor(f.doc.get(), font, u'd'), 0x45);

    CoverageFixture first = OpenCoverage("smallcaps-first.pdf");
    FontInfo& swapped = first.Font("F1");
    EXPECT_EQ(GlyphCoverage::CodeFor(first.doc.get(), swapped, u'P'), 0x135);
    const std::vector<int32_t> partners{0x31};
    EXPECT_EQ(GlyphCoverage::CodeFor(first.doc.get(), swapped, u'P', partners), 0x31);
    EXPECT_EQ(GlyphCoverage::CodeFor(first.doc.get(), swapped, u'O'), 0x30);
}

TEST(GlyphCoverage, AdobeCollectionWithoutToUnicode) {
    CoverageFixture f = OpenCoverage("japan1-no-tounicode.pdf");
    FontInfo& font = f.Font("J1");
    if (!CidToUnicode::Find("Adobe", "Japan1")) {
        // Without the collection's table the text cannot be read, and says so.
        EXPECT_TRUE(font.TextUnreadable);
        GTEST_SKIP() << "the Adobe-Japan1 table is not installed";
    }
    ASSERT_TRUE(font.CollectionText);
    EXPECT_FALSE(font.TextUnreadable);
    const Bytes content = f.doc->GetPageContent(f.doc->Pages.at(0));
    const std::string text(content.begin(), content.end());
    const size_t open = text.find('<'), close = text.find('>');
    ASSERT_NE(close, std::string::npos);
    const PdfStr shown(text.substr(open + 1, close - open - 1), true);
    EXPECT_EQ(FontDecoder::DecodeText(&font, shown), u"Computer Science Department");
    // Encoding gives the CIDs the page shows, and the decoding round-trips
    // the Japanese title.
    auto encoded = FontDecoder::EncodeText(&font, u"Computer Science Department", true, f.doc.get());
    EXPECT_EQ(encoded->GetBytes(), shown.GetBytes());
    auto title = FontDecoder::EncodeText(&font, u"\u65E5\u672C\u8A9E", true, f.doc.get());
    EXPECT_EQ(FontDecoder::DecodeText(&font, *title), u"\u65E5\u672C\u8A9E");
    EXPECT_FALSE(FontDecoder::FindMissingChars(&font, u"Department", f.doc.get()).has_value());
}

TEST(GlyphCoverage, CompositeFontThroughItsCollectionsCMap) {
    // UniJIS-UCS2-H, no ToUnicode: codes are read through the CMap to CIDs
    // and through the collection's table to text; /W by CID measures the
    // codes.
    CoverageFixture f = OpenCoverage("japan1-ucs2-cmap.pdf");
    FontInfo& font = f.Font("U1");
    if (!CidToUnicode::Find("Adobe", "Japan1") || !PredefinedCMap::Find("Japan1", "UniJIS-UCS2-H"))
        GTEST_SKIP() << "the Adobe-Japan1 tables are not installed";
    ASSERT_TRUE(font.CodeCids);
    const PdfStr latin("004500780061", true);  // "Exa"
    EXPECT_EQ(FontDecoder::DecodeText(&font, latin), u"Exa");
    EXPECT_EQ(FontDecoder::DecodeText(&font, PdfStr("65E5672C8A9E", true)), u"\u65E5\u672C\u8A9E");
    EXPECT_EQ(FontDecoder::GetStringWidth(&font, latin), 1500);
    EXPECT_EQ(FontDecoder::GetStringWidth(&font, PdfStr("65E5", true)), 1000);
    // Encoding gives the codes the page shows.
    auto encoded = FontDecoder::EncodeText(&font, u"Exa\u65E5", true, f.doc.get());
    EXPECT_EQ(encoded->GetBytes(), PdfStr("00450078006165E5", true).GetBytes());
    EXPECT_FALSE(FontDecoder::FindMissingChars(&font, u"text", f.doc.get()).has_value());
}

TEST(GlyphCoverage, CompositeCffSubsetsDrawTheCidsTheyHold) {
    // XeTeX's and LuaTeX's Latin Modern subsets (CID-keyed CFF, ToUnicode):
    // the letters of the page draw, one the subset lacks has no code, and a
    // CID past the subset draws nothing.
    for (const char* file : {"xetex-styles.pdf", "luatex-styles.pdf"}) {
        SCOPED_TRACE(file);
        auto doc = std::make_unique<PdfDocument>(
            ReadFile(SourcePath(std::string("tests/content/fonts/fixtures/style/") + file)));
        doc->Load();
        FontDecoder::FontMap fonts = FontDecoder::GetPageFonts(*doc, doc->Pages.at(0));
        FontInfo* found = nullptr;
        for (const auto& [name, font] : fonts) {
            auto dict = As<PdfDict>(doc->ResolveObject(*font->FontRef));
            if (dict && dict->GetName("BaseFont").value_or("").find("LMRoman10-Regular") != std::string::npos)
                found = font.get();
        }
        ASSERT_NE(found, nullptr);
        FontInfo& roman = *found;
        ASSERT_TRUE(roman.IsType0);
        for (char16_t c : std::u16string(u"Kestrloman.")) {
            const std::optional<int32_t> code = GlyphCoverage::CodeFor(doc.get(), roman, c);
            ASSERT_TRUE(code.has_value()) << static_cast<int>(c);
            EXPECT_TRUE(GlyphCoverage::CodeDraws(doc.get(), roman, *code, c));
        }
        ASSERT_NE(FontDecoder::ProgramCids(doc.get(), roman), nullptr);
        EXPECT_FALSE(GlyphCoverage::CodeFor(doc.get(), roman, u'Q').has_value());
        EXPECT_FALSE(GlyphCoverage::CodeDraws(doc.get(), roman, 60000, u'Q'));
        const std::optional<std::vector<int32_t>> missing = FontDecoder::FindMissingChars(&roman, u"Quixote", doc.get());
        ASSERT_TRUE(missing.has_value());
        EXPECT_EQ(*missing, (std::vector<int32_t>{0, 1, 2, 3}));
    }
}

TEST(GlyphCoverage, CollectionTableLines) {
    // One code point a line, the line number the CID; the space CID's
    // no-break space reads as a space; an empty or bad line is no character.
    auto table = CidToUnicode::Parse("0000\n00a0\n0041\n\nzz\n2000B\n0042\n");
    EXPECT_EQ(table->Text(1), u" ");
    EXPECT_EQ(table->Text(2), u"A");
    EXPECT_EQ(table->Text(3), u"");
    EXPECT_EQ(table->Text(4), u"");
    EXPECT_EQ(table->Text(5), u"\U0002000B");
    EXPECT_EQ(table->Text(99), u"");
    EXPECT_EQ(table->CidOf(u'B'), 6);
    EXPECT_EQ(table->CidOf(u' '), 1);
    EXPECT_EQ(table->CidOf(u'Z'), -1);
}

TEST(GlyphCoverage, MixedCodeLengthsEncodeAndDecode) {
    // One- and two-byte codes of one font (make_codespace_fixtures.py): an
    // embedded CMap with ToUnicode and an Arimo program, and 90ms-RKSJ-H
    // through the collection's table. Encoding writes each code in its own
    // length; the ToUnicode CMap written back keeps the codespace.
    CoverageFixture embedded = OpenCoverage("embedded-cmap.pdf", "codespace");
    FontInfo& m1 = embedded.Font("M1");
    ASSERT_TRUE(m1.CodeLengths);
    ASSERT_TRUE(m1.CodeCids);
    EXPECT_EQ(FontDecoder::DecodeText(&m1, PdfStr("477280FC80DF65", true)), u"Gr\u00FC\u00DFe");
    auto koeln = FontDecoder::EncodeText(&m1, u"K\u00F6ln", true, embedded.doc.get());
    EXPECT_EQ(koeln->GetBytes(), PdfStr("4B80F66C6E", true).GetBytes());
    EXPECT_FALSE(FontDecoder::FindMissingChars(&m1, u"Bonn \u00F6\u00DF", embedded.doc.get()).has_value());
    // Widths by code: K and the two-byte ö.
    const int32_t k = FontDecoder::GetStringWidth(&m1, PdfStr("4B", true));
    const int32_t o = FontDecoder::GetStringWidth(&m1, PdfStr("80F6", true));
    EXPECT_GT(k, 500);
    EXPECT_GT(o, 400);
    EXPECT_EQ(FontDecoder::GetStringWidth(&m1, PdfStr("4B80F6", true)), k + o);
    const Bytes cmap = FontDecoder::BuildToUnicodeCMap(m1);
    const std::string cmapText(cmap.begin(), cmap.end());
    EXPECT_NE(cmapText.find("2 begincodespacerange\n<00> <7F>\n<8000> <FFFF>\n"), std::string::npos) << cmapText;
    EXPECT_NE(cmapText.find("<4B> <004B>"), std::string::npos);
    EXPECT_NE(cmapText.find("<80F6> <00F6>"), std::string::npos);

    CoverageFixture rksj = OpenCoverage("rksj-mixed.pdf", "codespace");
    FontInfo& r1 = rksj.Font("R1");
    if (!r1.CodeLengths || !r1.CollectionText) GTEST_SKIP() << "the Adobe-Japan1 tables are not installed";
    EXPECT_EQ(FontDecoder::DecodeText(&r1, PdfStr("4193FA42967B20", true)), u"A\u65E5B\u672C ");
    // ASCII keeps its one-byte codes (their CIDs are not the lowest of the
    // letters), kanji their Shift-JIS ones.
    auto encoded = FontDecoder::EncodeText(&r1, u"Ok\u99C5", true, rksj.doc.get());
    EXPECT_EQ(encoded->GetBytes(), PdfStr("4F6B8977", true).GetBytes());
    EXPECT_FALSE(FontDecoder::FindMissingChars(&r1, u"Ok \u99C5", rksj.doc.get()).has_value());
    EXPECT_EQ(FontDecoder::GetStringWidth(&r1, PdfStr("4F8977", true)), 1500);
}

TEST(GlyphCoverage, EmptyGlyphsOfASubsetDoNotDraw) {
    // Subsets that keep the slots of the glyphs they left out, empty
    // (make_blank_glyph_fixtures.py): the program's cmap still maps "T" and
    // "a", a TrueType glyph without contours and a CFF charstring that only
    // ends draw nothing, so those letters need a fallback font; the space,
    // drawn as nothing anyway, and the letters the page shows draw.
    for (const char* file : {"blank-glyphs-truetype.pdf", "blank-glyphs-cff.pdf"}) {
        SCOPED_TRACE(file);
        CoverageFixture f = OpenCoverage(file, "blank");
        FontInfo& font = f.Font("B1");
        const std::optional<std::vector<int32_t>> missing =
            FontDecoder::FindMissingChars(&font, u"Traders wind", f.doc.get());
        ASSERT_TRUE(missing.has_value());
        EXPECT_EQ(*missing, (std::vector<int32_t>{0, 2}));
        EXPECT_FALSE(GlyphCoverage::CodeFor(f.doc.get(), font, u'T').has_value());
        EXPECT_TRUE(GlyphCoverage::CodeFor(f.doc.get(), font, u' ').has_value());
        EXPECT_EQ(FontDecoder::AddGlyphForChar(f.doc.get(), font, u'a'), 0);
        EXPECT_FALSE(font.GlyphsAdded);
    }
}
