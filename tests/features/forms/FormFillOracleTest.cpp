// Filling and flattening reportlab and pikepdf forms, read back by pikepdf,
// qpdf --json, pdftotext and pdftoppm; every output passes qpdf --check.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/support/Text.h"
#include "features/forms/PdfFormFiller.h"
#include "support/Oracles.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;

namespace {

// Fixtures are resolved inside the source tree and serve as read-only input; the tests write their
// results under TempDir().
std::string FillFixture(const std::string& name) { return SourcePath("tests/fixtures/forms/" + name); }

// The facts form_oracle.py prints.
std::string FormFacts(const std::string& pdf) {
    // Both paths pass through ShellQuote because the command is one shell line. The printed text
    // goes back whole, for HasLine to match line by line.
    CommandResult r = RunCommand("/usr/bin/python3 " + ShellQuote(SourcePath("tests/features/forms/form_oracle.py")) +
                                 " " + ShellQuote(pdf));
    // EXPECT and not ASSERT: a fatal gtest assertion returns without a value, so it cannot stand
    // in a function that returns one.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

bool HasLine(const std::string& text, const std::string& line) {
    // The newline put in front lets the first line match like the others, and the one behind makes
    // the match whole: "page 1 annots 1" is not found in "page 1 annots 10". A last line without
    // its newline does not match.
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// Fills through the path-based entry, so reading the input and writing the output are tested too.
// The pairs are set in the order given, and null options leave the filler's defaults in force.
PdfFormFillResult FillFile(const std::string& in, const std::string& out,
                           const std::vector<std::pair<std::u16string, std::u16string>>& values,
                           const PdfFormFillOptions* options = nullptr) {
    PdfFormFieldValues map;
    for (const auto& [k, v] : values) map.Set(k, v);
    return PdfFormFiller::FillFields(in, out, &map, options);
}

void FlattenFile(const std::string& in, const std::string& out) {
    const Bytes data = ReadFile(in);
    // FlattenForm takes a pointer to the bytes, so `data` has to stay alive for the call. The
    // input is read in full before anything is written.
    WriteFile(out, PdfFormFiller::FlattenForm(&data));
}

bool IsPrefix(const Bytes& prefix, const Bytes& whole) {
    // The size comparison comes first because std::equal reads as many bytes from `whole` as
    // `prefix` has. Two equal files count as a prefix.
    return prefix.size() <= whole.size() && std::equal(prefix.begin(), prefix.end(), whole.begin());
}

// Pixels darker than mid-grey in a box of page 1 (points from the bottom
// left, rendered at 72 dpi on a 792-point-high page).
int DarkPixels(const std::string& pdf, int x, int y, int w, int h) {
    const std::string base = TempDir() + "/region";
    // At 72 dpi one point is one pixel, so the numbers pass unscaled. pdftoppm counts -y from the
    // top, hence the turn: a box at y 702 that is 16 high starts at row 792 - 702 - 16 = 74.
    CommandResult r = RunCommand("pdftoppm -q -r 72 -gray -f 1 -l 1 -singlefile -x " + std::to_string(x) + " -y " +
                                 std::to_string(792 - y - h) + " -W " + std::to_string(w) + " -H " +
                                 std::to_string(h) + " " + ShellQuote(pdf) + " " + ShellQuote(base));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const Bytes pgm = ReadFile(base + ".pgm");
    // "P5\nW H\n255\n" then one byte per pixel.
    size_t pos = 0;
    // The loop's ++pos still runs after the third newline is counted, so pos ends on the first
    // pixel byte. A file that stops inside its header leaves pos at the end and nothing to count.
    for (int lines = 0; lines < 3 && pos < pgm.size(); ++pos)
        if (pgm[pos] == '\n') ++lines;
    int dark = 0;
    // Levels 0 to 127 are dark. Anti-aliased glyph edges lighter than that are left out, so the
    // count is lower than the number of touched pixels.
    for (; pos < pgm.size(); ++pos) dark += pgm[pos] < 128 ? 1 : 0;
    return dark;
}

}  // namespace

TEST(FormFillOracle, ReportlabFieldsReadBack) {
    const std::string dir = TempDir();
    const std::string out = dir + "/filled.pdf";
    const PdfFormFillResult r = FillFile(FillFixture("fill_form.pdf"), out,
                                         {{u"name", u"Ada Lovelace"}, {u"subscribe", u"yes"}, {u"size", u"M"},
                                          {u"colour", u"Blue"}, {u"fruit", u"Pear"}, {u"city", u""}});
    // Six keys, six fills: the empty value for city counts as a fill too.
    EXPECT_EQ(r.FieldsFilled, 6);
    EXPECT_TRUE(r.Warnings.empty());
    EXPECT_EQ(QpdfCheck(out).exitCode, 0);
    // The fill is appended to the original bytes as an incremental update, so the input must come
    // back unchanged at the front of the output.
    EXPECT_TRUE(IsPrefix(ReadFile(FillFixture("fill_form.pdf")), ReadFile(out)));

    // An empty text leaves city with an empty /V and no appearance. The appearances of size hang
    // on its three kids, so the parent says AP=no while the kids say yes, and choosing M moves
    // just kid 1 off /Off.
    const std::string facts = FormFacts(out);
    // Every value has an appearance we wrote: viewers are not asked to
    // rebuild them.
    for (const char* line : {"needappearances False", "field name V=Ada Lovelace AS=- AP=yes",
                             "field city V= AS=- AP=no", "field subscribe V=/Yes AS=/Yes AP=yes",
                             "field size V=/M AS=/M AP=no", "kid size 0 AS=/Off AP=yes", "kid size 1 AS=/M AP=yes",
                             "kid size 2 AS=/Off AP=yes", "field colour V=Blue AS=- AP=yes",
                             "field fruit V=Pear AS=- AP=yes", "qpdf name u:Ada Lovelace", "qpdf subscribe /Yes",
                             "qpdf size /M", "qpdf colour u:Blue", "qpdf fruit u:Pear", "qpdf city u:"})
        EXPECT_TRUE(HasLine(facts, line)) << line << "\n" << facts;

    // Viewers draw the values: the name box was empty, now it holds text.
    EXPECT_EQ(DarkPixels(FillFixture("fill_form.pdf"), 102, 702, 196, 16), 0);
    // The area spans x 102 to 298, two points inside the 100..300 box, so lines along the box's
    // edge stay out of the count. 30 of its 196 x 16 = 3136 pixels is a low bar that a drawn name
    // clears.
    EXPECT_GT(DarkPixels(out, 102, 702, 196, 16), 30);
    const std::string text = PlainText(out);
    for (const char* value : {"Ada Lovelace", "Blue"}) EXPECT_NE(text.find(value), std::string::npos) << value;
}

TEST(FormFillOracle, FlattenedValuesArePageContent) {
    const std::string dir = TempDir();
    const std::string filled = dir + "/filled.pdf";
    const std::string flat = dir + "/flat.pdf";
    FillFile(FillFixture("fill_form.pdf"), filled,
             {{u"name", u"Grace Hopper"}, {u"city", u"New City"}, {u"colour", u"Green"}, {u"amount", u"12.50"}});
    // Flattening starts from the filled file, so what lands on the page are the appearances the
    // fill has just written.
    FlattenFile(filled, flat);
    ExpectSoundFile(flat, "flattened form");
    // Flattening appends an update as well, so the filled file is a prefix of the flat one.
    EXPECT_TRUE(IsPrefix(ReadFile(filled), ReadFile(flat)));
    const std::string facts = FormFacts(flat);
    // The line lists the catalog's keys and is compared whole, so a leftover /AcroForm would make
    // it fail.
    EXPECT_TRUE(HasLine(facts, "catalog /PageMode /Pages /Type")) << facts;
    EXPECT_TRUE(HasLine(facts, "page 1 annots 0")) << facts;

    const std::string text = PlainText(flat);
    for (const char* value : {"Grace Hopper", "New City", "Green", "12.50"})
        EXPECT_NE(text.find(value), std::string::npos) << value << "\n" << text;
    // The refilled city must replace what the fixture showed: an old appearance drawn along with
    // the new one would bring "Old Town" back as page text.
    EXPECT_EQ(text.find("Old Town"), std::string::npos) << text;
    // Our own appearance, drawn as page content: the name box holds text.
    EXPECT_GT(DarkPixels(flat, 102, 702, 196, 16), 30);

    // The amount starts after the caption that runs into its box.
    std::vector<WordBox> words = WordBoxes(flat);
    // Zero stands for "word not found", and both checks below catch it: a missing caption fails
    // the first, and a missing amount leaves valueStart at 0, which is less than captionEnd + 1.5.
    double captionEnd = 0, valueStart = 0;
    for (const WordBox& w : words) {
        if (w.text == "EUR:") captionEnd = w.x1;
        if (w.text == "12.50") valueStart = w.x0;
    }
    EXPECT_GT(captionEnd, 100);
    EXPECT_GE(valueStart, captionEnd + 1.5) << captionEnd << " " << valueStart;
}

TEST(FormFillOracle, DocumentsWithoutFormStayByteIdentical) {
    const std::string dir = TempDir();
    const PdfFormFillResult r = FillFile(FillFixture("plain.pdf"), dir + "/o.pdf", {{u"name", u"x"}});
    // Without a form there is no field to reach, so the key is reported as not found and the
    // output is still written, as a copy.
    EXPECT_EQ(r.FieldsNotFound, 1);
    EXPECT_EQ(ReadFile(dir + "/o.pdf"), ReadFile(FillFixture("plain.pdf")));
    for (const char* name : {"plain.pdf", "widget_no_form.pdf"}) {
        const Bytes data = ReadFile(FillFixture(name));
        // FlattenForm hands back the input bytes themselves; not even an empty update is appended.
        EXPECT_EQ(PdfFormFiller::FlattenForm(&data), data) << name;
    }
}

TEST(FormFillOracle, FlatteningSkipsHiddenWidgetsAndSplitsSharedContent) {
    const std::string flat = TempDir() + "/flat.pdf";
    FlattenFile(FillFixture("flatten_form.pdf"), flat);
    ExpectSoundFile(flat, "flattened hidden and shared");
    const std::string page1 = PdftotextPage(flat, 1).out;
    const std::string page2 = PdftotextPage(flat, 2).out;
    EXPECT_NE(page1.find("ShownOne"), std::string::npos) << page1;
    // Both pages show the same shared text. If the drawing were added to content that both pages
    // use, ShownTwo would turn up on page 1 as well.
    EXPECT_EQ(page1.find("ShownTwo"), std::string::npos) << page1;
    // Values of widgets that a viewer does not show must not surface as page text just because the
    // widgets are being removed.
    EXPECT_EQ(page1.find("HiddenValue"), std::string::npos) << page1;
    EXPECT_EQ(page1.find("NoViewValue"), std::string::npos) << page1;
    EXPECT_NE(page2.find("ShownTwo"), std::string::npos) << page2;
    EXPECT_EQ(page2.find("ShownOne"), std::string::npos) << page2;
    for (const std::string* page : {&page1, &page2})
        EXPECT_NE(page->find("Shared page text"), std::string::npos) << *page;
    // The form, /Perms and the scripts leave the catalog; the link stays.
    const std::string facts = FormFacts(flat);
    EXPECT_TRUE(HasLine(facts, "catalog /Names /Pages /Type")) << facts;
    // The /Names entry stays in the catalog but nothing is listed under it. The space after
    // "names" is part of the line, and HasLine compares it too.
    EXPECT_TRUE(HasLine(facts, "names ")) << facts;
    EXPECT_TRUE(HasLine(facts, "page 1 annots 1")) << facts;
    EXPECT_TRUE(HasLine(facts, "page 2 annots 0")) << facts;
}

TEST(FormFillOracle, SplitFillShowsEachWidgetsValue) {
    const std::string out = TempDir() + "/split.pdf";
    PdfFormFillOptions options;
    options.SplitDuplicateWidgets = true;
    // A split key is the field name, an underscore and the widget's number counted from 1. The
    // date field has no third widget, so date_3 is the one key not found.
    const PdfFormFillResult r =
        FillFile(FillFixture("split_form.pdf"), out,
                 {{u"date_1", u"First \u20ac5"}, {u"DATE_2", u"Second"}, {u"tick_2", u"yes"}, {u"date_3", u"x"}},
                 &options);
    EXPECT_EQ(r.FieldsFilled, 3);
    EXPECT_EQ(r.FieldsNotFound, 1);
    // Fatal, because the next line indexes the list.
    ASSERT_EQ(r.FilledFieldNames.size(), 3u);
    // The key was given as DATE_2: a split fill is reported under the field's own spelling and not
    // the caller's.
    EXPECT_EQ(Text::Utf8Encode(r.FilledFieldNames[1]), "date_2");
    ExpectSoundFile(out, "split fill");
    // The output encoding is set to UTF-8 so that the euro sign comes back as the three bytes
    // compared below.
    const std::string page1 = PdftotextPage(out, 1, "-q -enc UTF-8").out;
    const std::string page2 = PdftotextPage(out, 2, "-q -enc UTF-8").out;
    // The literal is cut in two because a hex escape takes every hex digit that follows: "\xAC5"
    // would be read as one escape and not as a byte and a 5.
    EXPECT_NE(page1.find("First \xE2\x82\xAC" "5"), std::string::npos) << page1;
    EXPECT_EQ(page1.find("before"), std::string::npos) << page1;
    EXPECT_NE(page2.find("Second"), std::string::npos) << page2;
    const std::string facts = FormFacts(out);
    // A search in the whole text, since the key would stand in the middle of the catalog line and
    // HasLine matches complete lines.
    EXPECT_EQ(facts.find("/AcroForm"), std::string::npos) << facts;
    // Only the second check box is checked: its square is drawn on page 2.
    EXPECT_EQ(DarkPixels(out, 101, 601, 10, 10), 0);
}

TEST(FormFillOracle, SplitFillThatFillsNothingKeepsTheForm) {
    PdfFormFillOptions options;
    options.SplitDuplicateWidgets = true;
    const struct {
        const char* label;
        std::vector<std::pair<std::u16string, std::u16string>> values;
    } cases[] = {
        {"empty text value", {{u"date_2", u""}}},
        {"widget beyond the list", {{u"date_3", u"x"}, {u"tick_9", u"yes"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string out = TempDir() + "/idle.pdf";
        // Neither case counts as a fill: an empty text names a real widget but gives it nothing to
        // draw, and a number past the widget list reaches nothing.
        const PdfFormFillResult r = FillFile(FillFixture("split_form.pdf"), out, c.values, &options);
        EXPECT_EQ(r.FieldsFilled, 0);
        ASSERT_EQ(r.Warnings.size(), 1u);
        EXPECT_EQ(Text::Utf8Encode(r.Warnings[0]), "No field was filled; the split fill changed nothing.");
        // The split option flattens just when something was filled. Here the form must survive
        // byte for byte, and the facts below show its old value, its kids and its annotations
        // still in place.
        EXPECT_EQ(ReadFile(out), ReadFile(FillFixture("split_form.pdf")));
        ExpectSoundFile(out, "idle split fill");
        const std::string facts = FormFacts(out);
        EXPECT_NE(facts.find("/AcroForm"), std::string::npos) << facts;
        EXPECT_TRUE(HasLine(facts, "field date V=before AS=- AP=no")) << facts;
        EXPECT_TRUE(HasLine(facts, "kid date 1 AS=- AP=yes")) << facts;
        EXPECT_TRUE(HasLine(facts, "kid tick 1 AS=/Off AP=yes")) << facts;
        EXPECT_TRUE(HasLine(facts, "page 2 annots 2")) << facts;
    }
}

TEST(FormFillOracle, CenteredTextSitsInTheMiddle) {
    const std::string dir = TempDir();
    const std::string filled = dir + "/filled.pdf";
    const std::string flat = dir + "/flat.pdf";
    PdfFormFillOptions options;
    options.Alignment = PdfFormFieldAlignment::Center;
    FillFile(FillFixture("fill_form.pdf"), filled, {{u"name", u"Middle"}}, &options);
    // Flattening turns the centred appearance into page text, so one measurement covers the
    // placement chosen by the fill and its transfer to the page.
    FlattenFile(filled, flat);
    double left = 0, right = 0;
    // Fatal, because without the word left and right would still be 0 and the middle would mean
    // nothing.
    ASSERT_TRUE(LineExtent(WordBoxes(flat), "Middle", left, right));
    // The box spans 100..300: the word's middle is within a point of 200.
    EXPECT_NEAR((left + right) / 2, 200, 1.0) << left << " " << right;
}

namespace {

// Page 1 rendered by pdftoppm at 72 dpi in gray, the PGM's pixel bytes.
Bytes GrayPixels(const std::string& pdf, std::string* messages = nullptr) {
    const std::string base = TempDir() + "/page";
    // Run without -q, unlike DarkPixels: pdftoppm's complaints end up in `err`, where a caller
    // that passes `messages` can search them.
    CommandResult r = RunCommand("pdftoppm -r 72 -gray -f 1 -l 1 -singlefile " + ShellQuote(pdf) + " " +
                                 ShellQuote(base));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    if (messages) *messages = r.err;
    const Bytes pgm = ReadFile(base + ".pgm");
    size_t pos = 0;
    for (int lines = 0; lines < 3 && pos < pgm.size(); ++pos)
        if (pgm[pos] == '\n') ++lines;
    // Iterator offsets are signed, hence the cast. pos is at most pgm.size(), so a file without
    // pixels gives an empty result, which the caller can test for.
    return Bytes(pgm.begin() + static_cast<std::ptrdiff_t>(pos), pgm.end());
}

// Pixels whose gray levels differ by more than a quarter of the range.
int DifferingPixels(const Bytes& a, const Bytes& b) {
    if (a.size() != b.size()) return -1;
    int differing = 0;
    // The bytes are promoted to int before the subtraction, so 10 - 200 is -190 and counts by its
    // size. A difference of exactly 64 is still accepted.
    for (size_t i = 0; i < a.size(); ++i) differing += std::abs(a[i] - b[i]) > 64 ? 1 : 0;
    return differing;
}

// Returns a pointer into the caller's vector, valid as long as that vector is alive and unchanged.
// The first match wins; null means the word is not there.
const WordBox* FindWord(const std::vector<WordBox>& words, const std::string& text) {
    for (const WordBox& w : words)
        if (w.text == text) return &w;
    return nullptr;
}

}  // namespace

// Appearances with a /Matrix (doubling, a quarter turn, a shift) drawn as
// page content where pdftoppm draws them as annotations.
TEST(FormFillOracle, FlatteningPlacesAppearancesAsViewersDo) {
    const std::string flat = TempDir() + "/flat.pdf";
    FlattenFile(FillFixture("matrix_form.pdf"), flat);
    ExpectSoundFile(flat, "flattened matrix form");
    // With no annotation left on the page, whatever pdftoppm draws below comes from the page
    // content.
    EXPECT_TRUE(HasLine(FormFacts(flat), "page 1 annots 0"));
    const Bytes before = GrayPixels(FillFixture("matrix_form.pdf"));
    const Bytes after = GrayPixels(flat);
    ASSERT_FALSE(before.empty());
    EXPECT_LE(DifferingPixels(before, after), 20);
    // Each widget box holds its black bar: nothing was shrunk to a sliver.
    struct Box { const char* label; int x, y, w, h; } boxes[] = {
        {"doubled", 102, 702, 96, 6}, {"turned", 411, 503, 6, 46}, {"offset", 101, 401, 98, 18}};
    for (const Box& b : boxes) {
        const int dark = DarkPixels(flat, b.x, b.y, b.w, b.h);
        // More than half of the area has to be dark: for "doubled" that is over 288 of 96 x 6 =
        // 576 pixels.
        EXPECT_GT(dark, b.w * b.h / 2) << b.label;
        EXPECT_EQ(dark, DarkPixels(FillFixture("matrix_form.pdf"), b.x, b.y, b.w, b.h)) << b.label;
    }
}

// Fields turned by /MK /R: the filled value reads along the turned box
// (pdftotext finds it inside the box, running the long way), fill and flatten.
TEST(FormFillOracle, RotatedFieldsShowTheirValueAlongTheBox) {
    const std::string dir = TempDir();
    const std::string filled = dir + "/filled.pdf";
    const std::string flat = dir + "/flat.pdf";
    FillFile(FillFixture("rotated_form.pdf"), filled,
             {{u"up", u"Upwards"}, {u"down", u"Downwards"}, {u"over", u"Overturned"}, {u"flat", u"Level"}});
    ExpectSoundFile(filled, "filled rotated form");
    // The same words are measured after flattening, so a turn lost in either step would show in
    // the boxes below.
    FlattenFile(filled, flat);
    ExpectSoundFile(flat, "flattened rotated form");
    const std::vector<WordBox> words = WordBoxes(flat);
    // Boxes as reportlab placed them, in pdftotext's top-down coordinates.
    struct Case { const char* word; double x0, top, x1, bottom; bool tall; } cases[] = {
        {"Upwards", 100, 792 - 650, 130, 792 - 400, true},
        {"Downwards", 300, 792 - 650, 330, 792 - 400, true},
        {"Overturned", 100, 792 - 230, 350, 792 - 200, false},
        {"Level", 100, 792 - 130, 350, 792 - 100, false},
    };
    for (const Case& c : cases) {
        const WordBox* w = FindWord(words, c.word);
        // Fatal, because the checks below read through the pointer.
        ASSERT_TRUE(w) << c.word;
        // Half a point of slack on each side. In these coordinates y grows downwards, so y0 is the
        // top: the box of "Upwards" runs from 792 - 650 = 142 to 792 - 400 = 392.
        EXPECT_GE(w->x0, c.x0 - 0.5) << c.word;
        EXPECT_LE(w->x1, c.x1 + 0.5) << c.word;
        EXPECT_GE(w->y0, c.top - 0.5) << c.word;
        EXPECT_LE(w->y1, c.bottom + 0.5) << c.word;
        const double width = w->x1 - w->x0, height = w->y1 - w->y0;
        // A word that runs along a tall box is itself taller than wide, so comparing its two sides
        // tells the direction without looking at the glyphs.
        EXPECT_EQ(height > width, c.tall) << c.word << " " << width << " x " << height;
        // Long enough to be the whole word, not a clipped sliver.
        EXPECT_GT(std::max(width, height), 30) << c.word;
    }
}

// A form without /DR: the generated appearance carries the font its DA
// names (Helvetica when nothing defines it, the widget's own Courier), so
// pdftoppm draws the flattened values without a font complaint.
TEST(FormFillOracle, ValuesShowWithoutFormResources) {
    const std::string dir = TempDir();
    const std::string filled = dir + "/filled.pdf";
    const std::string flat = dir + "/flat.pdf";
    FillFile(FillFixture("no_dr_form.pdf"), filled, {{u"helv", u"Shown Value"}, {u"own", u"Typed Value"}});
    FlattenFile(filled, flat);
    ExpectSoundFile(flat, "flattened form without DR");
    std::string messages;
    GrayPixels(flat, &messages);
    EXPECT_EQ(messages.find("Unknown font"), std::string::npos) << messages;
    // One check for each of the two fields: text could be extracted even where nothing visible is
    // drawn, so pixels and text are both tested.
    EXPECT_GT(DarkPixels(flat, 102, 702, 196, 16), 30);
    EXPECT_GT(DarkPixels(flat, 102, 652, 196, 16), 30);
    const std::string text = PlainText(flat);
    for (const char* value : {"Shown Value", "Typed Value"}) EXPECT_NE(text.find(value), std::string::npos) << text;
    // pdffonts lists the fonts the flat file uses. Both names must be there, which shows that the
    // widget's own Courier was not replaced by Helvetica.
    const CommandResult fonts = RunCommand("pdffonts " + ShellQuote(flat));
    EXPECT_NE(fonts.out.find("Helvetica"), std::string::npos) << fonts.out;
    EXPECT_NE(fonts.out.find("Courier"), std::string::npos) << fonts.out;
}
