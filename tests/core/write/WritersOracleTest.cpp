// The writers' output checked by independent tools: qpdf --check on every
// file written, qpdf --show-object for new objects, pikepdf for object
// equality after a full rewrite.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/document/PdfDocument.h"
#include "core/filters/FlateCodec.h"
#include "core/objects/PdfObjects.h"
#include "support/ObjectBuilders.h"
#include "core/write/PdfDocumentWriter.h"
#include "core/write/PdfObjectCopier.h"
#include "core/write/PdfObjectStreams.h"
#include "core/write/PdfRewriter.h"
#include "support/Oracles.h"
#include "support/TestSupport.h"
#include "WriteTestFiles.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;
using namespace Vorn::Pagewright::WriteTest;

namespace {

// Builds small PDF inputs in four layouts, passes them through the page copier, the incremental
// and full rewriters and the object stream packer, and lets command-line tools judge the results.
// The fixture's set-up fills a list of labelled inputs that most tests loop over, each loading the
// file, writing a new one in the fixture's directory and querying it there. A test needing qpdf is
// skipped when qpdf is missing, while pikepdf and pdftotext only add checks when present. The
// corpus test repeats the writes on stored fixtures, and the last test drives the packer without
// any input file.
const char kPython[] = "/usr/bin/python3";

// Three pages sharing font 5; page 1 has a link annotation pointing back at
// itself and on to page 2; page 2's content is Flate-compressed.
std::vector<Obj> ThreePageObjects() {
    // Each page carries its own /Resources with the same font reference, so font 5 has three
    // users. That is what lets the copy test tell a shared font from one copied per page.
    const std::string res = "/Resources << /Font << /F1 5 0 R >> >>";
    std::vector<Obj> objects = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R 6 0 R 9 0 R] /Count 3 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] " + res +
                " /Contents 4 0 R /Annots [11 0 R] >>"},
        {4, StreamBody("", "BT /F1 12 Tf 20 100 Td (Page one) Tj ET")},
        {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"},
        {6, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Rotate 90 " + res +
                " /Contents 7 0 R >>"},
        {7, StreamBody("/Filter /FlateDecode", ToText(FlateCodec::Deflate(ToBytes(
                                                   "BT /F1 12 Tf 20 100 Td (Page two) Tj ET"))))},
        {8, "<< /Producer (hand) /Title (Writers) >>"},
        {9, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 200] " + res + " /Contents 10 0 R >>"},
        {10, StreamBody("", "BT /F1 12 Tf 20 100 Td (Page three) Tj ET")},
        {11,
         "<< /Type /Annot /Subtype /Link /Rect [0 0 50 50] /P 3 0 R /Dest [6 0 R /Fit] /Border [0 "
         "0 0] >>"},
    };
    return objects;
}

// Entries only, without the enclosing dictionary marks or /Size. The classic file and the
// hand-written cross-reference stream both take this text, so they agree on root, info and /ID.
const char kTrailer[] =
    "/Root 1 0 R /Info 8 0 R /ID [<0123456789ABCDEF0123456789ABCDEF> "
    "<0123456789ABCDEF0123456789ABCDEF>]";

// The same objects with every non-stream object but the catalog inside
// object stream 12 and a cross-reference stream.
std::string HandObjectStreamInput() {
    // The conditional below yields the chosen vector itself, not a copy, so push_back fills it.
    // Catalog 1 and streams 4, 7 and 10 go to `plain`; 2, 3, 5, 6, 8, 9 and 11 go to `packed`.
    // Streams have to stay outside because PDF does not allow a stream inside an object stream.
    std::vector<Obj> plain, packed;
    for (const Obj& o : ThreePageObjects())
        (o.number == 1 || o.body.find("stream\n") != std::string::npos ? plain : packed)
            .push_back(o);
    return XrefStreamPdf(plain, packed, 12, kTrailer);
}

// `label` names the input in failure messages. `xrefStream` is the expected cross-reference form:
// it is compared with what the loader reports and also selects the form an incremental update has
// to append.
struct Input {
    std::string label;
    std::string path;
    bool xrefStream;
};

class WriteOracle : public ::testing::Test {
protected:
    // The classic file comes first because both qpdf conversions read it. A skip or a failed
    // ASSERT here keeps the test body from running, so the tests can rely on all four inputs being
    // present. The closing loop checks the inputs themselves, so a later failed check points at
    // the writer and not at a bad input.
    void SetUp() override {
        if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
        dir_ = TempDir();
        const std::string classic = dir_ + "/classic.pdf";
        WriteFile(classic, ClassicPdf(ThreePageObjects(), kTrailer));
        inputs_.push_back({"classic", classic, false});
        const std::string packed = dir_ + "/objstm.pdf";
        ASSERT_EQ(Run("qpdf --object-streams=generate --compress-streams=y " + ShellQuote(classic) +
                      " " + ShellQuote(packed)),
                  0);
        inputs_.push_back({"qpdf object streams", packed, true});
        const std::string hand = dir_ + "/hand-objstm.pdf";
        WriteFile(hand, HandObjectStreamInput());
        inputs_.push_back({"hand-written object stream", hand, true});
        const std::string linear = dir_ + "/linear.pdf";
        ASSERT_EQ(Run("qpdf --linearize " + ShellQuote(classic) + " " + ShellQuote(linear)), 0);
        inputs_.push_back({"linearized", linear, false});
        for (const Input& in : inputs_)
            ASSERT_EQ(QpdfCheck(in.path).exitCode, 0) << in.label;
    }

    // Gives the exit code alone and drops the output, for commands where success is all that
    // matters.
    static int Run(const std::string& command) { return RunCommand(command).exitCode; }

    // qpdf --check of bytes written to a file; "" when it passes.
    std::string Check(const Bytes& data, const std::string& name) {
        // The file stays in the fixture's directory after the check, and callers go on to query it
        // by the same name. So Check has to run before ShowObject or --show-npages, and a reused
        // name such as "new.pdf" is overwritten for the next input.
        const std::string path = dir_ + "/" + name;
        WriteFile(path, data);
        CommandResult r = QpdfCheck(path);
        // Returning the tool's output instead of a flag makes EXPECT_EQ(Check(...), "") print
        // qpdf's complaint when it fails.
        return r.exitCode == 0 ? ""
                               : "exit " + Numbers::FormatInt(r.exitCode) + ": " + r.out + r.err;
    }

    // `extra` goes into the command unquoted, as a further qpdf option; --filtered-stream-data
    // prints a stream's decoded data instead of its dictionary. The exit code is ignored, so a
    // failed lookup shows up as the expected text missing from the output.
    std::string ShowObject(const std::string& path, int32_t n, const std::string& extra = "") {
        return RunCommand("qpdf --show-object=" + Numbers::FormatInt(n) + " " + extra + " " +
                          ShellQuote(path))
            .out;
    }

    std::string dir_;
    std::vector<Input> inputs_;
};

// The result plus one is a number no entry of the cross-reference uses, which is how the tests
// pick numbers for added objects. A document without entries gives 0, so the first free number is
// then 1.
int32_t HighestNumber(const PdfDocument& doc) {
    int32_t max = 0;
    for (const auto& entry : doc.Xref()) max = std::max(max, entry.first);
    return max;
}

// A new file of every page, as page assembly builds one: catalog 1, a flat
// page tree 2, each page without /Parent and with its inherited attributes
// made explicit, copied through one copier. The new page numbers go to
// `pageNumbers`.
Bytes CopyPagesToNewFile(PdfDocument& doc, std::vector<int32_t>& pageNumbers) {
    // One copier serves the whole document, so an object reached from several pages is written
    // once. Catalog and tree numbers are taken now although both objects are written last, since
    // the pages have to point at the tree.
    PdfDocumentWriter writer(doc.Version);
    PdfObjectCopier copier(doc, writer);
    const int32_t catalog = writer.NextObjectNumber++;
    const int32_t tree = writer.NextObjectNumber++;
    auto kids = MakeObj<PdfArray>();
    // All pages are numbered and entered in the map before anything is copied. Page 1's annotation
    // has a /Dest on page 2, which is not written yet at that point; the map already turns it into
    // the new number. Without this pass such references would not lead to the new pages.
    for (const PdfPage& page : doc.Pages) {
        const int32_t n = writer.NextObjectNumber++;
        // A page without an object number of its own cannot be the target of a reference, so it
        // needs no map entry.
        if (page.Ref.ObjectNumber > 0) copier.NumberMap[page.Ref.ObjectNumber] = n;
        pageNumbers.push_back(n);
        kids->Add(MakeObj<PdfRef>(n, 0));
    }
    // `pageNumbers` is indexed by page here although the loop above appends to it, so the caller
    // has to pass it in empty.
    for (size_t i = 0; i < doc.Pages.size(); ++i) {
        const PdfPage& page = doc.Pages[i];
        auto copy = MakeObj<PdfDict>();
        // /Parent is left out because copying it would lead into the old page tree. The new parent
        // is set further down.
        for (const auto& [key, value] : page.Dict->Entries)
            if (key != "Parent") copy->Set(key, copier.CopyObject(value));
        // These are the page attributes PDF lets a page inherit from its tree. The new tree node
        // holds none of them, so a value found only on an old ancestor would be lost. A page's own
        // value wins, and an attribute found nowhere stays absent.
        for (const char* key : {"MediaBox", "CropBox", "Resources", "Rotate"}) {
            if (copy->ContainsKey(key)) continue;
            if (auto inherited = doc.GetInheritedAttribute(page.Dict, key))
                copy->Set(key, copier.CopyObject(inherited));
        }
        copy->Set("Parent", MakeObj<PdfRef>(tree, 0));
        writer.WriteObject(pageNumbers[i], copy);
    }
    auto pages = MakeObj<PdfDict>();
    pages->Set("Type", MakeObj<PdfName>("Pages"));
    pages->Set("Kids", kids);
    pages->Set("Count", MakeObj<PdfInt>(kids->Count()));
    writer.WriteObject(tree, pages);
    auto root = MakeObj<PdfDict>();
    root->Set("Type", MakeObj<PdfName>("Catalog"));
    root->Set("Pages", MakeObj<PdfRef>(tree, 0));
    writer.WriteObject(catalog, root);
    auto trailer = MakeObj<PdfDict>();
    trailer->Set("Root", MakeObj<PdfRef>(catalog, 0));
    // Both the trailer and its /Info may be absent; the new file then has no /Info. This copy has
    // to come before Finish, as it may still write objects.
    if (auto info = doc.Trailer() ? doc.Trailer()->Get("Info") : nullptr)
        trailer->Set("Info", copier.CopyObject(info));
    return writer.Finish(trailer);
}

// The fixtures of the corpus that qpdf --check finds clean and that load
// unencrypted with pages.
std::vector<std::string> CleanFixtures() {
    // An empty list means there is no usable corpus, and the caller skips its test. An unreadable
    // manifest ends the same way instead of failing.
    std::vector<std::string> files;
    std::string manifest;
    try {
        manifest = ToText(ReadFile(SourcePath("tests/fixtures/core/manifest.json")));
    } catch (const std::exception&) {
        return files;
    }
    // A plain text search, not a JSON parser: an entry runs from its "file" key to the next
    // closing brace, and the matches depend on the manifest's exact spacing. The other keys
    // therefore have to follow "file" within the same braces.
    for (size_t p = manifest.find("\"file\": \""); p != std::string::npos;
         p = manifest.find("\"file\": \"", p + 1)) {
        const size_t end = manifest.find('}', p);
        const std::string entry = manifest.substr(p, end - p);
        // An entry has to pass all four tests. The comma in the last one ends the number, and the
        // space before the zero keeps a count such as 10 from matching.
        if (entry.find("\"encrypted\": false") == std::string::npos ||
            entry.find("\"expectError\": null") == std::string::npos ||
            entry.find("qpdf --check: clean.") == std::string::npos ||
            entry.find("\"pages\": 0,") != std::string::npos)
            continue;
        files.push_back(Between(entry, "\"file\": \"", "\""));
    }
    return files;
}

}  // namespace

TEST_F(WriteOracle, WriteNewFileOfCopiedPages) {
    for (const Input& in : inputs_) {
        auto doc = LoadPdf(ToText(ReadFile(in.path)));
        ASSERT_EQ(doc->PageCount(), 3) << in.label;
        // Makes sure the input still has the layout it stands for; otherwise a change in qpdf's
        // output could leave a case untested unnoticed.
        ASSERT_EQ(doc->UsesXrefStream, in.xrefStream) << in.label;
        std::vector<int32_t> pageNumbers;
        const Bytes out = CopyPagesToNewFile(*doc, pageNumbers);

        EXPECT_EQ(Check(out, "new.pdf"), "") << in.label;
        const std::string text = ToText(out);
        // Three pages use the font, so a count of 3 would mean it was copied once per page.
        EXPECT_EQ(CountOf(text, "/BaseFont /Helvetica"), 1u) << in.label;
        // The line break after /Page keeps the tree's "/Type /Pages" out of the count.
        EXPECT_EQ(CountOf(text, "/Type /Page\n"), 3u) << in.label;
        const CommandResult pagesOut =
            RunCommand("qpdf --show-npages " + ShellQuote(dir_ + "/new.pdf"));
        EXPECT_EQ(pagesOut.out, "3\n") << in.label;
        // The annotation's /P leads to the copied first page.
        EXPECT_NE(text.find("/P " + Numbers::FormatInt(pageNumbers[0]) + " 0 R"), std::string::npos)
            << in.label;
    }
}

TEST_F(WriteOracle, WriteIncrementalUpdate) {
    for (const Input& in : inputs_) {
        const Bytes input = ReadFile(in.path);
        auto doc = LoadPdf(ToText(input));
        ASSERT_EQ(doc->PageCount(), 3) << in.label;
        const std::string first = "BT /F1 20 Tf 10 10 Td (Changed) Tj ET";
        const auto contentRef = doc->GetPageContentRef(doc->Pages[0]);
        ASSERT_TRUE(contentRef) << in.label;
        // The two ways to change content: `replace` names an existing stream and keeps its number,
        // with the old dictionary handed along, while `newContent` names only the page, which then
        // gets a new stream and an updated /Contents.
        StreamModification replace;
        replace.StreamRef = MakeObj<PdfRef>(*contentRef);
        replace.Data = ToBytes(first);
        replace.PreviousDict = As<PdfStream>(doc->ResolveObject(*contentRef))->Dict;
        StreamModification newContent;
        newContent.PageRef = MakeObj<PdfRef>(doc->Pages[1].Ref);
        newContent.PageDict = doc->Pages[1].Dict;
        newContent.Data = ToBytes("BT /F1 9 Tf 5 5 Td (New) Tj ET");
        // The classic input ends at object 11, so the marker is 12 and page 2's new content stream
        // is expected at 13, checked below as marker + 1.
        const int32_t marker = HighestNumber(*doc) + 1;
        ObjectModification added;
        added.ObjectNumber = marker;
        added.Object = MakeObj<PdfDict>();
        As<PdfDict>(added.Object)->Set("Marker", MakeObj<PdfStr>("incremental"));

        const Bytes out =
            PdfRewriter::WriteIncrementalWithObjectMods(*doc, {replace, newContent}, {added});
        // Has to be an ASSERT: the std::equal below reads input.size() bytes from `out` and would
        // run past the end of a shorter result.
        ASSERT_GT(out.size(), input.size()) << in.label;
        EXPECT_TRUE(std::equal(input.begin(), input.end(), out.begin()))
            << in.label << ": input is not a prefix";
        EXPECT_EQ(Check(out, "update.pdf"), "") << in.label;
        const std::string path = dir_ + "/update.pdf";
        EXPECT_NE(ShowObject(path, marker).find("/Marker (incremental)"), std::string::npos)
            << in.label;
        EXPECT_EQ(ShowObject(path, contentRef->ObjectNumber, "--filtered-stream-data"), first)
            << in.label;
        EXPECT_NE(ShowObject(path, doc->Pages[1].Ref.ObjectNumber)
                      .find("/Contents " + Numbers::FormatInt(marker + 1) + " 0 R"),
                  std::string::npos)
            << in.label;
        // An update is expected to keep the input's cross-reference form. The line break before
        // "xref" keeps "startxref" from matching, and the search starts at input.size() so that
        // the input's own table does not count.
        const std::string form = in.xrefStream ? "/Type /XRef" : "\nxref\n";
        EXPECT_NE(ToText(out).find(form, input.size()), std::string::npos) << in.label;

        // A second update on top of the first chains through /Prev again.
        auto again = LoadPdf(ToText(out));
        ObjectModification second;
        // Reuses the marker's number, so the object now has two definitions in the file and qpdf
        // has to show the newer one.
        second.ObjectNumber = marker;
        second.Object = MakeObj<PdfStr>("second");
        const Bytes out2 = PdfRewriter::WriteIncrementalWithObjectMods(*again, {}, {second});
        EXPECT_EQ(Check(out2, "update2.pdf"), "") << in.label;
        EXPECT_NE(ShowObject(dir_ + "/update2.pdf", marker).find("(second)"), std::string::npos)
            << in.label;
    }
}

TEST_F(WriteOracle, WriteFullRewriteKeepsEveryObject) {
    // Without pikepdf only the object comparison is dropped; the qpdf checks still run.
    const bool havePikepdf = Run(std::string(kPython) + " -c 'import pikepdf'") == 0;
    const std::string script = dir_ + "/compare.py";
    // The script looks up each object of the input under the same number in the output, so a
    // rewrite that renumbers fails. Object and cross-reference streams are passed over as mere
    // containers. Stream data is compared raw, meaning still encoded, and /Length is left out of
    // the dictionary comparison. The added marker exists only in the output and is never looked
    // at.
    WriteFile(script, std::string(R"PY(
import sys, pikepdf
a = pikepdf.open(sys.argv[1])
b = pikepdf.open(sys.argv[2])
skip = set(int(x) for x in sys.argv[3:])
bad = []
count = 0
for obj in a.objects:
    num, gen = obj.objgen
    if num == 0 or num in skip:
        continue
    if isinstance(obj, pikepdf.Stream) and obj.get('/Type') in (pikepdf.Name.ObjStm, pikepdf.Name.XRef):
        continue
    other = b.get_object((num, 0))
    count += 1
    if isinstance(obj, pikepdf.Stream):
        if not isinstance(other, pikepdf.Stream):
            bad.append('%d: not a stream' % num); continue
        da = {k: repr(v) for k, v in obj.stream_dict.items() if k != '/Length'}
        db = {k: repr(v) for k, v in other.stream_dict.items() if k != '/Length'}
        if da != db or obj.read_raw_bytes() != other.read_raw_bytes():
            bad.append('%d: stream differs' % num)
    elif repr(obj) != repr(other):
        bad.append('%d: %r != %r' % (num, obj, other))
print('compared %d' % count)
print('\n'.join(bad))
sys.exit(1 if bad else 0)
)PY"));
    for (const Input& in : inputs_) {
        auto doc = LoadPdf(ToText(ReadFile(in.path)));
        const int32_t marker = HighestNumber(*doc) + 1;
        ObjectModification added;
        added.ObjectNumber = marker;
        added.Object = MakeObj<PdfStr>("full");
        const Bytes out = PdfRewriter::WriteFullWithObjectMods(*doc, {}, {added});
        EXPECT_EQ(Check(out, "full.pdf"), "") << in.label;
        const std::string text = ToText(out);
        // Objects that came out of object streams have to be written as plain objects.
        EXPECT_EQ(text.find("/ObjStm"), std::string::npos) << in.label;
        EXPECT_NE(ShowObject(dir_ + "/full.pdf", marker).find("(full)"), std::string::npos)
            << in.label;
        if (havePikepdf) {
            const CommandResult r =
                RunCommand(std::string(kPython) + " " + ShellQuote(script) + " " +
                           ShellQuote(in.path) + " " + ShellQuote(dir_ + "/full.pdf"));
            EXPECT_EQ(r.exitCode, 0) << in.label << "\n" << r.out << r.err;
            // Eleven objects in each input (the hand-written ones), more after qpdf.
            int64_t compared = 0;
            Numbers::TryParseInt64(Between(r.out, "compared ", "\n"), compared);
            // A script that found nothing to compare would also exit with 0, so the count is
            // checked as well.
            EXPECT_GE(compared, 11) << in.label << "\n" << r.out;
        }

        // With new content for every page, the pages show the new text.
        std::vector<StreamModification> mods;
        // Only the page is named, not a stream, so each page takes the new-content path. The old
        // text has to vanish, which the "Page one" check below confirms: new content replaces the
        // old and is not added to it.
        for (const PdfPage& page : doc->Pages) {
            StreamModification m;
            m.PageRef = MakeObj<PdfRef>(page.Ref);
            m.PageDict = page.Dict;
            m.Data = ToBytes("BT /F1 10 Tf 5 5 Td (Rewritten " +
                             Numbers::FormatInt(page.PageNumber) + ") Tj ET");
            mods.push_back(m);
        }
        const Bytes out2 = PdfRewriter::WriteFull(*doc, mods);
        EXPECT_EQ(Check(out2, "full2.pdf"), "") << in.label;
        if (HaveTool("pdftotext")) {
            const CommandResult t = Pdftotext(dir_ + "/full2.pdf");
            EXPECT_NE(t.out.find("Rewritten 3"), std::string::npos) << in.label << t.out;
            EXPECT_EQ(t.out.find("Page one"), std::string::npos) << in.label;
        }
    }
}

TEST_F(WriteOracle, WriteFixtureCorpus) {
    const std::vector<std::string> files = CleanFixtures();
    if (files.empty()) GTEST_SKIP() << "no fixture corpus";
    for (const std::string& name : files) {
        const Bytes input = ReadFile(SourcePath("tests/fixtures/core/" + name));
        auto doc = LoadPdf(ToText(input));
        // An ASSERT because Pages[0] is used below.
        ASSERT_GT(doc->PageCount(), 0) << name;
        const std::string count = Numbers::FormatInt(doc->PageCount()) + "\n";

        std::vector<int32_t> pageNumbers;
        const Bytes copied = CopyPagesToNewFile(*doc, pageNumbers);
        EXPECT_EQ(Check(copied, "copied.pdf"), "") << name;
        EXPECT_EQ(RunCommand("qpdf --show-npages " + ShellQuote(dir_ + "/copied.pdf")).out, count)
            << name;

        std::vector<StreamModification> mods;
        StreamModification m;
        const PdfPage& page = doc->Pages[0];
        // Fixtures differ in how they store content. Where the page gives a content reference,
        // that stream is replaced in place; otherwise the page gets a new one. `PreviousDict`
        // stays unset if the reference does not resolve to a stream.
        if (auto ref = doc->GetPageContentRef(page)) {
            m.StreamRef = MakeObj<PdfRef>(*ref);
            if (auto s = As<PdfStream>(doc->ResolveObject(*ref))) m.PreviousDict = s->Dict;
        } else {
            m.PageRef = MakeObj<PdfRef>(page.Ref);
            m.PageDict = page.Dict;
        }
        // A filled blue square, which needs no font or other resource and so is valid on any
        // fixture's page.
        m.Data = ToBytes("0 0 1 rg 10 10 20 20 re f");
        mods.push_back(m);
        ObjectModification added;
        added.ObjectNumber = HighestNumber(*doc) + 1;
        added.Object = MakeObj<PdfStr>("corpus");

        const Bytes update = PdfRewriter::WriteIncrementalWithObjectMods(*doc, mods, {added});
        // The size test comes first so that std::equal does not run when the update is shorter
        // than the input.
        EXPECT_TRUE(update.size() > input.size() &&
                    std::equal(input.begin(), input.end(), update.begin()))
            << name;
        EXPECT_EQ(Check(update, "update.pdf"), "") << name;
        EXPECT_NE(ShowObject(dir_ + "/update.pdf", added.ObjectNumber).find("(corpus)"),
                  std::string::npos)
            << name;

        // The same modifications and the same loaded document serve both writers, so this also
        // depends on the incremental write leaving them usable.
        const Bytes full = PdfRewriter::WriteFullWithObjectMods(*doc, mods, {added});
        EXPECT_EQ(Check(full, "full.pdf"), "") << name;
        EXPECT_EQ(RunCommand("qpdf --show-npages " + ShellQuote(dir_ + "/full.pdf")).out, count)
            << name;
    }
}

TEST(WriteObjectStreams, PackedObjectsBehindACrossReferenceStream) {
    if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf needed";
    // A page, its content stream written directly, and 300 arrays: two
    // object streams (200 and 103 objects), then the cross-reference stream.
    PdfDocumentWriter writer(PdfObjectStreamPacker::AtLeast15("1.4"));
    // Numbers for the packer's own objects, well above the highest packed one, 309, so they cannot
    // collide. It hands out 400 and 401 for the object streams and 402 for the cross-reference
    // stream. The lambda holds `next` by reference, so `next` has to outlive the packer.
    int64_t next = 400;
    PdfObjectStreamPacker packer(writer, [&] { return next++; });
    using namespace Testing::Objects;
    packer.Add(1, *Dict({{"Type", Name("Catalog")}, {"Pages", Ref(2)}}));
    packer.Add(2, *Dict({{"Type", Name("Pages")}, {"Kids", Array({Ref(3)})}, {"Count", Int(1)}}));
    packer.Add(3, *Dict({{"Type", Name("Page")}, {"Parent", Ref(2)},
                         {"MediaBox", Array({Int(0), Int(0), Int(200), Int(200)})}, {"Contents", Ref(4)}}));
    writer.WriteFlateStream(4, MakeObj<PdfDict>(), ToBytes("0 0 m 100 100 l S"), true);
    for (int32_t n = 10; n < 310; ++n) packer.Add(n, *Array({Int(n), MakeObj<PdfStr>("item")}));
    auto trailer = MakeObj<PdfDict>();
    trailer->Set("Root", MakeObj<PdfRef>(1, 0));
    const Bytes file = packer.Finish(trailer);

    const std::string dir = TempDir();
    WriteFile(dir + "/packed.pdf", file);
    const std::string path = ShellQuote(dir + "/packed.pdf");
    const CommandResult check = QpdfCheck(dir + "/packed.pdf");
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("PDF Version: 1.5"), std::string::npos) << check.out;
    const std::string xref = RunCommand("qpdf --show-xref " + path).out;
    // Objects 1, 2 and 3 take indexes 0 to 2 and array n takes n - 7, so 206 sits at 199 and fills
    // the first stream. Object 207 opens stream 401 at index 0, and 309 lands at 309 - 207 = 102.
    EXPECT_NE(xref.find("1/0: compressed; stream = 400, index = 0\n"), std::string::npos) << xref;
    EXPECT_NE(xref.find("206/0: compressed; stream = 400, index = 199\n"), std::string::npos) << xref;
    EXPECT_NE(xref.find("207/0: compressed; stream = 401, index = 0\n"), std::string::npos) << xref;
    EXPECT_NE(xref.find("309/0: compressed; stream = 401, index = 102\n"), std::string::npos) << xref;
    EXPECT_NE(xref.find("4/0: uncompressed; offset = "), std::string::npos) << xref;
    EXPECT_NE(xref.find("402/0: uncompressed; offset = "), std::string::npos) << xref;
    EXPECT_EQ(RunCommand("qpdf --show-object=250 " + path).out, "[ 250 (item) ]\n");
    EXPECT_EQ(RunCommand("qpdf --show-npages " + path).out, "1\n");
    const CommandResult trailerText = RunCommand("qpdf --show-object=trailer " + path);
    // /Size is the highest object number plus one: 402 + 1.
    EXPECT_NE(trailerText.out.find("/Size 403"), std::string::npos) << trailerText.out;

    // Versions from 1.5 up pass unchanged, lower ones are raised to 1.5, and text that is not a
    // version number also gives 1.5.
    EXPECT_EQ(PdfObjectStreamPacker::AtLeast15("1.7"), "1.7");
    EXPECT_EQ(PdfObjectStreamPacker::AtLeast15("2.0"), "2.0");
    EXPECT_EQ(PdfObjectStreamPacker::AtLeast15("1.0"), "1.5");
    EXPECT_EQ(PdfObjectStreamPacker::AtLeast15("1.x"), "1.5");
}
