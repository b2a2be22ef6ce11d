/*
 * Checks the rewriter that leaves the input as it is and appends the changed objects, a
 * cross-reference section for them and a trailer that points back to the previous one. The tests
 * load a small PDF, pass in modifications and compare the bytes behind the input, often to the
 * last character. Three kinds of record run through this: a stream replaced under its own number,
 * new page content that takes a new number and rewrites the page, and whole objects given by the
 * caller. Many offsets are worked out from the input's size, which holds because the usual input
 * ends in a line feed and the update follows at once.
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
#include "support/TestSupport.h"
#include "support/ObjectBuilders.h"
#include "support/RewriteEdits.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::WriteTest;

namespace {

using Vorn::Pagewright::Testing::Objects::Dict;
using Vorn::Pagewright::Testing::Objects::Int;
using Vorn::Pagewright::Testing::Objects::Name;
using Vorn::Pagewright::Testing::ReplaceObject;

// With encoded set, the data is already in the form that the previous dictionary's /Filter
// describes and is written unchanged; otherwise the writer compresses it.
StreamModification ReplaceStream(int32_t number, int32_t gen, const std::string& data,
                                 std::shared_ptr<PdfDict> previous, bool encoded = false) {
    StreamModification m;
    m.StreamRef = MakeObj<PdfRef>(number, gen);
    m.Data = ToBytes(data);
    m.PreviousDict = std::move(previous);
    m.IsEncoded = encoded;
    return m;
}

// There is no stream reference here: the writer picks a new number for the data and writes the
// page again under the given number and generation with /Contents pointing to it.
StreamModification NewPageContent(int32_t number, int32_t gen, std::shared_ptr<PdfDict> page,
                                  const std::string& data) {
    StreamModification m;
    m.PageRef = MakeObj<PdfRef>(number, gen);
    m.PageDict = std::move(page);
    m.Data = ToBytes(data);
    return m;
}

// Gives the expected bytes and, through their size, the expected /Length, so tests hold whatever
// the codec produces.
std::string Packed(const std::string& data) {
    return ToText(FlateCodec::Deflate(ToBytes(data)));
}

std::string OnePageFile() {
    return ClassicPdf(OnePageObjects(), "/Root 1 0 R");
}

}  // namespace

// Not even an empty cross-reference section is appended when there is nothing to change.
TEST(WriteRewriterIncremental, NothingToWriteGivesTheInput) {
    auto doc = LoadPdf(OnePageFile());
    EXPECT_EQ(PdfRewriter::WriteIncremental(*doc, {}), doc->Data);
    EXPECT_EQ(PdfRewriter::WriteIncrementalWithObjectMods(*doc, {}, {}), doc->Data);
}

TEST(WriteRewriterIncremental, PartsLeaveTheInputInTheDocument) {
    auto doc = LoadPdf(OnePageFile());
    const std::vector<StreamModification> mods{ReplaceStream(4, 0, "BT ET", nullptr)};
    const PdfRewriter::IncrementalUpdate update = PdfRewriter::BuildIncremental(*doc, mods, nullptr);
    // Equal pointers show that the update refers to the document's own bytes and holds no copy.
    // The document must therefore outlive the update, with its data left alone until the parts are
    // joined or written.
    EXPECT_EQ(update.Input.data(), doc->Data.data());
    EXPECT_EQ(update.Input.size(), doc->Data.size());
    const Bytes whole = PdfRewriter::WriteIncremental(*doc, mods);
    EXPECT_EQ(update.Join(), whole);
    const std::string path = Testing::TempDir() + "/update.pdf";
    PdfRewriter::WriteFile(path, update);
    // Joining the parts, writing them to a file and the one-step call all have to give the same
    // bytes.
    EXPECT_EQ(Testing::ReadFile(path), whole);
    // Nothing to write: the input alone.
    EXPECT_EQ(PdfRewriter::BuildIncremental(*doc, {}, nullptr).Join(), doc->Data);
}

TEST(WriteRewriterIncremental, FormXObjectReplacementBytes) {
    // Object 12, a form XObject, gets new content: the old dictionary keeps
    // its own entries, /Length and /Filter are written anew.
    std::vector<Obj> objects = OnePageObjects();
    // Number 12 leaves 6 to 11 unused, so the update's table has to begin its subsection at 12.
    objects.push_back(
        {12, StreamBody("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Filter /FlateDecode",
                        Packed("old"))});
    const std::string input = ClassicPdf(objects, "/Root 1 0 R");
    auto doc = LoadPdf(input);
    // The caller supplies the old dictionary; its /Length of 40 is stale on purpose, as the output
    // must show the new size.
    auto previous =
        Dict({{"Type", Name("XObject")},
              {"Subtype", Name("Form")},
              {"BBox", MakeObj<PdfArray>(std::vector<PdfObjPtr>{Int(0), Int(0), Int(10), Int(10)})},
              {"Length", Int(40)},
              {"Filter", Name("FlateDecode")}});
    const std::string content = "0 0 1 rg 0 0 10 10 re f";
    const std::string packed = Packed(content);
    const std::string out =
        ToText(PdfRewriter::WriteIncremental(*doc, {ReplaceStream(12, 0, content, previous)}));

    // The input must come through untouched, since its own table and the /Prev link rely on
    // offsets that do not move.
    ASSERT_EQ(out.substr(0, input.size()), input);
    const size_t at = input.size();
    const std::string object = "12 0 obj\n<</Type /XObject/Subtype /Form/BBox [0 0 10 10]/Length " +
                               Numbers::FormatInt(static_cast<int64_t>(packed.size())) +
                               " /Filter /FlateDecode>>\nstream\n" + packed +
                               "\nendstream\nendobj\n";
    // The table begins where the single object ends, and startxref has to give exactly this
    // offset.
    const size_t xref = at + object.size();
    // The update's table lists only the written object, without a line for object 0. /Size is 12 +
    // 1, and /Prev leads to the table of the input for everything else.
    EXPECT_EQ(out.substr(at), object + "xref\n12 1\n" + XrefLine(static_cast<int64_t>(at), 0, 'n') +
                                  "trailer\n<<\n/Size 13\n/Prev " +
                                  Numbers::FormatInt(doc->StartXref) +
                                  "\n/Root 1 0 R\n>>\nstartxref\n" +
                                  Numbers::FormatInt(static_cast<int64_t>(xref)) + "\n%%EOF\n");
}

TEST(WriteRewriterIncremental, LineFeedBeforeTheUpdate) {
    const std::string file = OnePageFile();  // ends with "%%EOF\n"
    struct Case {
        const char* label;
        std::string input;
        // Only a line feed counts as a finished line. One is added after "%%EOF" and also after a
        // lone carriage return, but none when the input already ends in one, so the first object
        // starts on a line of its own.
        std::string joint;  // the input's last bytes and the first of the update
    } cases[] = {
        {"line feed", file, "%%EOF\n1 0 obj"},
        {"no line feed", file.substr(0, file.size() - 1), "%%EOF\n1 0 obj"},
        {"carriage return", file.substr(0, file.size() - 1) + "\r", "%%EOF\r\n1 0 obj"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        auto doc = LoadPdf(c.input);
        const std::string out = ToText(PdfRewriter::WriteIncrementalWithObjectMods(
            *doc, {},
            {ReplaceObject(1, 0,
                           Dict({{"Type", Name("Catalog")}, {"Pages", MakeObj<PdfRef>(2, 0)}}))}));
        EXPECT_EQ(out.substr(0, c.input.size()), c.input) << "case " << i << " " << c.label;
        EXPECT_EQ(out.substr(c.input.rfind("%%EOF"), c.joint.size()), c.joint)
            << "case " << i << " " << c.label;
    }
}

// /Length and /DL are dropped in either case because they describe the old data. /Filter and
// /DecodeParms go as well when the writer compresses, since they would no longer fit, but stay for
// data that is already encoded. Other entries keep their order, and a space in a name is written
// as #20.
TEST(WriteRewriterIncremental, ReplacedStreamDictionaries) {
    // Builds a new dictionary on each call, so the cases do not share one.
    auto previous = [] {
        return Dict({{"Resources", Dict({})},
                     {"Length", Int(40)},
                     {"Filter", Name("DCTDecode")},
                     {"BBox", MakeObj<PdfArray>()},
                     {"DL", Int(9)},
                     {"DecodeParms", Dict({{"Q", Int(1)}})},
                     {"Matrix", MakeObj<PdfArray>()},
                     {"Odd Key", Int(1)}});
    };
    const std::string data = "q Q";
    struct Case {
        const char* label;
        std::shared_ptr<PdfDict> previous;
        bool encoded;
        std::string dict;
        std::string bytes;
    } cases[] = {
        {"compressed here", previous(), false,
         "<</Resources <<>>/BBox []/Matrix []/Odd#20Key 1/Length " +
             Numbers::FormatInt(static_cast<int64_t>(Packed(data).size())) +
             " /Filter /FlateDecode>>",
         Packed(data)},
        {"already encoded", previous(), true,
         "<</Resources <<>>/Filter /DCTDecode/BBox []/DecodeParms <</Q 1\n>>/Matrix []/Odd#20Key "
         "1/Length 3>>",
         data},
        {"no previous dictionary", nullptr, false,
         "<</Length " + Numbers::FormatInt(static_cast<int64_t>(Packed(data).size())) +
             " /Filter /FlateDecode>>",
         Packed(data)},
        {"empty data is compressed too", nullptr, false,
         "<</Length " + Numbers::FormatInt(static_cast<int64_t>(Packed("").size())) +
             " /Filter /FlateDecode>>",
         Packed("")},
    };
    auto doc = LoadPdf(OnePageFile());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // The empty case is picked out by its label, so changing that text in the table also means
        // changing it here.
        const std::string d = c.label == std::string("empty data is compressed too") ? "" : data;
        const std::string out = ToText(
            PdfRewriter::WriteIncremental(*doc, {ReplaceStream(4, 0, d, c.previous, c.encoded)}));
        // The tail from "xref" on is taken from the output itself, so only the object is really
        // compared. The search starts behind the input to pass over the table there.
        EXPECT_EQ(out.substr(doc->Data.size()),
                  "4 0 obj\n" + c.dict + "\nstream\n" + c.bytes + "\nendstream\nendobj\n" +
                      out.substr(out.find("xref\n", doc->Data.size())))
            << "case " << i << " " << c.label;
    }
}

// New numbers start above the table's highest entry, free ones included: the file has 5 objects,
// but the table reaches 40, so the first is 41. An object modification counts only when it lies
// higher, as 45 does and 7 does not.
TEST(WriteRewriterIncremental, NewStreamNumbers) {
    // The table reaches 40 (objects 6 to 40 free).
    const std::string input = ClassicPdf(OnePageObjects(), "/Root 1 0 R", "1.4", 41);
    auto doc = LoadPdf(input);
    auto page = [&] { return As<PdfDict>(doc->ResolveObject(3, 0)); };
    // Two records for the same page each get a stream and a copy of the page; they are not merged.
    std::vector<StreamModification> mods = {NewPageContent(3, 0, page(), "a"),
                                            NewPageContent(3, 0, page(), "b")};
    struct Case {
        const char* label;
        std::vector<ObjectModification> objects;
        std::string first, second, size;
    } cases[] = {
        {"free entries count", {}, "41", "42", "43"},
        {"object modification above", {ReplaceObject(45, 0, Int(1))}, "46", "47", "48"},
        {"object modification below", {ReplaceObject(7, 0, Int(1))}, "41", "42", "43"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string out =
            ToText(PdfRewriter::WriteIncrementalWithObjectMods(*doc, mods, c.objects));
        const std::string tail = out.substr(input.size());
        // The 7 is the length of " 0 obj\n". The update begins with the first new stream, so
        // streams for pages come ahead of the object modifications.
        EXPECT_EQ(tail.substr(0, c.first.size() + 7), c.first + " 0 obj\n")
            << "case " << i << " " << c.label;
        EXPECT_NE(tail.find("/Contents " + c.first + " 0 R\n"), std::string::npos) << "case " << i;
        EXPECT_NE(tail.find("\n" + c.second + " 0 obj\n"), std::string::npos) << "case " << i;
        EXPECT_NE(tail.find("/Contents " + c.second + " 0 R\n"), std::string::npos) << "case " << i;
        // /Size is one above the last number taken, for example 42 + 1 = 43.
        EXPECT_EQ(Between(tail, "/Size ", "\n"), c.size) << "case " << i << " " << c.label;
    }
}

TEST(WriteRewriterIncremental, PageModificationBytes) {
    const std::string input = OnePageFile();
    auto doc = LoadPdf(input);
    auto page = Dict({{"Type", Name("Page")},
                      {"Contents", MakeObj<PdfArray>()},
                      {"Parent", MakeObj<PdfRef>(2, 0)},
                      {"Rotate", Int(90)}});
    const std::string data = "BT ET";
    const std::string packed = Packed(data);
    // Generation 2 goes into the page's header and table line, while the new stream, number 6,
    // starts at generation 0.
    const std::string out =
        ToText(PdfRewriter::WriteIncremental(*doc, {NewPageContent(3, 2, page, data)}));
    const size_t at = input.size();
    const std::string stream =
        "6 0 obj\n<</Length " + Numbers::FormatInt(static_cast<int64_t>(packed.size())) +
        " /Filter /FlateDecode>>\nstream\n" + packed + "\nendstream\nendobj\n";
    // The old /Contents is taken out and the new one added at the end; the other entries keep
    // their order.
    const std::string pageObj =
        "3 2 obj\n<<\n/Type /Page\n/Parent 2 0 R\n/Rotate 90\n/Contents 6 0 R\n>>\nendobj\n";
    EXPECT_EQ(out.substr(at, stream.size() + pageObj.size()), stream + pageObj);
    // The table is sorted by number, not by position: object 3 is listed first although the stream
    // was written before it. Since 3 and 6 are not neighbours, each has its own subsection.
    EXPECT_EQ(Between(out, "xref\n", "trailer", at),
              "3 1\n" + XrefLine(static_cast<int64_t>(at + stream.size()), 2, 'n') + "6 1\n" +
                  XrefLine(static_cast<int64_t>(at), 0, 'n'));
}

TEST(WriteRewriterIncremental, RecordsThatWriteNothing) {
    const std::string input = OnePageFile();
    auto doc = LoadPdf(input);
    // Has data but neither a stream nor a page reference, so there is nowhere to put it.
    StreamModification empty;
    empty.Data = ToBytes("x");
    StreamModification direct = NewPageContent(0, 0, Dict({{"Type", Name("Page")}}), "x");
    const std::string out = ToText(
        PdfRewriter::WriteIncremental(*doc, {empty, direct, ReplaceStream(4, 0, "y", nullptr)}));
    const std::string tail = out.substr(input.size());
    EXPECT_EQ(tail.rfind("4 0 obj\n", 0), 0u);
    // The space in the pattern keeps "endobj" from being counted.
    EXPECT_EQ(CountOf(tail, " obj\n"), 1u);
    EXPECT_EQ(Between(tail, "xref\n", "trailer"),
              "4 1\n" + XrefLine(static_cast<int64_t>(input.size()), 0, 'n'));
    // Still 6, the highest number 5 plus one: a skipped page record uses up no number.
    EXPECT_EQ(Between(tail, "/Size ", "\n"), "6");
}

TEST(WriteRewriterIncremental, ObjectModifications) {
    const std::string input = OnePageFile();
    auto doc = LoadPdf(input);
    // The data of a given stream object is written as it is, and its /Filter is kept. Only /Length
    // is worked out anew and placed last, so 99 becomes 0 here.
    auto stream = MakeObj<PdfStream>(
        Dict({{"Length", Int(99)}, {"Filter", Name("FlateDecode")}, {"N", Int(1)}}), Bytes{});
    auto withData = MakeObj<PdfStream>(Dict({{"Type", Name("EmbeddedFile")}}), ToBytes("raw"));
    const std::string out = ToText(PdfRewriter::WriteIncrementalWithObjectMods(
        *doc, {},
        {ReplaceObject(7, 0, stream), ReplaceObject(8, 1, withData),
         ReplaceObject(9, 0, Name("X"))}));
    const std::string tail =
        out.substr(input.size(), out.find("xref\n", input.size()) - input.size());
    // Objects follow in the order of the list, with their own generation in the header.
    EXPECT_EQ(tail,
              "7 0 obj\n<</Filter /FlateDecode\n/N 1\n/Length 0\n>>\nstream\n\nendstream\nendobj\n"
              "8 1 obj\n<</Type /EmbeddedFile\n/Length 3\n>>\nstream\nraw\nendstream\nendobj\n"
              "9 0 obj\n/X\nendobj\n");
}

TEST(WriteRewriterIncremental, MissingObjectIsANullReference) {
    auto doc = LoadPdf(OnePageFile());
    ObjectModification mod;
    mod.ObjectNumber = 3;
    // Caught by hand instead of with EXPECT_THROW because the message and the kind name are
    // checked too.
    try {
        PdfRewriter::WriteIncrementalWithObjectMods(*doc, {}, {mod});
        FAIL() << "no error";
    } catch (const NullReferenceException& e) {
        EXPECT_STREQ(e.what(), "Object reference not set to an instance of an object.");
        EXPECT_STREQ(e.KindName(), "NullReferenceException");
    }
    // The page is named but its dictionary is missing, which raises the same kind of error for a
    // stream modification.
    StreamModification noPage;
    noPage.PageRef = MakeObj<PdfRef>(3, 0);
    EXPECT_THROW(PdfRewriter::WriteIncremental(*doc, {noPage}), NullReferenceException);
}

// The form of the input decides the form of the update: a file with a cross-reference stream gets
// another one. The input's objects end at 5 with its stream at 6, so the new stream is 7 and /Size
// is 8. /Index lists object 4 and the stream itself as two runs of one. /W gives one byte for the
// type, two for the offset and one for the generation.
TEST(WriteRewriterIncremental, XrefStreamInputGetsAStream) {
    const std::string input = XrefStreamPdf(OnePageObjects(), {}, 0, "/Root 1 0 R");
    auto doc = LoadPdf(input);
    ASSERT_TRUE(doc->UsesXrefStream);
    const std::string out =
        ToText(PdfRewriter::WriteIncremental(*doc, {ReplaceStream(4, 0, "q Q", nullptr)}));
    const std::string tail = out.substr(input.size());
    EXPECT_NE(
        tail.find("\n7 0 obj\n<<\n/Type /XRef\n/Size 8\n/W [1 2 1]\n/Index [4 1 7 1 ]\n/Prev " +
                  Numbers::FormatInt(doc->StartXref) + "\n/Root 1 0 R\n/Length "),
        std::string::npos)
        << tail;
    // A classic table must not be written next to the stream.
    EXPECT_EQ(tail.find("\nxref\n"), std::string::npos);
}

TEST(WriteRewriterIncremental, DeflatedDataIsWrittenAsTheWriterWouldCompressIt) {
    // Data deflated ahead of writing gives the bytes the writer gives for the
    // decoded data, for a replaced stream and new page content, in both writers.
    auto doc = LoadPdf(OnePageFile());
    const std::string content = "BT /F1 12 Tf (Deflated ahead) Tj ET";
    auto pageDict = [] { return Dict({{"Type", Name("Page")}, {"Parent", MakeObj<PdfRef>(2, 0)}}); };
    // The /Length of 23 belongs to neither form of the new data, so equal output also needs it
    // replaced in both.
    const std::vector<StreamModification> decoded = {ReplaceStream(4, 0, content, Dict({{"Length", Int(23)}})),
                                                     NewPageContent(3, 0, pageDict(), content)};
    for (size_t i = 0; i < decoded.size(); ++i) {
        StreamModification deflated = decoded[i];
        deflated.Data = FlateCodec::Deflate(decoded[i].Data);
        // Unlike IsEncoded, this flag says that the data is deflated content whose /Filter is
        // still for the writer to name. The results can only be equal if the data is not
        // compressed a second time.
        deflated.IsDeflated = true;
        EXPECT_EQ(ToText(PdfRewriter::WriteIncremental(*doc, {deflated})),
                  ToText(PdfRewriter::WriteIncremental(*doc, {decoded[i]})))
            << i;
        EXPECT_EQ(ToText(PdfRewriter::WriteFull(*doc, {deflated})), ToText(PdfRewriter::WriteFull(*doc, {decoded[i]})))
            << i;
    }
}
