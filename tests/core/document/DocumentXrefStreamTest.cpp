// Cross-reference streams and hybrid files.

#include <gtest/gtest.h>

#include "core/support/Exceptions.h"
#include "core/support/Text.h"
#include "core/document/DocumentTestUtil.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

namespace {

using Rows = std::vector<std::array<uint64_t, 3>>;

// A file with objects 1 (catalog) and 2 (empty page tree), then a
// cross-reference stream as object 9 with the given entries and rows. Returns
// the loaded document.
std::unique_ptr<PdfDocument> LoadWithXrefStream(const std::string& entries, const std::string& rows,
                                                PdfFileBuilder* out = nullptr) {
    // Builds the file in the order its offsets depend on: the two objects first, then the stream,
    // whose returned offset goes into startxref. The stream does not list itself as object 9, and
    // the offsets callers put in their rows are made-up numbers, since those tests compare the
    // parsed table rather than the objects behind it.
    PdfFileBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    int64_t x = b.Stream(9, "/Type /XRef /Root 1 0 R " + entries, rows);
    b.StartXref(x);
    if (out) *out = b;
    return LoadText(b.text);
}

// One expected table entry. For a row of type 2 the second and third fields land in objStm and
// index while offset and gen stay 0: row {2, 7, 3} for object 2 is expected as {2, true, 0, 0, 7,
// 3}.
struct Want {
    int32_t n;
    bool inUse;
    int64_t offset;
    int32_t gen;
    int32_t objStm;
    int32_t index;
};

// Compares the whole table with `want`. The key lists are compared as vectors, so `want` must name
// the objects in the order the table holds them, and an extra or missing entry fails here before
// the fields are looked at.
void ExpectEntries(const PdfDocument& doc, const std::vector<Want>& want, const std::string& label) {
    std::vector<int32_t> keys;
    for (const Want& w : want) keys.push_back(w.n);
    EXPECT_EQ(doc.Xref().Keys(), keys) << label;
    for (const Want& w : want) {
        CrossRefEntryRef e = doc.Xref().Find(w.n);
        // A missing entry has already failed the key comparison, which does not stop the test, so
        // it is skipped here to avoid reading through null.
        if (!e) continue;
        EXPECT_EQ(e->ObjectNumber, w.n) << label << " object " << w.n;
        EXPECT_EQ(e->InUse, w.inUse) << label << " object " << w.n;
        EXPECT_EQ(e->Offset, w.offset) << label << " object " << w.n;
        EXPECT_EQ(e->Generation, w.gen) << label << " object " << w.n;
        EXPECT_EQ(e->ObjStmNumber, w.objStm) << label << " object " << w.n;
        EXPECT_EQ(e->IndexInObjStm, w.index) << label << " object " << w.n;
    }
}

}  // namespace

TEST(DocumentXrefStream, RowsAndWidths) {
    struct Case {
        const char* label;
        std::string entries;
        std::string rows;
        std::vector<Want> want;
    };
    // Rows are handed out to object numbers in order: /Index [5 1 12 2] gives three rows to 5, 12
    // and 13. A row of unknown type still uses up its number, so the row after it belongs to
    // object 1. A free row keeps its third field as generation but drops the second: {0, 5, 1} is
    // expected with offset 0. With /W [0 2 0] the 9s are not written at all, and the absent type
    // field counts as 1. With /W [0 0 0] a row takes no bytes, so the huge /Size must not drive
    // the reading.
    const Case cases[] = {
        {"W [1 2 1], no /Index: 0 .. Size-1", "/W [1 2 1] /Size 4",
         PdfFileBuilder::Rows({{0, 0, 255}, {1, 300, 2}, {2, 7, 3}, {0, 5, 1}}, {1, 2, 1}),
         {{0, false, 0, 255, 0, 0}, {1, true, 300, 2, 0, 0}, {2, true, 0, 0, 7, 3}, {3, false, 0, 1, 0, 0}}},
        {"W [0 2 0]: type 1, generation 0", "/W [0 2 0] /Size 2", PdfFileBuilder::Rows({{9, 10, 9}, {9, 20, 9}}, {0, 2, 0}),
         {{0, true, 10, 0, 0, 0}, {1, true, 20, 0, 0, 0}}},
        {"/Index subsections", "/W [1 2 1] /Index [5 1 12 2]",
         PdfFileBuilder::Rows({{1, 100, 0}, {1, 200, 0}, {2, 9, 4}}, {1, 2, 1}),
         {{5, true, 100, 0, 0, 0}, {12, true, 200, 0, 0, 0}, {13, true, 0, 0, 9, 4}}},
        {"odd /Index item ignored", "/W [1 2 1] /Index [3 1 7]", PdfFileBuilder::Rows({{1, 100, 0}}, {1, 2, 1}),
         {{3, true, 100, 0, 0, 0}}},
        {"unknown type gives no entry", "/W [1 2 1] /Size 2", PdfFileBuilder::Rows({{3, 1, 1}, {1, 50, 0}}, {1, 2, 1}),
         {{1, true, 50, 0, 0, 0}}},
        {"rows run out", "/W [1 2 1] /Index [0 3 10 5]", PdfFileBuilder::Rows({{1, 10, 0}, {1, 20, 0}}, {1, 2, 1}),
         {{0, true, 10, 0, 0, 0}, {1, true, 20, 0, 0, 0}}},
        {"negative width counts 0", "/W [1 -3 2] /Size 1", PdfFileBuilder::Rows({{1, 0, 4}}, {1, 0, 2}),
         {{0, true, 0, 4, 0, 0}}},
        {"wide offset field", "/W [1 8 1] /Size 1", PdfFileBuilder::Rows({{1, 0x0102030405ULL, 0}}, {1, 8, 1}),
         {{0, true, 0x0102030405LL, 0, 0, 0}}},
        {"W [1 2]: no entries", "/W [1 2] /Size 1", PdfFileBuilder::Rows({{1, 10, 0}}, {1, 2, 1}), {}},
        {"W [0 0 0]: no entries", "/W [0 0 0] /Size 1000000000", "", {}},
        {"W with a real: no entries", "/W [1 2.0 1] /Size 1", PdfFileBuilder::Rows({{1, 10, 0}}, {1, 2, 1}), {}},
        {"W as a reference: no entries", "/W 1 0 R /Size 1", PdfFileBuilder::Rows({{1, 10, 0}}, {1, 2, 1}), {}},
        {"Index with a real: no entries", "/W [1 2 1] /Index [0 1.5]", PdfFileBuilder::Rows({{1, 10, 0}}, {1, 2, 1}),
         {}},
        {"negative count", "/W [1 2 1] /Index [0 -4]", PdfFileBuilder::Rows({{1, 10, 0}}, {1, 2, 1}), {}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        std::string label = "case " + std::to_string(i) + " (" + c.label + ")";
        // The /Prev offset lies far beyond the end of these files of a few hundred bytes, so each
        // case also shows that an unusable /Prev leaves the stream's own entries in place.
        auto doc = LoadWithXrefStream(c.entries + " /Prev 12345", c.rows);
        ExpectEntries(*doc, c.want, label);
        // The trailer and /Prev survive even when no entry is read.
        EXPECT_TRUE(doc->UsesXrefStream) << label;
        EXPECT_TRUE(doc->Trailer()->ContainsKey("W")) << label;
        EXPECT_TRUE(doc->Trailer()->ContainsKey("Prev")) << label;
    }
}

TEST(DocumentXrefStream, TrailerIsACopyOfTheDictionary) {
    // The stream has no rows at all; what is tested is the dictionary. The expected order is that
    // of the file: the builder writes /Length first, the helper adds /Type and /Root, and the
    // entries given here follow.
    auto doc = LoadWithXrefStream("/W [1 4 2] /Size 3 /Info 2 0 R", "");
    std::vector<std::string> keys = doc->Trailer()->Entries.Keys();
    EXPECT_EQ(keys, (std::vector<std::string>{"Length", "Type", "Root", "W", "Size", "Info"}));
}

TEST(DocumentXrefStream, ResolvesThroughStreamEntries) {
    PdfFileBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Object(3, "<< /Type /Page /MediaBox [0 0 300 400] >>");
    // The stream lists itself as object 4, so its offset has to be known before it is written. The
    // row must also be set before DefaultRows(4) runs, because a number without a row would be
    // packed as a free gap.
    int64_t x = b.Size();
    b.rows[4] = {1, x, 0};
    b.Stream(4, "/Type /XRef /W [1 4 2] /Size 5 /Root 1 0 R", b.DefaultRows(4));
    b.StartXref(x);
    auto doc = LoadText(b.text);
    ASSERT_EQ(doc->PageCount(), 1);
    // The sizes come from object 3, which is reached from the trailer's /Root through 1 and 2, so
    // offsets read from the stream's rows must be right for all three.
    EXPECT_EQ(doc->Pages[0].Width, 300);
    EXPECT_EQ(doc->Pages[0].Height, 400);
    EXPECT_TRUE(doc->UsesXrefStream);
}

TEST(DocumentXrefStream, Errors) {
    struct Case {
        const char* label;
        std::string object;  // what startxref points at
        std::string prefix;  // expected "Kind: message" prefix
    };
    const Case cases[] = {
        {"not a stream", "7 0 obj\n<< /Type /XRef >>\nendobj\n", "InvalidOperationException: Expected xref stream"},
        {"unsupported filter", "7 0 obj\n<< /Type /XRef /W [1 2 1] /Size 1 /Filter /Nope /Length 4 >>\nstream\nabcd\nendstream\nendobj\n",
         "NotSupportedException: "},
        {"indirect filter without resolver",
         "7 0 obj\n<< /Type /XRef /W [1 2 1] /Size 1 /Filter 3 0 R /Length 4 >>\nstream\nabcd\nendstream\nendobj\n",
         "NotSupportedException: "},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // The header line is 9 bytes long including its newline, so startxref 9 points exactly at
        // the object of the case.
        std::string text = "%PDF-1.5\n" + c.object + "startxref\n9\n%%EOF\n";
        std::string err;
        try {
            LoadText(text);
        } catch (const Exception& e) {
            err = std::string(e.KindName()) + ": " + Text::Utf8Encode(e.Message());
        }
        // rfind with position 0 matches at the start alone, so it works as a prefix test. If
        // loading throws nothing, err stays empty and the comparison fails as well.
        EXPECT_EQ(err.rfind(c.prefix, 0), 0u) << "case " << i << " (" << c.label << "): " << err;
    }
}

TEST(DocumentXrefStream, HybridFile) {
    // Classic section: object 7 free. Its /XRefStm stream lists 7 as
    // compressed in object stream 8 and 1 as a plain object.
    PdfFileBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R /Extra 7 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    int64_t objStm = b.Size();
    b.Raw("8 0 obj\n" + ObjStmBody({{7, "(from stream)"}}) + "\nendobj\n");
    int64_t xs = b.Size();
    // /Index [7 2] covers objects 7 and 8: 7 is item 0 of object stream 8, and 8 is a plain object
    // at objStm. The classic section does not list 8, so 7 can be resolved only if both rows are
    // taken over.
    b.Stream(9, "/Type /XRef /W [1 4 2] /Index [7 2]",
             PdfFileBuilder::Rows({{2, 8, 0}, {1, static_cast<uint64_t>(objStm), 0}}, {1, 4, 2}));
    int64_t x = b.Size();
    // The offsets are padded to 10 digits and each row ends in a space and a newline, which keeps
    // the 20-byte rows of a classic table. The second subsection marks object 7 as free, the claim
    // that the stream has to override.
    b.Raw("xref\n0 3\n0000000000 65535 f \n" + Numbers::FormatIntPadded(b.rows[1].field2, 10) + " 00000 n \n" +
          Numbers::FormatIntPadded(b.rows[2].field2, 10) + " 00000 n \n7 1\n0000000000 00001 f \n");
    b.Raw("trailer\n<< /Size 10 /Root 1 0 R /XRefStm " + Num(xs) + " >>\n");
    b.StartXref(x);
    auto doc = LoadText(b.text);
    EXPECT_TRUE(doc->UsesXrefStream);
    CrossRefEntryRef e7 = doc->Xref().Find(7);
    ASSERT_NE(e7, nullptr);
    EXPECT_TRUE(e7->InUse);
    EXPECT_EQ(e7->ObjStmNumber, 8);
    // Getting the string back shows the full path: entry 7 leads to object stream 8, whose item 0
    // is the text.
    auto s = As<PdfStr>(doc->ResolveObject(PdfRef(7, 0)));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Value, "from stream");
    // Stream entries come first in the map, then the classic ones not yet present.
    EXPECT_EQ(doc->Xref().Keys(), (std::vector<int32_t>{7, 8, 0, 1, 2}));
    // The trailer is the classic one.
    EXPECT_TRUE(doc->Trailer()->ContainsKey("XRefStm"));

    // An unreadable /XRefStm stream is ignored, but the flag stays set.
    std::string broken = b.text;
    size_t at = broken.find("/Index [7 2]");
    ASSERT_NE(at, std::string::npos);
    // Both texts are 12 characters long, so no byte after them moves and the offsets in the table
    // and in startxref stay right. With the stream unreadable, the classic row for 7 is the one
    // left, hence the free entry expected below.
    broken.replace(at, 12, "/Filter /Bad");
    auto d = LoadText(broken);
    EXPECT_TRUE(d->UsesXrefStream);
    ASSERT_NE(d->Xref().Find(7), nullptr);
    EXPECT_FALSE(d->Xref().Find(7)->InUse);

    // /XRefStm that is not a direct integer within the file: not used.
    std::string far = b.text;
    at = far.find("/XRefStm " + Num(xs));
    // The 9 is the length of "/XRefStm " with its space, so name and number are replaced together.
    // The length may change here because the trailer comes after everything that an offset points
    // at.
    far.replace(at, 9 + Num(xs).size(), "/XRefStm 99999999");
    auto f = LoadText(far);
    EXPECT_FALSE(f->UsesXrefStream);
}

TEST(DocumentXrefStream, OnlyTheNewestSectionSetsTheFlag) {
    // The newest section is classic; the stream is reached through /Prev.
    PdfFileBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    int64_t xs = b.Size();
    b.Stream(9, "/Type /XRef /W [1 4 2] /Size 3 /Root 1 0 R", b.DefaultRows(2));
    int64_t x = b.Size();
    // The newest section lists object 0 alone, so the catalog can be found only by following /Prev
    // to the stream. That shows the older section was read even though the flag stays false.
    b.Raw("xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 10 /Root 1 0 R /Prev " + Num(xs) + " >>\n");
    b.StartXref(x);
    auto doc = LoadText(b.text);
    EXPECT_FALSE(doc->UsesXrefStream);
    EXPECT_NE(doc->GetCatalog(), nullptr);
    EXPECT_TRUE(doc->Xref().Find(1)->InUse);
}

TEST(DocumentXrefStream, SectionStreamsFoundByTheScanAreNoDamage) {
    // A first section's stream (object 9) lists objects 0 .. 3 only; an
    // update's classic section lists the catalog again. Objects name 9 or
    // an object 5 that no section lists.
    struct Case {
        // `named` is put into the updated catalog as its /Extra value, `extraObject` writes object
        // 5 into the file, and `whole` is the expected result of NeedsWholeWrite().
        const char* label;
        std::string named;
        bool extraObject;
        bool whole;
    };
    const Case cases[] = {
        {"the first section's own stream", "9 0 R", false, false},
        {"an object listed nowhere", "5 0 R", true, true},
        {"both", "[9 0 R 5 0 R]", true, true},
    };
    for (const Case& c : cases) {
        PdfFileBuilder b;
        b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] >>");
        if (c.extraObject) b.Object(5, "(unlisted)");
        const int64_t xs = b.Size();
        // DefaultRows(3) stops at object 3, which leaves 5 and 9 out of the table although both
        // are in the file.
        b.Stream(9, "/Type /XRef /W [1 4 2] /Size 4 /Root 1 0 R", b.DefaultRows(3));
        b.Raw("%%EOF\n");
        const int64_t catalog = b.Size();
        // The second copy of object 1 is written with Raw, and its offset is put into the classic
        // section by hand. That section is the newest, so its row for 1 wins over the stream's.
        b.Raw("1 0 obj\n<< /Type /Catalog /Pages 2 0 R /Extra " + c.named + " >>\nendobj\n");
        const int64_t x = b.Size();
        b.Raw("xref\n1 1\n" + Numbers::FormatIntPadded(catalog, 10) + " 00000 n \ntrailer\n<< /Size 10 /Root 1 0 R /Prev " +
              Num(xs) + " >>\n");
        b.StartXref(x);
        auto doc = LoadText(b.text);
        // No section lists 9, yet it must resolve to the stream itself. The lookups come before
        // NeedsWholeWrite() so that the answer is checked with these objects already resolved.
        auto stream = As<PdfStream>(doc->ResolveObject(9));
        ASSERT_TRUE(stream) << c.label;
        EXPECT_EQ(stream->Dict->GetName("Type"), std::optional<std::string>("XRef")) << c.label;
        EXPECT_EQ(doc->PageCount(), 1) << c.label;
        if (c.extraObject) {
            EXPECT_TRUE(doc->ResolveObject(5)) << c.label;
        }
        // Finding a section's own stream unlisted is no reason for a whole write, but an ordinary
        // object such as 5 is, also when both occur together.
        EXPECT_EQ(doc->NeedsWholeWrite(), c.whole) << c.label;
    }
}
