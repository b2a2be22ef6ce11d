/*
 * Checks the rewriter that writes a document out as a new file with a single cross-reference
 * table, and the scanning and table functions it offers. The rewriting tests build a small PDF in
 * memory, load it, pass in stream, page or object modifications and search the output text.
 * ObjectAt finds where an object really begins and TableLine what the table says about it; the two
 * must agree, or a reader would land in the wrong place. Expected compressed data is made with the
 * same codec as the output, so no compressed bytes are spelled out here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/document/PdfDocument.h"
#include "core/filters/FlateCodec.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Exceptions.h"
#include "core/write/PdfRewriter.h"
#include "WriteTestFiles.h"
#include "support/ObjectBuilders.h"
#include "support/RewriteEdits.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::WriteTest;
using XrefSlot = PdfRewriter::XrefSlot;

namespace {

using Vorn::Pagewright::Testing::Objects::Dict;
using Vorn::Pagewright::Testing::Objects::Int;
using Vorn::Pagewright::Testing::Objects::Name;
using Vorn::Pagewright::Testing::ReplaceObject;

// Expected directly after the version line, so tests match the header and this line as one prefix.
const std::string kBinaryLine = "\x25\xE2\xE3\xCF\xD3\x0A";

// Neither IsEncoded nor IsDeflated is set, so the writer compresses the data itself and names the
// filter. The previous dictionary may be null.
StreamModification ReplaceStream(int32_t number, const std::string& data,
                                 std::shared_ptr<PdfDict> previous) {
    StreamModification m;
    m.StreamRef = MakeObj<PdfRef>(number, 0);
    m.Data = ToBytes(data);
    m.PreviousDict = std::move(previous);
    return m;
}

// Objects 1 to 9 plain, 10 to 20 in object stream 21, cross-reference stream 22.
std::string ObjectStreamFile() {
    std::vector<Obj> plain = OnePageObjects();
    for (int32_t n = 6; n <= 9; ++n) plain.push_back({n, "(plain " + Numbers::FormatInt(n) + ")"});
    std::vector<Obj> packed;
    // The spacing inside these bodies differs from what the writer produces, so a test can tell an
    // object written from its parsed form from one copied as bytes.
    for (int32_t n = 10; n <= 20; ++n)
        packed.push_back({n, "<< /N " + Numbers::FormatInt(n) + " /A [1 2.5 /x] >>"});
    return XrefStreamPdf(plain, packed, 21, "/Root 1 0 R /ID [<01> <02>]");
}

// Offset of "N G obj" at the start of a line, or npos.
size_t ObjectAt(const std::string& file, int32_t n, int gen = 0) {
    // The leading line feed keeps a search for object 2 from matching inside "12 0 obj". It also
    // means that an object at the very first byte is not found. When a number occurs twice, the
    // first copy is returned.
    const std::string head =
        "\n" + Numbers::FormatInt(n) + " " + Numbers::FormatInt(gen) + " obj\n";
    const size_t p = file.find(head);
    // The match begins at the line feed, so the object is one byte further on. npos is passed
    // through as it is, since adding one would turn it into 0, a valid offset.
    return p == std::string::npos ? p : p + 1;
}

// The table line for object n of a dense table starting at 0.
std::string TableLine(const std::string& file, int32_t n) {
    // The last table in the file counts. From its leading line feed, t + 6 is the "0" of the
    // heading, so the next line feed ends the heading and the entries begin after it. Entries are
    // 20 bytes each, which puts object 3 at 60 bytes from the first. A table split into
    // subsections would break this sum.
    const size_t t = file.rfind("\nxref\n0 ");
    const size_t first = file.find('\n', t + 6) + 1;
    return file.substr(first + 20 * static_cast<size_t>(n), 20);
}

}  // namespace

// The end lies just behind "endobj", without the line feed: in the first case 8 + 4 + 6 gives 18.
// An "endobj" inside stream data is skipped by way of "endstream", so the second case ends at 48
// and not at 28. A stream keyword belonging to the next object must not draw the search onward,
// and a stream without "endstream" falls back to the first "endobj".
TEST(WriteRewriterFull, FindObjectEnd) {
    struct Case {
        const char* label;
        std::string data;
        int64_t start;
        // Used when there is no "endobj" to find and when the start lies beyond the data, so a
        // caller can cut a range without a separate error value.
        int64_t end;  // -1: the data's length
    } cases[] = {
        {"plain object", "1 0 obj\n(a)\nendobj\n2 0 obj", 0, 18},
        {"endobj inside stream data", "1 0 obj\n<<>>stream\nxx endobj yy\nendstream\nendobj\n", 0,
         48},
        {"missing endobj", "1 0 obj\n(a)\n", 0, -1},
        {"stream of the next object",
         "1 0 obj\n1\nendobj\n2 0 obj\n<<>>stream\nendobj\nendstream\nendobj", 0, 16},
        {"stream without endstream", "1 0 obj\n<<>>stream\nabc\nendobj\n", 0, 29},
        {"from the middle", "xx 5 0 obj 1 endobj", 3, 19},
        {"start past the end", "1 0 obj", 50, -1},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const Bytes data = ToBytes(c.data);
        EXPECT_EQ(PdfRewriter::FindObjectEnd(data, c.start),
                  c.end < 0 ? static_cast<int64_t>(data.size()) : c.end)
            << "case " << i << " " << c.label;
    }
}

// The start is inclusive, so a search from 3 finds the match at 3 and one from 4 finds nothing. A
// negative start counts as 0, and a start beyond the data or empty data gives -1.
TEST(WriteRewriterFull, IndexOf) {
    const Bytes data = ToBytes("abcabc");
    const struct {
        int64_t start;
        const char* keyword;
        int64_t found;
    } cases[] = {{0, "abc", 0}, {1, "abc", 3}, {4, "abc", -1}, {3, "abc", 3},
                 {0, "cab", 2}, {-2, "a", 0},  {9, "a", -1}};
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(PdfRewriter::IndexOf(data, cases[i].start, cases[i].keyword), cases[i].found)
            << "case " << i;
    EXPECT_EQ(PdfRewriter::IndexOf({}, 0, "a"), -1);
}

// Two shapes of table are covered. A dense one runs from 0 to the highest number and fills gaps
// with free entries; a sparse one has a subsection for each run of numbers. With few objects, a
// highest number of 100000 still gives the dense shape, while 200000 gives the sparse one.
TEST(WriteRewriterFull, XrefTableForms) {
    auto map = [](std::vector<int64_t> numbers) {
        PdfRewriter::OffsetMap m;
        // The offset is ten times the number, and only object 3 has a generation other than 0, so
        // an entry in the wrong place or with a lost generation shows.
        for (int64_t n : numbers) m[n] = XrefSlot{n * 10, n == 3 ? 2 : 0};
        return m;
    };
    // This line serves for object 0 and for each gap in a dense table alike. It is exactly 20
    // bytes, as a table entry has to be.
    const std::string free = "0000000000 65535 f \n";
    struct Case {
        const char* label;
        PdfRewriter::OffsetMap offsets;
        int64_t highest;
        std::string headings;  // subsection lines
        size_t lines;
    } cases[] = {
        {"empty", map({}), 0, "0 1\n", 1},
        {"sparse", map({1, 2, 3, 4, 5, 200000}), 200000, "0 6\n200000 1\n", 7},
        {"dense at the limit", map({1, 2, 3, 4, 5, 100000}), 100000, "0 100001\n", 100001},
        {"dense with gaps", map({2, 5}), 5, "0 6\n", 6},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        std::string out;
        // The return value is the highest object number, not the count of entries: 0 for an empty
        // map, although object 0 still gets its line.
        EXPECT_EQ(PdfRewriter::WriteXrefTable(out, c.offsets), c.highest)
            << "case " << i << " " << c.label;
        ASSERT_EQ(out.rfind("xref\n", 0), 0u) << "case " << i;
        std::string headings;
        size_t lines = 0;
        // Starts behind "xref\n" and sorts lines by length alone: entries have 20 bytes with their
        // line feed, and the headings used here are shorter, such as "200000 1\n" with 9. The
        // sparse case gives 6 + 1 = 7 entries.
        for (size_t p = 5; p < out.size();) {
            const size_t nl = out.find('\n', p);
            const std::string line = out.substr(p, nl - p + 1);
            if (line.size() == 20)
                ++lines;
            else
                headings += line;
            p = nl + 1;
        }
        EXPECT_EQ(headings, c.headings) << "case " << i << " " << c.label;
        EXPECT_EQ(lines, c.lines) << "case " << i << " " << c.label;
    }
    std::string out;
    // Objects 0, 1 and 4 come out free, and object 3 carries its generation 2.
    PdfRewriter::WriteXrefTable(out, map({2, 3, 5}));
    EXPECT_EQ(out, "xref\n0 6\n" + free + free + XrefLine(20, 0, 'n') + XrefLine(30, 2, 'n') +
                       free + XrefLine(50, 0, 'n'));
    out.clear();
    PdfRewriter::WriteXrefTable(out, map({1, 200000}));
    EXPECT_EQ(out, "xref\n0 2\n" + free + XrefLine(10, 0, 'n') + "200000 1\n" +
                       XrefLine(2000000, 0, 'n'));
}

// The object stream's members, 10 to 20, become objects of their own, so the container is no
// longer needed and its number 21 turns into a free entry. The old cross-reference stream, object
// 22, stays as an ordinary object, and the new file is read through a classic table instead.
TEST(WriteRewriterFull, ObjectStreamsAreWrittenOut) {
    const std::string input = ObjectStreamFile();
    auto doc = LoadPdf(input);
    ASSERT_EQ(doc->PageCount(), 1);
    const std::string out = ToText(
        PdfRewriter::WriteFull(*doc, {ReplaceStream(4, "0 0 m", Dict({{"Length", Int(5)}}))}));

    EXPECT_EQ(out.rfind("%PDF-1.5\n" + kBinaryLine, 0), 0u);
    for (int32_t n = 1; n <= 22; ++n) {
        if (n == 21) {
            EXPECT_EQ(ObjectAt(out, 21), std::string::npos);
            EXPECT_EQ(TableLine(out, 21), "0000000000 65535 f \n");
            continue;
        }
        const size_t at = ObjectAt(out, n);
        ASSERT_NE(at, std::string::npos) << "object " << n;
        EXPECT_EQ(TableLine(out, n), XrefLine(static_cast<int64_t>(at), 0, 'n')) << "object " << n;
    }
    // Plain objects are byte copies; packed ones are written from the parsed object.
    for (int32_t n : {1, 3, 5, 9, 22}) {
        const size_t a = ObjectAt(input, n);
        // The 7 is the length of "endobj\n", so the compared range includes the end of the object.
        const size_t len = input.find("endobj\n", a) + 7 - a;
        EXPECT_EQ(out.substr(ObjectAt(out, n), len), input.substr(a, len)) << "object " << n;
    }
    EXPECT_EQ(out.substr(ObjectAt(out, 12), 41), "12 0 obj\n<</N 12\n/A [1 2.5 /x]\n>>\nendobj\n");
    // /Size is the highest number plus one, 22 + 1. Of the old cross-reference stream's dictionary
    // only /Root and /ID are carried over; keys such as /W would have no meaning in a classic
    // trailer.
    EXPECT_EQ(Between(out, "trailer\n", "startxref"),
              "<<\n/Size 23\n/Root 1 0 R\n/ID [<01> <02>]\n>>\n");
    // The one table covers the whole file, so there is no earlier one to point to.
    EXPECT_EQ(out.find("/Prev"), std::string::npos);
    // The replaced stream.
    const std::string packed = ToText(FlateCodec::Deflate(ToBytes("0 0 m")));
    // The /Length of 5 from the previous dictionary gives way to the compressed size.
    const std::string replaced =
        "4 0 obj\n<</Length " + Numbers::FormatInt(static_cast<int64_t>(packed.size())) +
        " /Filter /FlateDecode>>\nstream\n" + packed + "\nendstream\nendobj\n";
    EXPECT_EQ(out.substr(ObjectAt(out, 4), replaced.size()), replaced);
}

TEST(WriteRewriterFull, NoModificationsAndNoHeader) {
    const std::string file = ClassicPdf(OnePageObjects(), "/Root 1 0 R");
    auto doc = LoadPdf(file);
    // Without modifications the input comes back byte for byte; no header or table is written
    // anew.
    EXPECT_EQ(PdfRewriter::WriteFull(*doc, {}), doc->Data);
    EXPECT_EQ(PdfRewriter::WriteFullWithObjectMods(*doc, {}, {}), doc->Data);

    // Without a header the version is 1.0.
    auto bare = LoadPdf("%!junk\n" + file.substr(9));
    // The modification is needed to reach the header code, since empty lists would just return the
    // input.
    const std::string out =
        ToText(PdfRewriter::WriteFullWithObjectMods(*bare, {}, {ReplaceObject(6, 0, Int(1))}));
    EXPECT_EQ(out.rfind("%PDF-1.0\n" + kBinaryLine, 0), 0u);
}

// New page content becomes a new stream, followed by a second copy of the page whose /Contents
// names it. The old page stays in the file, but the table points to the later copy.
TEST(WriteRewriterFull, PageModificationsInBothForms) {
    const std::string file = ClassicPdf(OnePageObjects(), "/Root 1 0 R");
    auto page = Dict({{"Type", Name("Page")},
                      {"Parent", MakeObj<PdfRef>(2, 0)},
                      {"Contents", MakeObj<PdfArray>()}});
    StreamModification mod;
    mod.PageRef = MakeObj<PdfRef>(3, 0);
    mod.PageDict = page;
    mod.Data = ToBytes("BT ET");
    const std::string packed = ToText(FlateCodec::Deflate(mod.Data));
    StreamModification direct = mod;
    // A page reference with number 0 stands for no object to replace. The record is skipped and
    // takes no number, which the expected numbers below depend on.
    direct.PageRef = MakeObj<PdfRef>(0, 0);

    for (bool withObjects : {false, true}) {
        auto doc = LoadPdf(file);
        const std::string out =
            ToText(withObjects ? PdfRewriter::WriteFullWithObjectMods(*doc, {direct, mod},
                                                                      {ReplaceObject(9, 0, Int(7))})
                               : PdfRewriter::WriteFull(*doc, {direct, mod}));
        // New streams are numbered above everything in the file and in the object modifications:
        // the file ends at 5, which gives 6, and replacing object 9 raises that to 10.
        const int32_t next = withObjects ? 10 : 6;
        const std::string label = withObjects ? "with objects" : "streams only";
        const size_t oldPage = ObjectAt(out, 3);
        const size_t stream = ObjectAt(out, next);
        ASSERT_NE(stream, std::string::npos) << label;
        // Searching from the new stream onward passes over the old copy of the page.
        const size_t newPage = out.find("\n3 0 obj\n", stream) + 1;
        EXPECT_LT(oldPage, stream) << label;
        EXPECT_EQ(out.substr(stream, out.find("endobj\n", stream) + 7 - stream),
                  Numbers::FormatInt(next) +
                      (withObjects ? " 0 obj\n<< /Length " : " 0 obj\n<</Length ") +
                      Numbers::FormatInt(static_cast<int64_t>(packed.size())) +
                      " /Filter /FlateDecode>>\nstream\n" + packed + "\nendstream\nendobj\n")
            << label;
        EXPECT_EQ(out.substr(newPage, out.find("endobj\n", newPage) + 7 - newPage),
                  "3 0 obj\n<<\n/Type /Page\n/Parent 2 0 R\n/Contents " + Numbers::FormatInt(next) +
                      " 0 R\n>>\nendobj\n")
            << label;
        EXPECT_EQ(TableLine(out, 3), XrefLine(static_cast<int64_t>(newPage), 0, 'n')) << label;
        EXPECT_EQ(CountOf(out, "/Contents " + Numbers::FormatInt(next) + " 0 R"), 1u) << label;
        EXPECT_EQ(Between(out, "trailer\n<<\n/Size ", "\n"), Numbers::FormatInt(next + 1)) << label;
        EXPECT_EQ(ObjectAt(out, 0), std::string::npos) << label;
    }
}

// Object 12 was packed and is replaced in its place. Number 21 belonged to the dropped container,
// so its replacement counts as new and comes after object 22, followed by object 30.
TEST(WriteRewriterFull, ObjectModifications) {
    const std::string input = ObjectStreamFile();
    auto doc = LoadPdf(input);
    auto stream =
        MakeObj<PdfStream>(Dict({{"Length", Int(1)}, {"Type", Name("Metadata")}}), ToBytes("<x/>"));
    const std::string out = ToText(PdfRewriter::WriteFullWithObjectMods(
        *doc, {},
        {ReplaceObject(5, 0, Name("Five")), ReplaceObject(12, 0, Int(12)),
         ReplaceObject(21, 0, stream), ReplaceObject(30, 4, Int(30)),
         ReplaceObject(5, 0, Name("FiveAgain"))}));
    // In place, the later modification winning; new objects after the rest.
    EXPECT_NE(out.find("\n5 0 obj\n/FiveAgain\nendobj\n"), std::string::npos);
    // The line feed in the pattern matters: "/Five" alone would also match "/FiveAgain".
    EXPECT_EQ(out.find("/Five\n"), std::string::npos);
    EXPECT_NE(out.find("\n12 0 obj\n12\nendobj\n"), std::string::npos);
    const size_t s21 = ObjectAt(out, 21), s30 = ObjectAt(out, 30, 4);
    EXPECT_GT(s21, ObjectAt(out, 22));
    EXPECT_GT(s30, s21);
    // /Length is set from the four bytes of data, replacing the given 1, and moves to the end of
    // the dictionary.
    EXPECT_EQ(out.substr(s21, out.find("endobj\n", s21) + 7 - s21),
              "21 0 obj\n<</Type /Metadata\n/Length 4\n>>\nstream\n<x/>\nendstream\nendobj\n");
    EXPECT_EQ(TableLine(out, 30), XrefLine(static_cast<int64_t>(s30), 4, 'n'));
    EXPECT_EQ(Between(out, "trailer\n<<\n/Size ", "\n"), "31");

    // A modification without an object raises; it is not taken as a wish to delete object 3.
    ObjectModification missing;
    missing.ObjectNumber = 3;
    EXPECT_THROW(PdfRewriter::WriteFullWithObjectMods(*doc, {}, {missing}), NullReferenceException);
}

TEST(WriteRewriterFull, EncryptOnlyWhileEncrypted) {
    const std::string file =
        ClassicPdf(OnePageObjects(),
                   "/Root 1 0 R /Info 5 0 R /Encrypt << /Filter /Standard /V 1 /R 2 >> /Custom 1");
    auto doc = LoadPdf(file);
    ASSERT_TRUE(doc->IsEncrypted);
    const std::vector<StreamModification> mods = {ReplaceStream(4, "x", nullptr)};
    std::string out = ToText(PdfRewriter::WriteFull(*doc, mods));
    // The trailer is built from chosen keys, so /Custom is gone in both runs.
    EXPECT_EQ(Between(out, "trailer\n", "startxref"),
              "<<\n/Size 6\n/Root 1 0 R\n/Info 5 0 R\n/Encrypt <</Filter /Standard\n/V 1\n/R "
              "2\n>>\n>>\n");
    // The flag on the document decides about /Encrypt, even though the loaded trailer still has
    // the entry.
    doc->IsEncrypted = false;
    out = ToText(PdfRewriter::WriteFull(*doc, mods));
    EXPECT_EQ(Between(out, "trailer\n", "startxref"),
              "<<\n/Size 6\n/Root 1 0 R\n/Info 5 0 R\n>>\n");
}

TEST(WriteRewriterFull, EntriesOutsideTheFileAreLeftOut) {
    // Object 6's table line points past the end (a page-tree object there
    // would make the loader rebuild the table); object 5 has no endobj and
    // runs to the end of the input. With no "6 0 obj" anywhere in the file
    // the entry stays unusable and object 6 is left out; with its header
    // intact the scan of the file finds it, and the document, whose table
    // needed that repair, is written from its objects.
    for (const bool headerIntact : {false, true}) {
        std::vector<Obj> objects = OnePageObjects();
        // Placed first in the file, object 6 is also the first match when its header is searched
        // for below. The table stays in number order and has seven entries, 0 to 6.
        objects.insert(objects.begin(), {6, "(spare)"});
        std::string file = ClassicPdf(objects, "/Root 1 0 R");
        const size_t table = file.find("xref\n0 7\n");
        // The heading takes 9 bytes and six entries of 20 come before object 6, so this hits the
        // ten offset digits of its line. Both replacements keep the length, so the other offsets
        // stay right.
        file.replace(table + 9 + 6 * 20, 10, "0099999999");
        if (!headerIntact) file.replace(file.find("6 0 obj"), 7, "6 0 xbj");
        auto doc = LoadPdf(file);
        ASSERT_EQ(doc->PageCount(), 1);
        EXPECT_EQ(doc->NeedsWholeWrite(), headerIntact);
        const std::string out = ToText(PdfRewriter::WriteFull(*doc, {ReplaceStream(4, "x", nullptr)}));
        EXPECT_EQ(ObjectAt(out, 6) != std::string::npos, headerIntact);
        EXPECT_EQ(out.find("(spare)") != std::string::npos, headerIntact);
        EXPECT_NE(ObjectAt(out, 5), std::string::npos);
    }
}
