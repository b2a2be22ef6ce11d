// Duplicate widgets, labels and overlap insets on small hand-made pages.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/support/Text.h"
#include "features/forms/DuplicateWidgetDetector.h"
#include "features/forms/FieldLabelResolver.h"
#include "features/forms/FormFieldOverlapDetector.h"
#include "features/forms/FormFieldReader.h"
#include "features/forms/FormTestPages.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

namespace {

std::string Utf8Of(const std::optional<std::u16string>& s) { return s ? Text::Utf8Encode(*s) : "<none>"; }

// Has no /T and no /FT, so as a kid it takes its name and type from the parent field. A kid with a
// /T would be a field in its own right.
std::string Widget(const std::string& rect) { return "<< /Type /Annot /Subtype /Widget /Rect [" + rect + "] >>"; }

// A field "f" (object 10) whose kids are objects 11.. with the given
// dictionaries; `onPage` says which are in /Annots.
std::optional<std::vector<PdfRef>> Split(const std::vector<std::string>& kids, const std::vector<bool>& onPage,
                                         const std::string& kidsArray = "") {
    std::vector<FormObject> objects;
    std::string refs;
    // Kids are numbered from 11 in the order given: kids[0] is PdfRef(11, 0) and kids[3] is
    // PdfRef(14, 0). onPage is indexed without a check, so it must be at least as long as kids.
    for (size_t i = 0; i < kids.size(); ++i) {
        const int32_t n = static_cast<int32_t>(11 + i);
        objects.push_back({n, kids[i], onPage[i]});
        refs += std::to_string(n) + " 0 R ";
    }
    // A non-empty kidsArray replaces the generated list, which lets a case write /Kids entries
    // that are not references. The parent stays out of /Annots because it is a field, not a
    // widget.
    objects.push_back({10, "<< /T (f) /FT /Tx /Kids [" + (kidsArray.empty() ? refs : kidsArray) + "] >>", false});
    auto doc = OpenBytes(FormPage("", objects, "10 0 R"));
    FormFieldInfo field;
    // Just the dictionary is filled in. The detector is tested on it directly, without going
    // through FormFieldReader.
    field.Dictionary = As<PdfDict>(doc->ResolveObject(PdfRef(10, 0)));
    return DuplicateWidgetDetector::GetSplittableWidgets(*doc, field);
}

}  // namespace

TEST(DuplicateWidgetDetector, DistinctPlacesAndOrder) {
    // Same place, or centres 4 points apart: not split.
    EXPECT_FALSE(Split({Widget("0 0 10 10"), Widget("4 4 14 14")}, {true, true}));
    // 20 points tall, 15 apart: within the tolerance.
    EXPECT_FALSE(Split({Widget("0 0 50 20"), Widget("0 15 50 35")}, {true, true}));
    // One widget only.
    EXPECT_FALSE(Split({Widget("0 0 10 10")}, {true}));
    // Top row left to right, then the lower one; a widget on no page first.
    auto order = Split({Widget("0 0 10 10"), Widget("200 100 210 110"), Widget("0 100 10 110"), Widget("0 0 10 10")},
                       {true, true, true, false});
    // Object 14 is on no page and comes first. Then follows the row at y 100, with 13 at x 0
    // before 12 at x 200, and last 11 at the bottom. Objects 11 and 14 share a rectangle and both
    // are still listed. The assert also guards the dereference below.
    ASSERT_TRUE(order);
    EXPECT_EQ(*order, (std::vector<PdfRef>{PdfRef(14, 0), PdfRef(13, 0), PdfRef(12, 0), PdfRef(11, 0)}));
    // One bad kid spoils the field: no /Rect, three numbers, a /T, a direct kid.
    EXPECT_FALSE(Split({Widget("0 0 10 10"), "<< /Type /Annot >>"}, {true, true}));
    // The first corners lie 100 points apart on both axes, far beyond the tolerance, so it is the
    // missing fourth number that must prevent the split.
    EXPECT_FALSE(Split({Widget("0 0 10 10"), Widget("100 100 110")}, {true, true}));
    EXPECT_FALSE(Split({Widget("0 0 10 10"), "<< /T (k) /Rect [100 100 110 110] >>"}, {true, true}));
    // Object 12 is still written and listed in /Annots, but /Kids no longer refers to it. The
    // second kid is an inline dictionary without an object number, so there is no PdfRef that
    // could stand for it in the result.
    EXPECT_FALSE(Split({Widget("0 0 10 10"), Widget("100 100 110 110")}, {true, true},
                       "11 0 R << /Rect [100 100 110 110] >>"));
}

// A split name is a field name, an underscore and a decimal widget number from 1 to 2147483647.
// The last underscore divides the two, so "A_B_3" gives "A_B" and 3. Leading zeros are accepted,
// which makes "Amount_02" and "Amount_2" read the same. Signs, spaces and digits outside ASCII,
// such as U+0662, are refused.
TEST(DuplicateWidgetDetector, SplitNames) {
    struct Case {
        const char16_t* key;
        bool ok;
        const char* name;
        int32_t number;
    } cases[] = {
        {u"Amount_2", true, "Amount", 2},   {u"A_B_3", true, "A_B", 3},      {u"Amount_02", true, "Amount", 2},
        {u"x_2147483647", true, "x", 2147483647},
        {u"Amount_0", false, "", 0},        {u"Amount_", false, "", 0},      {u"_2", false, "", 0},
        {u"Amount_x", false, "", 0},        {u"Amount_+2", false, "", 0},    {u"Amount_ 2", false, "", 0},
        {u"Amount_2147483648", false, "", 0}, {u"", false, "", 0},           {u"Amount", false, "", 0},
        {u"A_\u0662", false, "", 0},
    };
    for (const auto& c : cases) {
        auto parsed = DuplicateWidgetDetector::TryParseSplitName(c.key);
        // ASSERT leaves the test at the first mismatch, so parsed holds a value wherever it is
        // dereferenced below. For refused keys the name and number columns are placeholders and
        // are not compared.
        ASSERT_EQ(parsed.has_value(), c.ok) << Text::Utf8Encode(c.key);
        if (!parsed) continue;
        EXPECT_EQ(Text::Utf8Encode(parsed->FieldName), c.name) << Text::Utf8Encode(c.key);
        EXPECT_EQ(parsed->WidgetNumber, c.number) << Text::Utf8Encode(c.key);
    }
}

// Most rows use a box with its left edge at x 120 and its bottom at y 700, so a caption with
// baseline 705 sits on the same line. In the letter-spaced row the Td offsets are relative: the
// letters start at x 40, 46, 52 and 58 in four separate Tj operators, and must come back as the
// one word "City".
TEST(FieldLabelResolver, PlacementsOnHandMadePages) {
    struct Case {
        const char* what;
        std::string content;
        std::string rect;
        const char* label;  // "<none>" for no label
    } cases[] = {
        {"caption left with a colon", "BT /F1 10 Tf 40 705 Td (Last Name:) Tj ET", "120 700 320 718", "Last Name"},
        {"sentence right of a check box", "BT /F1 10 Tf 1 0 0 1 356 702 Tm (I accept the terms) Tj ET",
         "340 700 354 714", "I accept the terms"},
        {"caption above", "BT /F1 9 Tf 120 725 Td (Street address) Tj ET", "120 700 320 718", "Street address"},
        {"short captions are never chosen", "BT /F1 10 Tf 90 705 Td (ID) Tj ET", "120 700 320 718", "<none>"},
        {"noise word in any case", "BT /F1 10 Tf 80 705 Td (DATE) Tj ET", "120 700 320 718", "<none>"},
        {"month prefix is noise", "BT /F1 10 Tf 60 705 Td (Jan 2024) Tj ET", "120 700 320 718", "<none>"},
        {"digits only", "BT /F1 10 Tf 80 705 Td (1040) Tj ET", "120 700 320 718", "<none>"},
        {"letter-spaced heading joined",
         "BT /F1 10 Tf 40 705 Td (C) Tj 6 0 Td (i) Tj 6 0 Td (t) Tj 6 0 Td (y) Tj ET", "120 700 320 718", "City"},
        {"Form XObject text read in form space", "q 1 0 0 1 500 500 cm /Fm1 Do Q", "120 700 320 718", "Last Name"},
    };
    for (const auto& c : cases) {
        std::vector<FormObject> objects{TextWidget(10, "f", c.rect)};
        std::string content = c.content;
        Bytes file;
        // FormPage offers a font resource but no /XObject entry, so the case that draws /Fm1 needs
        // a file built by hand.
        if (content.find("/Fm1") != std::string::npos) {
            // The page's own /Resources name the form; fonts from the form's own resources.
            PdfBuilder b;
            b.Object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R] >> >>");
            b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
            b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [10 0 R] "
                        "/Resources << /XObject << /Fm1 6 0 R >> >> >>");
            b.Stream(4, "", content);
            b.Object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
            // The page shifts this form by 500 500, which would put the caption at 540 1205, above
            // the 792 point page. The label is still expected, because the text position is taken
            // as 40 705 in the form's own space, just left of the box.
            b.Stream(6, "/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >>",
                     "BT /F1 10 Tf 40 705 Td (Last Name:) Tj ET");
            // Reuses the same widget text under number 10, which both /Fields and /Annots refer
            // to.
            b.Object(10, objects[0].body);
            file = b.FinishClassic("/Root 1 0 R");
        } else {
            file = FormPage(content, objects, "10 0 R");
        }
        auto doc = OpenBytes(file);
        auto fields = FormFieldReader::GetFields(*doc);
        ASSERT_EQ(fields.size(), 1u) << c.what;
        // Writes the labels into the vector in place, so the fields must have been read from this
        // same document first.
        FieldLabelResolver::ResolveLabels(*doc, fields);
        EXPECT_EQ(Utf8Of(fields[0].DisplayName), c.label) << c.what;
    }
}

// The boxes share the left edge 120 while the captions start at x 50, 40 and 30, so each gap is 10
// points wider than the one before. That fixes the numbering order. Object 13 is a field whose
// widget is a separate kid, object 14, and it gets no label.
TEST(FieldLabelResolver, SharedCaptionsAreNumberedAndKidsGetNone) {
    // Three boxes whose captions all read "Amount": numbered by score (the
    // nearest caption first).
    std::string content =
        "BT /F1 10 Tf 1 0 0 1 50 705 Tm (Amount) Tj 1 0 0 1 40 605 Tm (Amount) Tj "
        "1 0 0 1 30 505 Tm (Amount) Tj ET";
    auto doc = OpenBytes(FormPage(content,
                                  {TextWidget(10, "a", "120 700 220 718"), TextWidget(11, "b", "120 600 220 618"),
                                   TextWidget(12, "c", "120 500 220 518"),
                                   {13, "<< /T (k) /FT /Tx /Kids [14 0 R] >>", false},
                                   {14, Widget("300 700 400 718"), true}},
                                  "10 0 R 11 0 R 12 0 R 13 0 R"));
    auto fields = FormFieldReader::GetFields(*doc);
    // Guards the fixed indexes below. The fields are expected in the order of /Fields: 10, 11, 12,
    // 13.
    ASSERT_EQ(fields.size(), 4u);
    FieldLabelResolver::ResolveLabels(*doc, fields);
    // The best scored caption keeps its plain text, and numbering starts with " 2" on the next
    // one.
    EXPECT_EQ(Utf8Of(fields[0].DisplayName), "Amount");
    EXPECT_EQ(Utf8Of(fields[1].DisplayName), "Amount 2");
    EXPECT_EQ(Utf8Of(fields[2].DisplayName), "Amount 3");
    EXPECT_EQ(Utf8Of(fields[3].DisplayName), "<none>");
}

TEST(FieldLabelResolver, FontsOfInheritedResourcesDecodeTheCaption) {
    // The page has no /Resources of its own; its parent's font re-encodes
    // A-D as N, a, m, e. Decoded as WinAnsi the caption would read "ABCD".
    const std::string caption = "BT /F1 10 Tf 60 705 Td (ABCD) Tj ET";
    struct Case {
        const char* what;
        std::string extraResources;
        std::string content;
    } cases[] = {
        {"page content", "", caption},
        // A Form XObject of the inherited resources without /Resources of its
        // own: drawn with the page's fonts.
        {"form of the inherited resources", "/XObject << /Fm1 6 0 R >>", "/Fm1 Do"},
    };
    for (const auto& c : cases) {
        PdfBuilder b;
        b.Object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R] >> >>");
        // Fonts and, in the second case, the form sit on the /Pages node. The page can reach them
        // by inheritance alone, which is what this test depends on.
        b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /Font << /F1 5 0 R >> " +
                        c.extraResources + " >> >>");
        b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [10 0 R] >>");
        b.Stream(4, "", c.content);
        // /Differences assigns names to consecutive codes from 65 on: 65 is N, 66 a, 67 m and 68
        // e. "ABCD" therefore reads "Name".
        b.Object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                    "/Encoding << /Type /Encoding /Differences [65 /N /a /m /e] >> >>");
        // Written in both cases, but drawn just in the second, where the /XObject entry names it.
        b.Stream(6, "/Type /XObject /Subtype /Form /BBox [0 0 612 792]", caption);
        b.Object(10, TextWidget(10, "f", "120 700 320 718").body);
        auto doc = OpenBytes(b.FinishClassic("/Root 1 0 R"));
        auto fields = FormFieldReader::GetFields(*doc);
        FieldLabelResolver::ResolveLabels(*doc, fields);
        // at(0) throws when no field was read, so an empty list fails the test instead of being
        // read out of range.
        EXPECT_EQ(Utf8Of(fields.at(0).DisplayName), "Name") << c.what;
    }
}

TEST(FieldLabelResolver, UndecodableContentGivesNoLabelAndNoError) {
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R] >> >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [10 0 R] >>");
    // The bytes are plain operators, not JBIG2 data, so the declared filter cannot yield page
    // text. The resolver must treat such a page as having no captions rather than pass an error on
    // to the caller.
    b.Stream(4, "/Filter /JBIG2Decode", "BT (Last Name) Tj ET");
    b.Object(10, TextWidget(10, "f", "120 700 320 718").body);
    auto doc = OpenBytes(b.FinishClassic("/Root 1 0 R"));
    auto fields = FormFieldReader::GetFields(*doc);
    EXPECT_NO_THROW(FieldLabelResolver::ResolveLabels(*doc, fields));
    EXPECT_FALSE(fields.at(0).DisplayName);
}

TEST(FieldLabelResolver, NormalisingAndNoise) {
    // The no-break space, the tab, the colon, the parentheses and U+0085 all go, and the gaps they
    // leave shrink to single spaces with none at the ends. The 2 inside the parentheses stays.
    EXPECT_EQ(Text::Utf8Encode(FieldLabelResolver::NormalizeLabel(u"\u00A0 Last\tName:  (2) \u0085")), "Last Name 2");
    EXPECT_EQ(Text::Utf8Encode(FieldLabelResolver::NormalizeLabel(u"")), "");
    // Noise is matched on whole words, without regard to case: "date" and "rev 3" count, while
    // "dates" and "revenue" in the next list do not.
    for (const char16_t* noise : {u"date", u"Total", u"rev 3", u"supersedes all", u"please keep for your records"})
        EXPECT_TRUE(FieldLabelResolver::IsNoiseText(noise)) << Text::Utf8Encode(noise);
    for (const char16_t* fine : {u"dates", u"Name", u"revenue"})
        EXPECT_FALSE(FieldLabelResolver::IsNoiseText(fine)) << Text::Utf8Encode(fine);
    // Spaces between digits are allowed, and U+0662 counts as a digit here although
    // TryParseSplitName refuses it.
    EXPECT_TRUE(FieldLabelResolver::IsDigitsOnly(u"10 40 \u0662"));
    EXPECT_FALSE(FieldLabelResolver::IsDigitsOnly(u"10a"));
}

TEST(FormFieldOverlapDetector, LeftInsets) {
    // "Hello" at 10 points measures 22.78.
    EXPECT_NEAR(FormFieldOverlapDetector::MeasureText(u"Hello", 10), 22.78, 1e-9);
    // At size 1000 the result is in font units. The two characters outside ASCII together measure
    // 556, the same as two Helvetica spaces of 278.
    EXPECT_NEAR(FormFieldOverlapDetector::MeasureText(u"\u00E9\u4E2D", 1000), 556, 1e-9);
    // The inset is how far the text reaches past the left edge plus the default of 2. "Hello" from
    // x 95 ends at 117.78, which is 17.78 past the edge at 100, so 19.78 is expected. The box is
    // 200 wide, so the cap is 100.
    struct Case {
        const char* what;
        std::string content;
        double expected;
    } cases[] = {
        {"no text", "", 2},
        {"text from the left edge into the box", "BT /F1 10 Tf 95 705 Td (Hello) Tj ET", 95 + 22.78 - 100 + 2},
        {"capped at half the width", "BT /F1 10 Tf 95 705 Td (A very long caption that runs on and on) Tj ET", 100},
        {"starts more than 1 point inside", "BT /F1 10 Tf 102 705 Td (Hello) Tj ET", 2},
        {"entirely left of the box", "BT /F1 10 Tf 40 705 Td (Hi) Tj ET", 2},
        {"another line", "BT /F1 10 Tf 95 600 Td (Hello) Tj ET", 2},
    };
    for (const auto& c : cases) {
        auto doc = OpenBytes(FormPage(c.content, {TextWidget(10, "f", "100 700 300 718"), {11, Widget("0 0 1 1"), false}},
                                      "10 0 R"));
        FormFieldOverlapDetector detector(*doc);
        // The corners are passed upper right first, while /Rect lists the lower left first. The
        // expected insets are still those of a box from x 100 to 300, so the order of the corners
        // must not matter.
        EXPECT_NEAR(detector.GetLeftInset(10, 300, 718, 100, 700, 2), c.expected, 1e-9) << c.what;
        // A widget no page lists: the default.
        EXPECT_EQ(detector.GetLeftInset(11, 100, 700, 300, 718, 2), 2) << c.what;
    }
}
