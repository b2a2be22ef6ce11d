/*
 * Builds a small two-page form in memory, runs the redaction engine over it and checks what
 * happens to field values, default values, widget appearances and page content. The form builder
 * supplies the bytes, which are loaded and redacted in one helper, and the tests then read the
 * engine's reported modifications instead of a written file. An object the engine did not report
 * counts as untouched, so a null lookup is a meaningful result here. Expected boxes follow from
 * the widget rectangles in the builder, so the two must be changed together.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "content/stream/ContentStreamParser.h"
#include "core/document/PdfDocument.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Text.h"
#include "features/redaction/RedactionEngine.h"
#include "support/PdfBuilder.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

namespace redact_fields_test {

// Two pages; field 30 (merged with its widget, on page 2) holds `value`;
// field 40 has two kid widgets 41 (page 1) and 42 (page 2), each with /AP.
Bytes FormFile(const std::string& value, const std::string& formRef = "31 0 R",
               const std::string& page2 = "0 0 m\n") {
    PdfBuilder b;
    // A caller may pass a whole dictionary as formRef; object 31 is then still written, but the
    // catalog no longer points at it.
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm " + formRef + " >>");
    b.Object(2, "<< /Type /Pages /Kids [10 0 R 11 0 R] /Count 2 /MediaBox [0 0 612 792] >>");
    b.Object(10, "<< /Type /Page /Parent 2 0 R /Contents 20 0 R /Annots [41 0 R] >>");
    b.Object(11, "<< /Type /Page /Parent 2 0 R /Contents 21 0 R /Annots [30 0 R 42 0 R] >>");
    b.Stream(20, "", "0 0 m\n");
    b.Stream(21, "", page2);
    // The value goes in as raw PDF syntax, so callers bring their own delimiters: "(text)" for a
    // string, "/Name" for a name. /V and /DV start out equal.
    b.Object(30, "<< /FT /Tx /T (code) /V " + value + " /DV " + value +
                     " /Subtype /Widget /Rect [300 400 500 420] /AP << /N 50 0 R >> >>");
    b.Object(31, "<< /Fields [30 0 R 40 0 R] /DA (/Helv 0 Tf 0 g) >>");
    b.Object(40, "<< /FT /Tx /T (kids) /V (kid 555-1234) /Kids [41 0 R 42 0 R] >>");
    b.Object(41, "<< /Subtype /Widget /Parent 40 0 R /Rect [10 10 110 30] /AP << /N 50 0 R >> >>");
    b.Object(42, "<< /Subtype /Widget /Parent 40 0 R /Rect [20 20 120 40] /AP << /N 50 0 R >> >>");
    b.Stream(50, "/Type /XObject /Subtype /Form /BBox [0 0 200 20]", "BT (old value) Tj ET");
    return b.FinishClassic("/Root 1 0 R");
}

// Keeps the document alive beside the result of redacting it, so both can be examined together.
struct FieldRun {
    std::unique_ptr<PdfDocument> doc;
    RedactionResult result;
    // Null means that no modification carries this object number, which the tests use to show that
    // an object was left alone.
    std::shared_ptr<PdfDict> Object(int32_t number) const {
        for (const ObjectModification& m : result.ObjectModifications)
            if (m.ObjectNumber == number) return As<PdfDict>(m.Object);
        return nullptr;
    }
    // StreamPages runs parallel to StreamModifications, index for index. The first stream recorded
    // for the page (counted from 1) is returned, or an empty string if there is none.
    std::string PageData(int32_t page) const {
        for (size_t i = 0; i < result.StreamModifications.size(); ++i)
            if (result.StreamPages[i] == page)
                return std::string(result.StreamModifications[i].Data.begin(),
                                   result.StreamModifications[i].Data.end());
        return "";
    }
};

// Loading has to come before Apply, which works on the loaded document.
FieldRun RedactForm(Bytes file, const std::vector<PdfRedaction>& items) {
    FieldRun run{std::make_unique<PdfDocument>(std::move(file)), {}};
    run.doc->Load();
    run.result = RedactionEngine::Apply(*run.doc, items);
    return run;
}

// Without a replacement ReplaceWith stays unset, and the match is simply taken out.
PdfRedaction Term(std::u16string text, bool regex = false, std::optional<std::u16string> replace = std::nullopt) {
    PdfRedaction item;
    item.Text = std::move(text);
    item.IsRegex = regex;
    item.ReplaceWith = std::move(replace);
    return item;
}

// A missing dictionary or a missing entry gives "(none)", so a failed lookup shows up as a
// readable mismatch and not as a null dereference.
std::string ValueOf(const std::shared_ptr<PdfDict>& dict, const char* key = "V") {
    auto s = dict ? As<PdfStr>(dict->Get(key)) : nullptr;
    return s ? Text::Utf8Encode(s->GetText()) : "(none)";
}

TEST(RedactFields, ValueRewrittenAppearanceDroppedWidgetBoxed) {
    PdfRedaction limited = Term(u"ACME-SECRET");
    limited.PageNumber = 1;  // the field on page 2 is redacted all the same
    limited.DrawBox = false;  // and boxed all the same
    FieldRun run = RedactForm(FormFile("(ref ACME-SECRET 7)"), {limited});
    auto field = run.Object(30);
    ASSERT_TRUE(field);
    // Only the term goes: the space on either side of it stays, hence two spaces before the 7.
    EXPECT_EQ(ValueOf(field), "ref  7");
    EXPECT_EQ(ValueOf(field, "DV"), "ref  7");
    EXPECT_FALSE(field->Get("AP"));
    auto form = run.Object(31);
    ASSERT_TRUE(form);
    auto need = As<PdfBool>(form->Get("NeedAppearances"));
    ASSERT_TRUE(need);
    EXPECT_TRUE(need->Value);
    // /Rect holds two corners while "re" takes a width and height: [300 400 500 420] becomes 300
    // 400 200 20.
    EXPECT_NE(run.PageData(2).find("300.0 400.0 200.0 20.0 re"), std::string::npos) << run.PageData(2);
    EXPECT_EQ(run.result.RedactionsApplied, 2);
}

// A page whose content leaves a clip in force outside q ... Q (here one
// that misses the widget) would cut the widget's box away: the content is
// put inside q ... Q and the box drawn after it, whole.
TEST(RedactFields, WidgetBoxDrawnClearOfAClipThePageLeaves) {
    FieldRun run = RedactForm(FormFile("(ACME)", "31 0 R", "0 0 50 50 re W n\nBT ET\n"), {Term(u"ACME")});
    const std::string data = run.PageData(2);
    const size_t box = data.find("300.0 400.0 200.0 20.0 re");
    ASSERT_NE(box, std::string::npos) << data;
    // Cuts the data just before the last "q" ahead of the box, the one that opens the box's own
    // drawing, leaving only the wrapped page content to parse.
    const std::string before = data.substr(0, data.rfind("q\n", box));
    const Bytes head(before.begin(), before.end());
    const ContentOperatorList ops = ContentStreamParser::Parse(head);
    ASSERT_FALSE(ops.empty()) << data;
    EXPECT_EQ(ops.front()->Operator, "q") << data;
    int depth = 0;
    // Each q adds one and each Q takes one away. A sum of zero, with q first and Q last, means the
    // page's clip is undone before the box is drawn.
    for (const auto& op : ops) depth += op->Operator == "q" ? 1 : op->Operator == "Q" ? -1 : 0;
    EXPECT_EQ(depth, 0) << data;
    EXPECT_EQ(ops.back()->Operator, "Q") << data;
}

TEST(RedactFields, KidWidgetsLoseTheirAppearanceAndAreEachBoxed) {
    // Field 30 holds no digits, so the pattern meets only field 40's "kid 555-1234" and leaves
    // "kid " with its trailing space.
    FieldRun run = RedactForm(FormFile("(none here)"), {Term(u"\\d{3}-\\d{4}", true)});
    EXPECT_EQ(ValueOf(run.Object(40)), "kid ");
    // The value sits on the parent, but each kid has its own /AP that would go on showing the old
    // text.
    for (int32_t kid : {41, 42}) {
        auto widget = run.Object(kid);
        ASSERT_TRUE(widget) << kid;
        EXPECT_FALSE(widget->Get("AP")) << kid;
    }
    EXPECT_NE(run.PageData(1).find("10.0 10.0 100.0 20.0 re"), std::string::npos);
    EXPECT_NE(run.PageData(2).find("20.0 20.0 100.0 20.0 re"), std::string::npos);
}

TEST(RedactFields, ValueSubstitutionTable) {
    struct Case {
        const char* label;
        std::string value;
        PdfRedaction item;
        std::string expected;
    } cases[] = {
        {"groups swapped", "(12-34)", Term(u"(\\d+)-(\\d+)", true, u"$2-$1"), "34-12"},
        {"named group and $$", "(ab)", Term(u"(?<x>a)", true, u"${x}$$"), "a$b"},
        {"$& and an unknown $ stay as written", "(ab)", Term(u"b", true, u"[$&$q]"), "a[b$q]"},
        {"plain, ignoring case, without overlaps", "(aAaA)", [] {
             // Matching resumes after the end of each match: "aAaA" gives matches at 0 and 2, not
             // at 1, so two dashes.
             PdfRedaction i = Term(u"aa", false, u"-");
             i.CaseSensitive = false;
             return i;
         }(), "--"},
        {"plain replacement is literal", "(x1y)", Term(u"1", false, u"$0"), "x$0y"},
        {"a name value becomes a text string", "/OptACME", Term(u"ACME"), "Opt"},
        // A multi-line value breaks a phrase where its lines break; a space
        // of the term stands for any run of white space.
        {"a phrase over a line break", "(with respect\\rto which)", Term(u"respect to"), "with  which"},
        {"a space over spaces, tabs and CR LF", "(x a  b\\t\\r\\nc y)", Term(u"a b c", false, u"-"), "x - y"},
        {"no white space is no space", "(ab c a\\rb)", Term(u"a b", false, u"-"), "ab c -"},
    };
    // Only field 30 is compared. Some items match field 40 as well, as (\d+)-(\d+) does in its
    // 555-1234.
    for (const Case& c : cases) {
        FieldRun run = RedactForm(FormFile(c.value), {c.item});
        EXPECT_EQ(ValueOf(run.Object(30)), c.expected) << c.label;
    }
}

TEST(RedactFields, EveryMatchingItemAndDirectFormUntouched) {
    // Each item takes its term out of the value and the default value, the
    // later ones from what the earlier left.
    FieldRun run = RedactForm(FormFile("(alpha beta)"), {Term(u"alpha"), Term(u"beta")});
    // "alpha beta" becomes " beta" after the first item and " " after the second; the space
    // belongs to neither term.
    EXPECT_EQ(ValueOf(run.Object(30)), " ");
    EXPECT_EQ(ValueOf(run.Object(30), "DV"), " ");
    // An item without a match must not stop the later ones, and the reversed order ends in the
    // same value.
    FieldRun second = RedactForm(FormFile("(alpha beta)"), {Term(u"gamma"), Term(u"beta"), Term(u"alpha")});
    EXPECT_EQ(ValueOf(second.Object(30)), " ");
    // A form dictionary written into the catalog gets no /NeedAppearances.
    FieldRun direct = RedactForm(FormFile("(alpha)", "<< /Fields [30 0 R] >>"), {Term(u"alpha")});
    EXPECT_TRUE(direct.Object(30));
    EXPECT_FALSE(direct.Object(31));
    // A pattern that does not compile matches no value.
    FieldRun invalid = RedactForm(FormFile("(ab)"), {Term(u"(", true)});
    // No modification at all is expected, not merely an unchanged value.
    EXPECT_FALSE(invalid.Object(30));
}

}  // namespace redact_fields_test
