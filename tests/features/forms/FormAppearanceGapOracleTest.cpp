// Forms whose appearances leave gaps (empty "/Tx BMC EMC" appearances, a
// /DA font missing from /DR, an appearance stream not marked as a form),
// filled and flattened, then drawn by poppler and read by pdftotext and
// pikepdf: every value the form holds is shown.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "features/forms/PdfFormFiller.h"
#include "support/Oracles.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;

namespace {

std::string GapForm() { return SourcePath("tests/fixtures/forms/gap_form.pdf"); }

// Dark pixels in a box of page 1 (points from the bottom left, 72 dpi on a
// 792-point page) and what pdftoppm wrote on stderr.
std::pair<int, std::string> Dark(const std::string& pdf, int x, int y, int w, int h) {
    const std::string base = TempDir() + "/box";
    CommandResult r = RunCommand("pdftoppm -r 72 -gray -f 1 -l 1 -singlefile -x " + std::to_string(x) + " -y " +
                                 std::to_string(792 - y - h) + " -W " + std::to_string(w) + " -H " +
                                 std::to_string(h) + " " + ShellQuote(pdf) + " " + ShellQuote(base));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const Bytes pgm = ReadFile(base + ".pgm");
    size_t pos = 0;
    for (int lines = 0; lines < 3 && pos < pgm.size(); ++pos)
        if (pgm[pos] == '\n') ++lines;
    int dark = 0;
    for (; pos < pgm.size(); ++pos) dark += pgm[pos] < 128 ? 1 : 0;
    return {dark, r.err};
}

// "Subtype Type BBox" of each XObject the page draws, the number of
// annotations left, the form's /DR font names with their base fonts.
const char* kFacts = R"PY(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
page = pdf.pages[0]
for name, x in sorted(page.Resources.get('/XObject', {}).items()):
    print('xobject', name, x.get('/Subtype'), x.get('/Type'), '/BBox' in x)
print('annots', len(page.get('/Annots', [])))
form = pdf.Root.get('/AcroForm')
if form is not None:
    print('needappearances', bool(form.get('/NeedAppearances', False)))
    for name, font in sorted(form.DR.Font.items()):
        print('dr', name, font.BaseFont)
)PY";

std::string Facts(const std::string& pdf) {
    const std::string script = TempDir() + "/facts.py";
    WriteFile(script, std::string(kFacts));
    CommandResult r = RunCommand("/usr/bin/python3 " + ShellQuote(script) + " " + ShellQuote(pdf));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(FormAppearanceGapOracle, EveryValueIsShown) {
    if (!HaveTool("pdftoppm") || !HaveTool("pdftotext")) GTEST_SKIP() << "poppler missing";
    // The boxes of the fixture's widgets (x, y, w, h in points).
    const struct Box {
        const char* name;
        int x, y, w, h;
    } kFirst{"First Name", 122, 702, 196, 16}, kSecond{"First Name_2", 122, 662, 196, 16},
        kThird{"Third", 122, 622, 196, 16}, kFourth{"Fourth", 122, 502, 196, 16}, kAgree{"Agree", 121, 581, 18, 18},
        kSmall{"Size Small", 121, 541, 18, 18}, kLarge{"Size Large", 181, 541, 18, 18};
    const struct {
        const char* label;
        std::vector<std::pair<std::u16string, std::u16string>> values;
        bool flatten;
        std::vector<const char*> text;
        std::vector<Box> inked;
        std::vector<Box> blank;
        std::vector<const char*> facts;
    } cases[] = {
        {"filled: values untouched by the fill get appearances, /DR gains the /DA fonts",
         {{u"First Name", u"Zo\u00EB"}, {u"Agree", u"Yes"}, {u"Size", u"Large"}},
         false,
         {"Zo\u00EB", "Bob", "Alice", "Kept"},
         {kFirst, kSecond, kThird, kFourth, kAgree, kLarge},
         {kSmall},
         {"dr /Helv /Helvetica", "dr /ZaDb /ZapfDingbats", "needappearances True", "annots 7"}},
        {"filled and flattened: every value is page content, drawn as form XObjects",
         {{u"First Name", u"Zo\u00EB"}, {u"Agree", u"Yes"}},
         true,
         {"Zo\u00EB", "Bob", "Alice", "Kept"},
         {kFirst, kSecond, kThird, kFourth, kAgree},
         {kSmall, kLarge},
         {"annots 0"}},
        {"flattened as it is", {}, true, {"Bob", "Alice", "Kept"}, {kSecond, kThird, kFourth}, {kFirst, kAgree}, {"annots 0"}},
    };
    for (const auto& c : cases) {
        const std::string dir = TempDir();
        const std::string out = dir + "/out.pdf";
        PdfFormFieldValues values;
        for (const auto& [k, v] : c.values) values.Set(k, v);
        PdfFormFiller::FillFields(GapForm(), out, &values, nullptr);
        if (c.flatten) {
            const Bytes filled = ReadFile(out);
            WriteFile(out, PdfFormFiller::FlattenForm(&filled));
        }
        ExpectSoundFile(out, c.label);
        const std::string text = PlainText(out);
        for (const char* value : c.text) EXPECT_TRUE(Has(text, value)) << c.label << ": " << value << "\n" << text;
        for (const Box& b : c.inked) {
            const auto [dark, err] = Dark(out, b.x, b.y, b.w, b.h);
            EXPECT_GT(dark, 3) << c.label << ": " << b.name;
            // poppler draws what it understands: no font or XObject it skips.
            EXPECT_FALSE(Has(err, "Unknown font tag")) << c.label << ": " << err;
            EXPECT_FALSE(Has(err, "XObject subtype")) << c.label << ": " << err;
        }
        for (const Box& b : c.blank) EXPECT_EQ(Dark(out, b.x, b.y, b.w, b.h).first, 0) << c.label << ": " << b.name;
        const std::string facts = Facts(out);
        for (const char* fact : c.facts) EXPECT_TRUE(Has(facts, fact)) << c.label << ": " << fact << "\n" << facts;
        // Whatever flattening draws is a form XObject with a box.
        size_t at = 0;
        while ((at = facts.find("xobject ", at)) != std::string::npos) {
            const std::string line = facts.substr(at, facts.find('\n', at) - at);
            EXPECT_TRUE(Has(line, "/Form /XObject True")) << c.label << ": " << line;
            ++at;
        }
    }
}
