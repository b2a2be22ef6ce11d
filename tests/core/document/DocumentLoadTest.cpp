// Loading: header, startxref, classic sections, cross-reference streams,
// hybrid files, /Prev chains, encryption and the numbering repair.

#include <gtest/gtest.h>

#include <chrono>

#include "core/support/Exceptions.h"
#include "core/support/Text.h"
#include "core/document/DocumentTestUtil.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

namespace {

// Loads text that is expected to fail; returns "Kind: message" (empty when
// loading succeeded).
std::string LoadError(const std::string& text) {
    // Only the project's Exception is turned into text; another exception type passes through and
    // fails the calling test.
    try {
        LoadText(text);
    } catch (const Exception& e) {
        return std::string(e.KindName()) + ": " + Text::Utf8Encode(e.Message());
    }
    return "";
}

// Gives null for a number the table has no row for, which the tests use to tell an absent entry
// from a free one.
CrossRefEntryRef Entry(const PdfDocument& doc, int32_t n) { return doc.Xref().Find(n); }

}  // namespace

// The version is the text after "%PDF-", and "1.0" stands in where no header is found. Each case
// puts its own head before the same small document.
TEST(DocumentLoad, Header) {
    struct Case {
        const char* label;
        std::string head;
        std::string version;
    };
    // The version is read from at most 20 bytes starting at the header. In the cut case "%PDF-"
    // takes 5 of them, which leaves 15: "1.6" and the twelve letters a to l. A line end stops it
    // earlier. With 1030 blanks in front the header lies past the searched 1024 bytes, so the
    // default applies.
    const Case cases[] = {
        {"plain", "%PDF-1.7\n", "1.7"},
        {"carriage return", "%PDF-1.4\r%\xE2\xE3\n", "1.4"},
        {"no header", "%XYZ-1.4\n", "1.0"},
        // The header is read where it is found (within the first 1024 bytes).
        {"header after 20 bytes", "                    %PDF-1.5\n", "1.5"},
        {"header after 1024 bytes", std::string(1030, ' ') + "%PDF-1.5\n", "1.0"},
        {"cut at 20 bytes", "%PDF-1.6abcdefghijklmnopq\n", "1.6abcdefghijkl"},
        {"high bytes as ?", "%PDF-1.\xC3\n", "1.?"},
        {"offset within 20", "garbage%PDF-2.0\n", "2.0"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // The head goes into the builder first, so the offsets written in the table already count
        // its length; the longer heads would otherwise shift every object.
        PdfFileBuilder b(c.head);
        b.Object(1, "<< /Type /Catalog >>");
        b.StartXref(b.ClassicXref("<< /Size 2 /Root 1 0 R >>"));
        auto doc = LoadText(b.text);
        EXPECT_EQ(doc->Version, c.version) << "case " << i << " (" << c.label << ")";
    }
}

TEST(DocumentLoad, StartXrefSearch) {
    PdfFileBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    int64_t x = b.ClassicXref("<< /Size 3 /Root 1 0 R >>");
    // Kept without a startxref, so that each case can add its own ending behind the same table.
    const std::string body = b.text;

    struct Case {
        const char* label;
        std::string tail;
        int64_t startXref;  // -1: error expected
    };
    // The search takes the last "startxref" that is followed by a number. With a later one
    // followed by /Foo it falls back to the earlier one, and a comment in between is skipped. The
    // 1100 trailing blanks push the keyword out of the last 1024 bytes, so it counts as missing
    // although it is in the file.
    const Case cases[] = {
        {"plain", "startxref\n" + Num(x) + "\n%%EOF\n", x},
        {"the later of two", "startxref\n999\n%%EOF\nstartxref\n" + Num(x) + "\n%%EOF\n", x},
        {"name after the later", "startxref\n" + Num(x) + "\n%%EOF\nstartxref /Foo\n%%EOF\n", x},
        {"comment before number", "startxref % note\n" + Num(x) + "\n", x},
        {"missing", "%%EOF\n", -1},
        {"only a name", "startxref /Foo\n", -1},
        {"beyond the last 1024 bytes", "startxref\n" + Num(x) + "\n%%EOF\n" + std::string(1100, ' '), -1},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        std::string text = body + c.tail;
        if (c.startXref < 0) {
            EXPECT_EQ(LoadError(text), "InvalidOperationException: Cannot find startxref in PDF")
                << "case " << i << " (" << c.label << ")";
            continue;
        }
        auto doc = LoadText(text);
        EXPECT_EQ(doc->StartXref, c.startXref) << "case " << i << " (" << c.label << ")";
        EXPECT_NE(doc->GetCatalog(), nullptr) << "case " << i;
    }
    // Empty data is refused with a message of its own, before any search; the bare keyword below
    // does reach the search and fails for want of a number.
    EXPECT_EQ(LoadError(""), "InvalidOperationException: The file is not a PDF document.");
    EXPECT_EQ(LoadError("startxref"), "InvalidOperationException: Cannot find startxref in PDF");
}

TEST(DocumentLoad, ClassicRows) {
    // Rows: a free head, an in-use object, a free row, kind "x", a row with a
    // name instead of an offset (skipped, its tokens consumed).
    std::string text =
        "%PDF-1.4\n"
        "1 0 obj\n<< /Type /Catalog >>\nendobj\n"
        "xref\n"
        "0 5\n"
        "0000000000 65535 f \n"
        "0000000009 00000 n \n"
        "0000000000 00003 f \n"
        "0000000009 00000 x \n"
        "/Bad 00000 n \n"
        "7 1\n"
        "0000000009 00002 n \n"
        "trailer\n<< /Size 8 /Root 1 0 R >>\n";
    // Taken before the tail is added, and find gives the first match, which is the table's
    // keyword.
    std::string xrefAt = Num(static_cast<int64_t>(text.find("xref")));
    text += "startxref\n" + xrefAt + "\n%%EOF\n";
    auto doc = LoadText(text);
    struct Expect {
        int32_t n;
        bool present;
        bool inUse;
        int64_t offset;
        int32_t gen;
    };
    // The first subsection numbers its rows 0 to 4. Row 3 has kind "x": it is kept with offset 9
    // but is not in use. Row 4 has a name for its offset and leaves no entry, yet its place is
    // used up. The second subsection starts at 7. Offset 9 is the length of the header line, where
    // object 1 begins.
    const Expect expects[] = {
        {0, true, false, 0, 65535}, {1, true, true, 9, 0}, {2, true, false, 0, 3}, {3, true, false, 9, 0},
        {4, false, false, 0, 0},    {7, true, true, 9, 2},
    };
    for (size_t i = 0; i < std::size(expects); ++i) {
        const Expect& e = expects[i];
        CrossRefEntryRef got = Entry(*doc, e.n);
        // Presence is asserted first, because the absent number 4 has no entry to look into and is
        // skipped on the next line.
        ASSERT_EQ(got != nullptr, e.present) << "case " << i;
        if (!got) continue;
        EXPECT_EQ(got->InUse, e.inUse) << "case " << i;
        EXPECT_EQ(got->Offset, e.offset) << "case " << i;
        EXPECT_EQ(got->Generation, e.gen) << "case " << i;
        EXPECT_EQ(got->ObjectNumber, e.n) << "case " << i;
    }
    // File order of the rows.
    std::vector<int32_t> order = doc->Xref().Keys();
    // Keys come in the order the rows were read, and the skipped row 4 leaves no gap entry behind.
    EXPECT_EQ(order, (std::vector<int32_t>{0, 1, 2, 3, 7}));
    EXPECT_FALSE(doc->UsesXrefStream);
    EXPECT_EQ(doc->Version, "1.4");
}

TEST(DocumentLoad, RowFormsReadAlike) {
    // The usual 20-byte row and its near variants give the row the tokens
    // give: the kind is the whole keyword, the numbers their values.
    struct Case {
        const char* label;
        const char* row;
        bool inUse;
        int32_t gen;
    };
    // The kind is compared as a whole token, so "nx" is not "n" and the row reads as not in use.
    // Extra or missing leading zeros change nothing, since the numbers count by value: nine or
    // eleven digits still give offset 9.
    const Case cases[] = {
        {"usual", "0000000009 00000 n \n", true, 0},
        {"CR LF", "0000000009 00000 n\r\n", true, 0},
        {"LF only", "0000000009 00000 n\n", true, 0},
        {"space CR", "0000000009 00001 n \r", true, 1},
        {"free", "0000000009 00002 f \n", false, 2},
        {"leading space", "   0000000009 00000 n \n", true, 0},
        {"kind runs on", "0000000009 00000 nx\n", false, 0},
        {"comment after kind", "0000000009 00000 n%note\n", true, 0},
        {"nine digits", "000000009 00000 n \n", true, 0},
        {"eleven digits", "00000000009 00000 n \n", true, 0},
        {"six-digit generation", "0000000009 000003 n \n", true, 3},
        {"tab separated", "0000000009\t00000\tn \n", true, 0},
    };
    for (const Case& c : cases) {
        // The subsection "1 2" makes the row under test object 1 and the fixed row after it object
        // 2.
        std::string text = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\nxref\n1 2\n";
        text += c.row;
        text += "0000000000 00007 f \ntrailer\n<< /Size 3 /Root 1 0 R >>\n";
        text += "startxref\n" + Num(static_cast<int64_t>(text.find("xref"))) + "\n%%EOF\n";
        auto doc = LoadText(text);
        CrossRefEntryRef got = Entry(*doc, 1);
        ASSERT_NE(got, nullptr) << c.label;
        EXPECT_EQ(got->InUse, c.inUse) << c.label;
        EXPECT_EQ(got->Offset, 9) << c.label;
        EXPECT_EQ(got->Generation, c.gen) << c.label;
        // The generation 7 of the second row shows that the reader went on at the right byte. Had
        // a variant consumed too much or too little, this row would be misread even if the first
        // one looked right.
        CrossRefEntryRef next = Entry(*doc, 2);
        ASSERT_NE(next, nullptr) << c.label;
        EXPECT_EQ(next->Generation, 7) << c.label;
    }
}

TEST(DocumentLoad, AbsurdRowCountStopsAtEndOfData) {
    std::string text =
        "%PDF-1.4\n"
        "1 0 obj\n<< /Type /Catalog >>\nendobj\n"
        "xref\n"
        "0 2147483647\n"
        "0000000000 65535 f \n"
        "0000000009 00000 n \n";
    size_t xrefAt = text.find("xref");
    // startxref sits before the table, so the table runs to the end of the data.
    std::string pointer = "startxref\n" + Num(static_cast<int64_t>(xrefAt + 13)) + "\n";
    // The inserted text moves the table by its own length, so the offset in it was computed with
    // 13 added: 45 + 13 = 58. That holds only while the pointer is exactly 13 bytes: 10 for
    // "startxref" and its line end, 2 digits and a line end.
    ASSERT_EQ(pointer.size(), 13u);
    text = text.substr(0, xrefAt) + pointer + text.substr(xrefAt);
    auto start = std::chrono::steady_clock::now();
    auto doc = LoadText(text);
    // The section announces 2147483647 rows and holds two. Counting through all the announced rows
    // would break this bound.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // The two rows read before the data ran out are kept.
    EXPECT_EQ(doc->Xref().size(), 2u);
    // No trailer: no pages, but no error either.
    EXPECT_EQ(doc->Trailer()->Count(), 0);
    EXPECT_EQ(doc->PageCount(), 0);
}

// A number that does not fit its field has to end the load with an overflow error and not wrap
// round to a plausible value. The subsection start 4294967296, for instance, would wrap to 0 in 32
// bits.
TEST(DocumentLoad, NumbersTooLargeForTheirField) {
    const char* rows[] = {
        "0 1\n99999999999999999999 00000 n \n",  // offset beyond Int64
        "0 1\n0000000009 99999999999 n \n",      // generation beyond Int32
        "4294967296 1\n0000000009 00000 n \n",   // subsection start beyond Int32
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        // The table starts right after the 9-byte header line, hence the fixed startxref.
        std::string text = "%PDF-1.4\nxref\n" + std::string(rows[i]) + "trailer\n<< /Size 1 >>\nstartxref\n9\n";
        std::string err = LoadError(text);
        // rfind with position 0 tests for a prefix. A load that succeeds gives an empty string,
        // which fails here as well.
        EXPECT_EQ(err.rfind("OverflowException: ", 0), 0u) << "case " << i << ": " << err;
    }
}

TEST(DocumentLoad, PrevChainNewestWinsAndLoopsEnd) {
    PdfFileBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.Object(5, "(old)");
    int64_t x1 = b.ClassicXref("<< /Size 6 /Root 1 0 R /Marker /Old >>");
    // Update: a new object 5 and a trailer whose /Prev points back.
    PdfFileBuilder update;
    // The old file is taken over whole and the update appended to it, so the offsets taken from
    // Size() count from the start of the combined file.
    update.text = b.text;
    int64_t at5 = update.Size();
    update.Raw("5 0 obj\n(new)\nendobj\n");
    int64_t x2 = update.Size();
    // The new section lists object 5 alone; the other entries can come just from the older section
    // that /Prev names.
    update.Raw("xref\n5 1\n" + Numbers::FormatIntPadded(at5, 10) + " 00000 n \ntrailer\n<< /Size 6 /Root 1 0 R /Prev " +
               Num(x1) + " >>\n");
    update.StartXref(x2);
    auto doc = LoadText(update.text);
    EXPECT_EQ(doc->StartXref, x2);
    EXPECT_EQ(doc->Xref().Find(5)->Offset, at5);
    // Both bodies of object 5 are still in the file, so the text shows which entry was followed.
    EXPECT_EQ(doc->ResolveObject(PdfRef(5, 0))->ToPdfString(), "(new)");
    EXPECT_FALSE(doc->Trailer()->ContainsKey("Marker"));  // the newest trailer
    EXPECT_NE(doc->Xref().Find(1), nullptr);             // older entries are kept

    // A /Prev that points to itself, and two sections pointing at each other.
    std::string self = b.text;
    // This is where the section appended next begins, so its /Prev names itself.
    int64_t xs = static_cast<int64_t>(self.size());
    self += "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 6 /Root 1 0 R /Prev " + Num(xs) + " >>\n";
    self += "startxref\n" + Num(xs) + "\n%%EOF\n";
    EXPECT_NO_THROW(LoadText(self));

    // Two sections pointing at each other (fixed-width numbers make the
    // offsets known in advance).
    std::string loop = b.text;
    int64_t xa = static_cast<int64_t>(loop.size());
    std::string secA0 = "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 6 /Root 1 0 R /Prev ";
    // Section B starts where A ends: after A's fixed text, ten padded digits and the four bytes of
    // " >>" with its line end. The assertion below confirms the sum.
    int64_t xb = xa + static_cast<int64_t>(secA0.size()) + 10 + 4;
    std::string secA = secA0 + Numbers::FormatIntPadded(xb, 10) + " >>\n";
    ASSERT_EQ(xa + static_cast<int64_t>(secA.size()), xb);
    std::string secB = "xref\n5 1\n" + Numbers::FormatIntPadded(b.rows[5].field2, 10) +
                       " 00000 n \ntrailer\n<< /Size 6 /Prev " + Num(xa) + " >>\n";
    loop += secA + secB + "startxref\n" + Num(xa) + "\n%%EOF\n";
    auto looped = LoadText(loop);
    // Neither section leads to the original table, so entry 5 can come just from section B: the
    // chain was followed once round before it ended.
    EXPECT_EQ(looped->Xref().Find(5)->Offset, b.rows[5].field2);
    // The trailer is that of section A, the one startxref names, though B was read after it.
    EXPECT_EQ(looped->Trailer()->Get("Prev")->ToPdfString(), Num(xb));
}

TEST(DocumentLoad, SectionWithoutTrailer) {
    // Entries are kept; no trailer, no /Prev, no pages, no error.
    std::string text =
        "%PDF-1.4\n"
        "1 0 obj\n<< /Type /Catalog >>\nendobj\n"
        "xref\n0 2\n0000000000 65535 f \n0000000009 00000 n \n"
        "startxref\n45\n%%EOF\n";
    // Ties the literal 45 in the text to the table's real place; a change to the lines above it
    // would otherwise test a dangling pointer instead.
    ASSERT_EQ(text.find("xref\n0 2"), 45u);
    auto doc = LoadText(text);
    EXPECT_EQ(doc->Xref().size(), 2u);
    EXPECT_EQ(doc->Trailer()->Count(), 0);
    EXPECT_EQ(doc->PageCount(), 0);
    // Objects can be reached through the table even without a trailer to name a root.
    EXPECT_NE(doc->ResolveObject(PdfRef(1, 0)), nullptr);

    // A chain pointer that leads to neither "xref" nor a number ends quietly.
    std::string dangling = "%PDF-1.4\nfoo bar\nstartxref\n9\n%%EOF\n";
    // Offset 9 is where "foo" begins. The next two texts point past the end and before the start
    // of the data; all three have to load with an empty table and no exception.
    auto d = LoadText(dangling);
    EXPECT_TRUE(d->Xref().empty());
    std::string past = "%PDF-1.4\nstartxref\n99999\n%%EOF\n";
    EXPECT_TRUE(LoadText(past)->Xref().empty());
    std::string negative = "%PDF-1.4\nstartxref\n-5\n%%EOF\n";
    EXPECT_TRUE(LoadText(negative)->Xref().empty());
}
