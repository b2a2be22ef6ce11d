/*
 * Checks how PdfObjectCopier carries objects from a loaded PdfDocument into a PdfDocumentWriter
 * under new numbers. The usual path is to load a small file built as text, call CopyReference,
 * finish the writer and compare object bodies in the output. Numbers come from the writer's
 * NextObjectNumber and old ones are matched to new ones through the copier's NumberMap, so a test
 * that sets either does so before copying. Finish comes after the copying, because a finished
 * writer takes no more objects. The reports on references that can't be read, LostObjectsWarning
 * and UnreadableReferences, are checked as well.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/document/PdfDocument.h"
#include "core/filters/FlateCodec.h"
#include "core/objects/PdfObjects.h"
#include "core/write/PdfDocumentWriter.h"
#include "core/write/PdfObjectCopier.h"
#include "WriteTestFiles.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::WriteTest;

namespace {

// Two pages sharing font 5; page 6 has its own content 7 whose /Length is
// object 12; object 8 is a Flate stream; 9 refers to free object 11.
std::string SourceFile() {
    // Object 40, also named by 9, lies beyond the highest number here, 15, so 9 covers two kinds
    // of unreadable reference. Objects 10, 13, 14 and 15 form a small tree used to check the order
    // of numbering.
    std::vector<Obj> objects = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>"},
        {3,
         "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>"},
        {4, StreamBody("", "BT /F1 9 Tf (a) Tj ET")},
        {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
        {6,
         "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 5 0 R >> >> /Contents 7 0 R >>"},
        {7, "<< /Length 12 0 R >>\nstream\nBT ET\nendstream"},
        {8, StreamBody("/Filter /FlateDecode /DecodeParms << /Predictor 1 >>",
                       ToText(FlateCodec::Deflate(ToBytes("abc"))))},
        {9, "[11 0 R 40 0 R]"},
        {10, "<< /A 13 0 R /B 14 0 R >>"},
        {12, "5"},
        {13, "<< /C 15 0 R >>"},
        {14, "(fourteen)"},
        {15, "(fifteen)"},
    };
    return ClassicPdf(objects, "/Root 1 0 R");
}

// Member order matters: the copier is built from *doc and writer, and members are initialised in
// declaration order, so both must stand above it. Destruction runs the other way, so the copier
// goes before what it was built from.
struct Fixture {
    std::unique_ptr<PdfDocument> doc = LoadPdf(SourceFile());
    PdfDocumentWriter writer{"1.7"};
    PdfObjectCopier copier{*doc, writer};

    // Works once per fixture, since a second Finish on the same writer throws. No trailer is
    // given, so the result has no /Root and is only searched as text.
    std::string Finish() { return ToText(writer.Finish(nullptr)); }
};

// The copy is shallow: it holds the same value pointers, in the same entry order, and the source
// dictionary stays unchanged. The order matters because the tests compare printed bytes.
std::shared_ptr<PdfDict> Without(const std::shared_ptr<PdfDict>& d, const std::string& key) {
    auto copy = MakeObj<PdfDict>();
    for (const auto& [k, v] : d->Entries)
        if (k != key) copy->Set(k, v);
    return copy;
}

// The body of object n ("" when absent).
std::string Body(const std::string& file, int32_t n) {
    // The leading newline keeps object 1 from matching inside "11 0 obj". The first object in the
    // file is still found, because the header ends with a newline. If a number was written twice,
    // this finds the first body.
    const std::string head = "\n" + Numbers::FormatInt(n) + " 0 obj\n";
    const size_t a = file.find(head);
    if (a == std::string::npos) return "";
    const size_t start = a + head.size();
    return file.substr(start, file.find("\nendobj\n", start) - start);
}

}  // namespace

TEST(WriteObjectCopier, SharedFontIsWrittenOnce) {
    Fixture f;
    std::vector<std::shared_ptr<PdfRef>> pages;
    for (const PdfPage& page : f.doc->Pages) {
        const int32_t n = f.writer.NextObjectNumber++;
        // The number is taken and mapped before the page is copied, so a reference back to this
        // page would lead to n and not to a second copy. CopyDict is called directly here, which
        // is why the test must do the mapping itself.
        f.copier.NumberMap[page.Ref.ObjectNumber] = n;
        f.writer.WriteObject(n, f.copier.CopyDict(*Without(page.Dict, "Parent")));
        pages.push_back(MakeObj<PdfRef>(n, 0));
    }
    const std::string out = f.Finish();
    EXPECT_EQ(CountOf(out, "/BaseFont /Helvetica"), 1u);
    // Page 1 is 1, its font 2 and content 3; page 2 is 4 and reuses font 2.
    EXPECT_EQ(Body(out, 1),
              "<</Type /Page\n/Resources <</Font <</F1 2 0 R\n>>\n>>\n/Contents 3 0 R\n>>");
    EXPECT_EQ(Body(out, 4),
              "<</Type /Page\n/Resources <</Font <</F1 2 0 R\n>>\n>>\n/Contents 5 0 R\n>>");
    // Two pages, one font and two content streams took the numbers 1 to 5.
    EXPECT_EQ(f.writer.NextObjectNumber, 6);
}

TEST(WriteObjectCopier, ParentBringsTheWholeTreeOnce) {
    Fixture f;
    // Nothing removes /Parent this time, so the copy goes from the page up to the tree node and
    // down through /Kids to the other page.
    auto ref = f.copier.CopyReference(f.doc->Pages[0].Ref);
    EXPECT_EQ(ref->ObjectNumber, 1);
    const std::string out = f.Finish();
    // 3 -> 1, its /Parent 2 -> 2, the kids 3 (already 1) and 6 -> 3, ...
    EXPECT_EQ(Body(out, 2), "<</Type /Pages\n/Kids [1 0 R 3 0 R]\n/Count 2\n>>");
    // The newline ends the name, so "/Type /Pages" isn't counted as a page.
    EXPECT_EQ(CountOf(out, "/Type /Page\n"), 2u);
    EXPECT_EQ(CountOf(out, "/Type /Pages\n"), 1u);
    EXPECT_EQ(CountOf(out, "/BaseFont /Helvetica"), 1u);
}

TEST(WriteObjectCopier, NumbersFollowTheOrderReferencesAreMet) {
    Fixture f;
    // Starting at 20 keeps the new numbers apart from the source numbers 10 to 15, so a reference
    // left untranslated would show up.
    f.writer.NextObjectNumber = 20;
    auto ref = f.copier.CopyReference(PdfRef(10, 0));
    EXPECT_EQ(ref->ObjectNumber, 20);
    const std::string out = f.Finish();
    // 10 -> 20, 13 -> 21, 15 -> 22, 14 -> 23; written innermost first.
    EXPECT_EQ(Body(out, 20), "<</A 21 0 R\n/B 23 0 R\n>>");
    EXPECT_EQ(Body(out, 21), "<</C 22 0 R\n>>");
    EXPECT_EQ(Body(out, 22), "(fifteen)");
    EXPECT_EQ(Body(out, 23), "(fourteen)");
    const size_t p20 = out.find("\n20 0 obj"), p21 = out.find("\n21 0 obj"),
                 p22 = out.find("\n22 0 obj"), p23 = out.find("\n23 0 obj");
    EXPECT_LT(p22, p21);
    EXPECT_LT(p21, p23);
    EXPECT_LT(p23, p20);
}

TEST(WriteObjectCopier, StreamsKeepTheirEncodedData) {
    Fixture f;
    f.copier.CopyReference(PdfRef(7, 0));
    f.copier.CopyReference(PdfRef(8, 0));
    const std::string out = f.Finish();
    // The source gives this length as 12 0 R. The output holds the direct byte count instead, 5
    // for "BT ET".
    EXPECT_EQ(Body(out, 1), "<</Length 5>>\nstream\nBT ET\nendstream");
    const std::string packed = ToText(FlateCodec::Deflate(ToBytes("abc")));
    // The data must come through exactly as Deflate packed it, with /Filter and /DecodeParms kept
    // so that a reader can still decode it. Top-level stream keys are printed without line breaks,
    // while the nested dictionary has a newline after its entry.
    EXPECT_EQ(Body(out, 2), "<</Filter /FlateDecode/DecodeParms <</Predictor 1\n>>/Length " +
                                Numbers::FormatInt(static_cast<int64_t>(packed.size())) +
                                ">>\nstream\n" + packed + "\nendstream");
    EXPECT_EQ(CountOf(out, " 0 obj\n"), 2u);  // object 12 (the length) is not copied
}

TEST(WriteObjectCopier, MissingAndRepeatedReferences) {
    Fixture f;
    auto first = f.copier.CopyReference(PdfRef(9, 0));
    const int32_t next = f.writer.NextObjectNumber;
    // The generation differs but the object number is the same, and that decides the match: the
    // first copy's reference comes back with generation 0, and no number is used up.
    auto again = f.copier.CopyReference(PdfRef(9, 5));
    EXPECT_EQ(*first, *again);
    EXPECT_EQ(again->Generation, 0);
    EXPECT_EQ(f.writer.NextObjectNumber, next);
    const std::string out = f.Finish();
    // The unreadable 11 and 40 still get numbers of their own, 2 and 3, and null bodies, so the
    // array keeps its length and its references have a target.
    EXPECT_EQ(Body(out, 1), "[2 0 R 3 0 R]");
    EXPECT_EQ(Body(out, 2), "null");
    EXPECT_EQ(Body(out, 3), "null");
    EXPECT_EQ(CountOf(out, "\n1 0 obj\n"), 1u);
}

TEST(WriteObjectCopier, LeavesAreSharedAndContainersRebuilt) {
    Fixture f;
    auto name = MakeObj<PdfName>("X");
    auto str = MakeObj<PdfStr>("s");
    auto inner = MakeObj<PdfArray>(std::vector<PdfObjPtr>{name, str});
    auto dict = MakeObj<PdfDict>();
    dict->Set("Z", inner);
    dict->Set("A", PdfNull::Instance());
    auto copy = As<PdfDict>(f.copier.CopyObject(dict));
    ASSERT_TRUE(copy);
    // These comparisons are on pointers, not contents: containers must be new objects, while the
    // name and the string below must be the very same ones as in the source.
    EXPECT_NE(copy, dict);
    auto copiedInner = As<PdfArray>(copy->Get("Z"));
    ASSERT_TRUE(copiedInner);
    EXPECT_NE(copiedInner, inner);
    EXPECT_EQ(copiedInner->Items[0], name);
    EXPECT_EQ(copiedInner->Items[1], str);
    // "Z" was set before "A", so finding it first shows that insertion order is kept and keys
    // aren't sorted.
    EXPECT_EQ(copy->Entries.begin()->first, "Z");
    EXPECT_EQ(f.copier.CopyObject(nullptr), nullptr);
    EXPECT_EQ(f.copier.Depth, 0);
}

TEST(WriteObjectCopier, DeepStructureIsCutAt1000) {
    Fixture f;
    // The loop nests 1200 arrays under the root, 1201 in all, which is past the copier's limit.
    auto root = MakeObj<PdfArray>();
    auto level = root;
    for (int i = 0; i < 1200; ++i) {
        auto next = MakeObj<PdfArray>();
        level->Add(next);
        level = next;
    }
    auto copy = As<PdfArray>(f.copier.CopyObject(root));
    int arrays = 0;
    PdfObjPtr at = copy;
    while (auto a = As<PdfArray>(at)) {
        ++arrays;
        at = a->Items.empty() ? nullptr : a->Items[0];
    }
    EXPECT_EQ(arrays, 1000);
    // The 1000th array holds a null object where the next level was cut off. An uncut copy would
    // end at the empty innermost array and leave a null pointer here instead.
    EXPECT_TRUE(Is<PdfNull>(at));
    EXPECT_EQ(f.copier.Depth, 0);
}

// Each object refers to itself and to the other, so a copy can end only if a reference to an
// object still being copied gives the number it already has.
TEST(WriteObjectCopier, ReferenceCyclesEnd) {
    const std::string file =
        ClassicPdf({{1, "<< /Self 1 0 R /Next 2 0 R >>"}, {2, "[1 0 R 2 0 R]"}}, "/Root 1 0 R");
    auto doc = LoadPdf(file);
    PdfDocumentWriter writer("1.4");
    PdfObjectCopier copier(*doc, writer);
    copier.CopyReference(PdfRef(1, 0));
    const std::string out = ToText(writer.Finish(nullptr));
    EXPECT_EQ(Body(out, 1), "<</Self 1 0 R\n/Next 2 0 R\n>>");
    EXPECT_EQ(Body(out, 2), "[1 0 R 2 0 R]");
    EXPECT_EQ(CountOf(out, " 0 obj\n"), 2u);
}

TEST(WriteObjectCopier, LongReferenceChainsAreCopiedWhole) {
    // Catalog 1, outline root 2, items 3 .. 2002 chained by /Next and /Prev.
    constexpr int32_t kItems = 2000;
    std::vector<Obj> objects = {
        {1, "<< /Type /Catalog /Outlines 2 0 R >>"},
        {2, "<< /Type /Outlines /First 3 0 R /Last " + Numbers::FormatInt(kItems + 2) +
                " 0 R /Count " + Numbers::FormatInt(kItems) + " >>"},
    };
    // Items are numbered from 3, so item 0 is object 3 and item 1999 is object 2002. The first has
    // no /Prev and the last no /Next.
    for (int32_t i = 0; i < kItems; ++i) {
        const int32_t n = i + 3;
        std::string body = "<< /Title (item " + Numbers::FormatInt(i) + ") /Parent 2 0 R";
        if (i > 0) body += " /Prev " + Numbers::FormatInt(n - 1) + " 0 R";
        if (i + 1 < kItems) body += " /Next " + Numbers::FormatInt(n + 1) + " 0 R";
        objects.push_back({n, body + " >>"});
    }
    auto source = LoadPdf(ClassicPdf(objects, "/Root 1 0 R"));
    PdfDocumentWriter writer("1.7");
    PdfObjectCopier copier(*source, writer);
    auto root = copier.CopyReference(PdfRef(1, 0));
    EXPECT_EQ(copier.Depth, 0);
    // The 2002 source objects got one number each, 1 to 2002. The cut at 1000 nested levels must
    // not apply to a chain of references, which here is twice as long.
    EXPECT_EQ(writer.NextObjectNumber, kItems + 3);

    // The output is loaded again below, so it needs a trailer whose /Root is the catalog's new
    // reference.
    auto trailer = MakeObj<PdfDict>();
    trailer->Set("Root", root);
    auto copy = LoadPdf(ToText(writer.Finish(trailer)));
    auto outlines = As<PdfDict>(copy->ResolveObject(*As<PdfRef>(copy->GetCatalog()->Get("Outlines"))));
    ASSERT_TRUE(outlines);
    int32_t found = 0;
    PdfObjPtr at = outlines->Get("First");
    // The last item has no /Next, so the cast gives null there and ends the walk.
    while (auto ref = As<PdfRef>(at)) {
        auto item = As<PdfDict>(copy->ResolveObject(*ref));
        ASSERT_TRUE(item) << "item " << found;
        EXPECT_EQ(As<PdfStr>(item->Get("Title"))->Value, "item " + Numbers::FormatInt(found));
        ++found;
        at = item->Get("Next");
    }
    EXPECT_EQ(found, kItems);
}

TEST(WriteObjectCopier, UnresolvedReferencesAndTheirWarning) {
    // 9 names the free object 11 and the missing 40; a replacement stands
    // in for 14 and the hook sees every dictionary copied.
    Fixture f;
    // Replacements are looked up by source object number, so 14 is the number in the file being
    // read.
    f.copier.Replacements[14] = MakeObj<PdfStr>("replaced");
    int dictionaries = 0;
    f.copier.DictHook = [&](const PdfDict&, PdfDict& copy) {
        ++dictionaries;
        if (copy.ContainsKey("B")) copy.Set("Seen", MakeObj<PdfBool>(true));
    };
    f.copier.CopyReference(PdfRef(9, 0));
    // Copying 9 again must not add 11 and 40 to Unresolved a second time.
    f.copier.CopyReference(PdfRef(9, 0));
    auto ten = f.copier.CopyReference(PdfRef(10, 0));
    ASSERT_EQ(f.copier.Unresolved.size(), 2u);
    EXPECT_EQ(f.copier.Unresolved[0].ObjectNumber, 11);
    EXPECT_EQ(f.copier.Unresolved[1].ObjectNumber, 40);
    EXPECT_EQ(dictionaries, 2);  // objects 10 and 13
    const std::string file = f.Finish();
    // The hook added /Seen to the copy, so finding it in the output shows that the hook runs
    // before the body is written.
    EXPECT_EQ(Body(file, ten->ObjectNumber).find("/Seen true") != std::string::npos, true) << file;
    EXPECT_NE(file.find("(replaced)"), std::string::npos);
    EXPECT_EQ(file.find("(fourteen)"), std::string::npos);

    // At most ten named, each distinct reference once.
    std::vector<PdfRef> refs;
    // Object 3 gets generation 2, so the expected "3 2 R" shows that the generation is printed
    // too.
    for (int32_t n = 1; n <= 11; ++n) refs.emplace_back(n, n == 3 ? 2 : 0);
    struct Case {
        size_t take;
        bool repeat;
        std::string text;
    } cases[] = {
        {0, false, ""},
        {1, true, "1 object(s) could not be read and were written as null: 1 0 R"},
        {10, false,
         "10 object(s) could not be read and were written as null: 1 0 R, 2 0 R, 3 2 R, 4 0 R, 5 0 R, 6 0 R, "
         "7 0 R, 8 0 R, 9 0 R, 10 0 R"},
        {11, true,
         "11 object(s) could not be read and were written as null: 1 0 R, 2 0 R, 3 2 R, 4 0 R, 5 0 R, 6 0 R, "
         "7 0 R, 8 0 R, 9 0 R, 10 0 R, \xE2\x80\xA6"},
    };
    for (const Case& c : cases) {
        std::vector<PdfRef> given(refs.begin(), refs.begin() + static_cast<std::ptrdiff_t>(c.take));
        if (c.repeat) given.insert(given.end(), given.begin(), given.end());
        EXPECT_EQ(LostObjectsWarning(given), c.text) << c.take;
    }
    // The second argument replaces the words "written as null" in the message.
    EXPECT_EQ(LostObjectsWarning(std::vector<PdfRef>{PdfRef(7, 0)}, "left out"),
              "1 object(s) could not be read and were left out: 7 0 R");
}

TEST(WriteObjectCopier, UnreadableReferencesFromTheTrailer) {
    // Reachable from /Root: nothing lost. Through /Extra: the free 11 and
    // the missing 40 (object 9), and 41 from the trailer itself.
    std::vector<Obj> objects = {
        {1, "<< /Type /Catalog /Pages 2 0 R /Extra 9 0 R >>"},
        {2, "<< /Type /Pages /Kids [] /Count 0 >>"},
        {9, "[41 0 R 11 0 R 40 0 R 9 0 R]"},
    };
    auto doc = LoadPdf(ClassicPdf(objects, "/Root 1 0 R /Other 41 0 R"));
    // Object 9 also names itself, so the walk must cope with a cycle. Although 41 is first in
    // object 9 and appears again in the trailer, it's expected once, after 11 and 40.
    std::vector<PdfRef> lost = UnreadableReferences(*doc);
    std::string numbers;
    for (const PdfRef& ref : lost) numbers += std::to_string(ref.ObjectNumber) + " ";
    EXPECT_EQ(numbers, "11 40 41 ");
}

TEST(WriteObjectCopier, BodiesPrintedWithoutTheirCopyMatchTheCopy) {
    // A body is printed straight from the source when nothing sees the
    // copies (no DictHook); a hook that changes nothing makes the copy
    // first. Both must give the same file, byte for byte.
    std::string kids;
    std::vector<Obj> pages;
    for (int32_t i = 0; i < 3000; ++i) {
        kids += (i ? " " : "") + std::to_string(100 + i) + " 0 R";
        pages.push_back({100 + i, "<< /Type /Page /Parent 2 0 R /Contents 9000 0 R >>"});
    }
    struct Case {
        const char* label;
        std::vector<Obj> objects;
        PdfObjPtr replaced;  // object 5 given in place of the file's
    };
    // Each level holds the next array and then a reference to 6, so references follow the nested
    // part at every level, both above and below the cut.
    auto deep = MakeObj<PdfArray>();
    auto level = deep;
    for (int i = 0; i < 1200; ++i) {
        auto next = MakeObj<PdfArray>();
        level->Add(next);
        level->Add(MakeObj<PdfRef>(6, 0));
        level = next;
    }
    // Gives both ways of writing a null pointer value, a null object set through Entries, and an
    // array holding a null object.
    auto holes = MakeObj<PdfDict>();
    holes->Set("N", nullptr);
    holes->Entries.Set("Gone", PdfNull::Instance());
    holes->Set("A", MakeObj<PdfArray>());
    As<PdfArray>(holes->Get("A"))->Items.push_back(PdfNull::Instance());
    // All 3000 pages share content 9000, and /Extra names an object 5 that this case doesn't have.
    std::vector<Obj> tree = {{1, "<< /Type /Catalog /Pages 2 0 R /Extra 5 0 R >>"},
                             {2, "<< /Type /Pages /Kids [" + kids + "] /Count 3000 >>"},
                             {9000, StreamBody("", "BT ET")}};
    tree.insert(tree.end(), pages.begin(), pages.end());
    const std::vector<Case> cases = {
        {"kids and leaves",
         {{1, "<< /Type /Catalog /Pages 2 0 R /Extra 5 0 R >>"},
          {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
          {3, "<< /Type /Page /Parent 2 0 R /A#20B (par\\)en) /H <00FF> /R -1.5 /T true /Z null /K [[1 2] << /X /Y >>] >>"},
          {5, "[6 0 R 40 0 R 2 0 R 5 0 R]"},
          {6, "7 0 R"},
          {7, "(seven)"}},
         nullptr},
        {"a large page tree node", tree, nullptr},
        {"nesting cut off", {{1, "<< /Type /Catalog /Extra 5 0 R >>"}, {6, "(six)"}}, deep},
        {"null values", {{1, "<< /Type /Catalog /Extra 5 0 R >>"}}, holes},
    };
    for (const Case& c : cases) {
        // Each run loads the source anew and uses its own writer and copier, so no number or
        // mapping carries over between the two outputs.
        auto write = [&](bool hook) {
            auto doc = LoadPdf(ClassicPdf(c.objects, "/Root 1 0 R"));
            PdfDocumentWriter writer("1.7");
            PdfObjectCopier copier(*doc, writer);
            if (c.replaced) copier.Replacements[5] = c.replaced;
            if (hook) copier.DictHook = [](const PdfDict&, PdfDict&) {};
            copier.CopyReference(PdfRef(1, 0));
            return ToText(writer.Finish(nullptr));
        };
        const std::string printed = write(false);
        EXPECT_EQ(printed, write(true)) << c.label;
        // Two outputs without any objects would also be equal, so this makes sure something was
        // written.
        EXPECT_NE(printed.find(" 0 obj\n"), std::string::npos) << c.label;
    }
}
