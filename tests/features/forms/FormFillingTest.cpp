// Form filling on hand-made forms: values, button states, choices,
// appearances, warnings, split keys and the form-level changes.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/document/PdfDocument.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Exceptions.h"
#include "core/support/Text.h"
#include "features/forms/FillTestObjects.h"
#include "features/forms/PdfFormFiller.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

namespace {

// Catalog 1, pages 2, page 3 (content 4, Helvetica 5 as /F1), the form 9
// (referenced from the catalog unless formInCatalog) with `fields`, /DA and
// /DR; then `objects`. `annots` lists the page's annotations.
Bytes FillForm(const std::vector<NumberedObject>& objects, const std::string& fields, const std::string& annots,
               const std::string& formExtra = "", bool formInCatalog = false, const std::string& catalogExtra = "") {
    PdfBuilder b;
    // Size 0 in /DA asks for an automatic size, so tests that set no /DA of their own also check
    // the size the filler picks.
    const std::string form = "<< /Fields [" + fields + "] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 5 0 R >> >> " +
                             formExtra + " >>";
    // The form is either written into the catalog or referenced as object 9. Callers can use
    // numbers other than 1 to 5 and 9 for their own objects.
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm " + (formInCatalog ? form : std::string("9 0 R")) + " " +
                    catalogExtra + " >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                "/Resources << /Font << /F1 5 0 R >> >> /Annots [" + annots + "] >>");
    // The page text sits near the bottom, far from the default widget box at y 700 to 720. Text
    // running into a box would move the box's left edge, as LeftInsetClearsPageText shows.
    b.Stream(4, "", "BT /F1 10 Tf 20 20 Td (page) Tj ET");
    b.Object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    if (!formInCatalog) b.Object(9, form);
    AddObjects(b, objects);
    return b.FinishClassic("/Root 1 0 R");
}

// The default box is 200 points wide and 20 high; expected numbers such as the /BBox, the font
// size and the text position follow from it.
std::string WidgetDict(const std::string& entries, const std::string& rect = "100 700 300 720") {
    return "<< /Type /Annot /Subtype /Widget /Rect [" + rect + "] " + entries + " >>";
}

// One fill with its input, its output and the output parsed again. Tests look at the objects as a
// reader of the written file finds them, not as the filler held them in memory.
struct Filled {
    PdfFormFillResult result;
    Bytes input;
    Bytes output;
    std::unique_ptr<PdfDocument> doc;

    // The object as written in the output, as PDF text ("" when missing).
    std::string Text(int32_t number) const {
        PdfObjPtr o = doc->ResolveObject(number);
        // For a stream the dictionary and the data are joined, so one search can reach both an
        // appearance's /BBox or /Resources and its drawing operators.
        if (auto s = As<PdfStream>(o)) return s->Dict->ToPdfString() + "\n" + std::string(s->Data.begin(), s->Data.end());
        // A missing object gives an empty text, so a search for an expected entry fails as an
        // ordinary check and does not dereference null.
        return o ? o->ToPdfString() : "";
    }
    // Null when the number is missing or holds something other than a dictionary, so tests that
    // are not sure of the object check the pointer first.
    std::shared_ptr<PdfDict> Dict(int32_t number) const { return As<PdfDict>(doc->ResolveObject(number)); }
    // The largest number in the cross-reference table tells whether a fill added objects: new ones
    // are numbered above the input's largest.
    int32_t Highest() const {
        int32_t max = 0;
        for (const auto& e : doc->Xref()) max = std::max(max, e.first);
        return max;
    }
};

// Runs the fill in memory through FillCore, without the file handling of FillFields, then loads
// the output again. Each test that uses it therefore also checks that the output can still be
// parsed.
Filled Fill(Bytes input, const std::vector<std::pair<std::u16string, std::u16string>>& values,
            const PdfFormFillOptions* options = nullptr) {
    PdfFormFieldValues map;
    for (const auto& [k, v] : values) map.Set(k, v);
    Filled f;
    // The copy has to be taken before the next line moves `input` into FillCore.
    f.input = input;
    PdfFormFillOutput out = PdfFormFiller::FillCore(std::move(input), map, options);
    f.result = std::move(out.Result);
    f.output = std::move(out.Output);
    f.doc = std::make_unique<PdfDocument>(f.output);
    f.doc->Load();
    return f;
}

// Joins the names in their reported order, so that a single comparison checks their number, order
// and spelling. An empty list gives "".
std::string JoinedNames(const std::vector<std::u16string>& names) {
    std::string joined;
    for (const auto& n : names) joined += (joined.empty() ? "" : "|") + Text::Utf8Encode(n);
    return joined;
}

// A plain substring search: "/Q 2" would also be found in "/Q 20". Several searches therefore end
// in a newline or carry the next token, as in "/V /Off\n".
bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(FormFilling, NothingToFillCopiesTheInput) {
    const Bytes form = FillForm({{10, WidgetDict("/FT /Tx /T (a)")}}, "10 0 R", "10 0 R");
    // No keys at all: nothing is filled, nothing is missing, and no update is appended.
    Filled empty = Fill(form, {});
    EXPECT_EQ(empty.output, form);
    EXPECT_EQ(empty.result.FieldsNotFound, 0);

    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    const Bytes plain = b.FinishClassic("/Root 1 0 R");
    Filled none = Fill(plain, {{u"a", u"1"}, {u"b", u"2"}});
    EXPECT_EQ(none.output, plain);
    EXPECT_EQ(none.result.FieldsNotFound, 2);
    // Without a form each key is reported as not found, in the order it was set, and no warning is
    // given.
    EXPECT_EQ(JoinedNames(none.result.NotFoundFieldNames), "a|b");
    EXPECT_TRUE(none.result.Warnings.empty());

    // Keys that reach nothing leave the file as it was: no form-level change.
    Filled missing = Fill(form, {{u"zz", u"1"}});
    EXPECT_EQ(missing.output, form);
    EXPECT_EQ(JoinedNames(missing.result.NotFoundFieldNames), "zz");
}

TEST(FormFilling, KeysIgnoreCase) {
    const Bytes form = FillForm({{10, WidgetDict("/FT /Tx /T (Name)")}}, "10 0 R", "10 0 R");
    Filled one = Fill(form, {{u"name", u"Ada"}});
    EXPECT_EQ(one.result.FieldsFilled, 1);
    // The field is called Name, yet the result reports the key as the caller spelled it.
    EXPECT_EQ(JoinedNames(one.result.FilledFieldNames), "name");
    EXPECT_TRUE(Holds(one.Text(10), "/V (Ada)"));
    // The later value wins under the first spelling.
    Filled twice = Fill(form, {{u"NAME", u"first"}, {u"zz", u""}, {u"name", u"second"}});
    EXPECT_EQ(twice.result.FieldsFilled, 1);
    // NAME and name are one entry in the value map. It keeps its place and first spelling and
    // takes the later value, so three Set calls leave two keys.
    EXPECT_EQ(JoinedNames(twice.result.FilledFieldNames), "NAME");
    EXPECT_EQ(JoinedNames(twice.result.NotFoundFieldNames), "zz");
    EXPECT_TRUE(Holds(twice.Text(10), "/V (second)"));
    // The input is a prefix of the output: one incremental update.
    ASSERT_GT(twice.output.size(), form.size());
    // The fatal size check above has to come first, because std::equal reads form.size() bytes
    // from the output.
    EXPECT_TRUE(std::equal(form.begin(), form.end(), twice.output.begin()));
}

TEST(FormFilling, TextAppearancesForTheFieldOrItsKids) {
    // A field that is its own widget: one appearance, numbered after the
    // largest object number of the input.
    const Bytes own = FillForm({{10, WidgetDict("/FT /Tx /T (a) /V (old) /AP << /N 11 0 R >>")},
                                {11, "<< /Length 0 >>"}, {20, "null"}},
                               "10 0 R", "10 0 R");
    // Object 20 is a null, but its number is taken all the same, so the new appearance becomes 21
    // and not 12. In the content the value "Ab" shows as its hex bytes, 41 and 62.
    Filled a = Fill(own, {{u"a", u"Ab"}});
    EXPECT_TRUE(Holds(a.Text(10), "/AP <</N 21 0 R\n>>")) << a.Text(10);
    // The appearance has its own origin: the box 100 700 300 720 becomes 0 0 200 20.
    EXPECT_TRUE(Holds(a.Text(21), "/BBox [0.0 0.0 200.0 20.0]")) << a.Text(21);
    // The automatic size (0) is written as the size chosen: text at size 0
    // would not show.
    EXPECT_TRUE(Holds(a.Text(21), "/Helv 15.3 Tf 0 g\n2 4.645 Td\n<4162> Tj")) << a.Text(21);
    // The name Helv is looked up in the form's /DR, and the appearance refers to that same font
    // object 5.
    EXPECT_TRUE(Holds(a.Text(21), "/Resources <</Font <</Helv 5 0 R\n>>\n>>")) << a.Text(21);

    // Three widget kids: three appearances and three changed kids; /V once.
    const std::string kid = "/Parent 10 0 R /AP << /N 14 0 R >>";
    // The parent's /DA sets 12 points in black for its kids; kid 12 has its own with 8 points in
    // red. All three share the old appearance 14, which is also the largest number, so the new
    // ones are 15 to 17.
    const Bytes kids = FillForm({{10, "<< /FT /Tx /T (a) /DA (/Helv 12 Tf 0 g) /Kids [11 0 R 12 0 R 13 0 R] >>"},
                                 {11, WidgetDict(kid, "10 700 110 720")},
                                 {12, WidgetDict(kid + " /DA (/Helv 8 Tf 1 0 0 rg)", "10 600 110 620")},
                                 {13, WidgetDict(kid, "10 500 110 520")},
                                 {14, "<< /Length 0 >>"}},
                                "10 0 R", "11 0 R 12 0 R 13 0 R");
    Filled k = Fill(kids, {{u"a", u"x"}});
    EXPECT_EQ(k.result.FieldsFilled, 1);
    EXPECT_TRUE(Holds(k.Text(10), "/V (x)"));
    // The parent is no widget, so it has nothing to draw and gets no appearance.
    EXPECT_FALSE(Holds(k.Text(10), "/AP"));
    // New numbers follow the order of /Kids: 11 gets 15, 12 gets 16 and 13 gets 17.
    EXPECT_TRUE(Holds(k.Text(11), "/AP <</N 15 0 R\n>>")) << k.Text(11);
    EXPECT_TRUE(Holds(k.Text(12), "/AP <</N 16 0 R\n>>"));
    EXPECT_TRUE(Holds(k.Text(13), "/AP <</N 17 0 R\n>>"));
    EXPECT_TRUE(Holds(k.Text(15), "/Helv 12 Tf 0 g\n"));
    // The widget's own /DA wins over the one inherited from the field.
    EXPECT_TRUE(Holds(k.Text(16), "/Helv 8 Tf 1 0 0 rg\n"));
    // The value is kept once, on the field. A copy on a kid could later disagree with it.
    EXPECT_FALSE(Holds(k.Text(11), "/V"));
}

TEST(FormFilling, EmptyTextDropsEveryAppearance) {
    // The old appearance hangs on the field and on both kids, and kid 12 has a box without area.
    // Each of the three places could go on showing the old value.
    const Bytes form = FillForm({{10, "<< /FT /Tx /T (a) /V (old) /AP << /N 13 0 R >> /Kids [11 0 R 12 0 R] >>"},
                                 {11, WidgetDict("/Parent 10 0 R /AP << /N 13 0 R >>")},
                                 {12, WidgetDict("/Parent 10 0 R /AP << /N 13 0 R >>", "0 0 0 0")},
                                 {13, "<< /Length 0 >>"}},
                                "10 0 R", "11 0 R 12 0 R");
    Filled f = Fill(form, {{u"a", u""}});
    EXPECT_EQ(f.Highest(), 13);  // no new appearance
    // The value is set to an empty string; the /V entry itself stays.
    EXPECT_TRUE(Holds(f.Text(10), "/V ()"));
    EXPECT_FALSE(Holds(f.Text(10), "/AP"));
    // No widget still draws the old value.
    EXPECT_FALSE(Holds(f.Text(11), "/AP"));
    // The kid without area is cleaned as well, although no appearance could be made for it.
    EXPECT_FALSE(Holds(f.Text(12), "/AP"));

    // A kid whose box gives no appearance loses its old one as well.
    Filled g = Fill(form, {{u"a", u"new"}});
    // 13 is the largest number in the input, so the one new appearance is 14, and it goes to the
    // kid that has a box.
    EXPECT_TRUE(Holds(g.Text(11), "/AP <</N 14 0 R"));
    EXPECT_FALSE(Holds(g.Text(12), "/AP"));
}

TEST(FormFilling, CheckBoxStates) {
    const std::string states = "/AP << /N << /Yes 11 0 R /Off 11 0 R >> >>";
    // /Off is listed first here, so the on state has to be the first one that is not Off and not
    // simply the first key.
    const std::string checked = "/AP << /N << /Off 11 0 R /Checked 11 0 R >> >>";
    // A value is taken as a state name in its exact case or as a truthy word in any case. "ON"
    // gives Yes, and "true" gives Checked where that is the on state. "checked" is neither the
    // name Checked nor a truthy word, so it gives Off, as do "yes!" and the empty value.
    struct Case {
        std::string ap;
        std::u16string value;
        const char* state;
    } cases[] = {
        {states, u"Yes", "Yes"},   {states, u"true", "Yes"}, {states, u"ON", "Yes"},  {states, u"1", "Yes"},
        {states, u"Off", "Off"},   {states, u"no", "Off"},   {states, u"0", "Off"},   {states, u"", "Off"},
        {states, u"yes!", "Off"},  {checked, u"true", "Checked"}, {checked, u"Checked", "Checked"},
        {checked, u"checked", "Off"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Bytes form = FillForm({{10, WidgetDict("/FT /Btn /T (c) /V /Off /AS /Off " + cases[i].ap)},
                                     {11, "<< /Length 0 >>"}},
                                    "10 0 R", "10 0 R");
        Filled f = Fill(form, {{u"c", cases[i].value}});
        const std::string state = cases[i].state;
        // The newline ends the name, so a longer state that begins the same way would not pass.
        EXPECT_TRUE(Holds(f.Text(10), "/V /" + state + "\n")) << "case " << i << ": " << f.Text(10);
        EXPECT_TRUE(Holds(f.Text(10), "/AS /" + state + "\n")) << "case " << i;
        // Unlike a text field, a button keeps its appearances: the fill just picks one of the
        // states already there through /AS.
        EXPECT_TRUE(Holds(f.Text(10), "/AP <</N <</")) << "case " << i;  // /AP kept
    }
}

TEST(FormFilling, RadioKidsTakeTheirOwnState) {
    const Bytes form =
        FillForm({{10, "<< /FT /Btn /Ff 49152 /T (r) /V /Opt1 /Kids [11 0 R 12 0 R] >>"},
                  {11, WidgetDict("/Parent 10 0 R /AS /Opt1 /AP << /N << /Opt1 13 0 R /Off 13 0 R >> >>", "10 10 20 20")},
                  {12, WidgetDict("/Parent 10 0 R /AS /Off /AP << /N << /Opt2 13 0 R /Off 13 0 R >> >>", "30 10 40 20")},
                  {13, "<< /Length 0 >>"}},
                 "10 0 R", "11 0 R 12 0 R");
    Filled two = Fill(form, {{u"r", u"Opt2"}});
    EXPECT_TRUE(Holds(two.Text(10), "/V /Opt2\n"));
    // The group object gets /AS along with /V, although the drawings belong to its kids.
    EXPECT_TRUE(Holds(two.Text(10), "/AS /Opt2\n"));
    // Kid 11 has no state called Opt2, so it goes to Off. Each kid compares the chosen name with
    // its own states, which is what clears the button that was on before.
    EXPECT_TRUE(Holds(two.Text(11), "/AS /Off\n")) << two.Text(11);
    EXPECT_TRUE(Holds(two.Text(12), "/AS /Opt2\n")) << two.Text(12);
    EXPECT_EQ(two.result.FieldsFilled, 1);

    // A truthy value picks the first on state found (the kids in order).
    Filled truthy = Fill(form, {{u"r", u"true"}});
    // "true" is no state name here. Kid 11 comes first in /Kids, and its state other than Off is
    // Opt1.
    EXPECT_TRUE(Holds(truthy.Text(10), "/V /Opt1\n"));
    EXPECT_TRUE(Holds(truthy.Text(11), "/AS /Opt1\n"));
    EXPECT_TRUE(Holds(truthy.Text(12), "/AS /Off\n"));

    // No states anywhere: Yes.
    const Bytes bare = FillForm({{10, "<< /FT /Btn /Ff 49152 /T (r) /Kids [11 0 R] >>"},
                                 {11, WidgetDict("/Parent 10 0 R", "10 10 20 20")}},
                                "10 0 R", "11 0 R");
    Filled yes = Fill(bare, {{u"r", u"on"}});
    EXPECT_TRUE(Holds(yes.Text(10), "/V /Yes\n"));
    // This kid has no states to choose from, so it gets no /AS; the choice shows in the field's /V
    // alone.
    EXPECT_FALSE(Holds(yes.Text(11), "/AS"));
}

TEST(FormFilling, ChoiceIndexes) {
    // The second option is a pair of export value b and shown text Bee, and either one finds index
    // 1. C is not an option: it is still written as the value, but no index fits it.
    struct Case {
        std::u16string value;
        const char* index;  // "" for none
    } cases[] = {{u"Bee", "/I [1]"}, {u"b", "/I [1]"}, {u"A", "/I [0]"}, {u"C", ""}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The field starts with /I [0] and the value A, so an index left over from the old choice
        // would be noticed.
        const Bytes form = FillForm({{10, WidgetDict("/FT /Ch /Ff 131072 /T (c) /Opt [(A) [(b) (Bee)]] /I [0] /V (A)")}},
                                    "10 0 R", "10 0 R");
        Filled f = Fill(form, {{u"c", cases[i].value}});
        const std::string t = f.Text(10);
        // The value is stored as the caller gave it: Bee stays Bee and is not turned into its
        // export value b.
        EXPECT_TRUE(Holds(t, "/V (" + Text::Utf8Encode(cases[i].value) + ")")) << "case " << i;
        if (*cases[i].index) {
            EXPECT_TRUE(Holds(t, cases[i].index)) << "case " << i << ": " << t;
        } else {
            EXPECT_FALSE(Holds(t, "/I ")) << "case " << i << ": " << t;
        }
        // The form's largest number is 10, so the new appearance is 11. Choice fields are drawn
        // again like text fields.
        EXPECT_TRUE(Holds(t, "/AP <</N 11 0 R")) << "case " << i;  // a fresh appearance
    }
}

TEST(FormFilling, WarningsAndSkips) {
    // Read-only: filled and warned about. Direct field: not found, warned.
    // One object reached through two names: changed once.
    const Bytes form = FillForm({{10, WidgetDict("/FT /Tx /T (ro) /Ff 1")},
                                 {11, "<< /T (p) /Kids [12 0 R] >>"},
                                 {12, WidgetDict("/FT /Tx /T (x) /Parent 11 0 R")}},
                                "10 0 R " + WidgetDict("/FT /Tx /T (direct)") + " 12 0 R 11 0 R", "10 0 R 12 0 R");
    // Object 12 is listed in /Fields and is also a kid of 11, so both x and p.x lead to it. The
    // keys are handled in the order set: x changes it, and p.x then gets a warning but enters
    // neither list. Four keys thus give two filled and one not found.
    Filled f = Fill(form, {{u"ro", u"1"}, {u"direct", u"2"}, {u"x", u"3"}, {u"p.x", u"4"}});
    EXPECT_EQ(f.result.FieldsFilled, 2);
    EXPECT_EQ(JoinedNames(f.result.FilledFieldNames), "ro|x");
    EXPECT_EQ(f.result.FieldsNotFound, 1);
    EXPECT_EQ(JoinedNames(f.result.NotFoundFieldNames), "direct");
    // Fatal, because the lines below index the warnings.
    ASSERT_EQ(f.result.Warnings.size(), 3u);
    EXPECT_EQ(Text::Utf8Encode(f.result.Warnings[0]), "Field 'ro' is read-only; value was set anyway.");
    EXPECT_EQ(Text::Utf8Encode(f.result.Warnings[1]), "Field 'direct' has no valid object reference; skipped.");
    EXPECT_EQ(Text::Utf8Encode(f.result.Warnings[2]), "Field 'p.x' object was already modified; skipped duplicate.");
    // The first key to reach the object decides its value; the later 4 is dropped.
    EXPECT_TRUE(Holds(f.Text(12), "/V (3)"));
}

TEST(FormFilling, AlignmentWritesQuadding) {
    const Bytes form = FillForm({{10, WidgetDict("/FT /Tx /T (a) /Q 2")},
                                 {11, "<< /FT /Tx /T (k) /Kids [12 0 R] >>"},
                                 {12, WidgetDict("/Parent 11 0 R")},
                                 {13, WidgetDict("/FT /Ch /T (c)")}},
                                "10 0 R 11 0 R 13 0 R", "10 0 R 12 0 R 13 0 R");
    PdfFormFillOptions right;
    right.Alignment = PdfFormFieldAlignment::Right;
    Filled r = Fill(form, {{u"a", u"v"}, {u"k", u"v"}, {u"c", u"v"}}, &right);
    EXPECT_TRUE(Holds(r.Text(10), "/Q 2"));
    // The alignment goes to the field and to its widget kid alike, so an entry on either level
    // cannot contradict the other.
    EXPECT_TRUE(Holds(r.Text(11), "/Q 2"));
    EXPECT_TRUE(Holds(r.Text(12), "/Q 2"));
    EXPECT_TRUE(Holds(r.Text(13), "/Q 2"));
    PdfFormFillOptions left;
    left.Alignment = PdfFormFieldAlignment::Left;
    Filled l = Fill(form, {{u"a", u"v"}}, &left);
    // Left is written as an explicit 0 over the old 2; the entry is not removed.
    EXPECT_TRUE(Holds(l.Text(10), "/Q 0"));
    // Auto keeps /Q and follows it: right-aligned (v = 500 x 0.85 x 15.3 / 1000).
    Filled a = Fill(form, {{u"a", u"v"}, {u"k", u"v"}});
    EXPECT_TRUE(Holds(a.Text(10), "/Q 2"));
    // With automatic alignment a field without /Q stays without one.
    EXPECT_FALSE(Holds(a.Text(11), "/Q"));
    // Object 13 is the largest in the input, so 14 is the appearance of field a, the first key.
    // The start at 190.35 leaves room for a letter of 7.65 points, half of 15.3, and a 2-point
    // margin: 200 - 7.65 - 2.
    EXPECT_TRUE(Holds(a.Text(14), "\n190.35 4.645 Td\n")) << a.Text(14);
}

TEST(FormFilling, SplitKeysFillOneWidgetAndFlatten) {
    const std::string kid = "/Parent 10 0 R /AP << /N 20 0 R >>";
    const Bytes form = FillForm({{10, "<< /FT /Tx /T (n) /Kids [11 0 R 12 0 R 13 0 R] >>"},
                                 {11, WidgetDict(kid, "10 700 110 720")},
                                 {12, WidgetDict(kid, "10 600 110 620")},
                                 {13, WidgetDict(kid, "10 500 110 520")},
                                 {14, "<< /FT /Sig /T (s) /Kids [15 0 R 16 0 R] >>"},
                                 {15, WidgetDict("/Parent 14 0 R", "300 700 400 720")},
                                 {16, WidgetDict("/Parent 14 0 R", "300 600 400 620")},
                                 {20, "<< /Length 0 /BBox [0 0 100 20] >>"}},
                                "10 0 R 14 0 R", "11 0 R 12 0 R 13 0 R 15 0 R 16 0 R");
    PdfFormFillOptions split;
    split.SplitDuplicateWidgets = true;
    // Four outcomes in one fill. n_02 means widget 2 and is reported as n_2; n_4 has no widget.
    // N_3 is an empty text, which counts as neither filled nor missing. s_1 names a signature
    // field, which gets a warning and is listed as not found.
    Filled f = Fill(form, {{u"n_02", u"two"}, {u"n_4", u"four"}, {u"N_3", u""}, {u"s_1", u"x"}}, &split);
    EXPECT_EQ(JoinedNames(f.result.FilledFieldNames), "n_2");
    EXPECT_EQ(JoinedNames(f.result.NotFoundFieldNames), "n_4|s_1");
    ASSERT_EQ(f.result.Warnings.size(), 1u);
    EXPECT_EQ(Text::Utf8Encode(f.result.Warnings[0]), "Cannot split-fill field 's' (type Sig); skipped.");
    // Flattened: no form, no widgets; the field got no /V.
    EXPECT_FALSE(f.Dict(1)->ContainsKey("AcroForm"));
    EXPECT_FALSE(f.Dict(3)->ContainsKey("Annots"));
    // The value belongs to one widget of three, so it must not become the value of the whole
    // field.
    EXPECT_FALSE(Holds(f.Text(10), "/V"));
    // 20 is the largest number in the input, so 21 is the first new object; 74 77 6F are the bytes
    // of "two".
    EXPECT_TRUE(Holds(f.Text(21), "<74776F> Tj")) << f.Text(21);  // widget 2's new appearance

    // Without the option a split key is an ordinary name.
    Filled plain = Fill(form, {{u"n_2", u"two"}});
    EXPECT_EQ(JoinedNames(plain.result.NotFoundFieldNames), "n_2");
    // No flattening takes place either, so the file stays as it was.
    EXPECT_EQ(plain.output, form);

    // Split keys that changed nothing leave the input as it was, unflattened.
    const struct {
        const char* label;
        std::vector<std::pair<std::u16string, std::u16string>> values;
        std::vector<std::string> warnings;
    } idle[] = {
        {"empty text value", {{u"n_3", u""}}, {}},
        {"widget beyond the list", {{u"n_4", u"four"}}, {}},
        {"signature field", {{u"s_1", u"x"}}, {"Cannot split-fill field 's' (type Sig); skipped."}},
        {"plain key not found as well", {{u"n_2", u""}, {u"nosuch", u"x"}}, {}},
    };
    for (const auto& c : idle) {
        SCOPED_TRACE(c.label);
        PdfFormFieldValues map;
        for (const auto& [k, v] : c.values) map.Set(k, v);
        // FillCore is called directly because the bytes are compared with the input and nothing
        // has to be parsed again.
        PdfFormFillOutput out = PdfFormFiller::FillCore(form, map, &split);
        EXPECT_EQ(out.Result.FieldsFilled, 0);
        EXPECT_TRUE(out.Result.FilledFieldNames.empty());
        std::vector<std::string> warnings = c.warnings;
        // The general warning comes last, after those about single keys, and it appears in each of
        // these cases.
        warnings.push_back("No field was filled; the split fill changed nothing.");
        std::vector<std::string> got;
        for (const auto& w : out.Result.Warnings) got.push_back(Text::Utf8Encode(w));
        // Comparing the complete lists also rules out extra warnings and a different order.
        EXPECT_EQ(got, warnings);
        EXPECT_EQ(out.Output, form);
    }

    // A plain key that fills while the split key does not: still flattened.
    Filled mixed = Fill(form, {{u"n_3", u""}, {u"n", u"all"}}, &split);
    EXPECT_EQ(JoinedNames(mixed.result.FilledFieldNames), "n");
    // One fill is enough to hold back the warning that nothing changed, whichever key it came
    // from.
    EXPECT_TRUE(mixed.result.Warnings.empty());
    EXPECT_FALSE(mixed.Dict(1)->ContainsKey("AcroForm"));
}

TEST(FormFilling, SplitButtonWidgets) {
    const std::string states = "/AP << /N << /On 20 0 R /Off 21 0 R >> >> /AS /On";
    // Both widgets start on. Their boxes are 14 by 14 points like the two appearances; object 20
    // fills a square and 21 draws nothing, so the states differ in what they show.
    const Bytes form = FillForm({{10, "<< /FT /Btn /T (b) /V /On /Kids [11 0 R 12 0 R] >>"},
                                 {11, WidgetDict("/Parent 10 0 R " + states, "10 700 24 714")},
                                 {12, WidgetDict("/Parent 10 0 R " + states, "10 600 24 614")},
                                 {20, "/BBox [0 0 14 14]", "0 0 14 14 re f"},
                                 {21, "/BBox [0 0 14 14]", ""}},
                                "10 0 R", "11 0 R 12 0 R");
    PdfFormFillOptions split;
    split.SplitDuplicateWidgets = true;
    // An empty value unchecks the widget: its Off appearance is drawn.
    Filled f = Fill(form, {{u"b_2", u""}}, &split);
    // For a button an empty value is a real choice, Off, so it counts as a fill. For a text widget
    // the same value fills nothing.
    EXPECT_EQ(JoinedNames(f.result.FilledFieldNames), "b_2");
    auto xobjects = As<PdfDict>(As<PdfDict>(f.Dict(3)->Get("Resources"))->Get("XObject"));
    ASSERT_TRUE(xobjects);
    // The names follow the widgets: FltXo0 is widget 1, which no key touched and which is still
    // drawn as On.
    EXPECT_EQ(xobjects->Get("FltXo0")->ToPdfString(), "20 0 R");
    EXPECT_EQ(xobjects->Get("FltXo1")->ToPdfString(), "21 0 R");
}

TEST(FormFilling, FormLevelChanges) {
    // /XFA goes, the catalog loses /Perms; /NeedAppearances is set only when
    // a value is left without an appearance (a box of zero width gets none).
    const struct {
        const char* label;
        // A box from x 100 to x 100 has no width, which is how these cases end up with a value but
        // no appearance.
        const char* rect;
        // When the form is written inside the catalog, a change to it has to rewrite object 1;
        // otherwise object 9 is rewritten and the catalog goes on pointing to it.
        bool direct;
        bool needAppearances;
    } cases[] = {
        {"referenced form, appearance written", "100 700 300 720", false, false},
        {"referenced form, value without appearance", "100 700 100 720", false, true},
        {"form in the catalog, appearance written", "100 700 300 720", true, false},
        {"form in the catalog, value without appearance", "100 700 100 720", true, true},
    };
    for (const auto& c : cases) {
        // Objects 7 and 8 are never written: what counts is that the /XFA and /Perms keys
        // disappear, not what they point to.
        const Bytes input = FillForm({{10, WidgetDict("/FT /Tx /T (a)", c.rect)}}, "10 0 R", "10 0 R", "/XFA 7 0 R",
                                     c.direct, c.direct ? "" : "/Perms << /DocMDP 8 0 R >>");
        Filled r = Fill(input, {{u"a", u"v"}});
        std::shared_ptr<PdfDict> form;
        if (c.direct) {
            // A new catalog carries the changed form.
            form = As<PdfDict>(r.Dict(1)->Get("AcroForm"));
        } else {
            EXPECT_FALSE(r.Dict(1)->ContainsKey("Perms")) << c.label;
            // The catalog is rewritten to drop /Perms, yet its reference to the form must stay as
            // it was.
            EXPECT_EQ(r.Dict(1)->Get("AcroForm")->ToPdfString(), "9 0 R") << c.label;
            form = r.Dict(9);
        }
        ASSERT_TRUE(form) << c.label;
        EXPECT_FALSE(form->ContainsKey("XFA")) << c.label;
        auto need = As<PdfBool>(form->Get("NeedAppearances"));
        // A missing entry and an explicit false count alike: `need` is then null or holds false.
        EXPECT_EQ(need && need->Value, c.needAppearances) << c.label;
    }
}

TEST(FormFilling, LeftInsetClearsPageText) {
    // "Total:" starts left of the box and runs into it: the text starts past it.
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R] >> >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                "/Resources << /Font << /F1 5 0 R >> >> /Annots [10 0 R] >>");
    // The baseline at 705 lies within the box's height of 700 to 720, and the text starts 5 points
    // left of its edge at 100. This is the overlap that makes the filler move the edge.
    b.Stream(4, "", "BT /F1 10 Tf 95 705 Td (Total:) Tj ET");
    b.Object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    b.Object(10, WidgetDict("/FT /Tx /T (t)", "100 700 300 720"));
    Filled f = Fill(b.FinishClassic("/Root 1 0 R"), {{u"t", u"9"}});
    auto rect = As<PdfArray>(f.Dict(10)->Get("Rect"));
    ASSERT_TRUE(rect);
    // The moved edge is written as a real number, while the untouched right edge below keeps its
    // integer form.
    ASSERT_TRUE(Is<PdfReal>(rect->Items[0]));
    // "Total:" is 25.01 wide at 10 points: the edge moves to its end, 120.01.
    EXPECT_NEAR(As<PdfReal>(rect->Items[0])->Value, 120.01, 1e-9);
    EXPECT_EQ(rect->Items[2]->ToPdfString(), "300");
    // The appearance takes the narrowed width, 300 - 120.01 = 179.99, so box and drawing still
    // match.
    EXPECT_TRUE(Holds(f.Text(11), "/BBox [0.0 0.0 179.99 20.0]")) << f.Text(11);
}

TEST(FormFilling, EntryErrors) {
    PdfFormFieldValues values;
    const std::string dir = TempDir();
    // Returns the name of the argument that was refused. Other exceptions are not caught here and
    // make the test fail.
    const auto paramOf = [&](const std::string& in, const std::string& out, const PdfFormFieldValues* v) {
        try {
            PdfFormFiller::FillFields(in, out, v, nullptr);
        } catch (const ArgumentNullException& e) {
            return Text::Utf8Encode(e.ParamName());
        }
        return std::string("none");
    };
    // Each call leaves the later arguments bad too, so the reported name shows the order of the
    // checks: input path, output path, then values.
    EXPECT_EQ(paramOf("", "", nullptr), "inputPath");
    EXPECT_EQ(paramOf(dir + "/missing.pdf", "", nullptr), "outputPath");
    // The input file does not exist either, yet the argument is reported: arguments are checked
    // before a file is opened.
    EXPECT_EQ(paramOf(dir + "/missing.pdf", dir + "/o.pdf", nullptr), "fieldValues");
    // The value map is still empty at this point. Having nothing to fill does not spare the input
    // file from being read.
    EXPECT_THROW(PdfFormFiller::FillFields(dir + "/missing.pdf", dir + "/o.pdf", &values, nullptr),
                 FileNotFoundException);
    EXPECT_THROW(PdfFormFiller::FlattenForm(nullptr), ArgumentNullException);
    try {
        // An encrypted file is refused even though no value is to be set.
        PdfFormFiller::FillFields(SourcePath("tests/fixtures/forms/encrypted_form.pdf"), dir + "/o.pdf",
                                  &values, nullptr);
        FAIL() << "no error";
    } catch (const NotSupportedException& e) {
        EXPECT_STREQ(e.what(), "Encrypted PDF files are not supported. Remove the password protection and try again.");
    }
    // A fill that changes nothing still writes the output, byte for byte.
    const Bytes form = FillForm({{10, WidgetDict("/FT /Tx /T (a)")}}, "10 0 R", "10 0 R");
    WriteFile(dir + "/in.pdf", form);
    values.Set(u"none", u"x");
    // `values` now holds one key that matches no field, so the file-based entry takes the path
    // where nothing changes.
    const PdfFormFillResult r = PdfFormFiller::FillFields(dir + "/in.pdf", dir + "/out.pdf", &values, nullptr);
    EXPECT_EQ(r.FieldsNotFound, 1);
    EXPECT_EQ(ReadFile(dir + "/out.pdf"), form);
}

TEST(FormFilling, NoObjectNumberLeft) {
    // Object 2147483646 is taken: one new appearance still gets a number, a
    // second one none.
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R 11 0 R] >> >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [10 0 R 11 0 R] >>");
    b.Object(10, WidgetDict("/FT /Tx /T (a)"));
    b.Object(11, WidgetDict("/FT /Tx /T (b)"));
    b.FinishClassic("/Root 1 0 R");
    // The result of the first FinishClassic is not needed. The builder goes on with an update that
    // holds just the object with the huge number.
    b.BeginUpdate();
    b.Object(2147483646, "null");
    const Bytes input = b.FinishClassic("/Root 1 0 R");
    Filled one = Fill(input, {{u"a", u"v"}});
    // 2147483647 is the largest value of a 32-bit signed integer, so this is the last number that
    // can be given out.
    EXPECT_TRUE(Holds(one.Text(10), "/AP <</N 2147483647 0 R")) << one.Text(10);
    PdfFormFieldValues both;
    both.Set(u"a", u"v");
    both.Set(u"b", u"w");
    // The second appearance would need 2147483648, which no longer fits. The fill throws and does
    // not let the number wrap to a negative one.
    EXPECT_THROW(PdfFormFiller::FillCore(input, both, nullptr), InvalidDataException);
}
