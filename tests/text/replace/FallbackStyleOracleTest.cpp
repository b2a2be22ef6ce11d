// Fallback runs in TeX documents take the style of the text they continue:
// in pdfTeX, XeTeX and LuaTeX documents (tests/content/fonts/
// make_style_fixtures.sh) a new word whose letters the page font lacks is
// drawn in the Tinos, Cousine or Arimo face of its line's family, weight and
// slant (mutool trace names the face of every span).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Oracles.h"
#include "support/TestSupport.h"
#include "text/driver/PdfFindReplacer.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;

TEST(FallbackStyleOracle, TeXDocumentsGetTheirFacesStyle) {
    if (!HaveTool("qpdf") || !HaveTool("pdftotext") || !HaveTool("mutool"))
        GTEST_SKIP() << "qpdf, poppler-utils and mupdf-tools needed";
    // The face that draws the Q (a letter no subset has) of each line, the
    // line labelled by the rest of its text.
    const struct {
        const char* line;
        const char* face;
    } pdftexFaces[] = {{"roman", "Tinos"},     {"bold", "Tinos-Bold"},        {"italic", "Tinos-Italic"},
                       {"mono", "Cousine"},    {"bolditalic", "Tinos-BoldItalic"}, {"sans", "Arimo"},
                       {"lmbold", "Tinos-Bold"}},
      unicodeFaces[] = {{"roman", "Tinos"},        {"bold", "Tinos-Bold"}, {"italic", "Tinos-Italic"},
                        {"slanted", "Tinos-Italic"}, {"mono", "Cousine"},    {"sans", "Arimo"},
                        {"bolditalic", "Tinos-BoldItalic"}};
    const struct {
        const char* file;
        const decltype(pdftexFaces)& faces;
    } documents[] = {{"pdftex-styles.pdf", pdftexFaces},
                     {"xetex-styles.pdf", unicodeFaces},
                     {"luatex-styles.pdf", unicodeFaces}};
    for (const auto& d : documents) {
        SCOPED_TRACE(d.file);
        const std::string in = SourcePath(std::string("tests/content/fonts/fixtures/style/") + d.file);
        const std::string out = TempDir() + "/fallback-style-out.pdf";
        const PdfFindReplaceResult r = PdfFindReplacer::ReplaceText(in, out, u"Kestrel", u"Quixote");
        EXPECT_EQ(r.TotalReplacements, 7);
        ExpectSoundFile(out, d.file);
        const std::string text = PlainText(out);
        const std::vector<TraceSpan> spans = MutoolTraceSpans(out);
        // The Q of each line (no subset has one), in the order the lines
        // are drawn.
        std::vector<std::string> qFaces;
        for (const TraceSpan& span : spans)
            for (char c : span.text)
                if (c == 'Q') qFaces.push_back(span.font);
        ASSERT_EQ(qFaces.size(), std::size(d.faces));
        for (size_t i = 0; i < qFaces.size(); ++i) {
            SCOPED_TRACE(d.faces[i].line);
            EXPECT_NE(text.find(std::string("Quixote ") + d.faces[i].line + "."), std::string::npos) << text;
            EXPECT_EQ(qFaces[i], d.faces[i].face);
        }
    }
}
