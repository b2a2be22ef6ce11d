// Form flattening on hand-made documents: placement, appearance states,
// XObject names, kept annotations, content joining and the catalog.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/document/PdfDocument.h"
#include "core/objects/PdfObjects.h"
#include "features/forms/FillTestObjects.h"
#include "features/forms/PdfFormFiller.h"
#include "support/PdfBuilder.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

namespace {

// Catalog 1 (with /AcroForm 9 0 R unless noForm, and catalogExtra), pages 2
// whose kids are `pages` (object numbers), the form 9, then `objects`.
Bytes FlatDoc(const std::vector<int32_t>& pages, const std::vector<NumberedObject>& objects, bool noForm = false,
              const std::string& catalogExtra = "", const std::string& pagesExtra = "") {
    // Numbers 1, 2 and 9 are fixed here, and PageBody names 2 as the parent, so a test's own
    // objects must use other numbers.
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R " + std::string(noForm ? "" : "/AcroForm 9 0 R ") + catalogExtra +
                    " >>");
    std::string kids;
    // A number given twice is listed twice and counted twice: {3, 3} gives two kids "3 0 R" and
    // /Count 2.
    for (int32_t p : pages) kids += std::to_string(p) + " 0 R ";
    b.Object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " " + pagesExtra +
                    " >>");
    // /Fields stays empty even in tests with widgets, so the drawings they expect can only come
    // from the widgets listed in each page's /Annots, not from the field tree.
    if (!noForm) b.Object(9, "<< /Fields [] >>");
    AddObjects(b, objects);
    return b.FinishClassic("/Root 1 0 R");
}

// A given `extra` replaces the default /Contents rather than adding to it. A caller that wants
// /Resources must repeat /Contents, and "" makes a page with no content at all. With the default,
// the document has to supply object 4.
std::string PageBody(const std::string& annots, const std::string& extra = "/Contents 4 0 R") {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + extra + " /Annots [" + annots + "] >>";
}

std::string WidgetAt(const std::string& rect, const std::string& entries) {
    return "<< /Type /Annot /Subtype /Widget /Rect [" + rect + "] " + entries + " >>";
}

// The document is parsed again from the flattened bytes, so the accessors show what a reader of
// the written file finds. The raw output is kept beside it for tests that compare bytes.
struct Flat {
    Bytes output;
    std::unique_ptr<PdfDocument> doc;
    std::string Content(size_t page) const {
        const Bytes c = doc->GetPageContent(doc->Pages.at(page));
        return std::string(c.begin(), c.end());
    }
    std::shared_ptr<PdfDict> Page(size_t page) const { return doc->Pages.at(page).Dict; }
    // Returns the entry as written, such as "11 0 R", without following it, so a test can tell
    // which stream object is used. A missing /Resources, /XObject or name all give "", which the
    // tests read as "nothing drawn".
    std::string XObject(size_t page, const std::string& name) const {
        auto resources = As<PdfDict>(doc->Resolve(Page(page)->Get("Resources")));
        auto xobjects = resources ? As<PdfDict>(doc->Resolve(resources->Get("XObject"))) : nullptr;
        PdfObjPtr entry = xobjects ? xobjects->Get(name) : nullptr;
        return entry ? entry->ToPdfString() : "";
    }
};

// Load must run before the accessors, since they read doc->Pages.
Flat Flatten(const Bytes& input) {
    Flat f;
    f.output = PdfFormFiller::FlattenForm(&input);
    f.doc = std::make_unique<PdfDocument>(f.output);
    f.doc->Load();
    return f;
}

}  // namespace

TEST(FormFlattening, WithoutFormTheBytesStay) {
    // The widget has an appearance that could be drawn, so equal bytes show that the missing
    // /AcroForm alone is enough to leave the file as it was.
    const Bytes input = FlatDoc({3}, {{3, PageBody("10 0 R")},
                                      {4, "", "BT ET"},
                                      {10, WidgetAt("0 0 10 10", "/AP << /N 11 0 R >>")},
                                      {11, "/BBox [0 0 10 10]", "0 0 10 10 re f"}},
                                true);
    EXPECT_EQ(PdfFormFiller::FlattenForm(&input), input);
}

TEST(FormFlattening, CatalogLosesTheForm) {
    // No widget anywhere: one update all the same.
    const Bytes input = FlatDoc({3}, {{3, PageBody("")}, {4, "", "BT ET"},
                                      {7, "<< /JavaScript 8 0 R /Dests 8 0 R >>"}, {8, "<< /Names [] >>"}},
                                false, "/Perms << /DocMDP 8 0 R >> /AA << /WC 8 0 R >> /Names 7 0 R");
    Flat f = Flatten(input);
    // This has to stop the test on failure: the three-iterator std::equal below reads input.size()
    // bytes from the output and would run past the end of a shorter one.
    ASSERT_GT(f.output.size(), input.size());
    EXPECT_TRUE(std::equal(input.begin(), input.end(), f.output.begin()));
    auto catalog = f.doc->GetCatalog();
    for (const char* key : {"AcroForm", "Perms", "AA"}) EXPECT_FALSE(catalog->ContainsKey(key)) << key;
    // The catalog held 7 0 R before. There is no Resolve here, so the cast succeeds only if the
    // dictionary now sits in the catalog itself.
    auto names = As<PdfDict>(catalog->Get("Names"));  // now direct
    ASSERT_TRUE(names);
    EXPECT_FALSE(names->ContainsKey("JavaScript"));
    EXPECT_EQ(names->Get("Dests")->ToPdfString(), "8 0 R");
    // With no widget to draw, the content does not even gain a final line feed.
    EXPECT_EQ(f.Content(0), "BT ET");
}

TEST(FormFlattening, Placement) {
    // Scale is the /Rect size over the box size, and the offset is the rect's lower left corner
    // minus the scaled lower left corner of the box. A 200 by 20 rect over a 100 by 10 box gives
    // scale 2. A box with a zero side, or no box, keeps scale 1.
    struct Case {
        // Corners may come in any order: "300 720 100 700" places the same as "100 700 300 720".
        std::string rect;
        // Corners are sorted here too: [210 30 10 10] becomes 10 10 210 30, so the offset is 100 -
        // 10 = 90 and 700 - 10 = 690. With /Matrix [2 0 0 2 0 0] the box 90 by 12 becomes 180 by
        // 24, and a 30 by 12 rect gives 30 / 180 = 0.1667 and 12 / 24 = 0.5.
        std::string bbox;  // "" for none
        // For the quarter turn [0 1 -1 0 0 0] a point (x, y) goes to (-y, x), so the box 100 by 20
        // spans -20 to 0 across and 0 to 100 up. Its left edge at -20 must land on 400, hence the
        // offset 420, while the bottom stays at 500.
        std::string drawn;
    } cases[] = {
        {"100 700 300 720", "/BBox [0 0 200 20]", "q 1 0 0 1 100 700 cm /FltXo0 Do Q\n"},
        {"100 700 300 720", "/BBox [0 0 100 10]", "q 2 0 0 2 100 700 cm /FltXo0 Do Q\n"},
        {"100 700 300 720", "/BBox [0 0 0 20]", "q 1 0 0 1 100 700 cm /FltXo0 Do Q\n"},
        {"300 720 100 700", "/BBox [0 0 200 20]", "q 1 0 0 1 100 700 cm /FltXo0 Do Q\n"},
        {"100 700 300 720", "/BBox [210 30 10 10]", "q 1 0 0 1 90 690 cm /FltXo0 Do Q\n"},
        {"100 700 300 720", "", "q 1 0 0 1 100 700 cm /FltXo0 Do Q\n"},
        // The /Matrix carries the BBox first (Do applies it); the box it gives is fitted.
        {"100 700 130 712", "/BBox [0 0 90 12] /Matrix [2 0 0 2 0 0]", "q 0.1667 0 0 0.5 100 700 cm /FltXo0 Do Q\n"},
        {"100 700 300 720", "/BBox [0 0 100 10] /Matrix [2 0 0 2 0 0]", "q 1 0 0 1 100 700 cm /FltXo0 Do Q\n"},
        {"400 500 420 600", "/BBox [0 0 100 20] /Matrix [0 1 -1 0 0 0]", "q 1 0 0 1 420 500 cm /FltXo0 Do Q\n"},
        {"400 500 420 600", "/BBox [0 0 100 20] /Matrix [0 -1 1 0 0 100]", "q 1 0 0 1 400 500 cm /FltXo0 Do Q\n"},
        {"100 700 300 720", "/BBox [0 0 200 20] /Matrix [1 0 0 1 5 7]", "q 1 0 0 1 95 693 cm /FltXo0 Do Q\n"},
        {"100 700 300 720", "/BBox [0 0 200 20] /Matrix [-1 0 0 -1 0 0]", "q 1 0 0 1 300 720 cm /FltXo0 Do Q\n"},
        // A /Matrix of fewer than six numbers counts as the identity.
        {"100 700 300 720", "/BBox [0 0 100 10] /Matrix [2 0 0 2]", "q 2 0 0 2 100 700 cm /FltXo0 Do Q\n"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Bytes input = FlatDoc({3}, {{3, PageBody("10 0 R")},
                                          {4, "", "BT ET\n"},
                                          {10, WidgetAt(cases[i].rect, "/AP << /N 11 0 R >>")},
                                          {11, cases[i].bbox, "0 0 10 10 re f"}});
        Flat f = Flatten(input);
        // This content already ends in a line feed, so the drawing follows with no extra
        // separator.
        EXPECT_EQ(f.Content(0), "BT ET\n" + cases[i].drawn) << "case " << i;
        // The page refers to the widget's own appearance stream, not to a copy under a new number.
        EXPECT_EQ(f.XObject(0, "FltXo0"), "11 0 R") << "case " << i;
        EXPECT_FALSE(f.Page(0)->ContainsKey("Annots")) << "case " << i;
    }
}

TEST(FormFlattening, AppearanceStates) {
    // An /AS name picks the state, and one that matches no state draws nothing. Without /AS, /Yes
    // is drawn even when /Off is listed first. The string (Yes) is not a name and selects nothing,
    // so the first entry, /OFF, is drawn. A lone /D, or an /AP that is itself a stream, gives no
    // drawing.
    struct Case {
        std::string entries;
        std::string drawn;  // the stream drawn, "" for none
    } cases[] = {
        {"/AS /Off /AP << /N << /Yes 11 0 R /Off 12 0 R >> >>", "12 0 R"},
        {"/AP << /N << /Off 12 0 R /Yes 11 0 R >> >>", "11 0 R"},
        {"/AS /Maybe /AP << /N << /Yes 11 0 R /Off 12 0 R >> >>", ""},
        {"/AS (Yes) /AP << /N << /OFF 12 0 R /off 11 0 R >> >>", "12 0 R"},
        {"/AP << /N << >> >>", ""},
        {"/AP << /D 11 0 R >>", ""},
        {"/AP 11 0 R", ""},
        // Hidden and NoView widgets are not drawn; Print is.
        {"/F 2 /AP << /N 11 0 R >>", ""},
        {"/F 32 /AP << /N 11 0 R >>", ""},
        {"/F 4 /AP << /N 11 0 R >>", "11 0 R"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Stream 12 has no data but is still a stream, so the cases that select it expect a
        // drawing.
        const Bytes input = FlatDoc({3}, {{3, PageBody("10 0 R")},
                                          {4, "", "BT ET"},
                                          {10, WidgetAt("0 0 14 14", cases[i].entries)},
                                          {11, "/BBox [0 0 14 14]", "0 0 14 14 re f"},
                                          {12, "/BBox [0 0 14 14]", ""}});
        Flat f = Flatten(input);
        EXPECT_EQ(f.XObject(0, "FltXo0"), cases[i].drawn) << "case " << i;
        // The rect equals the /BBox, so the matrix is the identity. When nothing is drawn, the
        // content must stay without a line feed.
        EXPECT_EQ(f.Content(0), cases[i].drawn.empty() ? "BT ET" : "BT ET\nq 1 0 0 1 0 0 cm /FltXo0 Do Q\n")
            << "case " << i;
        EXPECT_FALSE(f.Page(0)->ContainsKey("Annots")) << "case " << i;  // drawn or not, the widget leaves
    }
}

TEST(FormFlattening, NamesAndKeptAnnotations) {
    // Page 1 already uses FltXo0 (FltXo2 is null: free); a widget without a
    // stream to draw takes no name; a link and a text note stay in order.
    // Page 2 counts from 0 again.
    const Bytes input =
        FlatDoc({3, 5}, {{3, PageBody("20 0 R 10 0 R 21 0 R 12 0 R 13 0 R",
                                      "/Contents 4 0 R /Resources << /XObject << /FltXo0 11 0 R /FltXo2 null >> >>")},
                         {4, "", "BT ET"},
                         {5, PageBody("14 0 R", "/Contents 6 0 R")},
                         {6, "", ""},
                         {10, WidgetAt("0 0 10 10", "/AP << /N 11 0 R >>")},
                         {11, "/BBox [0 0 10 10]", "0 0 10 10 re f"},
                         {12, WidgetAt("0 0 10 10", "/AP << /N << /Length 0 >> >>")},
                         {13, WidgetAt("20 20 30 30", "/AP << /N 11 0 R >>")},
                         {14, WidgetAt("0 0 10 10", "/AP << /N 11 0 R >>")},
                         {20, "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] >>"},
                         {21, "<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] >>"}});
    Flat f = Flatten(input);
    // Widget 10 skips the taken FltXo0 and gets FltXo1, widget 12 uses up no number, and widget 13
    // gets FltXo2. Both drawn widgets share stream 11, yet each has a name of its own.
    EXPECT_EQ(f.Content(0), "BT ET\nq 1 0 0 1 0 0 cm /FltXo1 Do Q\nq 1 0 0 1 20 20 cm /FltXo2 Do Q\n");
    EXPECT_EQ(f.XObject(0, "FltXo0"), "11 0 R");  // kept as it was
    EXPECT_EQ(f.XObject(0, "FltXo1"), "11 0 R");
    EXPECT_EQ(f.XObject(0, "FltXo2"), "11 0 R");
    // Widget 12 is gone as well, although it was never drawn.
    EXPECT_EQ(f.Page(0)->Get("Annots")->ToPdfString(), "[20 0 R 21 0 R]");
    // An empty content gets the drawing alone.
    EXPECT_EQ(f.Content(1), "q 1 0 0 1 0 0 cm /FltXo0 Do Q\n");
    EXPECT_FALSE(f.Page(1)->ContainsKey("Annots"));
}

TEST(FormFlattening, ContentJoiningAndResources) {
    const std::string widget = WidgetAt("0 0 10 10", "/AP << /N 11 0 R >>");
    const std::string drawn = "q 1 0 0 1 0 0 cm /FltXo0 Do Q\n";
    struct Case {
        std::string contents;  // the page's /Contents
        std::string expected;
    } cases[] = {
        {"/Contents 4 0 R", "BT ET\n" + drawn},        // no final line feed: one is added
        {"/Contents 5 0 R", "BT ET\r" + drawn},        // a carriage return will do
        {"", drawn},                                   // no content
        {"/Contents [4 0 R 5 0 R]", "BT ET\nBT ET\r\n" + drawn},
    };
    // In the array case a line feed follows every stream, even the second, which ends in a
    // carriage return. The same stream as the sole /Contents gets none.
    for (size_t i = 0; i < std::size(cases); ++i) {
        // /Resources sits on the pages node and the page has none, so the font can reach the page
        // only by inheritance.
        const Bytes input = FlatDoc({3}, {{3, PageBody("10 0 R", cases[i].contents)},
                                          {4, "", "BT ET"},
                                          {5, "", "BT ET\r"},
                                          {10, widget},
                                          {11, "/BBox [0 0 10 10]", "0 0 10 10 re f"}},
                                    false, "", "/Resources << /Font << /F1 12 0 R >> >>");
        Flat f = Flatten(input);
        EXPECT_EQ(f.Content(0), cases[i].expected) << "case " << i;
        // The inherited resources stay, with the new XObject.
        auto resources = As<PdfDict>(f.Page(0)->Get("Resources"));
        ASSERT_TRUE(resources) << "case " << i;
        // The exact text is compared, so a change to key order or line breaks in ToPdfString fails
        // here too.
        EXPECT_EQ(resources->ToPdfString(), "<</Font <</F1 12 0 R\n>>\n/XObject <</FltXo0 11 0 R\n>>\n>>")
            << "case " << i;
    }
}

TEST(FormFlattening, SharedContentStream) {
    // Two pages showing one content stream: the first page's drawing goes
    // into that stream, the second page gets a stream of its own.
    const Bytes input = FlatDoc({3, 5}, {{3, PageBody("10 0 R")},
                                         {4, "", "BT ET"},
                                         {5, PageBody("12 0 R")},
                                         {10, WidgetAt("0 0 10 10", "/AP << /N 11 0 R >>")},
                                         {11, "/BBox [0 0 10 10]", "0 0 10 10 re f"},
                                         {12, WidgetAt("50 50 60 60", "/AP << /N 11 0 R >>")}});
    Flat f = Flatten(input);
    EXPECT_EQ(f.Content(0), "BT ET\nq 1 0 0 1 0 0 cm /FltXo0 Do Q\n");
    // The second page must start from the original "BT ET". Built on the updated stream 4, it
    // would also show the first page's widget.
    EXPECT_EQ(f.Content(1), "BT ET\nq 1 0 0 1 50 50 cm /FltXo0 Do Q\n");
    EXPECT_EQ(f.Page(0)->Get("Contents")->ToPdfString(), "4 0 R");
    EXPECT_NE(f.Page(1)->Get("Contents")->ToPdfString(), "4 0 R");
}

TEST(FormFlattening, UndecodableContentLeavesThePage) {
    // The drawing can't be joined to content that can't be decoded, so the page keeps its widget
    // as an annotation.
    const Bytes input = FlatDoc({3}, {{3, PageBody("10 0 R")},
                                      {4, "/Filter /NoSuchDecode", "xx"},
                                      {10, WidgetAt("0 0 10 10", "/AP << /N 11 0 R >>")},
                                      {11, "/BBox [0 0 10 10]", "0 0 10 10 re f"}});
    Flat f = Flatten(input);
    EXPECT_EQ(f.Page(0)->Get("Annots")->ToPdfString(), "[10 0 R]");
    // The form leaves the catalog even though the only page was skipped.
    EXPECT_FALSE(f.doc->GetCatalog()->ContainsKey("AcroForm"));
}

TEST(FormFlattening, PageListedTwiceIsFlattenedOnce) {
    const Bytes input = FlatDoc({3, 3}, {{3, PageBody("10 0 R")},
                                         {4, "", "BT ET"},
                                         {10, WidgetAt("0 0 10 10", "/AP << /N 11 0 R >>")},
                                         {11, "/BBox [0 0 10 10]", "0 0 10 10 re f"}});
    Flat f = Flatten(input);
    // The loader gives one entry per listing, so flattening sees object 3 twice and must recognise
    // the repeat.
    ASSERT_EQ(f.doc->Pages.size(), 2u);
    EXPECT_EQ(f.Content(0), "BT ET\nq 1 0 0 1 0 0 cm /FltXo0 Do Q\n");
    // One new revision of the page and of its content.
    const std::string update(f.output.begin() + static_cast<std::ptrdiff_t>(input.size()), f.output.end());
    size_t pages = 0;
    // The leading line feed keeps numbers such as 13 from matching "3 0 obj". Moving `at` on by
    // one after each hit stops the search from finding the same place again.
    for (size_t at = 0; (at = update.find("\n3 0 obj", at)) != std::string::npos; ++at) ++pages;
    EXPECT_EQ(pages, 1u) << update;
}
