/*
 * Checks the redaction engine on small PDFs built in memory, comparing the bytes, counts and
 * warnings it gives back. A test makes a file with Pages or PdfBuilder and then takes one of two
 * roads. ApplyItems loads the file and runs RedactionEngine::Apply, which exposes the changed
 * streams as records before a file is written, while PdfRedactor::RedactCore goes from input bytes
 * to output bytes and a result. The tests on packed records run the engine both with and without
 * packing and expect the same outcome. Nothing here needs an outside program.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/document/PdfDocument.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Exceptions.h"
#include "core/support/Limits.h"
#include "core/support/Text.h"
#include "core/support/WarningList.h"
#include "features/redaction/PdfRedactor.h"
#include "features/redaction/RedactionEngine.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

namespace redaction_engine_test {

// Helvetica is one of the standard 14 fonts, so the dictionary can do without an embedded font
// file. Codes 32 to 126 span printable ASCII, which covers the text drawn by these tests.
const char* kFont = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 126 >>";

// Pages (numbers 10, 11, ...) with the given contents (streams 20, 21, ...),
// sharing font 5 as /F1 and, when given, form XObject 6 as /X1.
Bytes Pages(const std::vector<std::string>& contents, const std::string& form = "",
            const std::string& catalogExtra = "", const std::vector<std::pair<int32_t, std::string>>& extra = {},
            const std::vector<std::string>& annots = {}) {
    // The object numbers are fixed: page i is object 10 + i and its content is object 20 + i. More
    // than ten contents would make page object 20 collide with the first stream, and entries in
    // extra must stay clear of 1, 2, 5, 6 and the page and stream numbers in use.
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>");
    std::string kids;
    // Two contents give "10 0 R 11 0 R ", in page order, so contents[0] is page 1 for the
    // redaction items.
    for (size_t i = 0; i < contents.size(); ++i) kids += std::to_string(10 + i) + " 0 R ";
    // The MediaBox stands on the page tree node and is inherited, so the page dictionaries below
    // can leave it out.
    b.Object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(contents.size()) +
                    " /MediaBox [0 0 612 792] >>");
    b.Object(5, kFont);
    // With a form given, every page lists /X1 in its resources, but the form is drawn just where a
    // content says "/X1 Do".
    const std::string xobject = form.empty() ? "" : " /XObject << /X1 6 0 R >>";
    if (!form.empty()) b.Stream(6, "/Type /XObject /Subtype /Form /BBox [0 0 612 792]", form);
    for (size_t i = 0; i < contents.size(); ++i) {
        // Annotations go with pages by index. A list shorter than the contents, or an empty string
        // in it, leaves that page without an /Annots entry.
        const std::string annot = i < annots.size() && !annots[i].empty() ? " /Annots [" + annots[i] + "]" : "";
        b.Object(static_cast<int32_t>(10 + i), "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(20 + i) +
                                                   " 0 R /Resources << /Font << /F1 5 0 R >>" + xobject + " >>" +
                                                   annot + " >>");
        b.Stream(static_cast<int32_t>(20 + i), "", contents[i]);
    }
    for (const auto& [num, body] : extra) b.Object(num, body);
    return b.FinishClassic("/Root 1 0 R");
}

// Without a page the item applies to every page of the document. Page numbers count from 1.
PdfRedaction TextItem(std::u16string text, std::optional<int32_t> page = std::nullopt) {
    PdfRedaction item;
    item.Text = std::move(text);
    item.PageNumber = page;
    return item;
}

// x and y are the corner in PDF user space, with y growing upwards, and w and h are sizes, not a
// second corner. They are passed on as they are, even when negative.
PdfRedaction AreaItem(double x, double y, double w, double h, std::optional<int32_t> page = std::nullopt) {
    PdfRedaction item;
    item.Area = PdfRect{x, y, w, h};
    item.PageNumber = page;
    return item;
}

// Copies byte for byte, zero bytes included, so that find and equality work on stream data that is
// not text.
std::string DataText(const Bytes& data) { return std::string(data.begin(), data.end()); }

// Keeps the document beside its result because writing the file later needs both, as
// WriteReachable(*plain.doc, plain.result) does. The pointer lets the struct be returned while the
// document stays at one address.
struct Applied {
    std::unique_ptr<PdfDocument> doc;
    RedactionResult result;
};

// Load has to come before Apply, which works on the loaded document. No file is written here, so a
// test sees the stream records just as the engine left them.
Applied ApplyItems(Bytes file, const std::vector<PdfRedaction>& items) {
    Applied a{std::make_unique<PdfDocument>(std::move(file)), {}};
    a.doc->Load();
    a.result = RedactionEngine::Apply(*a.doc, items);
    return a;
}

// Every object of a file as text, streams decoded.
std::string AllObjects(const Bytes& file) {
    // The argument is const and the document takes its bytes by value, hence the explicit copy.
    PdfDocument doc{Bytes(file)};
    doc.Load();
    std::string all;
    // Walks the cross-reference table, so it sees what the file's current table lists. Bytes that
    // no entry points to do not show up here, which is why a test for left-over text also has to
    // search the raw file.
    for (const auto& [number, entry] : doc.Xref()) {
        PdfObjPtr obj = doc.ResolveObject(number);
        if (!obj) continue;
        // The dictionary is added after the decoded data, so a term that sits in a stream's
        // entries is found as well as one in its content.
        if (auto s = As<PdfStream>(obj)) all += DataText(s->GetDecodedData()) + s->Dict->ToPdfString();
        else all += obj->ToPdfString();
        all += "\n";
    }
    return all;
}

// Compares whole streams byte for byte, because the box must be drawn in the page's initial state
// whatever the content leaves open.
TEST(RedactionAreas, BoxBytesFollowTheContent) {
    // What the area (72, 700, 100, 20) must become: a black fill wrapped in its own q ... Q, so
    // that its colour does not leak into anything drawn later.
    const std::string box = "q\n0.0 0.0 0.0 rg\n72.0 700.0 100.0 20.0 re\nf\nQ\n";
    // What the content leaves open is closed from the inside out: ET, then EMC, then one Q for
    // each open q, then the Q of the enclosing pair. For "q 2 0 0 2 0 0 cm" that makes two Q, one
    // for its own q and one for the added one. A stray Q gets an extra q in front instead: in "q q
    // Q 0.5 g Q" the stray Q pops the second q, so the first is still there for the closing Q.
    struct Case {
        const char* label;
        std::string content;
        std::string expected;
    } cases[] = {
        // The page's content is enclosed in q ... Q ahead of the box.
        {"content ending in LF", "BT /F1 12 Tf 300 300 Td (Far) Tj ET\n",
         "q\nBT /F1 12 Tf 300 300 Td (Far) Tj ET\n\nQ\n" + box},
        {"content ending in ET", "BT /F1 12 Tf 300 300 Td (Far) Tj ET",
         "q\nBT /F1 12 Tf 300 300 Td (Far) Tj ET\nQ\n" + box},
        {"an unbalanced q is closed first", "q 2 0 0 2 0 0 cm\n", "q\nq 2 0 0 2 0 0 cm\n\nQ\nQ\n" + box},
        {"a cm outside q ... Q is undone by the enclosing Q", "2 0 0 2 0 0 cm\n", "q\n2 0 0 2 0 0 cm\n\nQ\n" + box},
        {"a clip outside q ... Q", "0 0 10 10 re W n\n", "q\n0 0 10 10 re W n\n\nQ\n" + box},
        {"an open text object is ended", "BT /F1 12 Tf (Far) Tj", "q\nBT /F1 12 Tf (Far) Tj\nET\nQ\n" + box},
        {"a Q without its q", "Q 0.5 g", "q\nq\nQ 0.5 g\nQ\n" + box},
        // The box is no part of the page's marked content.
        {"open marked content is ended", "/P <</MCID 0>> BDC BT /F1 12 Tf (Far) Tj",
         "q\n/P <</MCID 0>> BDC BT /F1 12 Tf (Far) Tj\nET\nEMC\nQ\n" + box},
    };
    for (const Case& c : cases) {
        Applied a = ApplyItems(Pages({c.content}), {AreaItem(72, 700, 100, 20)});
        // The page has a single content stream, so the text edit and the box must end up in a
        // single record. ASSERT stops here because the next line reads index 0.
        ASSERT_EQ(a.result.StreamModifications.size(), 1u) << c.label;
        EXPECT_EQ(DataText(a.result.StreamModifications[0].Data), c.expected) << c.label;
        EXPECT_EQ(a.result.RedactionsApplied, 1) << c.label;
    }
}

TEST(RedactionAreas, TextInsideIsRemovedAndTheRestKeepsItsPlace) {
    // Td moves relative to the line before, so "Inside" starts at (72, 705) and "Outside" at (72,
    // 405). The first area spans 60 to 160 by 700 to 720 and holds the first start only. The
    // second spans x 62 to 72 and y 100 to 110 and meets no text.
    Applied a = ApplyItems(Pages({"BT /F1 12 Tf 72 705 Td (Inside) Tj 0 -300 Td (Outside) Tj ET\n"}),
                    {AreaItem(60, 700, 100, 20), AreaItem(72, 100, -10, 10)});
    ASSERT_EQ(a.result.StreamModifications.size(), 1u);
    const std::string data = DataText(a.result.StreamModifications[0].Data);
    EXPECT_EQ(data.find("Inside"), std::string::npos) << data;
    // The string must survive whole in one Tj, which shows that text away from the areas is not
    // split or written anew.
    EXPECT_NE(data.find("(Outside) Tj"), std::string::npos) << data;
    EXPECT_NE(data.find("72.0 100.0 -10.0 10.0 re"), std::string::npos) << "negative width kept";
    // An area counts as applied when its box is drawn, even if there was no text under it to
    // remove.
    EXPECT_EQ(a.result.RedactionsApplied, 2);
}

TEST(RedactionAreas, EveryPageWithoutAPageNumberAndOneModificationWithText) {
    const std::string content = "BT /F1 12 Tf 72 720 Td (a secret) Tj ET\n";
    // The area in the page corner touches no text. It has no page number, so it is applied once on
    // each of the three pages and makes three redactions out of one item.
    auto [bytes, result] = PdfRedactor::RedactCore(Pages({content, content, content}), {AreaItem(0, 0, 10, 10)});
    EXPECT_EQ(result.RedactionsApplied, 3);
    EXPECT_EQ(result.PagesModified, 3);
    Applied a = ApplyItems(Pages({content}), {TextItem(u"secret"), AreaItem(0, 0, 10, 10)});
    // The text edit and the box change the same stream. Two records for one object would leave one
    // edit lost, so both must be found in the same data.
    ASSERT_EQ(a.result.StreamModifications.size(), 1u);
    const std::string data = DataText(a.result.StreamModifications[0].Data);
    EXPECT_EQ(data.find("secret"), std::string::npos);
    EXPECT_NE(data.find("0.0 0.0 10.0 10.0 re"), std::string::npos);
}

TEST(RedactionAreas, FormTextUnderAnAreaIsRemoved) {
    // The form draws its text at (0, 705) in its own space and the page moves the form 100 to the
    // right, so the text lands at (100, 705), inside the area from x 90 to 190. Tested in form
    // coordinates it would miss the area, so this holds only if the matrix in force at Do is
    // applied.
    Applied a = ApplyItems(Pages({"q 1 0 0 1 100 0 cm /X1 Do Q\n"}, "BT /F1 12 Tf 0 705 Td (Formtext) Tj ET"),
                    {AreaItem(90, 700, 100, 20)});
    bool formChanged = false;
    // The page gets a record too, for its box, so the form's record is picked by object number.
    // StreamRef is tested first because a record of new page content has none.
    for (const StreamModification& m : a.result.StreamModifications)
        if (m.StreamRef && m.StreamRef->ObjectNumber == 6) {
            formChanged = true;
            EXPECT_EQ(DataText(m.Data).find("Formtext"), std::string::npos);
        }
    EXPECT_TRUE(formChanged);
}

// Each item names a different page, yet both pages draw the same form object. One stream cannot
// hold two versions, so it must lose the terms of both items, and it must do so in a single
// record.
TEST(RedactionText, SharedFormIsRedactedOnceWithEveryPagesItems) {
    const std::string form = "BT /F1 12 Tf 72 500 Td (alpha and beta) Tj ET";
    Applied a = ApplyItems(Pages({"/X1 Do\n", "/X1 Do\n"}, form), {TextItem(u"alpha", 1), TextItem(u"beta", 2)});
    int forms = 0;
    for (size_t i = 0; i < a.result.StreamModifications.size(); ++i) {
        const StreamModification& m = a.result.StreamModifications[i];
        if (!m.StreamRef || m.StreamRef->ObjectNumber != 6) continue;
        ++forms;
        // StreamPages runs in step with StreamModifications. The shared form is listed under page
        // 1, the first page that draws it.
        EXPECT_EQ(a.result.StreamPages[i], 1);
        const std::string data = DataText(m.Data);
        EXPECT_EQ(data.find("alpha"), std::string::npos) << data;
        EXPECT_EQ(data.find("beta"), std::string::npos) << data;
        // The record carries the form's former dictionary, so entries such as /BBox, which a form
        // XObject must have, are at hand when the stream is written again.
        ASSERT_TRUE(m.PreviousDict);
        EXPECT_TRUE(m.PreviousDict->Get("BBox"));
    }
    EXPECT_EQ(forms, 1);
    EXPECT_EQ(a.result.RedactionsApplied, 2);
}

TEST(RedactionText, WarningsOfTheEntry) {
    // An item whose text is set but empty, and which has no area, is treated like one that has
    // neither.
    PdfRedaction empty;
    empty.Text = u"";
    // The empty item stands in the middle on purpose of the check: it is skipped with a warning
    // and the item after it is still applied, which gives a count of 2.
    Applied a = ApplyItems(Pages({"BT /F1 12 Tf (sec) Tj (ret) Tj (x) Tj ET\n"}), {TextItem(u"x"), empty, TextItem(u"secret")});
    // The term drawn by two Tj is removed like any other.
    ASSERT_EQ(a.result.Warnings.size(), 1u);
    EXPECT_EQ(Text::Utf8Encode(a.result.Warnings[0]), "Redaction has neither Text nor Area specified; skipped.");
    EXPECT_EQ(a.result.RedactionsApplied, 2);

    // An item with a page the document lacks, and no items: the input back;
    // an item that redacted nothing says so.
    const Bytes input = Pages({"BT /F1 12 Tf (secret) Tj ET\n"});
    // The second list asks for page 7 of a one-page file. Both lists must return the input
    // unchanged, byte for byte, rather than an equivalent rewrite.
    for (const std::vector<PdfRedaction>& items : {std::vector<PdfRedaction>{}, {TextItem(u"secret", 7)}}) {
        auto [bytes, result] = PdfRedactor::RedactCore(input, items);
        EXPECT_EQ(bytes, input);
        EXPECT_EQ(result.RedactionsApplied, 0);
        if (items.empty()) {
            EXPECT_TRUE(result.Warnings.empty());
        } else {
            ASSERT_EQ(result.Warnings.size(), 1u);
            EXPECT_EQ(Text::Utf8Encode(result.Warnings[0]), "Nothing was redacted: no redaction matched the document.");
        }
    }
}

// Covers the check made after redaction, which reads the text of the output again and looks for
// each item's term on the pages the item applies to.
TEST(RedactionText, ATermStillReadableAfterwardsIsAWarningNamingThePage) {
    // A later item's replacement writes the first item's term back: the
    // output's text read back finds it (the replacement is narrower than
    // what it replaces, so that it reads as a word of its own).
    PdfRedaction back = TextItem(u"WWWWW");
    back.ReplaceWith = u"ACME";
    const Bytes input = Pages({"BT /F1 12 Tf 72 700 Td (plain) Tj ET\n", "BT /F1 12 Tf 72 700 Td (WWWWW here) Tj ET\n"});
    // The order matters. "ACME" is looked for first and is nowhere on the pages, and then the
    // second item writes it on page 2. Just that second item counts as applied.
    auto [bytes, result] = PdfRedactor::RedactCore(input, {TextItem(u"ACME"), back});
    EXPECT_EQ(result.RedactionsApplied, 1);
    ASSERT_EQ(result.Warnings.size(), 1u);
    EXPECT_EQ(Text::Utf8Encode(result.Warnings[0]),
              "Page 2: 'ACME' can still be read in the page's text after redaction (1 occurrence(s)).");
    // A replacement holding its own term is not a left-over; nor is a page the
    // item does not apply to.
    PdfRedaction same = TextItem(u"WWWWW");
    // The replacement contains the term it replaces, so finding the term afterwards is what the
    // item asked for and gives no warning.
    same.ReplaceWith = u"[WWWWW]";
    EXPECT_TRUE(PdfRedactor::RedactCore(input, {same}).second.Warnings.empty());
    // Page 2 keeps its "ACME" because the item names page 1 alone, and the reading afterwards must
    // keep to the same page.
    const Bytes both = Pages({"BT /F1 12 Tf (ACME) Tj ET\n", "BT /F1 12 Tf (ACME) Tj ET\n"});
    EXPECT_TRUE(PdfRedactor::RedactCore(both, {TextItem(u"ACME", 1)}).second.Warnings.empty());
}

TEST(RedactionText, WarningsStopAtTheCapWithOneNote) {
    // One warning per empty item: past the cap the list ends with the note.
    const std::vector<PdfRedaction> items(Limits::kMaxWarnings + 50, PdfRedaction{});
    auto [bytes, result] = PdfRedactor::RedactCore(Pages({"BT /F1 12 Tf (x) Tj ET\n"}), items);
    // The note comes on top of the cap: kMaxWarnings real warnings at indexes 0 to kMaxWarnings -
    // 1, then the note as the last entry. The 50 beyond the cap are left out.
    ASSERT_EQ(result.Warnings.size(), Limits::kMaxWarnings + 1);
    EXPECT_EQ(Text::Utf8Encode(result.Warnings.front()), "Redaction has neither Text nor Area specified; skipped.");
    EXPECT_EQ(result.Warnings[Limits::kMaxWarnings - 1], result.Warnings.front());
    EXPECT_EQ(result.Warnings.back(), WarningList::DroppedNote());
}

TEST(RedactionWrite, OnlyWhatTheNewFileReferencesIsWritten) {
    // The term in an earlier revision's content and in an unreferenced object.
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>");
    // The content is split over two streams and only object 4 is changed by the later update, so
    // object 8 shows that an untouched stream is carried over.
    b.Object(3, "<< /Type /Page /Parent 2 0 R /Contents [4 0 R 8 0 R] /Resources << /Font << /F1 5 0 R >> >> >>");
    b.Stream(4, "", "BT /F1 12 Tf 72 720 Td (old secret) Tj ET");
    b.Object(5, kFont);
    b.Stream(8, "", "BT /F1 12 Tf 72 700 Td (tail) Tj ET");
    // No object refers to number 9, although the cross-reference table lists it. A writer that
    // copied the table's objects would carry the term along.
    b.Object(9, "(orphan secret)");
    b.FinishClassic("/Root 1 0 R");
    // Starts a second revision after the finished first one. Both versions of object 4 are then in
    // the input bytes, and the newer one is in force.
    b.BeginUpdate();
    b.Stream(4, "", "BT /F1 12 Tf 72 720 Td (new secret here) Tj ET");
    const Bytes input = b.FinishClassic("/Root 1 0 R");
    auto [bytes, result] = PdfRedactor::RedactCore(input, {TextItem(u"secret")});
    // One match, since the old version of object 4 and the orphan are no part of the page that is
    // redacted. They disappear by not being written.
    EXPECT_EQ(result.RedactionsApplied, 1);
    const std::string all = AllObjects(bytes);
    EXPECT_EQ(all.find("secret"), std::string::npos) << all;
    EXPECT_NE(all.find("here"), std::string::npos);
    EXPECT_NE(all.find("(tail)"), std::string::npos);
    // The raw search reaches bytes that no table entry points to, which AllObjects cannot see. A
    // /Prev entry would mean that the output still chains to an earlier revision.
    const std::string raw = DataText(bytes);
    EXPECT_EQ(raw.find("secret"), std::string::npos);
    EXPECT_EQ(raw.find("/Prev"), std::string::npos);
}

TEST(RedactionWrite, EncryptedInputIsRefused) {
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.Object(3, "<< /Filter /Standard /V 1 /R 2 /O <00> /U <00> /P -4 >>");
    // The /Encrypt entry in the trailer is what marks the file as encrypted. The document has no
    // pages, so the refusal cannot depend on any page content.
    const Bytes input = b.FinishClassic("/Root 1 0 R /Encrypt 3 0 R");
    try {
        PdfRedactor::RedactCore(input, {TextItem(u"x")});
        // Reached only when RedactCore returns normally. An exception of another type is not
        // caught below and fails the test by itself.
        FAIL() << "no error";
    } catch (const NotSupportedException& e) {
        EXPECT_EQ(Text::Utf8Encode(e.Message()),
                  "Encrypted PDF files are not supported. Remove the password protection and try again.");
    }
    // An empty path is answered with ArgumentNullException like a missing one, for the input and
    // for the output.
    EXPECT_THROW(PdfRedactor::Redact("", "out.pdf", {}), ArgumentNullException);
    EXPECT_THROW(PdfRedactor::Redact("in.pdf", "", {}), ArgumentNullException);
}

}  // namespace redaction_engine_test

namespace redaction_engine_test {

TEST(RedactionText, ContentSharedByPagesEndsWithTheItemsOfEveryPage) {
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 612 792] "
                "/Resources << /Font << /F1 5 0 R >> >> >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>");
    b.Object(4, "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>");
    b.Object(5, kFont);
    b.Stream(6, "", "BT /F1 12 Tf 72 720 Td (alpha and beta) Tj ET");
    // Both pages use object 6 as their content, so the items of page 1 and page 2, and the area of
    // every page, all meet in one stream.
    Applied a = ApplyItems(b.FinishClassic("/Root 1 0 R"),
                           {TextItem(u"alpha", 1), TextItem(u"beta", 2), AreaItem(0, 0, 10, 10)});
    ASSERT_EQ(a.result.StreamModifications.size(), 1u);
    const std::string data = DataText(a.result.StreamModifications[0].Data);
    EXPECT_EQ(data.find("alpha"), std::string::npos) << data;
    EXPECT_EQ(data.find("beta"), std::string::npos) << data;
    // Both pages count as modified although a single stream changed, because each of them shows
    // it.
    EXPECT_EQ(a.result.ModifiedPages.size(), 2u);
    // The area of both pages is drawn into the shared stream once, counted per page.
    EXPECT_EQ(data.find("0.0 0.0 10.0 10.0 re"), data.rfind("0.0 0.0 10.0 10.0 re")) << data;
    // One for "alpha", one for "beta" and two for the area, once per page, although its box is
    // drawn once.
    EXPECT_EQ(a.result.RedactionsApplied, 4);
    EXPECT_TRUE(a.result.Warnings.empty());

    // An item of every page meets the shared stream once: its replacement,
    // which holds the term, is not redacted again on the second page (nor
    // on a third page sharing it), whether the records are packed or not.
    PdfBuilder three;
    three.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    three.Object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 7 0 R] /Count 3 /MediaBox [0 0 612 792] "
                    "/Resources << /Font << /F1 5 0 R >> >> >>");
    three.Object(3, "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>");
    three.Object(4, "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>");
    three.Object(7, "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>");
    three.Object(5, kFont);
    three.Stream(6, "", "BT /F1 12 Tf 72 720 Td (alpha and beta) Tj ET");
    const Bytes file = three.FinishClassic("/Root 1 0 R");
    // A second pass over the already edited stream would find "alpha" inside "alpha!" and turn it
    // into "alpha!!", which the last check of the loop looks for.
    PdfRedaction held = TextItem(u"alpha");
    held.ReplaceWith = u"alpha!";
    for (const bool pack : {false, true}) {
        auto doc = std::make_unique<PdfDocument>(file);
        doc->Load();
        RedactionResult r = RedactionEngine::Apply(*doc, {held}, pack);
        // One match in one stream counts once, unlike an area, even though all three pages are
        // listed as modified.
        EXPECT_EQ(r.RedactionsApplied, 1) << pack;
        EXPECT_EQ(r.ModifiedPages.size(), 3u) << pack;
        StreamModification* mod = r.FindStream(6);
        ASSERT_NE(mod, nullptr) << pack;
        // A packed record holds deflated data, so the content is read through DataOf, which gives
        // the plain bytes in both modes.
        const std::string text = DataText(r.DataOf(*mod));
        EXPECT_NE(text.find("alpha!"), std::string::npos) << text;
        EXPECT_EQ(text.find("alpha!!"), std::string::npos) << text;
    }
}

TEST(RedactionWrite, PackedRecordsHoldWhatThePassesWrote) {
    // Records kept deflated between the passes: a later pass (the area
    // pass over text-pass records, a second page of a shared stream, a form
    // edited by text and area) reads and edits them as when kept decoded.
    PdfBuilder shared;
    shared.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    shared.Object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 612 792] "
                     "/Resources << /Font << /F1 5 0 R >> >> >>");
    shared.Object(3, "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>");
    shared.Object(4, "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>");
    shared.Object(5, kFont);
    shared.Stream(6, "", "BT /F1 12 Tf 72 720 Td (alpha and beta) Tj ET");
    // Three kinds of page: one whose content is split over objects 6 and 7, one whose stream has
    // an extra dictionary entry, and one with an ordinary stream.
    PdfBuilder own;
    own.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    own.Object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 10 0 R] /Count 3 /MediaBox [0 0 612 792] "
                  "/Resources << /Font << /F1 5 0 R >> >> >>");
    own.Object(3, "<< /Type /Page /Parent 2 0 R /Contents [6 0 R 7 0 R] >>");
    own.Object(4, "<< /Type /Page /Parent 2 0 R /Contents 8 0 R >>");
    own.Object(5, kFont);
    own.Stream(6, "", "BT /F1 12 Tf 72 720 Td (secret one) Tj ET");
    own.Stream(7, "", "BT /F1 12 Tf 72 700 Td (two) Tj ET");
    own.Stream(8, "/Extra (kept)", "BT /F1 12 Tf 72 720 Td (secret three) Tj ET");
    own.Stream(9, "", "BT /F1 12 Tf 72 720 Td (secret four) Tj ET");
    own.Object(10, "<< /Type /Page /Parent 2 0 R /Contents 9 0 R >>");
    // Each case runs twice, unpacked as the yardstick and then packed. The label is more than a
    // message: its first letter selects a check further down, so keep that in mind when renaming
    // or adding cases.
    struct Case {
        const char* label;
        Bytes file;
        std::vector<PdfRedaction> items;
    };
    const std::vector<Case> cases = {
        {"new content for a page of two streams, a stream with an entry of its own, a plain one",
         own.FinishClassic("/Root 1 0 R"), {TextItem(u"secret")}},
        {"text then area on each page",
         Pages({"BT /F1 12 Tf 72 705 Td (secret Inside) Tj 0 -300 Td (secret Outside) Tj ET\n",
                "BT /F1 12 Tf 72 705 Td (plain) Tj ET\n"}),
         {TextItem(u"secret"), AreaItem(60, 700, 200, 20)}},
        {"stream shared by two pages", shared.FinishClassic("/Root 1 0 R"),
         {TextItem(u"alpha", 1), TextItem(u"beta", 2), AreaItem(0, 0, 10, 10)}},
        {"form edited by text and area",
         Pages({"q 1 0 0 1 100 0 cm /X1 Do Q\n"}, "BT /F1 12 Tf 0 705 Td (Formtext secret) Tj ET"),
         {TextItem(u"secret"), AreaItem(90, 700, 40, 20)}},
    };
    for (const Case& c : cases) {
        Applied plain = ApplyItems(c.file, c.items);
        // The packed run gets a document of its own, so that nothing the first run left in its
        // document can influence the comparison.
        PdfDocument doc{Bytes(c.file)};
        doc.Load();
        RedactionResult packed = RedactionEngine::Apply(doc, c.items, true);
        ASSERT_FALSE(plain.result.StreamModifications.empty()) << c.label;
        // Page records whose data lies in the scratch file are kept as their
        // places; every record is one or the other.
        size_t placed = 0;
        // An entry whose Number is 0 holds no placed record and is not counted.
        for (const RedactionResult::PlacedRecord& p : packed.Placed()) placed += p.Number != 0 ? 1 : 0;
        // Only the first label starts with 'n'. Exactly one of its records must have gone to the
        // scratch file, which makes sure that the placed form is exercised at all.
        if (c.label[0] == 'n') { EXPECT_EQ(placed, 1u) << c.label; }
        // Before anything is looked up, a record is either in the list or placed, so the two
        // counts together must equal the list of the unpacked run.
        EXPECT_EQ(packed.StreamModifications.size() + placed, plain.result.StreamModifications.size()) << c.label;
        EXPECT_EQ(packed.RedactionsApplied, plain.result.RedactionsApplied) << c.label;
        EXPECT_EQ(packed.Warnings, plain.result.Warnings) << c.label;
        // The write gives the same file from either: placed records are
        // written from their places.
        EXPECT_EQ(DataText(PdfRedactor::WriteReachable(doc, packed)),
                  DataText(PdfRedactor::WriteReachable(*plain.doc, plain.result)))
            << c.label;
        // Asked for again, each record holds what the plain one holds.
        for (size_t i = 0; i < plain.result.StreamModifications.size(); ++i) {
            const StreamModification& want = plain.result.StreamModifications[i];
            EXPECT_FALSE(want.IsDeflated) << c.label;
            // A record either replaces an existing stream, found by the stream's number, or is new
            // content for a page, found by the page's number. Looking one up brings a placed
            // record back, so the written files have to be compared before this loop.
            const StreamModification* mod = want.StreamRef ? packed.FindStream(want.StreamRef->ObjectNumber)
                                                           : packed.FindNewPageContent(want.PageRef->ObjectNumber);
            ASSERT_NE(mod, nullptr) << c.label << " record " << i;
            EXPECT_TRUE(mod->IsDeflated) << c.label;
            EXPECT_EQ(DataText(packed.DataOf(*mod)), DataText(want.Data)) << c.label << " record " << i;
        }
        // After every record has been asked for, the placed ones are in the list again and the
        // sizes match without adding the placed count.
        EXPECT_EQ(packed.StreamModifications.size(), plain.result.StreamModifications.size()) << c.label;
    }
}

TEST(RedactionRecords, ModifiedPagesCountEachNumberOnce) {
    // Page numbers of any size, each counted once, as a std::set counts them.
    const std::vector<int32_t> numbers = {3, 1, 3, 64, 63, 0, -1, 1 << 22, (1 << 22) + 1, 1 << 22,
                                          2147483647, 64, 10000, -1};
    PageNumberSet pages;
    std::set<int32_t> expected;
    for (int32_t n : numbers) {
        // insert reports whether the number was new, like the second member of std::set's result.
        // The third entry, 3 again, must give false and leave the size at 2.
        EXPECT_EQ(pages.insert(n), expected.insert(n).second) << n;
        EXPECT_EQ(pages.size(), expected.size()) << n;
    }
    // None of these was inserted, but each is next to a number that was, so an answer that is off
    // by one shows here.
    for (int32_t n : {-2, 2, 65, 9999, (1 << 22) - 1, (1 << 22) + 2})
        EXPECT_FALSE(pages.contains(n)) << n;
    for (int32_t n : expected) EXPECT_TRUE(pages.contains(n)) << n;
    pages.clear();
    EXPECT_TRUE(pages.empty());
    EXPECT_FALSE(pages.contains(3));
}

TEST(RedactionWrite, TheFileWrittenIsReadBackWhereverItGoes) {
    // The rewrite is read back from the file written, or from memory when
    // the output is not a regular file: the term a later item writes back
    // is found either way, and the file holds what RedactCore gives.
    PdfRedaction back = TextItem(u"WWWWW");
    back.ReplaceWith = u"ACME";
    const std::vector<PdfRedaction> items = {TextItem(u"ACME"), back};
    const Bytes input = Pages({"BT /F1 12 Tf 72 700 Td (plain) Tj ET\n", "BT /F1 12 Tf 72 700 Td (WWWWW here) Tj ET\n"});
    const std::string dir = TempDir();
    WriteFile(dir + "/in.pdf", input);
    // The result made in memory is the yardstick for each output path below.
    const auto [bytes, expected] = PdfRedactor::RedactCore(input, items);
    // Without a warning here the comparisons in the loop would match two empty lists and would not
    // show that the written file is read back.
    ASSERT_EQ(expected.Warnings.size(), 1u);
    // The input itself last: it is overwritten.
    for (const std::string& output : {dir + "/out.pdf", std::string("/dev/null"), dir + "/in.pdf"}) {
        const PdfRedactionResult result = PdfRedactor::Redact(dir + "/in.pdf", output, items);
        EXPECT_EQ(result.RedactionsApplied, expected.RedactionsApplied) << output;
        EXPECT_EQ(result.Warnings, expected.Warnings) << output;
        // Nothing can be read back from /dev/null, so that round compares only the count and the
        // warnings.
        if (output != "/dev/null") {
            EXPECT_EQ(ReadFile(output), bytes) << output;
        }
    }
}

}  // namespace redaction_engine_test
