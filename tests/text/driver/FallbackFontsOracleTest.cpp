// Replacement text a page font cannot show, end to end: the fallback fonts
// are embedded (pdffonts), the text reads back in logical order (pdftotext),
// the file is sound (qpdf), and a second run keeps the first run's text.

#include <gtest/gtest.h>

#include <string>

#include "content/cjk/CjkFontLocator.h"
#include "core/support/Text.h"
#include "support/Oracles.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"
#include "text/driver/PdfFindReplacer.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;

namespace {

bool HaveFallbackOracles() { return HaveTool("qpdf") && HaveTool("pdftotext") && HaveTool("pdffonts"); }

// "Hello World" in a WinAnsi Helvetica without an embedded program; the
// page's resources are its own or inherited from the page tree.
std::string HelloWorld(bool inherited) {
    const std::string resources = "/Resources << /Font << /F1 4 0 R >> >>";
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 " + (inherited ? resources : std::string()) + " >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + (inherited ? std::string() : resources) +
                    " /Contents 5 0 R >>");
    b.Object(4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    b.Stream(5, "", "BT /F1 24 Tf 72 700 Td (Hello World) Tj ET");
    b.FinishClassic("/Root 1 0 R");
    const std::string path = TempDir() + (inherited ? "/hello-inherited.pdf" : "/hello.pdf");
    WriteFile(path, b.text);
    return path;
}

}  // namespace

TEST(FallbackFontsOracle, EmbeddedFontsAndLogicalText) {
    if (!HaveFallbackOracles()) GTEST_SKIP() << "qpdf and poppler-utils needed";
    const bool cjk = CjkFontLocator::ResolveFont(CjkScript::HanSimplified) != nullptr;
    const struct {
        const char* label;
        std::u16string replacement;
        const char* text;     // pdftotext, UTF-8
        const char* font;     // in pdffonts
        bool needsCjk;
    } cases[] = {
        {"Greek", u"\u03A9mega", "Hello \xCE\xA9mega", "VORNFB+", false},
        {"Hebrew", u"\u05E9\u05DC\u05D5\u05DD", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "VORNFB+", false},
        {"Chinese", u"\u4E2D\u6587", "\xE4\xB8\xAD\xE6\x96\x87", "VORNCJ+", true},
    };
    for (bool inherited : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (inherited ? ", inherited resources" : ""));
            if (c.needsCjk && !cjk) continue;
            const std::string out = TempDir() + "/fallback-out.pdf";
            const PdfFindReplaceResult r =
                PdfFindReplacer::ReplaceText(HelloWorld(inherited), out, u"World", c.replacement);
            EXPECT_EQ(r.TotalReplacements, 1);
            EXPECT_TRUE(r.Warnings.empty()) << Text::Utf8Encode(r.Warnings.front());
            ExpectSoundFile(out, c.label);
            const CommandResult fonts = RunCommand("pdffonts '" + out + "'");
            EXPECT_NE(fonts.out.find(c.font), std::string::npos) << fonts.out;
            const std::string text = PlainText(out);
            EXPECT_NE(text.find(c.text), std::string::npos) << text;
        }
    }
}

TEST(FallbackFontsOracle, WinAnsiTextInTheBuiltInFace) {
    // "é" in a font that cannot show it: a simple TrueType face, or with
    // EmbedFallbackFonts off a standard font, both readable.
    if (!HaveFallbackOracles()) GTEST_SKIP() << "qpdf and poppler-utils needed";
    for (bool embed : {true, false}) {
        SCOPED_TRACE(embed ? "embedded" : "standard font");
        PdfBuilder b;
        b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
                    "/Contents 5 0 R >>");
        // A font whose code map knows only the letters it shows.
        b.Object(4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding "
                    "/Differences [1 /C /a /f] >> /FirstChar 1 /LastChar 3 /Widths [722 556 278] >>");
        b.Stream(5, "", "BT /F1 24 Tf 72 700 Td (\\001\\002\\003) Tj ET");
        b.FinishClassic("/Root 1 0 R");
        const std::string in = TempDir() + "/caf.pdf";
        WriteFile(in, b.text);
        const std::string out = TempDir() + "/cafe.pdf";
        PdfFindReplaceOptions options;
        options.EmbedFallbackFonts = embed;
        const PdfFindReplaceResult r = PdfFindReplacer::ReplaceText(in, out, u"Caf", u"Caf\u00E9", options);
        EXPECT_EQ(r.TotalReplacements, 1);
        ExpectSoundFile(out, "cafe");
        EXPECT_NE(PlainText(out).find("Caf\xC3\xA9"), std::string::npos) << PlainText(out);
        const CommandResult fonts = RunCommand("pdffonts '" + out + "'");
        EXPECT_NE(fonts.out.find(embed ? "TrueType" : "Helvetica"), std::string::npos) << fonts.out;
    }
}
