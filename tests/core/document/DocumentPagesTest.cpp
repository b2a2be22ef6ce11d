// The page tree walk and the document accessors.

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <functional>

#include "core/document/DocumentTestUtil.h"
#include "core/support/Exceptions.h"
#include "core/support/FileIO.h"
#include "core/support/Limits.h"
#include "core/syntax/PdfParser.h"
#include "core/syntax/PdfTokenizer.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

namespace {

// Loads numbered objects with a /Root 1 0 R trailer.
std::unique_ptr<PdfDocument> LoadObjects(const std::vector<std::pair<int32_t, std::string>>& objects,
                                         const std::string& trailer = "/Root 1 0 R") {
    // Objects are written in the order given, and their numbers may have gaps. The trailer
    // argument replaces the /Root entry as well, so a test can leave the root out or write it
    // directly.
    PdfFileBuilder b;
    for (const auto& [n, body] : objects) b.Object(n, body);
    b.StartXref(b.ClassicXref("<< /Size 1000 " + trailer + " >>"));
    return LoadText(b.text);
}

// Page numbers come first and object numbers second, so "1:3,2:0" means that object 3 is the first
// page and a page written directly in /Kids the second.
std::string PageRefs(const PdfDocument& doc) {
    std::string out;
    for (const PdfPage& p : doc.Pages) {
        if (!out.empty()) out += ",";
        out += Num(p.PageNumber) + ":" + Num(p.Ref.ObjectNumber);
    }
    return out;
}

// ParseObject is given the first token and draws the others from the same tokenizer, so the token
// has to be read before the call and not skipped.
PdfObjPtr ObjectOf(const std::string& text) {
    const Bytes bytes(text.begin(), text.end());
    PdfTokenizer t(bytes);
    PdfParser parser(t);
    return parser.ParseObject(t.NextToken());
}

std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace

// Each case is a small set of objects, and the expected string fixes the pages, their order and
// their numbering in one comparison.
TEST(DocumentPages, TreeShapes) {
    struct Case {
        const char* label;
        std::vector<std::pair<int32_t, std::string>> objects;
        std::string pages;  // "number:ref" per page
    };
    // A dictionary without a usable /Type counts as a page when it is a kid and holds page keys,
    // and /Kids makes it a node whatever else it holds. In the page-key case object 6 is thus a
    // node that leads to page 8, while 7 is typed /Pages and gives nothing. A repeated node gives
    // its pages again; just a node already on the current path is skipped. In the cycle case 2
    // leads to 3, itself and 4, and 4 leads to 2 and 5, so pages 3 and 5 remain.
    const Case cases[] = {
        {"nested node",
         {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
          {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] >>"},
          {3, "<< /Type /Page >>"},
          {4, "<< /Type /Pages /Kids [5 0 R 6 0 R] >>"},
          {5, "<< /Type /Page >>"},
          {6, "<< /Type /Page >>"}},
         "1:3,2:5,3:6"},
        {"direct kid gets 0 0",
         {{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "<< /Kids [<< /Type /Page >> 3 0 R] >>"}, {3, "<< /Type /Page >>"}},
         "1:0,2:3"},
        {"direct /Pages",
         {{1, "<< /Type /Catalog /Pages << /Kids [3 0 R] >> >>"}, {3, "<< /Type /Page >>"}},
         "1:3"},
        {"catalog as page tree",
         {{1, "<< /Type /Pages /Kids [3 0 R] >>"}, {3, "<< /Type /Page >>"}}, "1:3"},
        {"catalog as page tree, /Kids only", {{1, "<< /Kids [3 0 R] >>"}, {3, "<< /Type /Page >>"}}, "1:3"},
        {"catalog node-like but with a /Pages entry",
         {{1, "<< /Type /Pages /Kids [3 0 R] /Pages 9 0 R >>"}, {3, "<< /Type /Page >>"}}, ""},
        {"catalog is a page", {{1, "<< /Type /Page /Pages 9 0 R >>"}}, "1:1"},
        {"catalog with MediaBox and Contents but no /Type", {{1, "<< /MediaBox [0 0 1 1] /Contents 5 0 R >>"}}, ""},
        {"/Kids as a reference", {{1, "<< /Pages 2 0 R >>"}, {2, "<< /Kids 7 0 R >>"}, {7, "[3 0 R]"}, {3, "<< /Type /Page >>"}},
         "1:3"},
        {"/Kids reference to a non-array", {{1, "<< /Pages 2 0 R >>"}, {2, "<< /Kids 7 0 R >>"}, {7, "3"}}, ""},
        {"kids that are not dictionaries",
         {{1, "<< /Pages 2 0 R >>"}, {2, "<< /Kids [3 0 R 8 0 R 42 (x) 9 0 R] >>"}, {3, "<< /Type /Page >>"}, {8, "[1]"},
          {9, "<< /Type /Page >>"}},
         "1:3,2:9"},
        {"/Pages to a non-dictionary", {{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "[]"}}, ""},
        {"root is not a dictionary", {{1, "[/Page]"}}, ""},
        {"kids without /Type that hold page keys are pages",
         {{1, "<< /Pages 2 0 R >>"},
          {2, "<< /Zype /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R] >>"},
          {3, "<< /Zype /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 9 0 R >>"},
          {4, "<< /Parent 2 0 R /Resources << >> >>"},
          {5, "<< /Type /page /Annots [] >>"},
          {6, "<< /Kids [8 0 R] /MediaBox [0 0 1 1] >>"},
          {7, "<< /Type /Pages /Contents 9 0 R >>"},
          {8, "<< /CropBox [0 0 1 1] >>"}},
         "1:3,2:4,3:5,4:8"},
        {"a kid with only /Parent is no page", {{1, "<< /Pages 2 0 R >>"}, {2, "<< /Kids [3 0 R] >>"}, {3, "<< /Parent 2 0 R >>"}},
         ""},
        {"an untyped root with page keys is no page", {{1, "<< /Pages 2 0 R >>"}, {2, "<< /MediaBox [0 0 1 1] /Contents 9 0 R >>"}},
         ""},
        {"a node listed twice", {{1, "<< /Pages 2 0 R >>"}, {2, "<< /Kids [4 0 R 4 0 R] >>"}, {4, "<< /Kids [3 0 R] >>"}, {3, "<< /Type /Page >>"}},
         "1:3,2:3"},
        {"a cycle back to the root ends",
         {{1, "<< /Pages 2 0 R >>"}, {2, "<< /Kids [3 0 R 2 0 R 4 0 R] >>"}, {3, "<< /Type /Page >>"}, {4, "<< /Kids [2 0 R 5 0 R] >>"},
          {5, "<< /Type /Page >>"}},
         "1:3,2:5"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto doc = LoadObjects(cases[i].objects);
        EXPECT_EQ(PageRefs(*doc), cases[i].pages) << "case " << i << " (" << cases[i].label << ")";
        // Direct pages too have to carry their dictionary, even though they have no object number
        // to fetch it by.
        for (const PdfPage& p : doc->Pages) EXPECT_NE(p.Dict, nullptr) << "case " << i;
    }
    // Without a /Root there is no tree to walk, although object 1 would serve as a catalog.
    EXPECT_EQ(LoadObjects({{1, "<< /Pages 2 0 R >>"}}, "")->PageCount(), 0);
    // A /Root has to be a reference. The same page dictionary written directly in the trailer
    // gives no page, while the case "catalog is a page" above gives one.
    EXPECT_EQ(LoadObjects({{1, "<< /Type /Page >>"}}, "/Root << /Type /Page >>")->PageCount(), 0);
}

TEST(DocumentPages, DepthLimit) {
    // Node k (object 10 + k) holds a page (object 500 + k) and node k + 1:
    // pages sit at depths 1 .. 60; those deeper than 50 are not visited.
    std::vector<std::pair<int32_t, std::string>> objects = {{1, "<< /Pages 10 0 R >>"}};
    // Nodes take the numbers 10 to 69 and pages 500 to 559, so the two ranges do not meet. The
    // last node also names 70, which does not exist.
    for (int k = 0; k < 60; ++k) {
        objects.push_back({10 + k, "<< /Type /Pages /Kids [" + Num(500 + k) + " 0 R " + Num(11 + k) + " 0 R] >>"});
        objects.push_back({500 + k, "<< /Type /Page >>"});
    }
    auto doc = LoadObjects(objects);
    // The page at depth 50 comes from k = 49 and is object 549. Pages deeper down are dropped
    // without an error.
    ASSERT_EQ(doc->PageCount(), 50);
    EXPECT_EQ(doc->Pages.back().Ref, PdfRef(549, 0));
    EXPECT_EQ(doc->Pages.back().PageNumber, 50);
}

TEST(DocumentPages, DoublingKidsStayBounded) {
    // Each level lists the next twice: 2^40 paths to the page.
    std::vector<std::pair<int32_t, std::string>> objects = {{1, "<< /Pages 10 0 R >>"}};
    // Nodes 10 to 49 each list the next number twice, and 50 is the page. No node repeats on its
    // own path, so the check for cycles does not stop this tree; a budget on visits has to.
    for (int k = 0; k < 40; ++k) objects.push_back({10 + k, "<< /Kids [" + Num(11 + k) + " 0 R " + Num(11 + k) + " 0 R] >>"});
    objects.push_back({50, "<< /Type /Page >>"});
    auto start = std::chrono::steady_clock::now();
    auto doc = LoadObjects(objects);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_GT(doc->PageCount(), 0);
    // No exact count is fixed: the walk has to give some pages and stop at a number bounded by the
    // file's size.
    EXPECT_LE(static_cast<size_t>(doc->PageCount()), doc->Data.size());
}

TEST(DocumentPages, MediaBox) {
    struct Case {
        const char* label;
        std::string pageEntries;
        std::string rootEntries;
        double width;
        double height;
    };
    // Width is the third item minus the first and height the fourth minus the second: [10 20 110
    // 220] gives 100 by 200. The corners are not put in order, so swapped ones give negative
    // sizes. An item that is a reference counts as 0, whereas a box that is a reference is
    // resolved. Fewer than four items give 0 by 0, and items after the fourth are ignored.
    const Case cases[] = {
        {"letter", "/MediaBox [0 0 612 792]", "", 612, 792},
        {"three items", "/MediaBox [0 0 612]", "", 0, 0},
        {"real items", "/MediaBox [0 0 595.5 842]", "", 595.5, 842},
        {"offset origin", "/MediaBox [10 20 110 220]", "", 100, 200},
        {"swapped corners", "/MediaBox [612 792 0 0]", "", -612, -792},
        {"item that is a reference", "/MediaBox [0 0 9 0 R 792]", "", 0, 792},
        {"box as a reference", "/MediaBox 9 0 R", "", 300, 400},
        {"inherited from the root", "", "/MediaBox [0 0 200 100]", 200, 100},
        {"own box wins", "/MediaBox [0 0 50 60]", "/MediaBox [0 0 200 100]", 50, 60},
        {"dangling own box stops inheritance", "/MediaBox 77 0 R", "/MediaBox [0 0 200 100]", 0, 0},
        {"not an array", "/MediaBox /Letter", "", 0, 0},
        {"no box", "", "", 0, 0},
        {"more than four items", "/MediaBox [0 0 1 2 3]", "", 1, 2},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // Object 9 is present in every case, so that the reference cases have a target: as a whole
        // box it gives 300 by 400, as a single item it is not looked up. Object 77 is missing on
        // purpose.
        auto doc = LoadObjects({{1, "<< /Pages 2 0 R >>"},
                                {2, "<< /Type /Pages /Kids [3 0 R] " + c.rootEntries + " >>"},
                                {3, "<< /Type /Page /Parent 2 0 R " + c.pageEntries + " >>"},
                                {9, "[0 0 300 400]"}});
        ASSERT_EQ(doc->PageCount(), 1) << "case " << i;
        EXPECT_EQ(doc->Pages[0].Width, c.width) << "case " << i << " (" << c.label << ")";
        EXPECT_EQ(doc->Pages[0].Height, c.height) << "case " << i << " (" << c.label << ")";
    }
}

TEST(DocumentAccessors, InheritedAttribute) {
    // Objects 4 and 5 name each other as parent and stand outside the page tree, so the cycle is
    // met just by the lookup and not by the page walk.
    auto doc = LoadObjects({{1, "<< /Pages 2 0 R >>"},
                            {2, "<< /Type /Pages /Kids [3 0 R] /Rotate 90 /Res 8 0 R /Loop 1 >>"},
                            {3, "<< /Type /Page /Parent 2 0 R /Own (x) /Dangling 99 0 R >>"},
                            {4, "<< /Parent 5 0 R >>"},
                            {5, "<< /Parent 4 0 R >>"},
                            {8, "<< /Font << >> >>"}});
    ASSERT_EQ(doc->PageCount(), 1);
    auto page = doc->Pages[0].Dict;
    EXPECT_EQ(doc->GetInheritedAttribute(page, "Own")->ToPdfString(), "(x)");
    EXPECT_EQ(doc->GetInheritedAttribute(page, "Rotate")->ToPdfString(), "90");
    EXPECT_TRUE(Is<PdfDict>(doc->GetInheritedAttribute(page, "Res")));  // resolved one level
    // The page has the key, so the search ends there, though the reference leads nowhere. The
    // missing target is not taken as a reason to climb on.
    EXPECT_EQ(doc->GetInheritedAttribute(page, "Dangling"), nullptr);
    EXPECT_EQ(doc->GetInheritedAttribute(page, "Missing"), nullptr);
    EXPECT_EQ(doc->GetInheritedAttribute(nullptr, "Own"), nullptr);
    // A /Parent cycle ends.
    auto looped = As<PdfDict>(doc->ResolveObject(PdfRef(4, 0)));
    EXPECT_EQ(doc->GetInheritedAttribute(looped, "Missing"), nullptr);
    // At most 64 dictionaries are climbed.
    auto leaf = MakeObj<PdfDict>();
    // The chain is built upwards from the leaf with direct dictionaries. The leaf is the first
    // dictionary looked at and the parent made in round i is number i + 2, so "Near" at i = 62
    // sits in the 64th and "Far" at i = 63 in the 65th, one past the limit.
    auto top = leaf;
    for (int i = 0; i < 70; ++i) {
        auto parent = MakeObj<PdfDict>();
        top->Set("Parent", parent);
        top = parent;
        if (i == 62) parent->Set("Near", MakeObj<PdfInt>(1));
        if (i == 63) parent->Set("Far", MakeObj<PdfInt>(1));
    }
    EXPECT_NE(doc->GetInheritedAttribute(leaf, "Near"), nullptr);
    EXPECT_EQ(doc->GetInheritedAttribute(leaf, "Far"), nullptr);
}

namespace {

// One page with the given /Contents entry among streams 5 ("BT ET"), 6
// ("q Q") and 7 ("Hi", hex-encoded), a string 8 and an array 9 ([5 0 R]).
std::string PageContentFile(const std::string& contents) {
    // The same objects are written whatever /Contents says, so cases can differ in that one entry.
    // Object 99 is never written and serves as a dangling target.
    PdfFileBuilder b;
    b.Object(1, "<< /Pages 2 0 R >>");
    b.Object(2, "<< /Kids [3 0 R] >>");
    b.Object(3, "<< /Type /Page " + contents + " >>");
    b.Stream(5, "", "BT ET");
    b.Stream(6, "", "q Q");
    b.Stream(7, "/Filter /ASCIIHexDecode", "4869>");
    b.Object(8, "(not a stream)");
    b.Object(9, "[5 0 R]");
    b.StartXref(b.ClassicXref("<< /Size 10 /Root 1 0 R >>"));
    return b.text;
}

}  // namespace

TEST(DocumentAccessors, PageContent) {
    struct Case {
        const char* label;
        std::string contents;  // the page's /Contents entry
        std::string expect;
        bool hasRef;
    };
    // A single stream is given as it is, while each stream of an array is followed by a line feed,
    // so the last token of one cannot run into the first of the next. Items that are no streams or
    // do not exist are passed over without leaving a line feed. The reference is given just when
    // /Contents itself refers to a stream: an array has none, even when it is reached by
    // reference.
    const Case cases[] = {
        {"one stream", "/Contents 5 0 R", "BT ET", true},
        {"array of two", "/Contents [5 0 R 6 0 R]", "BT ET\nq Q\n", false},
        {"array items resolved", "/Contents [5 0 R 8 0 R 99 0 R 6 0 R]", "BT ET\nq Q\n", false},
        {"decoded", "/Contents 7 0 R", "Hi", true},
        {"absent", "", "", false},
        {"not a stream", "/Contents 8 0 R", "", false},
        {"dangling", "/Contents 99 0 R", "", false},
        {"array by reference", "/Contents 9 0 R", "BT ET\n", false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        auto doc = LoadText(PageContentFile(c.contents));
        // The page has to exist before its contents matter; broken contents do not remove it from
        // the list.
        ASSERT_EQ(doc->PageCount(), 1) << "case " << i;
        EXPECT_EQ(Str(doc->GetPageContent(doc->Pages[0])), c.expect) << "case " << i << " (" << c.label << ")";
        EXPECT_EQ(doc->GetPageContentRef(doc->Pages[0]).has_value(), c.hasRef) << "case " << i;
    }
    // Decoding errors come through.
    PdfFileBuilder b;
    b.Object(1, "<< /Pages 2 0 R >>");
    b.Object(2, "<< /Kids [3 0 R] >>");
    b.Object(3, "<< /Type /Page /Contents 5 0 R >>");
    b.Stream(5, "/Filter /NoSuchFilter", "xx");
    b.StartXref(b.ClassicXref("<< /Size 6 /Root 1 0 R >>"));
    // Loading succeeds with the unknown filter, because the stream is not decoded until its
    // content is asked for.
    auto doc = LoadText(b.text);
    EXPECT_THROW(doc->GetPageContent(doc->Pages[0]), NotSupportedException);
    // Finding the reference needs no decoding, so it works for a stream that cannot be read.
    EXPECT_EQ(doc->GetPageContentRef(doc->Pages[0]), PdfRef(5, 0));
    // A default page has no dictionary, and its content is empty, not an error.
    PdfPage empty;
    EXPECT_TRUE(doc->GetPageContent(empty).empty());
}

// Content that inflates past the content limit is cut there and never
// decoded further; the plain accessor raises the size error instead.
TEST(DocumentAccessors, PageContentPastTheLimitIsCut) {
    // "BT ET\n" and then spaces in identical fully flushed deflate blocks of
    // one MiB each: a small stream that inflates to the limit and more.
    constexpr size_t kLimit = Limits::kMaxContentSize;
    std::string deflated;
    {
        const std::string head = "BT ET\n", spaces(1 << 20, ' ');
        z_stream z{};
        ASSERT_EQ(deflateInit(&z, 9), Z_OK);
        // Two MiB of room for at most one MiB of input, so a single deflate call can finish each
        // flush and no loop over a full output buffer is needed.
        std::string out(1 << 21, '\0');
        const auto flush = [&](const std::string& in, int mode) {
            // zlib declares its input pointer without const, though deflate does not write through
            // it; hence the cast.
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
            z.avail_in = static_cast<uInt>(in.size());
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, mode);
            // avail_out holds the room left, so the difference is what this call wrote. The result
            // is copied, because the next call writes over the same buffer.
            return out.substr(0, out.size() - z.avail_out);
        };
        deflated = flush(head, Z_FULL_FLUSH);
        // A full flush ends on a byte boundary and resets the compressor's history. The block
        // therefore refers to nothing before it and can be repeated as plain bytes.
        const std::string block = flush(spaces, Z_FULL_FLUSH);
        // The <= adds one block more than the limit holds in whole MiB. For a limit of 128 MiB
        // that is 129 copies, so the inflated size is past it even without the head.
        for (size_t n = 0; n <= kLimit >> 20; ++n) deflated += block;
        deflated += flush("", Z_FINISH);
        deflateEnd(&z);
    }
    struct Case {
        const char* label;
        std::string contents;
        bool cutOverload;  // the content cut, else the plain accessor's error
        size_t size;       // of the cut content
        std::string starts;
    };
    // Each inflates the limit's worth, so one look per case.
    const Case cases[] = {
        {"one stream, cut", "/Contents 5 0 R", true, kLimit, "BT ET\n  "},
        {"after a stream of an array, cut", "/Contents [6 0 R 5 0 R 6 0 R]", true, kLimit, "q Q\nBT ET\n  "},
        {"one stream, whole", "/Contents 5 0 R", false, 0, ""},
    };
    for (const Case& c : cases) {
        PdfFileBuilder b;
        b.Object(1, "<< /Pages 2 0 R >>");
        b.Object(2, "<< /Kids [3 0 R] >>");
        b.Object(3, "<< /Type /Page " + c.contents + " >>");
        b.Stream(5, "/Filter /FlateDecode", deflated);
        b.Stream(6, "", "q Q");
        b.StartXref(b.ClassicXref("<< /Size 7 /Root 1 0 R >>"));
        auto doc = LoadText(b.text);
        if (c.cutOverload) {
            bool cut = false;
            // This overload reports the cut through its second argument and does not raise the
            // size error.
            const Bytes content = doc->GetPageContent(doc->Pages[0], cut);
            EXPECT_TRUE(cut) << c.label;
            EXPECT_EQ(content.size(), c.size) << c.label;
            // Just the beginning is compared, so that a failure does not print the whole content.
            EXPECT_EQ(Str(Bytes(content.begin(), content.begin() + static_cast<std::ptrdiff_t>(c.starts.size()))),
                      c.starts)
                << c.label;
            continue;
        }
        try {
            doc->GetPageContent(doc->Pages[0]);
            // Reached when the call returns normally, which would otherwise let the case pass
            // unnoticed.
            ADD_FAILURE() << "no error: " << c.label;
        } catch (const IOException& e) {
            // The text names the page by its number counted from 1 and the limit in bytes, so a
            // change of the limit has to be made here too.
            EXPECT_STREQ(e.what(), "The content of page 1 decodes to more than 134217728 bytes, too long to change.")
                << c.label;
        }
    }
    // Content within the limit is whole and not cut.
    auto doc = LoadText(PageContentFile("/Contents [5 0 R 6 0 R]"));
    // Starts as true, so the check below proves that the call sets the flag for whole content and
    // does not merely leave it alone.
    bool cut = true;
    EXPECT_EQ(Str(doc->GetPageContent(doc->Pages[0], cut)), "BT ET\nq Q\n");
    EXPECT_FALSE(cut);
}

TEST(DocumentAccessors, ReleasedPageContentIsReadAgain) {
    struct Case {
        const char* label;
        std::string contents;
        std::vector<int32_t> released;
    };
    // The released numbers are those of the streams the page's content is read from. For an array
    // by reference that is stream 5 and not the array 9, and for a string in place of a stream it
    // is nothing.
    const Case cases[] = {
        {"one stream", "/Contents 5 0 R", {5}},
        {"decoded stream", "/Contents 7 0 R", {7}},
        {"array", "/Contents [5 0 R 6 0 R]", {5, 6}},
        {"array by reference", "/Contents 9 0 R", {5}},
        {"not a stream", "/Contents 8 0 R", {}},
        {"absent", "", {}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        auto doc = LoadText(PageContentFile(c.contents));
        ASSERT_EQ(doc->PageCount(), 1) << "case " << i;
        const PdfPage& page = doc->Pages[0];
        // Reading the content first puts its streams into the cache; without it the check after
        // the release would hold for streams that were never there.
        const std::string first = Str(doc->GetPageContent(page));
        // Objects 8 and 9 are resolved by hand, since the page's content does not touch them in
        // every case and they have to be in the cache to show that they stay.
        doc->ResolveObject(8);
        doc->ResolveObject(9);
        doc->ReleasePageContent(page);
        for (int32_t number : c.released)
            EXPECT_FALSE(doc->ObjectCache().Contains(number)) << "case " << i << " (" << c.label << ") " << number;
        // Objects other than content streams stay.
        EXPECT_TRUE(doc->ObjectCache().Contains(8)) << "case " << i;
        EXPECT_TRUE(doc->ObjectCache().Contains(9)) << "case " << i;
        // The second read has to parse the released streams again and give the same bytes.
        EXPECT_EQ(Str(doc->GetPageContent(page)), first) << "case " << i << " (" << c.label << ")";
    }
}

TEST(DocumentAccessors, CatalogAndInfo) {
    struct Case {
        const char* label;
        std::string trailer;
        bool catalog;
        bool info;
    };
    // The two entries follow different rules: the information dictionary may stand directly in the
    // trailer, while the catalog has to be a reference. A target that is no dictionary counts as
    // absent for both.
    const Case cases[] = {
        {"references", "/Root 1 0 R /Info 2 0 R", true, true},
        {"direct info", "/Root 1 0 R /Info << /Title (t) >>", true, true},
        {"direct root is not used", "/Root << /Type /Catalog >>", false, false},
        {"references to non-dictionaries", "/Root 3 0 R /Info 3 0 R", false, false},
        {"dangling", "/Root 99 0 R /Info 99 0 R", false, false},
        {"absent", "", false, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Object 3 is an array and serves as the target of the wrong kind; 99 is not written.
        auto doc = LoadObjects({{1, "<< /Type /Catalog >>"}, {2, "<< /Title (x) >>"}, {3, "[1]"}}, cases[i].trailer);
        EXPECT_EQ(doc->GetCatalog() != nullptr, cases[i].catalog) << "case " << i << " (" << cases[i].label << ")";
        EXPECT_EQ(doc->GetInfo() != nullptr, cases[i].info) << "case " << i << " (" << cases[i].label << ")";
    }
}

TEST(DocumentAccessors, PageFontNames) {
    struct Case {
        const char* label;
        std::string pageResources;
        std::string rootResources;
        std::vector<std::string> names;
    };
    // In the first case F1 gives its base font, and F2 has none and gives its key. F3 is a string
    // and F4 leads nowhere, so both are left out. F5 gives "Helvetica" a second time: names keep
    // the order of the entries and are not made unique. A base font that is a string and not a
    // name counts as none, so F9 gives its key.
    const Case cases[] = {
        {"base font or key", "/Resources << /Font << /F1 5 0 R /F2 << /Type /Font >> /F3 (x) /F4 99 0 R /F5 6 0 R >> >>",
         "", {"Helvetica", "F2", "Helvetica"}},
        {"non-name base font gives the key", "/Resources << /Font << /F9 7 0 R >> >>", "", {"F9"}},
        {"inherited resources", "", "/Resources << /Font 8 0 R >>", {"Helvetica"}},
        {"font dictionary not a dictionary", "/Resources << /Font [5 0 R] >>", "", {}},
        {"no resources", "", "", {}},
        {"resources not a dictionary", "/Resources 9 0 R", "", {}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // The resources come from the page or, through /Parent, from the root. Fonts 5 and 6
        // differ in /Type alone, which shows that it is not needed.
        auto doc = LoadObjects({{1, "<< /Pages 2 0 R >>"},
                                {2, "<< /Kids [3 0 R] " + c.rootResources + " >>"},
                                {3, "<< /Type /Page /Parent 2 0 R " + c.pageResources + " >>"},
                                {5, "<< /Type /Font /BaseFont /Helvetica >>"},
                                {6, "<< /BaseFont /Helvetica >>"},
                                {7, "<< /BaseFont (Times) >>"},
                                {8, "<< /F1 5 0 R >>"},
                                {9, "[]"}});
        ASSERT_EQ(doc->PageCount(), 1) << "case " << i;
        EXPECT_EQ(doc->GetPageFontNames(doc->Pages[0]), c.names) << "case " << i << " (" << c.label << ")";
    }
}

TEST(DocumentAccessors, ParsePdfDate) {
    struct Case {
        const char* text;
        bool parses;
        int y, mo, d, h, mi, s;
    };
    // Parts are read from the left, with month and day defaulting to 1 and the time to 0. An
    // offset is subtracted to reach UTC: 23:59:59 at +01'00' gives 22:59:59, and at -08'30' it
    // gives 08:29:59 on the next day, here in the next month. Parts out of range, such as month
    // 13, hour 24 or 29 February 2023, make the whole date fail, while an impossible zone such as
    // +25 is ignored.
    const Case cases[] = {
        // A time-zone part gives the UTC instant.
        {"D:20240131235959+01'00'", true, 2024, 1, 31, 22, 59, 59},
        {"D:20240131235959-08'30'", true, 2024, 2, 1, 8, 29, 59},
        {"D:20240101003000+05'30", true, 2023, 12, 31, 19, 0, 0},
        {"D:20240301000000+0100", true, 2024, 2, 29, 23, 0, 0},
        {"D:20240131120000+02", true, 2024, 1, 31, 10, 0, 0},
        {"D:20240131120000Z00'00'", true, 2024, 1, 31, 12, 0, 0},
        {"D:2024+01'00'", true, 2023, 12, 31, 23, 0, 0},
        {"D:20240131120000+25'00'", true, 2024, 1, 31, 12, 0, 0},  // no zone: ignored as before
        {"D:00010101000000+01'00'", false, 0, 0, 0, 0, 0, 0},      // before the calendar's start
        {"2024", true, 2024, 1, 1, 0, 0, 0},
        {"D:2024", true, 2024, 1, 1, 0, 0, 0},
        {"D:202403", true, 2024, 3, 1, 0, 0, 0},
        {"D:20240305", true, 2024, 3, 5, 0, 0, 0},
        {"D:2024030507", true, 2024, 3, 5, 7, 0, 0},
        {"D:202403050708", true, 2024, 3, 5, 7, 8, 0},
        {"D:2024030507089", true, 2024, 3, 5, 7, 8, 0},  // a lone seconds digit is ignored
        {"D:20240305070809Z", true, 2024, 3, 5, 7, 8, 9},
        {"D:20240229", true, 2024, 2, 29, 0, 0, 0},
        {"D: 999 1 2", true, 999, 1, 2, 0, 0, 0},  // invariant integers: blanks around
        {"D:+999+1", true, 999, 1, 1, 0, 0, 0},
        {"D:202", false, 0, 0, 0, 0, 0, 0},
        {"D:", false, 0, 0, 0, 0, 0, 0},
        {"", false, 0, 0, 0, 0, 0, 0},
        {"D:20241301", false, 0, 0, 0, 0, 0, 0},
        {"D:20240132", false, 0, 0, 0, 0, 0, 0},
        {"D:20230229", false, 0, 0, 0, 0, 0, 0},
        {"D:2024010124", false, 0, 0, 0, 0, 0, 0},
        {"D:0000", false, 0, 0, 0, 0, 0, 0},
        {"D:20x4", false, 0, 0, 0, 0, 0, 0},
        {"D:2024-1", false, 0, 0, 0, 0, 0, 0},
        {"d:2024", false, 0, 0, 0, 0, 0, 0},
        {"20240131120000", true, 2024, 1, 31, 12, 0, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        std::optional<DateTime> got = PdfDocument::ParsePdfDate(c.text);
        // Asserted in both directions. For texts that should fail, the zeros in the row are
        // placeholders and are not compared.
        ASSERT_EQ(got.has_value(), c.parses) << "case " << i << " (" << c.text << ")";
        if (!got) continue;
        // The kind is checked for dates without a zone as well: they too are marked as UTC and not
        // as local or unspecified.
        EXPECT_EQ(got->Kind(), DateTimeKind::Utc) << "case " << i;
        EXPECT_EQ(*got, DateTime(c.y, c.mo, c.d, c.h, c.mi, c.s, DateTimeKind::Utc)) << "case " << i << " (" << c.text << ")";
    }
}

// Anything but an integer or a real gives 0, null included. A reference is not followed, because
// the function is static and has no document to look in; this is why a reference among the
// /MediaBox items counts as 0.
TEST(DocumentAccessors, GetNumber) {
    EXPECT_EQ(PdfDocument::GetNumber(MakeObj<PdfInt>(-7)), -7.0);
    EXPECT_EQ(PdfDocument::GetNumber(MakeObj<PdfReal>(2.5)), 2.5);
    EXPECT_EQ(PdfDocument::GetNumber(MakeObj<PdfRef>(1, 0)), 0.0);
    EXPECT_EQ(PdfDocument::GetNumber(MakeObj<PdfName>("12")), 0.0);
    EXPECT_EQ(PdfDocument::GetNumber(nullptr), 0.0);
}

TEST(DocumentPages, ChangesBeforeTheFirstReadKeepTheLoadedList) {
    // The list is walked on first use; a change made before that must not
    // show in it: it is the list the loaded file gives.
    const std::vector<std::pair<int32_t, std::string>> objects = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /MediaBox [0 0 612 792] >>"},
        {3, "<< /Type /Page /Parent 2 0 R >>"},
        {4, "<< /Type /Page /Parent 2 0 R >>"},
        {5, "<< /Type /Page >>"}};
    // The change is a function so that each case can alter a freshly loaded document before its
    // page list is read.
    struct Case {
        const char* label;
        std::function<void(PdfDocument&)> change;
    };
    // Object 5 is a page outside the tree. Where a change points the tree or the root at it, a
    // list walked on the changed state would show object 5 or nothing, and not 3 and 4.
    const Case cases[] = {
        {"page tree root replaced", [](PdfDocument& d) { d.ReplaceObject(2, ObjectOf("<< /Type /Pages /Kids [5 0 R] >>")); }},
        {"page replaced by a node", [](PdfDocument& d) { d.ReplaceObject(4, ObjectOf("<< /Type /Pages >>")); }},
        {"/Root moved", [](PdfDocument& d) { d.SetTrailerEntry("Root", MakeObj<PdfRef>(5, 0)); }},
        {"/Root removed", [](PdfDocument& d) { d.SetTrailerEntry("Root", nullptr); }},
        {"cache cleared", [](PdfDocument& d) { d.ClearObjectCache(); }},
        {"root node forgotten", [](PdfDocument& d) { d.ForgetObject(2); }},
        {"decryption turned off", [](PdfDocument& d) { d.SetDecryptor(nullptr); }},
    };
    for (const Case& c : cases) {
        auto doc = LoadObjects(objects);
        // Held so that the node's identity can be compared after the change; the pointer also
        // keeps the object alive when the cache drops it.
        const PdfObjPtr rootNode = doc->ResolveObject(2);
        c.change(*doc);
        // The first read of the list in this test, and it comes after the change.
        EXPECT_EQ(PageRefs(*doc), "1:3,2:4") << c.label;
        ASSERT_EQ(doc->PageCount(), 2) << c.label;
        // The width is inherited from the loaded root node, so it would be lost if the walk took
        // the pages from the old tree and their attributes from the new one.
        EXPECT_EQ(doc->Pages[1].Width, 612) << c.label;
        // The pages are the dictionaries the loaded file gave, parented by
        // the node resolved before the change.
        EXPECT_EQ(doc->Pages[0].Dict->GetRef("Parent")->ObjectNumber, 2) << c.label;
        // The node stays the same object except in the three cases that replace it or drop it from
        // the cache. They are told apart by label, so renaming a label means changing it here as
        // well.
        EXPECT_EQ(doc->ResolveObject(2) == rootNode, std::string(c.label) != "page tree root replaced" &&
                                                        std::string(c.label) != "cache cleared" &&
                                                        std::string(c.label) != "root node forgotten")
            << c.label;
    }
}

TEST(DocumentPages, ReadThroughEveryAccess) {
    // Whichever access comes first walks the tree, const ones included.
    const std::string file = SimpleFile({"<< /Type /Page /MediaBox [0 0 100 200] >>", "<< /Type /Page >>"});
    struct Case {
        const char* label;
        std::function<size_t(const PdfDocument&)> read;
    };
    // Each reader is written to give 2 for the two-page file, so one comparison serves them all:
    // "at" gives it when the second page has number 2, and "empty" when the list is not empty.
    const Case cases[] = {
        {"PageCount", [](const PdfDocument& d) { return static_cast<size_t>(d.PageCount()); }},
        {"size", [](const PdfDocument& d) { return d.Pages.size(); }},
        {"range for", [](const PdfDocument& d) {
             size_t n = 0;
             for (const PdfPage& p : d.Pages) n += p.Dict ? 1 : 0;
             return n;
         }},
        {"as a vector", [](const PdfDocument& d) {
             // Binding to a plain vector goes through a conversion, which has to trigger the walk
             // as the member functions do.
             const std::vector<PdfPage>& pages = d.Pages;
             return pages.size();
         }},
        {"at", [](const PdfDocument& d) { return d.Pages.at(1).PageNumber == 2 ? size_t{2} : size_t{0}; }},
        {"empty", [](const PdfDocument& d) { return d.Pages.empty() ? size_t{0} : size_t{2}; }},
    };
    for (const Case& c : cases) {
        // Loaded anew for each case, since any earlier access would have filled the list already.
        auto doc = LoadText(file);
        EXPECT_FALSE(doc->Pages.Filled()) << c.label;
        EXPECT_EQ(c.read(*doc), 2u) << c.label;
        EXPECT_TRUE(doc->Pages.Filled()) << c.label;
        EXPECT_EQ(doc->Pages[0].Height, 200) << c.label;
    }
    // Loading alone resolves the catalog and the first page's path, not
    // every page.
    auto doc = LoadText(SimpleFile({"<< /Type /Page >>", "<< /Type /Page >>", "<< /Type /Page >>"}));
    // Object 5 is a page the load has no need of; it enters the cache with the walk that PageCount
    // starts below.
    EXPECT_FALSE(doc->ObjectCache().Contains(5));
    EXPECT_EQ(doc->PageCount(), 3);
    EXPECT_TRUE(doc->ObjectCache().Contains(5));
    // A document never loaded has an empty list that stays a plain list.
    PdfDocument unloaded{Bytes{}};
    // Counts as filled from the start, so no later access walks a tree and replaces the page added
    // by hand.
    EXPECT_TRUE(unloaded.Pages.Filled());
    unloaded.Pages.push_back(PdfPage{});
    EXPECT_EQ(unloaded.PageCount(), 1);
}

TEST(DocumentAccessors, PeekDictionary) {
    PdfFileBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] >>");
    b.Object(3, "<< /Type /Page >>");
    b.Stream(4, "/Type /XObject /Subtype /Image /Width 1", "IMAGEDATA");
    b.Stream(5, "/Subtype /Form /BBox [0 0 1 1]", "0 0 m");
    b.Object(6, "[1 2]");
    // Its /Length is a reference to object 8, so reading the stream itself would need a second
    // object.
    b.Stream(7, "/Subtype /Image /Width 2", "DATA", "8 0 R");
    b.Object(8, "4");
    int64_t x = b.XrefTable();
    b.Trailer("<< /Size 9 /Root 1 0 R >>");
    b.StartXref(x);
    auto doc = LoadText(b.text);
    struct Case {
        int32_t number;
        const char* subtype;  // null: no dictionary
        bool cachedAfter;     // the look resolved the object
    };
    // A look at a stream does not put it into the cache, whereas an object of another kind is
    // resolved in full and stays cached, though the answer is null.
    const Case cases[] = {
        {4, "Image", false},  // a stream's dictionary, its data unread
        {7, "Image", false},  // an indirect /Length is not needed for a look
        {6, nullptr, true},   // not a dictionary: resolved, none
        {99, nullptr, false}, // missing
    };
    for (const Case& c : cases) {
        auto dict = doc->PeekDictionary(PdfRef(c.number, 0));
        if (!c.subtype) {
            EXPECT_EQ(dict, nullptr) << c.number;
        } else {
            ASSERT_NE(dict, nullptr) << c.number;
            EXPECT_EQ(dict->GetName("Subtype"), c.subtype) << c.number;
        }
        // Checked right after the look and before anything below resolves these objects, so the
        // cache shows the effect of the look alone.
        EXPECT_EQ(doc->ObjectCache().Contains(c.number), c.cachedAfter) << c.number;
    }
    // A resolved stream answers with its own dictionary.
    auto form = As<PdfStream>(doc->ResolveObject(5));
    ASSERT_NE(form, nullptr);
    // The comparison is by pointer: once the stream is in the cache, the look gives the very
    // dictionary it holds and not a second parse, so changes made to it are seen.
    EXPECT_EQ(doc->PeekDictionary(PdfRef(5, 0)), form->Dict);
    // The look leaves resolution as it was: the stream still reads whole.
    auto image = As<PdfStream>(doc->ResolveObject(4));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(std::string(image->Data.begin(), image->Data.end()), "IMAGEDATA");
}

TEST(DocumentPages, WalkedAsLoadingResolves) {
    // A kid the table does not list (numbered at /Size, so the table looks
    // whole) is no page, as when the list was walked while loading, though
    // resolution after loading finds it in the file.
    PdfFileBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] >>");
    b.Object(3, "<< /Type /Page >>");
    // Raw writes the bytes without adding a table row, so object 4 is in the file but not in the
    // table.
    b.Raw("4 0 obj\n<< /Type /Page >>\nendobj\n");
    // /Size 4 covers the numbers 0 to 3, so the table looks complete and gives the load no cause
    // to search the file for more.
    b.StartXref(b.ClassicXref("<< /Size 4 /Root 1 0 R >>"));
    auto doc = LoadText(b.text);
    // The list has to be read before the line below. The walk follows the table's rules and drops
    // kid 4, while a plain resolution finds the object.
    EXPECT_EQ(PageRefs(*doc), "1:3");
    EXPECT_NE(As<PdfDict>(doc->ResolveObject(4)), nullptr);
}

TEST(DocumentPages, MisplacedObjectResolvedFirst) {
    // Entry 5 points at "7 0 obj", which answers for 7 too when 7 is not yet
    // resolved. The list walked while loading resolved 7 first (through the
    // first page); resolving 5 before reading the list must not change it.
    PdfFileBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [6 0 R 3 0 R] >>");
    b.Object(3, "<< /Type /Page /MediaBox 5 0 R >>");
    // The last argument is the table row: the header says 7, but the offset goes into row 5. The
    // real object 7 is written two lines below with a row of its own.
    b.Object(7, "[0 0 111 111]", 0, 5);
    b.Object(6, "<< /Type /Page /MediaBox 7 0 R >>");
    b.Object(7, "[0 0 222 222]");
    b.StartXref(b.ClassicXref("<< /Size 8 /Root 1 0 R >>"));
    auto doc = LoadText(b.text);
    // Resolving 5 first is the point of the test: the object found has the header 7 and could be
    // taken as the answer for 7 as well.
    ASSERT_NE(doc->ResolveObject(5), nullptr);
    ASSERT_EQ(doc->PageCount(), 2);
    // The first page is object 6, whose box is object 7 and has to be the real one, 222 wide. If
    // the misplaced object answered for 7, this would be 111, the width that belongs to the second
    // page through entry 5.
    EXPECT_EQ(doc->Pages[0].Width, 222);
    EXPECT_EQ(doc->Pages[1].Width, 111);
}

namespace {

// One line per page: number, reference, size and the dictionary as written.
std::string PageLine(const PdfPage& page) {
    // The sizes are cut to whole numbers for the text, so a page of 100 by 200 from object 3
    // begins "1 3 100x200". A page without a dictionary leaves the last part empty.
    std::string dict;
    if (page.Dict) page.Dict->AppendPdf(dict);
    return Num(page.PageNumber) + " " + Num(page.Ref.ObjectNumber) + " " + Num(static_cast<int64_t>(page.Width)) +
           "x" + Num(static_cast<int64_t>(page.Height)) + " " + dict;
}

std::unique_ptr<PdfDocument> LoadFixture(const std::string& relative) {
    return LoadText(Str(FileIO::ReadAllBytes(SourcePath(relative))));
}

}  // namespace

// A pass over the pages without the list sees the list's pages, and holds no
// page dictionary it parsed of a regular file once it is done.
TEST(DocumentPages, VisitPagesGivesTheListsPages) {
    const std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>";
    struct Case {
        const char* label;
        std::function<std::unique_ptr<PdfDocument>()> load;
        // The file's page objects sit where its table places them.
        bool regular;
    };
    // Each case holds a function that loads and not a loaded document, because the test needs two
    // independent copies: one whose list is walked and one that is only visited.
    const Case cases[] = {
        {"flat",
         [&] {
             return LoadObjects({{1, catalog},
                                 {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 100 200] >>"},
                                 {3, "<< /Type /Page /Parent 2 0 R >>"},
                                 {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] >>"}});
         },
         true},
        {"nested, a kid listed twice, a direct page",
         [&] {
             // The nested tree gives four pages. Node 5 leads to page 4 and is listed first and
             // third, page 3 lies between, and the direct page comes last, so the references run
             // 4, 3, 4, 0. Page 4 takes its 50 by 60 box from node 5, and the direct page has its
             // own.
             return LoadObjects(
                 {{1, catalog},
                  {2, "<< /Type /Pages /Kids [5 0 R 3 0 R 5 0 R << /Type /Page /MediaBox [0 0 7 8] >>] /Count 4 >>"},
                  {5, "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 1 /MediaBox [0 0 50 60] >>"},
                  {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 20] >>"},
                  {4, "<< /Type /Page /Parent 5 0 R /Resources << /Font << /F1 6 0 R >> >> >>"},
                  {6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}});
         },
         true},
        {"inherited attributes", [] { return LoadFixture("tests/fixtures/core/pages_inherited.pdf"); }, true},
        {"pages in an object stream", [] { return LoadFixture("tests/fixtures/pages/inherited_objstm.pdf"); }, true},
        {"catalog as the tree", [] { return LoadFixture("tests/fixtures/core/catalog_as_page_tree.pdf"); }, false},
        {"offsets off", [] { return LoadFixture("tests/fixtures/damaged/xref_offsets_off.pdf"); }, false},
        {"objects past the table", [] { return LoadFixture("tests/fixtures/damaged/objects_past_table.pdf"); },
         false},
    };
    for (const Case& c : cases) {
        std::string listed;
        // The expected lines come from a separate document, so that walking its list cannot fill
        // the cache or the list of the one visited below.
        auto listDoc = c.load();
        for (const PdfPage& page : listDoc->Pages) listed += PageLine(page) + "\n";
        // Two empty results would compare equal, so a case without pages would prove nothing.
        ASSERT_FALSE(listed.empty()) << c.label;

        auto doc = c.load();
        std::string visited;
        std::vector<int32_t> numbers;
        // The line is built inside the callback, while the page's dictionary is sure to be at
        // hand; just text and numbers are kept for afterwards, so the test itself holds on to no
        // page.
        doc->VisitPages([&](const PdfPage& page) {
            visited += PageLine(page) + "\n";
            numbers.push_back(page.Ref.ObjectNumber);
            // The page is the cached object while it is visited.
            if (page.Ref.ObjectNumber > 0) {
                // Compared by address: resolving the page's reference inside the visitor has to
                // give the same instance, so a change made through either is seen by both. A
                // direct page has no number to resolve and is left out.
                EXPECT_EQ(doc->ResolveObject(page.Ref).get(), page.Dict.get()) << c.label;
            }
        });
        EXPECT_EQ(visited, listed) << c.label;
        // For files whose page objects are not where the table places them, just the equality of
        // the pages is fixed; what stays cached and whether the list was filled is left open.
        if (!c.regular) continue;
        EXPECT_FALSE(doc->Pages.Filled()) << c.label;
        // The load's probe of the tree parsed the first page before: it stays.
        for (int32_t number : numbers)
            if (number > 0 && number != numbers[0]) { EXPECT_FALSE(doc->ObjectCache().Contains(number)) << c.label << " " << number; }
        // The list walked afterwards is the same.
        std::string after;
        // Reading the list fills it now, after the visit has dropped pages from the cache, so they
        // are parsed again and have to come out the same.
        for (const PdfPage& page : doc->Pages) after += PageLine(page) + "\n";
        EXPECT_EQ(after, listed) << c.label;
    }
}

// A visitor that needs the page list midway gets every page once, and the
// list's pages keep their cached dictionaries.
TEST(DocumentPages, VisitPagesWhenTheListIsWalkedMidway) {
    auto doc = LoadText(SimpleFile({"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1 1] >>",
                                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 2 2] >>",
                                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 3 3] >>"}));
    std::vector<int32_t> seen;
    doc->VisitPages([&](const PdfPage& page) {
        seen.push_back(page.PageNumber);
        // Asking for the size fills the list while the visit is at its second page. The visit has
        // to go on with page 3, neither starting again nor stopping.
        if (page.PageNumber == 2) { EXPECT_EQ(doc->Pages.size(), 3u); }
    });
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3}));
    // Pages held by the list must not be dropped when the visit moves on; otherwise a later
    // resolution would create a second dictionary for the same page.
    for (const PdfPage& page : doc->Pages) EXPECT_EQ(doc->ResolveObject(page.Ref).get(), page.Dict.get());
    // Once walked, the list is what is visited.
    seen.clear();
    // The list is filled by now, so this visit takes the other path, and the order and the count
    // have to be the same.
    doc->VisitPages([&](const PdfPage& page) { seen.push_back(page.PageNumber); });
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3}));
}

// A released object leaves the cache only when parsing it again gives the
// same object and nothing of the document was changed; the page list is not
// walked for it, and a walked list keeps its pages' dictionaries.
TEST(DocumentPages, ReleaseObjectDropsOnlyWhatReadsTheSameAgain) {
    // A function, since every case needs a document with an empty history: one change or one walk
    // would alter the result of the next.
    auto load = [] {
        return LoadObjects({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                            {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 100 200] >>"},
                            {3, "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>"},
                            {4, "<< /Type /Page /Parent 2 0 R >>"},
                            {5, "[1 2 3]"}});
    };
    struct Case {
        const char* label;
        std::function<void(PdfDocument&)> before;
        int32_t number;
        bool released;
    };
    // An object is released when the document is unchanged, the table lists the number and the
    // object is not a page of a walked list. The change cases replace object 1 or remove a trailer
    // entry and then release object 5: a change anywhere is enough to keep it. With the list
    // walked, page 4 stays while the array 5 still goes.
    const Case cases[] = {
        {"a page, list not walked", [](PdfDocument&) {}, 4, true},
        {"an array, list not walked", [](PdfDocument&) {}, 5, true},
        {"a page of the walked list", [](PdfDocument& d) { (void)d.Pages.size(); }, 4, false},
        {"an array, list walked", [](PdfDocument& d) { (void)d.Pages.size(); }, 5, true},
        {"after a change", [](PdfDocument& d) { d.ReplaceObject(1, MakeObj<PdfInt>(7)); }, 5, false},
        {"after a trailer change", [](PdfDocument& d) { d.SetTrailerEntry("Info", nullptr); }, 5, false},
        {"a number not in the table", [](PdfDocument&) {}, 9, false},
    };
    for (const Case& c : cases) {
        auto doc = load();
        c.before(*doc);
        // Puts the object into the cache and keeps a pointer to it, so that the next resolution
        // can be recognised as the same instance or a new one.
        PdfObjPtr first = doc->ResolveObject(c.number);
        // Noted before the release, which has to leave this state as it is in both directions.
        const bool walked = doc->Pages.Filled();
        doc->ReleaseObject(c.number);
        EXPECT_EQ(doc->Pages.Filled(), walked) << c.label;
        // Number 9 resolves to null, so nothing can be in the cache for it; the second condition
        // covers that case.
        EXPECT_EQ(doc->ObjectCache().Contains(c.number), !c.released && first != nullptr) << c.label;
        PdfObjPtr again = doc->ResolveObject(c.number);
        // A released object is parsed into a new instance, a kept one is the same pointer. For
        // number 9 both sides are null, which counts as the same.
        EXPECT_EQ(again == first, !c.released) << c.label;
        // A new instance has to read the same as the old one, which is what makes the release
        // invisible to later readers.
        if (first) { EXPECT_EQ(again->ToPdfString(), first->ToPdfString()) << c.label; }
    }
    // Adopting no recovered entries leaves the list to be walked.
    auto doc = load();
    doc->AdoptRecoveredEntries();
    EXPECT_FALSE(doc->Pages.Filled());
}
