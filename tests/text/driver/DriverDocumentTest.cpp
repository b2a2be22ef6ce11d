/*
 * Checks find-replace over whole PDF documents: which content streams and form XObjects are
 * rewritten, what is counted, and which warnings come out. A test lists numbered objects as text,
 * and the local Replace turns them into a file, loads it, runs the document driver and hands back
 * the document with the result. Small helpers then reduce that result to page numbers, object
 * numbers or decoded stream text. Object numbers tie the parts together: the helpers fix 2 as the
 * page tree, and the numbers a test gives its contents and forms are the ones it expects in the
 * stream records. Many warnings are compared word for word, so a change of wording in the driver
 * has to be made here too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DriverTestUtil.h"
#include "core/filters/FlateCodec.h"
#include "text/driver/DocumentDriver.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

namespace {

using Objects = std::vector<std::pair<int32_t, std::string>>;

// The page tree is fixed as object 2, so an object list that uses this catalog must define object
// 2 as its page tree root.
std::string Catalog() { return "<< /Type /Catalog /Pages 2 0 R >>"; }
// The count is passed in and not derived from the kids string, so the two must be kept in step by
// hand when a test gains or loses a page.
std::string Pages(const std::string& kids, int count) {
    return "<< /Type /Pages /Kids [" + kids + "] /Count " + Num(count) + " >>";
}
// A 100 x 100 page with the given resources and contents entries.
std::string Page(const std::string& resources, const std::string& contents) {
    // The parent is fixed as object 2, matching the catalog. An empty contents string leaves the
    // /Contents key out altogether, which is how a test makes a page without content.
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources " + resources +
           (contents.empty() ? "" : " /Contents " + contents) + " >>";
}

// Keeps the loaded document beside the result, because a record can refer to the document's own
// dictionaries: one test compares a record's page dictionary with the loaded page's by address. As
// the first member, the document is also destroyed last.
struct Outcome {
    std::unique_ptr<PdfDocument> doc;
    TextReplacerResult result;
};

// The default pair lets most tests vary only the document. Going through file bytes and the
// loader, instead of building a document in memory, means the driver sees dictionaries and streams
// as a real load leaves them.
Outcome Replace(const Objects& objects, const std::vector<FindReplacePair>& pairs = {{u"Acme", u"Zeta"}},
            const PdfFindReplaceOptions& options = {}) {
    Outcome r;
    r.doc = LoadBytes(BuildFile(objects));
    r.result = TextReplacer::DocumentDriver::Replace(*r.doc, pairs, options);
    return r;
}

// A record's bytes may be deflated or plain, and the flag on the record decides. Reading them
// through here lets a test compare operators without depending on that choice.
std::string Data(const StreamModification& m) {
    const Bytes data = m.IsDeflated ? FlateCodec::Inflate(m.Data) : m.Data;
    return std::string(data.begin(), data.end());
}

// Gives one entry per replacement detail, in result order and with repeats kept, so comparing the
// list checks both the order of pages and the number of details on each.
std::vector<int32_t> DetailPages(const TextReplacerResult& r) {
    std::vector<int32_t> pages;
    for (const auto& d : r.Details) pages.push_back(d.PageNumber);
    return pages;
}

// Lists the target object of each record in result order. A record without a stream reference, as
// a page with a content array gets, shows up as -1 and cannot be mistaken for a real object.
std::vector<int32_t> ModifiedStreams(const TextReplacerResult& r) {
    std::vector<int32_t> numbers;
    for (const auto& s : r.StreamModifications) {
        const StreamModification& m = s.Modification;
        numbers.push_back(m.StreamRef ? m.StreamRef->ObjectNumber : -1);
    }
    return numbers;
}

// The text selects its font as /F1, so the resources that apply to a stream holding it must name
// that font. It contains one occurrence of the default search word.
const std::string kText = "BT /F1 10 Tf 10 50 Td (Acme) Tj ET";

}  // namespace

// The page's own stream only draws the form, so the single record must be for object 6. The count
// of modified pages still becomes 1, although the page's content stays as it was.
TEST(DriverDocumentForms, FormOnlyChange) {
    Outcome r = Replace({{1, Catalog()},
                     {2, Pages("3 0 R", 1)},
                     {3, Page("<< /Font << /F1 5 0 R >> /XObject << /Fm1 6 0 R >> >>", "4 0 R")},
                     {4, StreamObject("q /Fm1 Do Q")},
                     {5, kHelvetica},
                     {6, FormObject(kText)}});
    EXPECT_EQ(r.result.PagesSearched, 1);
    EXPECT_EQ(r.result.PagesModified, 1);
    EXPECT_EQ(r.result.ReplacementCount, 1);
    ASSERT_EQ(r.result.StreamModifications.size(), 1u);
    const ReplacedStream& s = r.result.StreamModifications[0];
    const StreamModification& m = s.Modification;
    ASSERT_TRUE(m.StreamRef);
    EXPECT_EQ(m.StreamRef->ObjectNumber, 6);
    EXPECT_EQ(s.PageNumber, 1);
    EXPECT_EQ(s.ReplacementCount, 1);
    // The value is used as an index into the details further down, so this assertion and the size
    // check after it must stop the test before a bad index is read.
    ASSERT_EQ(s.FirstDetail, 0u);
    ASSERT_EQ(r.result.Details.size(), 1u);
    EXPECT_EQ(r.result.Details[s.FirstDetail].OriginalText, u"Acme");
    // A form's record carries the dictionary the stream had before, since entries such as /Subtype
    // must survive when the stream is written again.
    ASSERT_TRUE(m.PreviousDict);
    EXPECT_EQ(m.PreviousDict->GetName("Subtype"), std::optional<std::string>("Form"));
    // The form is replaced under its own object number, so no page has to be pointed at a new
    // stream.
    EXPECT_FALSE(m.PageRef);
    // Unchanged operators keep their source bytes.
    EXPECT_EQ(Data(m), "BT\n/F1 10 Tf\n10 50 Td\n(Zeta) Tj\n ET\n");
    EXPECT_EQ(DetailPages(r.result), (std::vector<int32_t>{1}));
    EXPECT_TRUE(r.result.Warnings.empty());
}

// The document has one page, yet the modified count is 3: it grows with each rewritten stream,
// here the page's content and two of the three forms. The form without a match adds neither a
// record nor a count.
TEST(DriverDocumentForms, PageAndTwoFormsCountThree) {
    Outcome r = Replace({{1, Catalog()},
                     {2, Pages("3 0 R", 1)},
                     {3, Page("<< /Font << /F1 5 0 R >> /XObject << /Fa 6 0 R /Fb 7 0 R /Fc 8 0 R >> >>", "4 0 R")},
                     {4, StreamObject("/Fa Do /Fb Do /Fc Do " + kText)},
                     {5, kHelvetica},
                     {6, FormObject("BT /F1 10 Tf (Acme one) Tj ET")},
                     {7, FormObject("BT /F1 10 Tf (nothing) Tj ET")},
                     {8, FormObject("BT /F1 10 Tf (Acme two) Tj ET")}});
    EXPECT_EQ(r.result.PagesModified, 3);
    // The page's content comes first even though its text is drawn after the forms, so the record
    // order is the page's stream and then its forms, not the drawing order.
    EXPECT_EQ(ModifiedStreams(r.result), (std::vector<int32_t>{4, 6, 8}));
    ASSERT_EQ(r.result.Details.size(), 3u);
    EXPECT_EQ(r.result.Details[0].OriginalText, u"Acme");
    // The detail holds the whole string that was shown, "Acme one", and not just the part that
    // matched the search.
    EXPECT_EQ(r.result.Details[1].OriginalText, u"Acme one");
    EXPECT_EQ(r.result.Details[2].OriginalText, u"Acme two");
    // The record for a page's content stream has no previous dictionary, unlike a form's record.
    EXPECT_FALSE(r.result.StreamModifications[0].Modification.PreviousDict);
    // Each record points at its own details among the result's.
    ASSERT_EQ(r.result.StreamModifications.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // With one replacement in each stream, the first-detail indexes run 0, 1, 2. A record's
        // details are the run that starts at this index and is as long as its replacement count.
        EXPECT_EQ(r.result.StreamModifications[i].FirstDetail, i) << "stream " << i;
        EXPECT_EQ(r.result.StreamModifications[i].ReplacementCount, 1) << "stream " << i;
    }
}

TEST(DriverDocumentForms, SharedFormChangedOnceForFirstPage) {
    // The three pages share these resources, so each of them names the form. Pages 1 and 3 also
    // share content stream 4, but that stream is not itself changed, so the one warning expected
    // is about the form.
    const std::string res = "<< /Font << /F1 5 0 R >> /XObject << /Fm1 6 0 R >> >>";
    Outcome r = Replace({{1, Catalog()},
                     {2, Pages("3 0 R 7 0 R 8 0 R", 3)},
                     {3, Page(res, "4 0 R")},
                     {4, StreamObject("/Fm1 Do")},
                     {5, kHelvetica},
                     {6, FormObject(kText)},
                     {7, Page(res, "9 0 R")},
                     {8, Page(res, "4 0 R")},
                     {9, StreamObject("(none) Tj")}});
    EXPECT_EQ(r.result.PagesSearched, 3);
    EXPECT_EQ(r.result.PagesModified, 1);
    EXPECT_EQ(ModifiedStreams(r.result), (std::vector<int32_t>{6}));
    EXPECT_EQ(DetailPages(r.result), (std::vector<int32_t>{1}));
    // The third page draws the form as well (the second only names it):
    // its replacement shows there too, counted once.
    EXPECT_EQ(r.result.ReplacementCount, 1);
    EXPECT_EQ(r.result.Warnings,
              (std::vector<std::u16string>{u"Page 1: XObject /Fm1 is drawn on 1 more page(s) (3): its 1 "
                                           u"replacement(s) show there too and are counted once, for this page."}));
}

// A form reached again by later pages through the form that draws it: the
// outer form carries the inner one's replacements, and every page that
// draws it is named, the first ten of them.
TEST(DriverDocumentForms, SharedNestedFormIsNamedByWhatThePagesDraw) {
    // The pages name only the outer form; the inner one, which holds the text, is reachable solely
    // through the outer form's own resources.
    const std::string res = "<< /XObject << /Outer 6 0 R >> >>";
    Objects objects{{1, Catalog()},
                    {4, StreamObject("/Outer Do")},
                    {5, kHelvetica},
                    {6, FormObject("/Inner Do", "<< /XObject << /Inner 7 0 R >> >>")},
                    {7, FormObject(kText + " " + kText, "<< /Font << /F1 5 0 R >> >>")}};
    std::string kids;
    for (int k = 0; k < 12; ++k) {
        // Pages take objects 10 to 21 and their contents 30 to 41, which stays clear of the fixed
        // objects 1 to 7.
        const int32_t number = 10 + k;
        kids += (k ? " " : "") + Num(number) + " 0 R";
        // Each page its own content: the form is reached from each.
        objects.push_back({number, Page(res, Num(number + 20) + " 0 R")});
        objects.push_back({number + 20, StreamObject("/Outer Do")});
    }
    // The page tree can only be added once the loop has collected the kids, so object 2 comes last
    // in the list. Its position does not matter, because objects are found by number.
    objects.push_back({2, Pages(kids, 12)});
    Outcome r = Replace(objects);
    // The inner form holds the text twice, which gives 2. Reaching it from twelve pages must not
    // turn that into 24.
    EXPECT_EQ(r.result.ReplacementCount, 2);
    EXPECT_EQ(ModifiedStreams(r.result), (std::vector<int32_t>{7}));
    // The first page takes the replacements, which leaves pages 2 to 12, eleven in number. Ten are
    // written out, 2 to 11, and the ellipsis stands for page 12. The name is /Outer although the
    // changed object is 7, since /Outer is what the pages draw.
    EXPECT_EQ(r.result.Warnings,
              (std::vector<std::u16string>{u"Page 1: XObject /Outer is drawn on 11 more page(s) (2, 3, 4, 5, 6, 7, 8, "
                                           u"9, 10, 11, \u2026): its 2 replacement(s) show there too and are counted "
                                           u"once, for this page."}));
}

// Forms may refer to themselves or to each other, so the walk has to end and still rewrite each
// form once. The last case holds entries that are no use as forms: an image, a dictionary written
// in place and a reference to an undefined object. They are passed over without a warning.
TEST(DriverDocumentForms, CyclesEndAndNestedFormsAreFollowed) {
    struct Case {
        const char* label;
        // Objects from number 6 up; numbers 1 to 5 are the same for each case and are added in the
        // loop. Object 6 must be present, because the page draws it as /Fm1.
        Objects extra;
        // Expected object numbers in record order, the outer form before the one it draws, as in
        // 6, 7. The length of the list also serves as the expected modified count.
        std::vector<int32_t> modified;
    } cases[] = {
        {"form drawing itself",
         {{6, FormObject("/Fm1 Do " + kText, "<< /Font << /F1 5 0 R >> /XObject << /Fm1 6 0 R >> >>")}},
         {6}},
        {"two forms drawing each other",
         {{6, FormObject("/Fm2 Do " + kText, "<< /Font << /F1 5 0 R >> /XObject << /Fm2 7 0 R >> >>")},
          {7, FormObject("/Fm1 Do " + kText, "<< /Font << /F1 5 0 R >> /XObject << /Fm1 6 0 R >> >>")}},
         {6, 7}},
        {"nested form only",
         {{6, FormObject("/Inner Do", "<< /XObject << /Inner 7 0 R >> >>")},
          {7, FormObject(kText, "<< /Font << /F1 5 0 R >> >>")}},
         {7}},
        {"image and non-form entries skipped",
         {{6, FormObject("/Im Do", "<< /XObject << /Im 7 0 R /Direct << /Subtype /Form >> /Missing 99 0 R >> >>")},
          {7, "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /Length 1 >>\nstream\nx\nendstream"}},
         {}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        Objects objects = {{1, Catalog()},
                           {2, Pages("3 0 R", 1)},
                           {3, Page("<< /Font << /F1 5 0 R >> /XObject << /Fm1 6 0 R >> >>", "4 0 R")},
                           {4, StreamObject("/Fm1 Do")},
                           {5, kHelvetica}};
        objects.insert(objects.end(), cases[i].extra.begin(), cases[i].extra.end());
        Outcome r = Replace(objects);
        EXPECT_EQ(ModifiedStreams(r.result), cases[i].modified) << "case " << i << " " << cases[i].label;
        EXPECT_EQ(r.result.PagesModified, static_cast<int32_t>(cases[i].modified.size())) << "case " << i;
        EXPECT_TRUE(r.result.Warnings.empty()) << "case " << i;
    }
}

// What a stream that cannot be decoded takes down with it depends on where it sits. A page's
// content stops the search of its forms too, so the readable form 6 stays unchanged in the first
// case. A form or nested form is skipped alone, and the readable text around it is still replaced.
// In the last two cases the undecodable form is named in the resources but not drawn, and still
// gives a warning: forms are found through resources, not through Do operators.
TEST(DriverDocumentWarnings, UnsupportedFilters) {
    const std::string res = "<< /Font << /F1 5 0 R >> /XObject << /Fm1 6 0 R >> >>";
    struct Case {
        const char* label;
        Objects objects;
        std::vector<std::u16string> warnings;
        int32_t replacements;
    } cases[] = {
        {"page content: page and its forms skipped",
         {{3, Page(res, "4 0 R")}, {4, StreamObject(kText, "/Filter /FooDecode")}, {6, FormObject(kText)}},
         {u"Page 1: unsupported content stream filter, skipped (PDF filter not supported: FooDecode (filter chain: [FooDecode]))"},
         0},
        {"form",
         {{3, Page(res, "4 0 R")},
          {4, StreamObject(kText)},
          {6, "<< /Subtype /Form /Filter /BarDecode /Length 3 >>\nstream\nabc\nendstream"}},
         {u"Page 1: XObject /Fm1 has unsupported filter, skipped (PDF filter not supported: BarDecode (filter chain: [BarDecode]))"},
         1},
        {"nested form",
         {{3, Page(res, "4 0 R")},
          {4, StreamObject("/Fm1 Do")},
          {6, FormObject(kText, "<< /Font << /F1 5 0 R >> /XObject << /Deep 7 0 R >> >>")},
          {7, "<< /Subtype /Form /Filter /BarDecode /Length 3 >>\nstream\nabc\nendstream"}},
         {u"Page 1: nested XObject /Deep has unsupported filter, skipped (PDF filter not supported: BarDecode (filter chain: [BarDecode]))"},
         1},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        Objects objects = {{1, Catalog()}, {2, Pages("3 0 R", 1)}, {5, kHelvetica}};
        // Each case brings its own page as object 3, along with its contents and forms, because
        // the page tree added above refers to 3.
        objects.insert(objects.end(), cases[i].objects.begin(), cases[i].objects.end());
        Outcome r = Replace(objects);
        EXPECT_EQ(r.result.Warnings, cases[i].warnings) << "case " << i << " " << cases[i].label;
        EXPECT_EQ(r.result.ReplacementCount, cases[i].replacements) << "case " << i;
        // A page whose content was skipped still counts as searched.
        EXPECT_EQ(r.result.PagesSearched, 1) << "case " << i;
    }
}

// Warnings must come page by page, and within a page the one about its own text before those about
// its forms. The image is scaled to 100 by 60 on a 100 by 100 page, so it covers 60 % and sets off
// the invisible-text warning for page 1.
TEST(DriverDocumentWarnings, OrderPerPageThenForms) {
    const std::string image = "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
                              "/ColorSpace /DeviceGray /Length 1 >>\nstream\nx\nendstream";
    Outcome r = Replace({{1, Catalog()},
                     {2, Pages("3 0 R 10 0 R", 2)},
                     {3, Page("<< /Font << /F1 5 0 R >> /XObject << /Im 7 0 R /Fm1 6 0 R >> >>", "4 0 R")},
                     {4, StreamObject("q 100 0 0 60 0 0 cm /Im Do Q BT 3 Tr /F1 10 Tf (Acme) Tj ET")},
                     {5, kHelvetica},
                     {6, "<< /Subtype /Form /Filter /BarDecode /Length 3 >>\nstream\nabc\nendstream"},
                     {7, image},
                     {10, Page("<< >>", "11 0 R")},
                     {11, StreamObject(kText, "/Filter /FooDecode")}});
    ASSERT_EQ(r.result.Warnings.size(), 3u);
    // Only the beginnings are compared, enough to tell the three warnings apart; their full
    // wording is checked in the tests for each kind.
    EXPECT_EQ(r.result.Warnings[0].substr(0, 44), u"Page 1: the replaced text is part of an invi");
    EXPECT_EQ(r.result.Warnings[1].substr(0, 22), u"Page 1: XObject /Fm1 h");
    EXPECT_EQ(r.result.Warnings[2].substr(0, 22), u"Page 2: unsupported co");
}

// The invisible-layer test wants an image covering more than 40 % of the
// page under text drawn in render mode 3.
TEST(DriverDocumentWarnings, InvisibleTextLayer) {
    // The page is 100 by 100, so a matrix of 50 by 100 covers half of it and one of 40 by 100
    // exactly 40 %, which is not more than the limit. The remaining cases each drop one other
    // condition: the invisible render mode, or a replacement on the page.
    struct Case {
        const char* label;
        std::string content;
        bool warned;
    } cases[] = {
        {"half the page", "q 50 0 0 100 0 0 cm /Im Do Q BT 3 Tr /F1 10 Tf (Acme) Tj ET", true},
        {"exactly 40 %", "q 40 0 0 100 0 0 cm /Im Do Q BT 3 Tr /F1 10 Tf (Acme) Tj ET", false},
        {"visible text over half the page", "q 50 0 0 100 0 0 cm /Im Do Q BT /F1 10 Tf (Acme) Tj ET", false},
        {"no replacement", "q 50 0 0 100 0 0 cm /Im Do Q BT 3 Tr /F1 10 Tf (Other) Tj ET", false},
    };
    // One grey pixel is enough, because the area an image covers comes from the matrix set before
    // Do and not from its pixel size.
    const std::string image = "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
                              "/ColorSpace /DeviceGray /Length 1 >>\nstream\nx\nendstream";
    for (size_t i = 0; i < std::size(cases); ++i) {
        Outcome r = Replace({{1, Catalog()},
                         {2, Pages("3 0 R", 1)},
                         {3, Page("<< /Font << /F1 5 0 R >> /XObject << /Im 6 0 R >> >>", "4 0 R")},
                         {4, StreamObject(cases[i].content)},
                         {5, kHelvetica},
                         {6, image}});
        if (cases[i].warned) {
            ASSERT_EQ(r.result.Warnings.size(), 1u) << "case " << i;
            EXPECT_EQ(r.result.Warnings[0],
                      u"Page 1: the replaced text is part of an invisible OCR text layer behind a scanned image. "
                      u"Search and copy now return the replacement, but the visible page pixels were NOT changed "
                      u"\u2014 route this document through image redaction/OCR to change what the page displays.")
                << "case " << i;
            // The page is reported a second way, as a number in a set, so a caller need not parse
            // the warning text. Both reports must appear together or not at all.
            EXPECT_TRUE(r.result.InvisibleTextLayerPages.Contains(1)) << "case " << i;
        } else {
            EXPECT_TRUE(r.result.Warnings.empty()) << "case " << i << " " << cases[i].label;
            EXPECT_TRUE(r.result.InvisibleTextLayerPages.empty()) << "case " << i;
        }
    }
}

TEST(DriverDocumentPages, PageRangeAndEmptyContent) {
    // Each page has a content stream of its own, so sharing cannot hide a page's detail from the
    // comparison.
    Objects objects = {{1, Catalog()},
                       {2, Pages("3 0 R 6 0 R 8 0 R", 3)},
                       {3, Page("<< /Font << /F1 5 0 R >> >>", "4 0 R")},
                       {4, StreamObject(kText)},
                       {5, kHelvetica},
                       {6, Page("<< /Font << /F1 5 0 R >> >>", "7 0 R")},
                       {7, StreamObject(kText)},
                       {8, Page("<< /Font << /F1 5 0 R >> >>", "9 0 R")},
                       {9, StreamObject(kText)}};
    // No range means the whole document, while an empty list means no page at all. A number past
    // the end, 99 of 3 pages, is passed over and not counted. Asking for 3, 1 still gives 1, 3,
    // because pages are handled in document order.
    struct Case {
        std::optional<std::vector<int32_t>> range;
        int32_t searched;
        std::vector<int32_t> detailPages;
    } cases[] = {
        {std::nullopt, 3, {1, 2, 3}},
        {std::vector<int32_t>{}, 0, {}},
        {std::vector<int32_t>{2, 99}, 1, {2}},
        {std::vector<int32_t>{3, 1}, 2, {1, 3}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        PdfFindReplaceOptions options;
        options.PageRange = cases[i].range;
        Outcome r = Replace(objects, {{u"Acme", u"Zeta"}}, options);
        EXPECT_EQ(r.result.PagesSearched, cases[i].searched) << "case " << i;
        EXPECT_EQ(DetailPages(r.result), cases[i].detailPages) << "case " << i;
    }

    // A page without content is searched, but its forms are not.
    Outcome r = Replace({{1, Catalog()},
                     {2, Pages("3 0 R", 1)},
                     {3, Page("<< /Font << /F1 5 0 R >> /XObject << /Fm1 6 0 R >> >>", "")},
                     {5, kHelvetica},
                     {6, FormObject(kText)}});
    EXPECT_EQ(r.result.PagesSearched, 1);
    EXPECT_EQ(r.result.ReplacementCount, 0);
    EXPECT_TRUE(r.result.StreamModifications.empty());
}

// A content stream shared by two pages is rewritten once (two records for
// one object would break the cross-reference section).
TEST(DriverDocumentPages, SharedContentStreamOnce) {
    Outcome r = Replace({{1, Catalog()},
                     {2, Pages("3 0 R 6 0 R", 2)},
                     {3, Page("<< /Font << /F1 5 0 R >> >>", "4 0 R")},
                     {4, StreamObject(kText)},
                     {5, kHelvetica},
                     {6, Page("<< /Font << /F1 5 0 R >> >>", "4 0 R")}});
    // The second page counts as searched although its stream was already dealt with; the modified
    // count and the detail belong to the first page.
    EXPECT_EQ(r.result.PagesSearched, 2);
    EXPECT_EQ(r.result.PagesModified, 1);
    EXPECT_EQ(r.result.ReplacementCount, 1);
    EXPECT_EQ(ModifiedStreams(r.result), (std::vector<int32_t>{4}));
    EXPECT_EQ(DetailPages(r.result), (std::vector<int32_t>{1}));
    EXPECT_EQ(r.result.Warnings,
              (std::vector<std::u16string>{u"Page 1: the content stream is drawn on 1 more page(s) (2): its 1 "
                                           u"replacement(s) show there too and are counted once, for this page."}));
}

// The font is chosen in the first part and the text shown in the second, so the match can only be
// read if the parts are joined. The rewritten content is one stream that replaces the array, so
// the record names the page to be changed instead of a stream object.
TEST(DriverDocumentPages, ContentArrayGetsPageRecord) {
    Outcome r = Replace({{1, Catalog()},
                     {2, Pages("3 0 R", 1)},
                     {3, Page("<< /Font << /F1 5 0 R >> >>", "[4 0 R 6 0 R]")},
                     {4, StreamObject("BT /F1 10 Tf")},
                     {5, kHelvetica},
                     {6, StreamObject("(Acme) Tj ET")}});
    ASSERT_EQ(r.result.StreamModifications.size(), 1u);
    const ReplacedStream& s = r.result.StreamModifications[0];
    const StreamModification& m = s.Modification;
    EXPECT_FALSE(m.StreamRef);
    ASSERT_TRUE(m.PageRef);
    EXPECT_EQ(m.PageRef->ObjectNumber, 3);
    // Compares addresses: the record must refer to the very dictionary the loaded page holds, not
    // to an equal copy.
    EXPECT_EQ(m.PageDict.get(), r.doc->Pages[0].Dict.get());
    EXPECT_EQ(Data(m), "BT\n/F1 10 Tf\n(Zeta) Tj\n ET\n");
    EXPECT_EQ(s.ReplacementCount, 1);
}

// A page written directly inside its parent cannot point at new content.
TEST(DriverDocumentPages, DirectPageWithContentArray) {
    // The page is written out by hand because the helper makes a page meant to be an object of its
    // own. Here it has no object number, so a record for its content array would have nothing to
    // refer to.
    Outcome r = Replace({{1, Catalog()},
                     {2, "<< /Type /Pages /Count 1 /Kids [<< /Type /Page /MediaBox [0 0 100 100] /Resources << /Font "
                         "<< /F1 5 0 R >> >> /Contents [4 0 R] >>] >>"},
                     {4, StreamObject(kText)},
                     {5, kHelvetica}});
    // Makes sure the loader took the inline dictionary as a page, so the empty result below comes
    // from the driver and not from a document without pages.
    ASSERT_EQ(r.doc->Pages.size(), 1u);
    EXPECT_TRUE(r.result.StreamModifications.empty());
    EXPECT_EQ(r.result.ReplacementCount, 0);
    EXPECT_EQ(r.result.PagesModified, 0);
    // The text does match the search, so this checks that a refused rewrite leaves no detail
    // behind without a stream record.
    EXPECT_TRUE(r.result.Details.empty());
    ASSERT_EQ(r.result.Warnings.size(), 1u);
    EXPECT_EQ(r.result.Warnings[0],
              u"Page 1: the page is not an indirect object, its content cannot be rewritten, skipped");
}

// Form XObjects drawn with the page's fonts are searched without a
// document: a replacement their font cannot show would not read back as
// written, so the form is left as it was, with a warning naming it.
TEST(DriverDocumentWarnings, FormTextTheFontCannotShow) {
    // The replacement starts with the Greek capital omega, U+03A9, followed by plain letters. It
    // is refused as a whole; the letters the font does have are not written by themselves.
    Outcome r = Replace({{1, Catalog()},
                     {2, Pages("3 0 R", 1)},
                     {3, Page("<< /Font << /F1 5 0 R >> /XObject << /Fm1 6 0 R >> >>", "4 0 R")},
                     {4, StreamObject("/Fm1 Do")},
                     {5, kHelvetica},
                     {6, FormObject(kText)}},
                    {{u"Acme", u"\u03A9mega"}});
    EXPECT_EQ(r.result.PagesModified, 0);
    EXPECT_EQ(r.result.ReplacementCount, 0);
    EXPECT_TRUE(r.result.StreamModifications.empty());
    EXPECT_EQ(r.result.Warnings,
              (std::vector<std::u16string>{u"Page 1: 'Acme' \u2192 '\u03A9mega' would not read back as '\u03A9mega'; "
                                           u"left unchanged."}));
}

// A listing with its comments in a column of their own: a reader that takes
// the page row by row reads a phrase on from the end of a comment into the
// code of the next row. Replacement matches within one block (the comment
// column, the code column), so such an occurrence is left and named in a
// warning of its own; one within a block is replaced and needs none.
TEST(DriverDocumentWarnings, PhrasesReadOnlyAcrossBlocksNamed) {
    // Td moves are relative, so the strings form two columns at x 72 and 252, with rows at y 700,
    // 688 and 676. Row by row the text reads "v7 := eq v6 // value from call xt v7 // side exit"
    // and so on, while the code column alone reads "v7 := eq v6 xt v7".
    const std::string listing = "BT /F1 10 Tf 72 700 Td (v7 := eq v6) Tj 180 0 Td (// value from call) Tj "
                                "-180 -12 Td (xt v7) Tj 180 0 Td (// side exit) Tj "
                                "-180 -12 Td (v8 := add v7) Tj 180 0 Td (// next step) Tj ET";
    struct Case {
        const char* label;
        std::u16string search;
        int32_t replaced;
        bool named;
    } cases[] = {
        {"from the end of a comment into the next row's code", u"call xt", 0, true},
        {"from a row's code into its comment", u"v6 // value", 0, true},
        {"within the comment column", u"from call", 1, false},
        {"within the code column, over a line break", u"v6 xt", 1, false},
        {"nowhere", u"call v8", 0, false},
    };
    for (const Case& c : cases) {
        // The listing reaches x 252 and y 700, so the page is written out with a larger box than
        // the helper's 100 by 100.
        Outcome r = Replace({{1, Catalog()},
                             {2, Pages("3 0 R", 1)},
                             {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 "
                                 "5 0 R >> >> /Contents 4 0 R >>"},
                             {4, StreamObject(listing)},
                             {5, kHelvetica}},
                            {{c.search, u"q"}});
        EXPECT_EQ(r.result.ReplacementCount, c.replaced) << c.label;
        bool named = false;
        // Searches for part of the warning and lets others stand beside it. The count of 1 is in
        // the searched text, so reporting the same place twice would fail.
        for (const std::u16string& w : r.result.Warnings)
            named = named || (w.find(u"'" + c.search + u"' reads 1 more time(s) only when the page is read row by row") !=
                              std::u16string::npos);
        EXPECT_EQ(named, c.named) << c.label;
    }
}

// The page's content and the forms it draws are searched one stream at a
// time, while a reader reads them as one page: a phrase that runs from one
// stream's text into another's is left as it was and named, never missed
// in silence. One found whole in one stream is replaced, with no warning.
TEST(DriverDocumentWarnings, PhraseAcrossStreamsNamed) {
    // Both forms are always in the resources; what differs between the cases is whether the page's
    // content draws them.
    const std::string res = "<< /Font << /F1 5 0 R >> /XObject << /Fa 6 0 R /Fb 7 0 R >> >>";
    // In the first case the lines lie 12 units apart, so "red" ends one and "Page" begins the
    // next. In the second, the form's word starts at x 10 and is about 45 units wide in Helvetica
    // at size 10, so it ends near 55, and the page's word at 58 follows after roughly one space.
    // In the last case the form with "red" is not drawn, so a reader never meets the phrase and no
    // warning is due.
    struct Case {
        const char* label;
        std::string page;
        std::string formA;
        std::string formB;
        std::u16string search;
        int32_t replaced;
        bool named;
    } cases[] = {
        {"a line of one form, the next line of another", "/Fa Do /Fb Do",
         "BT /F1 10 Tf 10 70 Td (Page 1 - red) Tj ET", "BT /F1 10 Tf 10 58 Td (Page 1 - blue) Tj ET", u"red Page", 0,
         true},
        {"a form's words, then the page's on the same line", "/Fa Do BT /F1 10 Tf 58 70 Td (Traders) Tj ET",
         "BT /F1 10 Tf 10 70 Td (Northwind) Tj ET", "", u"Northwind Traders", 0, true},
        {"the phrase whole in one form", "/Fa Do /Fb Do", "BT /F1 10 Tf 10 70 Td (Northwind Traders) Tj ET",
         "BT /F1 10 Tf 10 58 Td (Northwind) Tj ET", u"Northwind Traders", 1, false},
        {"a form not drawn", "BT /F1 10 Tf 10 58 Td (Page 1 - blue) Tj ET", "BT /F1 10 Tf 10 70 Td (Page 1 - red) Tj ET",
         "", u"red Page", 0, false},
    };
    for (const Case& c : cases) {
        Outcome r = Replace({{1, Catalog()},
                             {2, Pages("3 0 R", 1)},
                             {3, Page(res, "4 0 R")},
                             {4, StreamObject(c.page)},
                             {5, kHelvetica},
                             {6, FormObject(c.formA)},
                             {7, FormObject(c.formB)}},
                            {{c.search, u"Eastwind"}});
        EXPECT_EQ(r.result.ReplacementCount, c.replaced) << c.label;
        // The whole warning is rebuilt from the search phrase and must match exactly, including
        // the count of 1.
        const std::u16string warning = u"Page 1: '" + c.search +
                                       u"' reads 1 more time(s) only across text drawn by separate content streams "
                                       u"(the page's own and the forms it draws), which find-replace searches one at "
                                       u"a time; those were left unchanged.";
        const bool named = std::find(r.result.Warnings.begin(), r.result.Warnings.end(), warning) !=
                           r.result.Warnings.end();
        EXPECT_EQ(named, c.named) << c.label;
        // The cases without this warning must have no other either, which is stricter than finding
        // the expected text absent.
        if (!c.named) {
            EXPECT_TRUE(r.result.Warnings.empty()) << c.label;
        }
    }
}

// Codes shown in a symbol font draw its own glyphs, not the letters the same
// codes draw in a Latin font: text in Symbol reads as Greek, in ZapfDingbats
// as dingbats, and neither is an occurrence of the Latin search.
TEST(DriverDocumentPages, SymbolFontsShowTheirOwnGlyphs) {
    // The same codes are shown twice, first in the page's /F1 and then in the font under test. A
    // count of 2 means both were read as Latin letters, and 1 means that only the first was. The
    // last entry carries a subset prefix, six capitals and a plus sign, which must not keep the
    // font from being recognised.
    struct Case {
        const char* baseFont;
        int32_t count;
    } cases[] = {{"Helvetica", 2}, {"Symbol", 1}, {"ZapfDingbats", 1}, {"ABCDEF+ZapfDingbats", 1}};
    for (const Case& c : cases) {
        // The dictionary gives no encoding, so the base font name is the one thing that tells how
        // the codes are to be read.
        const std::string second = std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + c.baseFont + " >>";
        Outcome r = Replace({{1, Catalog()},
                             {2, Pages("3 0 R", 1)},
                             {3, Page("<< /Font << /F1 5 0 R /F2 6 0 R >> >>", "4 0 R")},
                             {4, StreamObject("BT /F1 10 Tf 10 50 Td (Acme) Tj ET BT /F2 10 Tf 10 20 Td (Acme) Tj ET")},
                             {5, kHelvetica},
                             {6, second}});
        EXPECT_EQ(r.result.ReplacementCount, c.count) << c.baseFont;
    }
}
