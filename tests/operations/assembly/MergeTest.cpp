/*
 * Merges small PDFs, built in memory from AssemblySource or read from fixtures, and parses the
 * result again to check its objects: header version, catalog, page tree, Info, outline and links.
 * Merge takes paths and MergeCore takes the bytes of files already loaded, so the tests of
 * hand-built input mostly go through MergeCore. Key order and several object numbers are compared
 * literally, so a change in the order in which the merger adds keys or allocates objects shows up
 * here even if the PDF stays valid. The Info test replaces the clock of DateTime, state that
 * outlives the test, and sets it back at its end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/objects/PdfObjects.h"
#include "core/support/DateTime.h"
#include "operations/assembly/OutlineReader.h"
#include "operations/assembly/PdfMerger.h"
#include "operations/assembly/AssemblyTestUtil.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;
using namespace Vorn::Pagewright::Testing::AssemblyTesting;


// The cases fix which error wins when several apply. An empty path is reported before the missing
// file next to it, so paths are checked before any is opened; an encrypted file is refused in
// second place too, not only as the first input.
TEST(OperationsAssemblyMerge, ArgumentChecksInOrder) {
    const std::string good = WriteAssemblyTemp(AssemblySource{}.Build(), "good.pdf");
    const std::string missing = TempDir() + "/missing.pdf";
    struct Case {
        std::vector<std::string> paths;
        std::string error;
    } cases[] = {
        {{}, "ArgumentException: At least one input file is required. (Parameter 'inputPaths')"},
        {{good, ""}, "ArgumentException: Input path cannot be null or empty."},
        {{"", missing}, "ArgumentException: Input path cannot be null or empty."},
        // Every file is read before any is parsed: the missing file wins
        // over an encrypted first input.
        {{AssemblyCoreFixture("qpdf_encrypted_rc4.pdf"), missing}, "FileNotFoundException: Could not find file '" + missing + "'."},
        {{good, AssemblyCoreFixture("qpdf_encrypted_rc4.pdf")},
         "NotSupportedException: Cannot merge encrypted PDF files. Remove password protection first."},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(AssemblyError([&] { PdfMerger::Merge(cases[i].paths); }), cases[i].error) << "case " << i;

    // Files that parse but hold no pages get past the argument checks; the error comes from the
    // page total of the inputs being zero.
    AssemblySource empty;
    empty.pages = 0;
    EXPECT_EQ(AssemblyError([&] { PdfMerger::MergeCore({empty.Build(), empty.Build()}); }),
              "InvalidOperationException: No pages found in input documents.");
}

// The highest input version wins wherever it stands in the list, with 1.4 as the floor: 1.2 and
// 1.3 give 1.4, while 1.6, 1.4, 1.5 give 1.6.
TEST(OperationsAssemblyMerge, VersionIsTheHighestFromOnePointFour) {
    struct Case {
        std::vector<std::string> versions;
        std::string header;
    } cases[] = {
        {{"1.3", "1.7"}, "%PDF-1.7\n"},
        {{"1.2", "1.3"}, "%PDF-1.4\n"},
        {{"1.5"}, "%PDF-1.5\n"},
        {{"1.6", "1.4", "1.5"}, "%PDF-1.6\n"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::vector<Bytes> files;
        for (const std::string& v : cases[i].versions) files.push_back(AssemblySource::OfVersion(v).Build());
        const Bytes merged = PdfMerger::MergeCore(files);
        // Nine bytes are the eight characters of "%PDF-1.x" and the newline after them.
        EXPECT_EQ(std::string(merged.begin(), merged.begin() + 9), cases[i].header) << "case " << i;
    }
}

TEST(OperationsAssemblyMerge, FlatTreeCatalogAndInheritedAttributes) {
    const Bytes merged = PdfMerger::Merge({AssemblyFixture("hand_tree.pdf"), AssemblyFixture("hand_tree.pdf")});
    auto doc = LoadAssembled(merged);
    ASSERT_EQ(doc->PageCount(), 6);
    auto catalog = doc->GetCatalog();
    ASSERT_TRUE(catalog);
    // The named destinations of both inputs are carried over.
    EXPECT_EQ(DictKeys(*catalog), "Type Pages Outlines Dests Names");
    // The catalog is object 1 and the page tree root object 2; the loop below relies on that 2 to
    // show that the tree is flat, each page having the root itself as its parent.
    EXPECT_EQ(doc->Trailer()->GetRef("Root")->ObjectNumber, 1);
    auto root = As<PdfDict>(doc->ResolveObject(2));
    ASSERT_TRUE(root);
    EXPECT_EQ(DictKeys(*root), "Type Kids Count");
    for (const PdfPage& page : doc->Pages) {
        EXPECT_EQ(page.Dict->GetRef("Parent")->ObjectNumber, 2) << page.PageNumber;
        // The attributes sit on each page itself.
        auto box = As<PdfArray>(page.Dict->Get("MediaBox"));
        ASSERT_TRUE(box) << page.PageNumber;
        EXPECT_EQ(box->ToPdfString(), "[0 0 300 400]");
        EXPECT_TRUE(As<PdfDict>(page.Dict->Get("Resources"))) << page.PageNumber;
        // Starts at a value that neither expected rotation equals, so a missing /Rotate cannot
        // pass for 0.
        int64_t rotate = -1;
        EXPECT_TRUE(page.Dict->TryGetInt("Rotate", rotate));
        // The input has three pages, so the pattern repeats with the second copy: page numbers 2
        // and 5 expect 0, the others 90.
        EXPECT_EQ(rotate, page.PageNumber % 3 == 2 ? 0 : 90) << page.PageNumber;
        EXPECT_FALSE(page.Dict->ContainsKey("CropBox"));
    }
    EXPECT_EQ(CountPageObjects(*doc), 6);
}

// Info is taken by position, not from whichever input has one. Title and Author survive, Producer
// keeps its place but gets a new value, both creation and modification dates of the source are
// dropped, and a fresh ModDate is added last.
TEST(OperationsAssemblyMerge, InfoOfTheFirstInput) {
    DateTime::SetClockForTesting([] { return DateTime(2024, 1, 31, 23, 59, 59, DateTimeKind::Utc).Ticks(); });
    AssemblySource first;
    first.trailerExtra = "/Info 80 0 R";
    first.objects = {{80, "<< /Title 81 0 R /CreationDate (D:2000) /Producer (old) /ModDate (D:2001) "
                          "/ModificationDate (x) /Author (A) >>"},
                     {81, "(Indirect title)"}};
    AssemblySource plain;
    AssemblySource withInfo = first;

    const Bytes merged = PdfMerger::MergeCore({first.Build(), plain.Build()});
    auto doc = LoadAssembled(merged);
    auto info = doc->GetInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(DictKeys(*info), "Title Producer Author ModDate");
    EXPECT_EQ(As<PdfStr>(info->Get("Producer"))->Value, "Vorn.Pagewright");
    EXPECT_EQ(As<PdfStr>(info->Get("ModDate"))->Value, "D:20240131235959Z");
    // The indirect value is an object of the new file holding the same text.
    auto title = info->GetRef("Title");
    ASSERT_TRUE(title);
    auto titleValue = As<PdfStr>(doc->ResolveObject(*title));
    ASSERT_TRUE(titleValue);
    EXPECT_EQ(titleValue->Value, "Indirect title");

    // Without Info in the first input the new file has none.
    auto none = LoadAssembled(PdfMerger::MergeCore({plain.Build(), withInfo.Build()}));
    EXPECT_FALSE(none->GetInfo());
    EXPECT_FALSE(none->Trailer()->ContainsKey("Info"));
    // The fixed clock would otherwise still be in force for tests that run later in the same
    // process.
    DateTime::SetClockForTesting(nullptr);
}

TEST(OperationsAssemblyMerge, OutlinesJoinAcrossInputs) {
    AssemblySource a;
    a.pages = 2;
    AddFlatOutline(a, {{"(A1)", "[3 0 R /Fit]"}, {"<FEFF0041>", "[4 0 R /Fit]"}});
    AssemblySource b;
    b.pages = 2;
    AddFlatOutline(b, {{"(B1)", "[4 0 R /XYZ 0 0 0]"}});
    AssemblySource direct;  // a direct /Outlines dictionary contributes nothing
    direct.catalogExtra = "/Outlines << /First 200 0 R >>";
    direct.objects = {{200, "<< /Title (Direct) /Dest [3 0 R /Fit] >>"}};
    AssemblySource loop;  // an item whose /Next is itself
    loop.catalogExtra = "/Outlines 199 0 R";
    loop.objects = {{199, "<< /First 200 0 R >>"}, {200, "<< /Title (Loop) /Next 200 0 R /Dest [3 0 R /Fit] >>"}};

    const Bytes merged = PdfMerger::MergeCore({a.Build(), direct.Build(), b.Build(), loop.Build()});
    auto doc = LoadAssembled(merged);
    std::string got;
    for (const OutlineEntry& e : OutlineReader::ReadOutline(*doc))
        got += Text::Utf8Encode(e.Title) + "@" + std::to_string(e.PageIndex + 1) + " ";
    // Page objects start at number 3, and the inputs have 2, 1, 2 and 1 pages. B1 points to 4 0 R,
    // the second page of its file, and three pages come before that file, so it lands on page 5;
    // Loop follows on page 6 and is listed once although its /Next leads back to it.
    EXPECT_EQ(got, "A1@1 A@2 B1@5 Loop@6 ");

    auto outlines = As<PdfDict>(doc->Resolve(doc->GetCatalog()->Get("Outlines")));
    ASSERT_TRUE(outlines);
    EXPECT_EQ(DictKeys(*outlines), "Type First Last Count");
    int64_t count = 0;
    outlines->TryGetInt("Count", count);
    EXPECT_EQ(count, 4);
    // The second item keeps its hex title and links across the join.
    auto second = As<PdfDict>(doc->Resolve(As<PdfDict>(doc->Resolve(outlines->Get("First")))->Get("Next")));
    ASSERT_TRUE(second);
    EXPECT_EQ(DictKeys(*second), "Title Parent Prev Next Dest");
    auto title = As<PdfStr>(second->Get("Title"));
    EXPECT_TRUE(title->IsHex);
    // Value holds the hex digits as written, not the decoded text; the reader above turned the
    // same title into "A".
    EXPECT_EQ(title->Value, "FEFF0041");
    auto third = As<PdfDict>(doc->Resolve(second->Get("Next")));
    EXPECT_EQ(As<PdfStr>(third->Get("Title"))->Value, "B1");
    // Outline items take consecutive object numbers, so the first item's number plus one is the
    // second item, the last one of the first input.
    EXPECT_EQ(third->GetRef("Prev")->ObjectNumber, outlines->GetRef("First")->ObjectNumber + 1);
}

// An item with both /Dest and /A keeps only /Dest; /A is copied when it stands alone. A missing
// title is written as an empty string, and an item whose title is a number still gets a /Title
// key.
TEST(OperationsAssemblyMerge, DestWinsOverActionAndItemsWithoutTitle) {
    AssemblySource a;
    a.catalogExtra = "/Outlines 199 0 R";
    a.objects = {{199, "<< /First 200 0 R >>"},
                 {200, "<< /Dest [3 0 R /Fit] /A << /S /URI /URI (http://x/) >> /Next 201 0 R >>"},
                 {201, "<< /Title 5 /A << /S /GoTo /D [3 0 R /Fit] >> >>"}};
    auto doc = LoadAssembled(PdfMerger::MergeCore({a.Build()}));
    auto outlines = As<PdfDict>(doc->Resolve(doc->GetCatalog()->Get("Outlines")));
    auto first = As<PdfDict>(doc->Resolve(outlines->Get("First")));
    auto second = As<PdfDict>(doc->Resolve(first->Get("Next")));
    EXPECT_EQ(DictKeys(*first), "Title Parent Next Dest");
    EXPECT_EQ(first->Get("Title")->ToPdfString(), "()");
    EXPECT_EQ(DictKeys(*second), "Title Parent Prev A");
}

TEST(OperationsAssemblyMerge, LinkToALaterPageNamesTheWrittenPage) {
    AssemblySource file;
    file.pages = 3;
    // Object 5 is the third page, which has not been copied yet when the first page's annotations
    // are. The reference must still end at that page's one copy, not create a second page object,
    // hence the count of 6 below.
    file.pageExtra = {"/Annots [<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [5 0 R /Fit] /P 3 0 R >>]"};
    auto doc = LoadAssembled(PdfMerger::MergeCore({file.Build(), file.Build()}));
    ASSERT_EQ(doc->PageCount(), 6);
    EXPECT_EQ(CountPageObjects(*doc), 6);
    // Indexes of the first page of each copy; the link must stay within its own copy, so it leads
    // to index 2 and index 5.
    for (int first : {0, 3}) {
        auto annots = As<PdfArray>(doc->Pages[first].Dict->Get("Annots"));
        ASSERT_TRUE(annots);
        auto link = As<PdfDict>(doc->Resolve(annots->Items.at(0)));
        auto dest = As<PdfArray>(link->Get("Dest"));
        EXPECT_EQ(As<PdfRef>(dest->Items.at(0))->ObjectNumber, doc->Pages[first + 2].Ref.ObjectNumber);
        EXPECT_EQ(link->GetRef("P")->ObjectNumber, doc->Pages[first].Ref.ObjectNumber);
    }
}

TEST(OperationsAssemblyMerge, CopyPageWithInheritedAttributesTakesTheNextNumber) {
    auto source = LoadAssembled(Bytes(ReadFile(AssemblyFixture("hand_tree.pdf"))));
    PdfDocumentWriter writer("1.4");
    // An arbitrary start shows that the page takes the writer's next number, and NumberMap must
    // record it so that later references to the source page resolve to 7.
    writer.NextObjectNumber = 7;
    PdfObjectCopier copier(*source, writer);
    auto ref = PdfMerger::CopyPageWithInheritedAttributes(*source, source->Pages[1], copier, writer, 3);
    EXPECT_EQ(ref->ObjectNumber, 7);
    EXPECT_EQ(copier.NumberMap.at(source->Pages[1].Ref.ObjectNumber), 7);
    EXPECT_EQ(PdfMerger::CopyObjectDeep(nullptr, copier), nullptr);
    auto shared = MakeObj<PdfInt>(5);
    // A direct value without references is handed back as the same object, not cloned, so source
    // and result share it.
    EXPECT_EQ(PdfMerger::CopyObjectDeep(shared, copier), shared);
}
