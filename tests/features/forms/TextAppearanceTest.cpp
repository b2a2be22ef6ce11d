// Text field appearances byte for byte, number text, and the width estimate
// that centred and right-aligned text uses.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/document/PdfDocument.h"
#include "core/objects/PdfObjects.h"
#include "features/forms/PdfFormFiller.h"
#include "features/forms/TextWidthEstimator.h"
#include "support/PdfBuilder.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

namespace {

// A one-page document whose object 5 is a Helvetica font dictionary and 6 a
// TrueType font with its own widths (codes 65, 66: 500 and 250).
std::unique_ptr<PdfDocument> AppearanceDocument() {
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    // The page has neither content nor resources. The fonts are reached through the dictionaries a
    // test passes in, or through the widget objects 7 and 8.
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
    b.Object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    b.Object(6, "<< /Type /Font /Subtype /TrueType /BaseFont /Gadget /FirstChar 65 /LastChar 66 "
                "/Widths [500 250] /Encoding /WinAnsiEncoding >>");
    // Widgets that hold fonts of their own: in a /DR, and in their current appearance.
    b.Object(7, "<< /DR << /Font << /F9 6 0 R >> >> >>");
    // This widget's /F9 leads through stream 9 to object 5, whereas the /F9 of object 7 is object
    // 6. The differing numbers show which of the two places a font was taken from.
    b.Object(8, "<< /AP << /N 9 0 R >> >>");
    b.Stream(9, "/Subtype /Form /BBox [0 0 10 10] /Resources << /Font << /F9 5 0 R >> >>", "");
    // Loading is a separate step after construction, and the tests get the document with it
    // already done.
    auto doc = std::make_unique<PdfDocument>(b.FinishClassic("/Root 1 0 R"));
    doc->Load();
    return doc;
}

// Turns text such as "/Helv 5 0 R /Gad 6 0 R" into a dictionary of references, Helv to object 5
// and Gad to object 6. Each name must be followed by one space and a number, since stoi throws on
// anything else. The generation is stored as 0 whatever the text says.
std::shared_ptr<PdfDict> FontEntries(const std::string& entries) {
    auto fonts = MakeObj<PdfDict>();
    // "/Helv 5 0 R /Gad 6 0 R" and the like.
    size_t pos = 0;
    while ((pos = entries.find('/', pos)) != std::string::npos) {
        const size_t space = entries.find(' ', pos);
        // With the slash at 0 and the space at 5, this takes 4 characters from index 1, "Helv".
        // The stoi below reads the object number and stops at the space before the generation.
        const std::string name = entries.substr(pos + 1, space - pos - 1);
        const int32_t number = std::stoi(entries.substr(space + 1));
        fonts->Set(name, MakeObj<PdfRef>(number, 0));
        // Moves past the name just read, so that the next search finds the following slash and not
        // the same one again.
        pos = space;
    }
    return fonts;
}

// Takes any number of values, so that tests can also build rectangles that are too short.
std::shared_ptr<PdfArray> RectOf(std::vector<double> v) {
    auto a = MakeObj<PdfArray>();
    for (double x : v) a->Add(MakeObj<PdfReal>(x));
    return a;
}

std::string AppearanceText(const std::shared_ptr<PdfStream>& s) { return std::string(s->Data.begin(), s->Data.end()); }

// The "x y Td" line of an appearance.
std::string TdLine(const std::shared_ptr<PdfStream>& s) {
    const std::string c = AppearanceText(s);
    // For "/Helv 10 Tf 0 g\n2 6.5 Td\n" this finds the end of "2 6.5", and the backward search
    // finds the line break before it. If there is no Td line, end is npos and the last line of the
    // appearance is returned, which then fails the comparison.
    const size_t end = c.find(" Td\n");
    const size_t start = c.rfind('\n', end) + 1;
    return c.substr(start, end - start);
}

}  // namespace

TEST(TextAppearance, DefaultAppearanceBytes) {
    auto doc = AppearanceDocument();
    // The clip is the box less 1 point on each side, 198 by 18. The baseline fits half the height
    // less 0.35 times the font size: 10 - 3.5 = 6.5. The x of 2 is the padding passed as the last
    // argument, and <4162> is "Ab" in hexadecimal.
    auto s = PdfFormFiller::BuildTextAppearance(*RectOf({0, 0, 200, 20}), u"Ab", std::nullopt, nullptr,
                                                PdfFormFieldAlignment::Left, *doc, 2);
    ASSERT_TRUE(s);
    EXPECT_EQ(AppearanceText(s),
              "/Tx BMC\nq\n1 1 198 18 re W n\nBT\n/Helv 10 Tf 0 g\n2 6.5 Td\n<4162> Tj\nET\nQ\nEMC");
    // Without font dictionaries, the DA's font is the standard Helvetica.
    EXPECT_EQ(s->Dict->ToPdfString(),
              "<</Type /XObject\n/Subtype /Form\n/BBox [0.0 0.0 200.0 20.0]\n/Resources <</Font <</Helv <</Type "
              "/Font\n/Subtype /Type1\n/BaseFont /Helvetica\n/Encoding /WinAnsiEncoding\n>>\n>>\n>>\n>>");

    // With a font dictionary: /Resources << /Font F >> holding that object itself.
    auto fonts = FontEntries("/Helv 5 0 R");
    // The box measures 100 by 20 but does not start at the origin, unlike the first one.
    auto withFonts = PdfFormFiller::BuildTextAppearance(*RectOf({10, 10, 110, 30}), u"x", std::string(), fonts,
                                                        PdfFormFieldAlignment::Left, *doc, 2);
    ASSERT_TRUE(withFonts);
    auto resources = As<PdfDict>(withFonts->Dict->Get("Resources"));
    ASSERT_TRUE(resources);
    EXPECT_EQ(resources->Get("Font"), fonts);
    // No /Filter means that the data is stored as plain text, which the byte comparisons in these
    // tests rely on.
    EXPECT_EQ(withFonts->Dict->Get("Filter"), nullptr);
}

TEST(TextAppearance, UnusableRectangles) {
    auto doc = AppearanceDocument();
    // In turn: no width, three numbers instead of four, no height, and an infinite side. Each must
    // give a null result and not an appearance.
    for (const auto& r : {RectOf({0, 0, 0, 20}), RectOf({0, 0, 200}), RectOf({5, 5, 100, 5}),
                          RectOf({0, 0, std::numeric_limits<double>::infinity(), 20})})
        EXPECT_FALSE(PdfFormFiller::BuildTextAppearance(*r, u"v", std::nullopt, nullptr, PdfFormFieldAlignment::Left,
                                                        *doc, 2));
    // Reversed corners are measured by their absolute difference.
    EXPECT_TRUE(PdfFormFiller::BuildTextAppearance(*RectOf({200, 20, 0, 0}), u"v", std::nullopt, nullptr,
                                                   PdfFormFieldAlignment::Left, *doc, 2));
}

// The y values follow half the height less 0.35 times the font size, but not below 1. An automatic
// size is 0.85 times the height less 2, and at least 4: height 30 gives 28 x 0.85 = 23.8 and y =
// 15 - 8.33 = 6.67, while height 5 would give 2.55 and so uses 4. A size that cannot be read
// becomes 10, and 1E3 would put y at -340, hence the 1.
TEST(TextAppearance, SizeAndPlacement) {
    auto doc = AppearanceDocument();
    // HeBo and Helv are the same object, a plain Helvetica, so the bold factor in the HeBo case
    // comes from the resource name alone.
    const auto fonts = FontEntries("/Helv 5 0 R /Gad 6 0 R /HeBo 5 0 R");
    // With box width w and text width t, centred text starts at (w - t) / 2 and right-aligned text
    // at w - t - 2. For "Ab" t is 12.23, which gives 93.885 and 185.77. In bold t is 12.8415,
    // which gives 185.1585.
    struct Case {
        std::vector<double> rect;
        std::optional<std::string> da;
        std::u16string value;
        PdfFormFieldAlignment alignment;
        std::string placement;
    } cases[] = {
        {{0, 0, 200, 30}, "/Helv 0 Tf 0 g", u"v", PdfFormFieldAlignment::Left, "2 6.67"},   // size 23.8
        {{0, 0, 200, 5}, "/Helv 0 Tf 0 g", u"v", PdfFormFieldAlignment::Left, "2 1.1"},     // size 4
        {{0, 0, 200, 20}, "/Helv 12 Tf 0 g", u"v", PdfFormFieldAlignment::Left, "2 5.8"},
        {{0, 0, 200, 20}, "0 g /Cour 9 Tf", u"v", PdfFormFieldAlignment::Left, "2 6.85"},
        {{0, 0, 200, 20}, "/Helv x Tf 0 g", u"v", PdfFormFieldAlignment::Left, "2 6.5"},
        // The first "Tf" whose operand reads decides; runs of spaces give empty tokens.
        {{0, 0, 200, 20}, "/Helv x Tf /Helv 12 Tf", u"v", PdfFormFieldAlignment::Left, "2 5.8"},
        {{0, 0, 200, 20}, "/Helv  Tf 0 g", u"v", PdfFormFieldAlignment::Left, "2 6.5"},
        // A size in parentheses reads negative: the automatic size (18 x 0.85).
        {{0, 0, 200, 20}, "/Helv (12) Tf 0 g", u"v", PdfFormFieldAlignment::Left, "2 4.645"},
        {{0, 0, 200, 20}, "/Helv 1E3 Tf 0 g", u"v", PdfFormFieldAlignment::Left, "2 1"},
        // Helvetica A 667 + b 556 at 10 points: 12.23.
        {{0, 0, 200, 20}, std::nullopt, u"Ab", PdfFormFieldAlignment::Center, "93.885 6.5"},
        {{0, 0, 200, 20}, std::nullopt, u"Ab", PdfFormFieldAlignment::Right, "185.77 6.5"},
        // HeBo: the bold factor 1.05.
        {{0, 0, 200, 20}, "/HeBo 10 Tf 0 g", u"Ab", PdfFormFieldAlignment::Right, "185.1585 6.5"},
        // The document's own widths: 500 + 250 at 10 points.
        {{0, 0, 200, 20}, "/Gad 10 Tf 0 g", u"AB", PdfFormFieldAlignment::Center, "96.25 6.5"},
        // Wider than the box: t = w - 4, so x = 2 for both.
        {{0, 0, 20, 20}, std::nullopt, u"Wide text", PdfFormFieldAlignment::Center, "2 6.5"},
        {{0, 0, 20, 20}, std::nullopt, u"Wide text", PdfFormFieldAlignment::Right, "2 6.5"},
        // A font the /DR dictionary lacks: the left padding.
        {{0, 0, 200, 20}, "/Nope 10 Tf 0 g", u"Ab", PdfFormFieldAlignment::Center, "2 6.5"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        auto s = PdfFormFiller::BuildTextAppearance(*RectOf(c.rect), c.value, c.da, fonts, c.alignment, *doc, 2);
        ASSERT_TRUE(s) << "case " << i;
        // Compared as text, so the way the coordinates are written is checked along with their
        // values.
        EXPECT_EQ(TdLine(s), c.placement) << "case " << i;
    }
}

// Values are written as hexadecimal strings, so the parentheses in the first case need no
// escaping. The euro sign becomes 80 and the long dash 97, their WinAnsi codes. The Cyrillic
// letter has no code there and becomes 3F, the question mark.
TEST(TextAppearance, ValueBytes) {
    auto doc = AppearanceDocument();
    struct Case {
        std::u16string value;
        std::string hex;
    } cases[] = {
        {u"(a)", "<286129>"},
        {u"\u00e9\u00ff", "<E9FF>"},
        // WinAnsi codes above U+00FF; "?" for what WinAnsi lacks.
        {u"\u20ac5", "<8035>"},
        {u"\u2014\u0416", "<973F>"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto s = PdfFormFiller::BuildTextAppearance(*RectOf({0, 0, 100, 20}), cases[i].value, std::nullopt, nullptr,
                                                    PdfFormFieldAlignment::Left, *doc, 2);
        ASSERT_TRUE(s);
        // The line break before and the " Tj" after make the match cover the whole operand, so
        // extra bytes on either side would fail.
        EXPECT_NE(AppearanceText(s).find("\n" + cases[i].hex + " Tj\n"), std::string::npos) << "case " << i;
    }
}

TEST(TextAppearance, FormatNumber) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {1.00005, "1.0001"},   // 10000.500000000002 scaled
        {2.00015, "2.0002"},   // a tie: to even
        {0.00005, "0"},        {-0.00001, "-0"},  {1e15, "1E+15"},   {12.5, "12.5"},
        {1.0 / 3, "0.3333"},   {12.0, "12"},      {0.0001, "0.0001"}, {-7.25, "-7.25"},
        {123456.78905, "123456.789"},
        {std::nan(""), "0"},   {std::numeric_limits<double>::infinity(), "0"},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(PdfFormFiller::FormatNumber(cases[i].value), cases[i].text) << "case " << i;
}

// Widths are in thousandths of the font size. The sample takes in both ends of the digits, narrow
// and wide letters and some punctuation, so a table shifted by one entry would show up.
TEST(TextWidthEstimator, StandardTables) {
    const auto& h = TextWidthEstimator::HelveticaWidths();
    const auto& t = TextWidthEstimator::TimesWidths();
    struct Case {
        char c;
        int helvetica;
        int times;
    } cases[] = {{' ', 278, 250}, {'0', 556, 500}, {'9', 556, 500}, {'A', 667, 722}, {'W', 944, 944},
                 {'a', 556, 444}, {'i', 222, 278}, {'m', 833, 778}, {'@', 1015, 921}, {'\'', 191, 180},
                 {'`', 333, 333}};
    for (const Case& c : cases) {
        // The tables begin at the space, code 32, so 'A' with code 65 is entry 33.
        EXPECT_EQ(h[static_cast<size_t>(c.c - 32)], c.helvetica) << c.c;
        EXPECT_EQ(t[static_cast<size_t>(c.c - 32)], c.times) << c.c;
    }
    for (int w : TextWidthEstimator::CourierWidths()) EXPECT_EQ(w, 600);
}

TEST(TextWidthEstimator, SelectsTables) {
    using namespace TextWidthEstimator;
    // The base font name is tried first and the resource name second: ZapfDingbats with "Helv"
    // still gets Helvetica. Bold may come from either, as "Helvetica" with "TiBo" shows. A prefix
    // up to "+" is ignored, so "BOLD+Gadget" is not bold. Resource names must match as a whole, so
    // "HelvX" finds nothing.
    struct Case {
        const char* base;
        const char* resource;
        const WidthTable* table;
        bool bold;
    } cases[] = {
        {"ABCDEF+Arial-BoldMT", "F1", &HelveticaWidths(), true},
        {"", "TiRo", &TimesWidths(), false},
        {"CourierNewPSMT", "F2", &CourierWidths(), false},
        {"ZapfDingbats", "Helv", &HelveticaWidths(), false},
        {"Helvetica", "TiBo", &HelveticaWidths(), true},
        {"Gadget", "F3", nullptr, false},
        {"BOLD+Gadget", "F3", nullptr, false},
        {"TimesNewRoman,Bold", "X", &TimesWidths(), true},
        {"", "HelvX", nullptr, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const StandardWidths s = SelectStandardWidths(cases[i].base, cases[i].resource);
        // Compares addresses, not contents, so each table function has to return the same object
        // on every call.
        EXPECT_EQ(s.Table, cases[i].table) << "case " << i;
        EXPECT_EQ(s.Bold, cases[i].bold) << "case " << i;
    }
    // Characters outside 32..126 count as a space.
    EXPECT_DOUBLE_EQ(SumStandardWidths(u"\u00e9a", HelveticaWidths(), false, 10), (278 + 556) / 100.0);
    // Bold widens the sum by 1.05: 556 at 10 points is 5.56, and 5.838 in bold.
    EXPECT_DOUBLE_EQ(SumStandardWidths(u"a", HelveticaWidths(), true, 10), 556 * 1.05 / 100);
}

TEST(TextWidthEstimator, ParsesAndEstimates) {
    using namespace TextWidthEstimator;
    // Name and size are read independently: "Helv 12 Tf" lacks the slash and so has no name, yet
    // its size is 12. "/Helv x Tf" has a name and size 0. "12 Tf" is one operand short and yields
    // neither. A comma is skipped rather than read as a decimal point, so "1,5" is 15.
    struct Parse {
        std::optional<std::string> da;
        bool found;
        const char* name;
        double size;
    } parses[] = {
        {"/Helv 12 Tf 0 g", true, "Helv", 12},   {"0 g /Cour 9 Tf", true, "Cour", 9},
        {"/Helv x Tf", true, "Helv", 0},        {"Helv 12 Tf", false, "", 12},
        {"12 Tf", false, "", 0},                {std::nullopt, false, "", 0},
        {"", false, "", 0},                     {"/F1 1,5 Tf", true, "F1", 15},
    };
    for (size_t i = 0; i < std::size(parses); ++i) {
        const DefaultAppearance p = ParseDefaultAppearance(parses[i].da);
        EXPECT_EQ(p.Found, parses[i].found) << "case " << i;
        EXPECT_EQ(p.FontName, parses[i].name) << "case " << i;
        EXPECT_DOUBLE_EQ(p.FontSize, parses[i].size) << "case " << i;
    }

    auto doc = AppearanceDocument();
    // Num refers to object 2, the page tree node, which has neither a /BaseFont nor /Widths to
    // measure with.
    const auto fonts = FontEntries("/Helv 5 0 R /Gad 6 0 R /Num 2 0 R");
    // Empty text is 0 wide even though the font is unknown and no fonts are given. The cases below
    // return -1 for such input, so 0 and -1 must be kept apart.
    EXPECT_EQ(EstimateTextWidth(u"", "/Nope 1 Tf", nullptr, doc.get(), 0), 0);
    EXPECT_DOUBLE_EQ(EstimateTextWidth(u"Ab", "/Helv 10 Tf", fonts, doc.get(), 0), 12.23);
    // A last argument above 0 replaces the size in the DA: at 20 points the width is twice the
    // 12.23 measured at 10.
    EXPECT_DOUBLE_EQ(EstimateTextWidth(u"Ab", "/Helv 10 Tf", fonts, doc.get(), 20), 24.46);
    // Uses the widths in the font itself: (500 + 250) x 10 / 1000 = 7.5.
    EXPECT_DOUBLE_EQ(EstimateTextWidth(u"AB", "/Gad 10 Tf", fonts, doc.get(), 0), 7.5);
    // No name, no size, no fonts, a font that is not a dictionary: unknown.
    EXPECT_EQ(EstimateTextWidth(u"Ab", "0 g", fonts, doc.get(), 10), -1);
    // The DA gives size 0 and the last argument offers no other, so there is no size to measure
    // at.
    EXPECT_EQ(EstimateTextWidth(u"Ab", "/Helv 0 Tf", fonts, doc.get(), 0), -1);
    EXPECT_EQ(EstimateTextWidth(u"Ab", "/Helv 10 Tf", nullptr, doc.get(), 0), -1);
    EXPECT_EQ(EstimateTextWidth(u"Ab", "/Num 10 Tf", fonts, doc.get(), 0), -1);
    EXPECT_EQ(EstimateTextWidth(u"Ab", "/Helv 10 Tf", fonts, nullptr, 0), -1);
}

// The font the DA names comes from the form's fonts, else from the widget
// (its own /DR, its current appearance), else it is the standard Helvetica.
TEST(TextAppearance, ResourcesHoldTheDaFont) {
    auto doc = AppearanceDocument();
    auto formFonts = FontEntries("/Helv 5 0 R");
    // No object 99 exists in the document, so the name is present in the dictionary but leads
    // nowhere.
    auto dangling = FontEntries("/Helv 99 0 R");
    const std::string helvetica =
        "<</Type /Font\n/Subtype /Type1\n/BaseFont /Helvetica\n/Encoding /WinAnsiEncoding\n>>";
    // The widget decides where a missing font can be found: 7 has /F9 in its /DR and 8 has it in
    // its appearance. "widget DR" passes form fonts that lack F9, so the search has to go on to
    // the widget. In "nothing has it" neither knows Zz, and the standard Helvetica is written
    // under that name.
    struct Case {
        const char* label;
        const char* da;
        std::shared_ptr<PdfDict> fonts;
        int32_t widget;  // object number, 0 for none
        std::string font;  // the /Resources /Font written; "form" for the form's own object, "" for none
    } cases[] = {
        {"form has it", "/Helv 10 Tf 0 g", formFonts, 7, "form"},
        {"widget DR", "/F9 10 Tf 0 g", formFonts, 7, "<</F9 6 0 R\n>>"},
        {"widget appearance", "/F9 10 Tf 0 g", nullptr, 8, "<</F9 5 0 R\n>>"},
        {"nothing has it", "/Zz 10 Tf 0 g", formFonts, 8, "<</Zz " + helvetica + "\n>>"},
        {"form entry dangles", "/Helv 10 Tf 0 g", dangling, 0, "<</Helv " + helvetica + "\n>>"},
        {"DA names no font", "0 g", nullptr, 0, ""},
        {"DA names no font, form fonts", "0 g", formFonts, 0, "form"},
    };
    for (const Case& c : cases) {
        auto widget = c.widget ? As<PdfDict>(doc->ResolveObject(c.widget)) : nullptr;
        auto s = PdfFormFiller::BuildTextAppearance(*RectOf({0, 0, 100, 20}), u"x", std::string(c.da), c.fonts,
                                                    PdfFormFieldAlignment::Left, *doc, 2, widget.get());
        ASSERT_TRUE(s) << c.label;
        auto resources = As<PdfDict>(s->Dict->Get("Resources"));
        // With no font named and no form fonts there is nothing to list, so /Resources itself must
        // be absent. The checks below would dereference it, hence the continue.
        if (c.font.empty()) {
            EXPECT_FALSE(resources) << c.label;
            continue;
        }
        ASSERT_TRUE(resources) << c.label;
        // The form's dictionary must be the very object passed in, so pointers are compared. A
        // dictionary built for the occasion has no such original and is compared by its written
        // text.
        if (c.font == "form")
            EXPECT_EQ(resources->Get("Font"), c.fonts) << c.label;
        else
            EXPECT_EQ(resources->Get("Font")->ToPdfString(), c.font) << c.label;
    }
}

// /MK /R turns the form: the value is laid out along the turned box, and
// the /Matrix maps that box back onto the rectangle.
TEST(TextAppearance, RotatedWidgets) {
    auto doc = AppearanceDocument();
    // The rectangle is 20 wide and 100 tall, so quarter turns swap the sides of the /BBox. Angles
    // are taken modulo 360: 450 and -270 equal 90, and -90 equals 270. An angle such as 45, which
    // is no quarter turn, is treated as 0. At 90 the matrix sends (x, y) to (20 - y, x), so the
    // corner (100, 20) lands on (0, 100), inside the 20 by 100 box.
    struct Case {
        int64_t r;
        const char* bbox;
        const char* matrix;  // "" for none
        const char* clip;
    } cases[] = {
        {90, "[0.0 0.0 100.0 20.0]", "[0.0 1.0 -1.0 0.0 20.0 0.0]", "1 1 98 18 re W n"},
        {450, "[0.0 0.0 100.0 20.0]", "[0.0 1.0 -1.0 0.0 20.0 0.0]", "1 1 98 18 re W n"},
        {-270, "[0.0 0.0 100.0 20.0]", "[0.0 1.0 -1.0 0.0 20.0 0.0]", "1 1 98 18 re W n"},
        {180, "[0.0 0.0 20.0 100.0]", "[-1.0 0.0 0.0 -1.0 20.0 100.0]", "1 1 18 98 re W n"},
        {270, "[0.0 0.0 100.0 20.0]", "[0.0 -1.0 1.0 0.0 0.0 100.0]", "1 1 98 18 re W n"},
        {-90, "[0.0 0.0 100.0 20.0]", "[0.0 -1.0 1.0 0.0 0.0 100.0]", "1 1 98 18 re W n"},
        {0, "[0.0 0.0 20.0 100.0]", "", "1 1 18 98 re W n"},
        {45, "[0.0 0.0 20.0 100.0]", "", "1 1 18 98 re W n"},
    };
    for (const Case& c : cases) {
        auto mk = MakeObj<PdfDict>();
        // The rotation is read from the widget's /MK, so a widget holding nothing else is
        // sufficient here.
        mk->Set("R", MakeObj<PdfInt>(c.r));
        auto widget = MakeObj<PdfDict>();
        widget->Set("MK", mk);
        auto s = PdfFormFiller::BuildTextAppearance(*RectOf({300, 500, 320, 600}), u"Ab", std::nullopt, nullptr,
                                                    PdfFormFieldAlignment::Left, *doc, 2, widget.get());
        ASSERT_TRUE(s) << c.r;
        EXPECT_EQ(s->Dict->Get("BBox")->ToPdfString(), c.bbox) << c.r;
        // An unrotated form must have no /Matrix at all, so null is turned into the empty string
        // of the table.
        PdfObjPtr matrix = s->Dict->Get("Matrix");
        EXPECT_EQ(matrix ? matrix->ToPdfString() : "", c.matrix) << c.r;
        // The clip must follow the turned box: 98 by 18 for a quarter turn, 18 by 98 otherwise.
        EXPECT_NE(AppearanceText(s).find(c.clip), std::string::npos) << c.r << AppearanceText(s);
    }
}
