// The metadata editor over hand-built files: what it reads, the
// modifications it makes, the messages it raises, and the bytes it writes.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/OutcomeText.h"
#include "core/document/PdfDocument.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Exceptions.h"
#include "core/support/Text.h"
#include "operations/metadata/MetadataTestUtil.h"
#include "operations/metadata/PdfMetadataEditor.h"
#include "operations/optimize/PdfOptimizer.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

namespace {

// An absent value becomes "(null)" so that it stays distinct from an empty one: `/Keywords ()`
// reads as "", while a missing /Creator reads as "(null)".
std::string MetaU8(const std::optional<std::u16string>& s) { return s ? Text::Utf8Encode(*s) : "(null)"; }

// Builds the file in memory and opens it for update without touching disk. The caller owns the
// document and passes it by reference to `AddXmpStream` or `WriteInfo`, whose modification lists
// can then be checked before anything is written.
std::unique_ptr<PdfDocument> Load(const MetadataFile& f) { return PdfMetadataEditor::OpenForUpdate(f.Build()); }

// Prints the modifications in list order, so an expectation on the text also pins the order in
// which objects are replaced or added. Bodies span several lines because `ToPdfString` breaks
// after each dictionary entry.
std::string Describe(const PdfMetadataEditor::Modifications& mods) {
    std::string out;
    for (const ObjectModification& m : mods) {
        std::string body = m.Object->ToPdfString();
        // For a stream only the dictionary is printed, so these expectations say nothing about the
        // payload; tests that care about it read the written file instead.
        if (auto s = As<PdfStream>(m.Object)) body = s->Dict->ToPdfString() + " stream";
        out += std::to_string(m.ObjectNumber) + " " + std::to_string(m.Generation) + ": " + body + "\n";
    }
    return out;
}

// Runs a writer over the file and returns the output bytes as text.
template <class Writer>
std::string Written(const MetadataFile& f, Writer&& writer) {
    // Input and output are separate files in one temporary directory, so a test can compare the
    // output with the bytes that `Build()` gives. The result may hold binary data and is meant for
    // `find` and `substr`.
    const std::string dir = TempDir();
    WriteFile(dir + "/in.pdf", f.Build());
    writer(dir + "/in.pdf", dir + "/out.pdf");
    return AsText(ReadFile(dir + "/out.pdf"));
}

// The entries without a warnings list.
using PathWriter = void (*)(const std::string&, const std::string&);

}  // namespace

TEST(MetadataEditor, GetMetadataReadsInfoAsText) {
    MetadataFile f;
    // Object 10 is the one the builder's trailer names as /Info unless `trailerExtra` is changed.
    // The strings come in several forms: UTF-16 with a byte order mark, an octal escape, an empty
    // literal, a hex string, and references to objects 11 and 12.
    f.objects = {{10, "<< /Title <FEFF03B103B2> /Author 11 0 R /Subject (caf\\351) /Keywords () "
                      "/CreationDate (D:20240131130000+01'00') /ModDate 12 0 R /Trapped /True "
                      "/Dept (Ops) /Count 3 /Ref 11 0 R /Name /X >>"},
                 {11, "(Indirect \\222)"},
                 {12, "<443A32303030303130313030303030305A>"}};
    PdfMetadataInfo meta = PdfMetadataEditor::GetMetadataCore(f.Build());
    EXPECT_FALSE(meta.HasXmp);
    EXPECT_FALSE(meta.XmpXml);
    // Stops the test here if no dictionary was found, since `info` below is a reference into
    // `meta.Info`.
    ASSERT_TRUE(meta.Info);
    EXPECT_TRUE(meta.HasInfo);
    const PdfInfoDict& info = *meta.Info;
    EXPECT_EQ(MetaU8(info.Title), "\xCE\xB1\xCE\xB2");
    // Octal 222 is byte 0x92, which PDFDocEncoding maps to the trademark sign U+2122. Reading the
    // byte as Latin-1 would give a control character instead.
    EXPECT_EQ(MetaU8(info.Author), "Indirect \xE2\x84\xA2");
    EXPECT_EQ(MetaU8(info.Subject), "caf\xC3\xA9");
    EXPECT_EQ(MetaU8(info.Keywords), "");
    EXPECT_EQ(MetaU8(info.Creator), "(null)");
    // The offset is applied and the result is in UTC: 13:00 at +01'00' becomes 12:00.
    EXPECT_EQ(info.CreationDate, DateTime(2024, 1, 31, 12, 0, 0, DateTimeKind::Utc));
    EXPECT_EQ(info.ModificationDate, DateTime(2000, 1, 1, 0, 0, 0, DateTimeKind::Utc));
    // Custom: every other string entry in order, indirect ones resolved.
    ASSERT_TRUE(info.Custom);
    std::string custom;
    for (const auto& [k, v] : *info.Custom) custom += Text::Utf8Encode(k) + "=" + MetaU8(v) + ";";
    // /Count holds an integer and /Name a name, so neither is listed, and neither is /Trapped.
    // /Ref shares object 11 with /Author and still counts as a custom string.
    EXPECT_EQ(custom, "Dept=Ops;Ref=Indirect \xE2\x84\xA2;");
}

TEST(MetadataEditor, GetMetadataEdgeCases) {
    // Bytes that are no PDF: an empty result.
    PdfMetadataInfo none = PdfMetadataEditor::GetMetadataCore(Text::StringToBytes("not a pdf"));
    EXPECT_FALSE(none.HasXmp);
    EXPECT_FALSE(none.HasInfo);
    EXPECT_FALSE(none.XmpXml);
    EXPECT_FALSE(none.Info);

    // Only /Trapped: Info present, without a value.
    MetadataFile trapped;
    trapped.objects = {{10, "<< /Trapped /False >>"}};
    PdfMetadataInfo t = PdfMetadataEditor::GetMetadataCore(trapped.Build());
    ASSERT_TRUE(t.Info);
    // `Info` tells whether a dictionary was found, `HasInfo` whether it holds a value that is
    // reported. /Trapped alone gives the first without the second.
    EXPECT_FALSE(t.HasInfo);
    EXPECT_EQ(t.Info->Custom->size(), 0u);

    // A /Metadata stream whose filter cannot be decoded: the stored bytes,
    // whose mark counts in the size but not in the text.
    MetadataFile xmp;
    xmp.catalogExtra = "/Metadata 12 0 R";
    // Clears the default /Info reference, which is why `Info` itself is empty at the end of this
    // test, unlike in the /Trapped case.
    xmp.trailerExtra = "";
    xmp.streams = {{12, {"/Type /Metadata /Subtype /XML /Filter /NoSuchFilter", "\xEF\xBB\xBF<x>\xC3\xA9\xFF</x>"}}};
    PdfMetadataInfo x = PdfMetadataEditor::GetMetadataCore(xmp.Build());
    EXPECT_TRUE(x.HasXmp);
    // 3 bytes of mark, 3 for `<x>`, 2 for the accented letter, 1 for the stray 0xFF and 4 for
    // `</x>` make 13.
    EXPECT_EQ(x.XmpByteSize, 13);
    // The mark is gone, the valid two-byte sequence survives, and the lone 0xFF turns into U+FFFD
    // (EF BF BD) rather than failing the read.
    EXPECT_EQ(MetaU8(x.XmpXml), "<x>\xC3\xA9\xEF\xBF\xBD</x>");
    EXPECT_FALSE(x.Info);
    EXPECT_FALSE(x.HasInfo);
}

TEST(MetadataEditor, DecodeAndWrapXmpText) {
    EXPECT_EQ(MetaU8(PdfMetadataEditor::DecodeXmpText({})), "");
    // The mark is dropped only from data longer than two bytes.
    EXPECT_EQ(MetaU8(PdfMetadataEditor::DecodeXmpText(Text::StringToBytes("\xEF\xBB\xBF"))), "");
    // Two bytes are too short to count as a mark, so they are decoded as a truncated sequence, and
    // the pair gives one U+FFFD, not two.
    EXPECT_EQ(MetaU8(PdfMetadataEditor::DecodeXmpText(Text::StringToBytes("\xEF\xBB"))), "\xEF\xBF\xBD");
    // A sequence cut short in the middle also gives a single U+FFFD, and the `z` that interrupts
    // it is kept.
    EXPECT_EQ(MetaU8(PdfMetadataEditor::DecodeXmpText(Text::StringToBytes("a\xE2\x82z"))), "a\xEF\xBF\xBDz");

    const std::string header = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
    const std::string trailer = "<?xpacket end=\"w\"?>";
    // Empty text gets an empty RDF envelope. Other text is put between header and trailer, with a
    // newline added only if it does not end in one, so `<a/>` and `<a/>\n` would give the same
    // packet. Text that already starts with `<?xpacket`, even after whitespace, is returned
    // unchanged; `<?xpacke` falls one letter short and is wrapped.
    struct Case {
        std::u16string text;
        std::string packet;
    } cases[] = {
        {u"", header +
                  "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                  "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                  "</rdf:RDF>\n</x:xmpmeta>\n" + trailer},
        {u"<x:xmpmeta>\u00E9</x:xmpmeta>", header + "<x:xmpmeta>\xC3\xA9</x:xmpmeta>\n" + trailer},
        {u"<a/>\n", header + "<a/>\n" + trailer},
        {u"  \n<?xpacket begin=''?><a/>", "  \n<?xpacket begin=''?><a/>"},
        {u"<?xpacke", header + "<?xpacke\n" + trailer},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(AsText(PdfMetadataEditor::WrapXmpPacket(cases[i].text)), cases[i].packet) << "case " << i;
}

TEST(MetadataEditor, XmpStreamReplacedInPlaceOrAdded) {
    const Bytes packet = Text::StringToBytes("<x/>");
    MetadataFile withRef;
    withRef.catalogExtra = "/Metadata 12 0 R /Lang (en)";
    withRef.streams = {{12, {"/Type /Metadata", "<old/>"}}};
    withRef.objects = {{10, "<< >>"}};
    auto doc = Load(withRef);
    // The stream takes over number 12, so the catalog's reference stays valid and the catalog is
    // not in the list. The dictionary is new: /Subtype appears although the old stream had none.
    EXPECT_EQ(Describe(PdfMetadataEditor::AddXmpStream(*doc, packet)),
              "12 0: <</Type /Metadata\n/Subtype /XML\n>> stream\n");

    // Without one: a new number above the highest, and the catalog with
    // /Metadata last (a direct value is overwritten in its place).
    MetadataFile without;
    without.catalogExtra = "/Lang (en)";
    // Object 17 is referenced by nothing but still sets the highest number, so the new stream
    // becomes 18. Counting only reachable objects could hand out a number already in use.
    without.objects = {{10, "<< >>"}, {17, "(x)"}};
    doc = Load(without);
    EXPECT_EQ(Describe(PdfMetadataEditor::AddXmpStream(*doc, packet)),
              "18 0: <</Type /Metadata\n/Subtype /XML\n>> stream\n"
              "1 0: <</Type /Catalog\n/Pages 2 0 R\n/Lang (en)\n/Metadata 18 0 R\n>>\n");
    MetadataFile direct;
    // A null value is no reference that could be reused, so a stream is added as 11, one above
    // object 10. /Metadata keeps its position before /Lang.
    direct.catalogExtra = "/Metadata null /Lang (en)";
    direct.objects = {{10, "<< >>"}};
    doc = Load(direct);
    EXPECT_EQ(Describe(PdfMetadataEditor::AddXmpStream(*doc, packet)),
              "11 0: <</Type /Metadata\n/Subtype /XML\n>> stream\n"
              "1 0: <</Type /Catalog\n/Pages 2 0 R\n/Metadata 11 0 R\n/Lang (en)\n>>\n");
    // A /Metadata that names the catalog itself is not replaced.
    MetadataFile self;
    // Reusing the referenced number here would put a metadata stream where the catalog belongs,
    // and the trailer's /Root would then name a stream. The packet therefore goes to 11 and the
    // catalog is rewritten to point at it.
    self.catalogExtra = "/Metadata 1 0 R";
    self.objects = {{10, "<< >>"}};
    doc = Load(self);
    EXPECT_EQ(Describe(PdfMetadataEditor::AddXmpStream(*doc, packet)),
              "11 0: <</Type /Metadata\n/Subtype /XML\n>> stream\n"
              "1 0: <</Type /Catalog\n/Pages 2 0 R\n/Metadata 11 0 R\n>>\n");
}

TEST(MetadataEditor, SetXmpAppendsAnUpdate) {
    MetadataFile f;
    f.objects = {{10, "<< /Title (T) >>"}};
    const Bytes in = f.Build();
    const std::string out = Written(f, [](const std::string& i, const std::string& o) {
        PdfMetadataEditor::SetXmp(i, o, u"<x:xmpmeta/>");
    });
    ASSERT_GT(out.size(), in.size());
    // The original bytes must be an untouched prefix of the output: setting metadata appends a
    // revision and does not rewrite the file.
    EXPECT_EQ(out.substr(0, in.size()), AsText(in));
    // The writer adds /Length when the object is serialized; the modification list in the previous
    // test shows the same dictionary without it.
    EXPECT_NE(out.find("11 0 obj\n<</Type /Metadata\n/Subtype /XML\n/Length "), std::string::npos) << out;
    PdfMetadataInfo meta = PdfMetadataEditor::GetMetadataCore(Text::StringToBytes(out));
    EXPECT_TRUE(meta.HasXmp);
    // The newline and trailer come from the wrapping step, so this shows that `SetXmp` wraps the
    // bare text before storing it.
    EXPECT_NE(MetaU8(meta.XmpXml).find("<x:xmpmeta/>\n<?xpacket end=\"w\"?>"), std::string::npos);
    // Info is read through the appended revision, so the new trailer must still lead to object 10.
    EXPECT_EQ(MetaU8(meta.Info->Title), "T");
}

TEST(MetadataEditor, SetInfoReplacesEverything) {
    MetadataFile f;
    f.objects = {{10, "<< /Author (Old) /Title (Old title) /Dept (Old) >>"}};
    auto doc = Load(f);
    PdfInfoDict info;
    info.Title = u"New \u03B1";
    info.Keywords = u"";
    info.ModificationDate = DateTime(2024, 1, 31, 12, 0, 0, DateTimeKind::Utc);
    info.CreationDate = DateTime(2023, 5, 6, 7, 8, 9, DateTimeKind::Utc);
    // The custom entries cover three rules. A character above ASCII is written as an escaped byte
    // in the name (`/Z#E9`), an entry without a value is skipped, and a custom key equal to a
    // standard one overrides its value.
    info.Custom->Set(u"Z\u00E9", u"last");
    info.Custom->Set(u"Skipped", std::nullopt);
    info.Custom->Set(u"Title", u"Custom title");
    // Object 10 is reused, but the old /Author and /Dept are not merged in. The custom title takes
    // the standard entry's place at the front, empty keywords are written as `()`, and the
    // creation date precedes the modification date although it was set later.
    EXPECT_EQ(Describe(PdfMetadataEditor::WriteInfo(*doc, info)),
              "10 0: <</Title (Custom title)\n/Keywords ()\n/CreationDate (D:20230506070809Z)\n"
              "/ModDate (D:20240131120000Z)\n/Z#E9 (last)\n>>\n");

    // Only a title: the old entries are gone.
    PdfInfoDict titleOnly;
    titleOnly.Title = u"Only";
    // `WriteInfo` above worked on a loaded copy, so this run starts again from the original file
    // with the old author, title and /Dept.
    const std::string out = Written(f, [&](const std::string& i, const std::string& o) {
        PdfMetadataEditor::SetInfo(i, o, &titleOnly);
    });
    PdfMetadataInfo meta = PdfMetadataEditor::GetMetadataCore(Text::StringToBytes(out));
    EXPECT_EQ(MetaU8(meta.Info->Title), "Only");
    EXPECT_EQ(MetaU8(meta.Info->Author), "(null)");
    EXPECT_EQ(meta.Info->Custom->size(), 0u);
}

// Without an indirect Info dictionary, the update adds one: a new object
// that the update's trailer names.
TEST(MetadataEditor, SetInfoAddsAMissingInfoDictionary) {
    // `trailer` replaces the builder's default /Info entry. `number` is the expected object
    // number, 11 in both cases because object 10 exists.
    struct Case { const char* label; std::string trailer; const char* number; } cases[] = {
        {"no /Info", "", "11"},
        {"direct /Info", "/Info << /Title (x) >>", "11"},
    };
    PdfInfoDict info;
    info.Title = u"New";
    for (const Case& c : cases) {
        MetadataFile f;
        // This dictionary looks like Info but no trailer names it, so it must not be taken for the
        // target; it only raises the highest number to 10.
        f.objects = {{10, "<< /Author (Kept?) >>"}};
        f.trailerExtra = c.trailer;
        const Bytes in = f.Build();
        auto doc = Load(f);
        EXPECT_EQ(Describe(PdfMetadataEditor::WriteInfo(*doc, info)), std::string(c.number) + " 0: <</Title (New)\n>>\n")
            << c.label;
        const std::string out = Written(f, [&](const std::string& i, const std::string& o) {
            PdfMetadataEditor::SetInfo(i, o, &info);
        });
        EXPECT_EQ(out.substr(0, in.size()), AsText(in)) << c.label;
        // Only the appended part is searched, since the new reference has to stand in the update's
        // own trailer.
        const std::string tail = out.substr(in.size());
        EXPECT_NE(tail.find("/Info " + std::string(c.number) + " 0 R"), std::string::npos) << c.label << tail;
        PdfMetadataInfo meta = PdfMetadataEditor::GetMetadataCore(Text::StringToBytes(out));
        EXPECT_TRUE(meta.HasInfo) << c.label;
        EXPECT_EQ(MetaU8(meta.Info->Title), "New") << c.label;
    }
}

// A /Metadata that names no stream is left alone: the packet goes into a new
// object that a catalog copy names.
TEST(MetadataEditor, SetXmpOverAMetadataEntryThatIsNoStream) {
    const Bytes packet = Text::StringToBytes("<x/>");
    // Each entry is a reference, but none leads to a stream. Reusing the number would overwrite
    // the page or the page tree in the first two cases.
    struct Case { const char* label; const char* catalogExtra; } cases[] = {
        {"names the page", "/Metadata 3 0 R"},
        {"names the page tree", "/Metadata 2 0 R"},
        {"names a dictionary", "/Metadata 12 0 R"},
        {"names a missing object", "/Metadata 40 0 R"},
    };
    for (const Case& c : cases) {
        MetadataFile f;
        f.catalogExtra = c.catalogExtra;
        // Object 12 claims /Type /Metadata but is a plain dictionary, so the type entry alone does
        // not qualify it. It is also the highest number, which makes the new stream 13; the
        // dangling reference to 40 does not raise that.
        f.objects = {{10, "<< >>"}, {12, "<< /Type /Metadata >>"}};
        auto doc = Load(f);
        const std::string described = Describe(PdfMetadataEditor::AddXmpStream(*doc, packet));
        // Compares the first line only, which shows the stream's number and type and that it comes
        // before the catalog.
        EXPECT_EQ(described.substr(0, described.find('\n')), "13 0: <</Type /Metadata") << c.label;
        EXPECT_NE(described.find("1 0: <</Type /Catalog"), std::string::npos) << c.label << described;
    }
}

TEST(MetadataEditor, Refusals) {
    MetadataFile plain;
    plain.objects = {{10, "<< >>"}};
    MetadataFile infoIsCatalog = plain;
    // Writing Info in place would replace object 1, the catalog, so this file is refused rather
    // than updated.
    infoIsCatalog.trailerExtra = "/Info 1 0 R";
    MetadataFile encrypted = plain;
    encrypted.objects.push_back({20, "<< /Filter /Standard /V 1 /R 2 /O <00> /U <00> /P -4 >>"});
    encrypted.trailerExtra = "/Info 10 0 R /Encrypt 20 0 R /ID [<00> <00>]";

    PdfInfoDict wideKey;
    // The key is two Greek letters. A PDF name is a run of bytes, one per character here, so
    // U+03BA has no form in it, whereas U+00E9 in the earlier test does.
    wideKey.Custom->Set(u"\u03BA\u03BB", u"v");
    const PdfInfoDict empty;
    // Returns a callable so that the exception is thrown inside `Outcome`, which turns it into
    // "Type: message" text. It holds the file by reference and the info as a bare pointer, so both
    // must outlive the call.
    auto setInfo = [&](const MetadataFile& f, const PdfInfoDict* info) {
        return [&f, info] {
            return Written(f, [info](const std::string& i, const std::string& o) {
                PdfMetadataEditor::SetInfo(i, o, info);
            });
        };
    };
    EXPECT_EQ(Outcome(setInfo(plain, nullptr)), "ArgumentNullException: Value cannot be null. (Parameter 'info')");
    EXPECT_EQ(Outcome(setInfo(plain, &wideKey)),
              "ArgumentException: Custom Info key '\xCE\xBA\xCE\xBB' cannot be written: a PDF name holds characters "
              "up to U+00FF only. (Parameter 'info')");
    EXPECT_EQ(Outcome(setInfo(infoIsCatalog, &empty)),
              "InvalidDataException: PDF /Info entry names the document catalog.");
    EXPECT_EQ(Outcome(setInfo(encrypted, &empty)),
              "NotSupportedException: Encrypted PDF files are not supported. Remove the password protection and try "
              "again.");

    // Takes finished bytes instead of a `MetadataFile`, as the file without a catalog comes
    // straight from `PdfBuilder`. A writer that does not throw yields "ok", which matches no
    // expected message.
    auto run = [](const Bytes& in, auto writer) {
        return Outcome([&] {
            const std::string dir = TempDir();
            WriteFile(dir + "/in.pdf", in);
            writer(dir + "/in.pdf", dir + "/out.pdf");
            return std::string("ok");
        });
    };
    // No catalog: the trailer's /Root names no dictionary.
    PdfBuilder b;
    b.Object(1, "(not a catalog)");
    const Bytes noCatalog = b.FinishClassic("/Root 1 0 R");
    EXPECT_EQ(run(noCatalog, [](const std::string& i, const std::string& o) { PdfMetadataEditor::SetXmp(i, o, u""); }),
              "InvalidDataException: PDF has no readable catalog.");
    // An empty path is reported like a null one, under the parameter's own name. The returned
    // empty string only gives the lambda a result type and would fail the comparison if nothing
    // were thrown.
    EXPECT_EQ(Outcome([] { PdfMetadataEditor::RemoveInfo("", "out.pdf"); return std::string(); }),
              "ArgumentNullException: Value cannot be null. (Parameter 'inputPath')");
    EXPECT_EQ(Outcome([] { PdfMetadataEditor::RemoveXmp("in.pdf", ""); return std::string(); }),
              "ArgumentNullException: Value cannot be null. (Parameter 'outputPath')");
    EXPECT_EQ(Outcome([] { PdfMetadataEditor::GetMetadata(""); return std::string(); }),
              "ArgumentNullException: Value cannot be null. (Parameter 'path')");
}

TEST(MetadataEditor, NothingToChangeWritesTheInput) {
    MetadataFile noXmp;
    noXmp.objects = {{10, "<< /Title (T) >>"}};
    MetadataFile nothing = noXmp;
    // Object 10 is still in the file, but with no /Info in the trailer both removals find nothing
    // to do.
    nothing.trailerExtra = "";
    MetadataFile nullXmp = noXmp;
    nullXmp.catalogExtra = "/Metadata null";
    // The member's pointer type selects the two-path form of each writer.
    struct Case {
        const MetadataFile* file;
        void (*writer)(const std::string&, const std::string&);
    } cases[] = {
        {&noXmp, &PdfMetadataEditor::RemoveXmp},
        {&nullXmp, &PdfMetadataEditor::RemoveXmp},
        {&nothing, &PdfMetadataEditor::RemoveInfo},
        {&nothing, &PdfMetadataEditor::RemoveMetadata},
    };
    // The output has to match the input byte for byte: no appended revision and no rewritten
    // cross-reference table.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(Written(*cases[i].file, cases[i].writer), AsText(cases[i].file->Build())) << "case " << i;
}

TEST(MetadataEditor, RemovalLeavesNoOldValueInTheFile) {
    // Revision 1 holds an older title and packet; revision 2 the current ones
    // (the title as an indirect string).
    MetadataFile f;
    f.catalogExtra = "/Metadata 12 0 R";
    f.objects = {{10, "<< /Title (First title) /Producer (First producer) >>"}};
    f.streams = {{12, {"/Type /Metadata /Subtype /XML", "<first-xmp/>"}}};
    // The update redefines 10 and 12 under the same numbers, so the first title and packet are no
    // longer current objects but their bytes are still in the file. /Length 13 is the size of
    // `<second-xmp/>`.
    f.update = {{10, "<< /Title 13 0 R /Author (Second author) >>"},
                {13, "(Second title)"},
                {12, "<< /Type /Metadata /Subtype /XML /Length 13 >>\nstream\n<second-xmp/>\nendstream"}};
    const std::string before = AsText(f.Build());
    // Checks that the values are stored as plain text. Otherwise the searches for them in the
    // output would succeed without proving anything.
    ASSERT_NE(before.find("First title"), std::string::npos);

    // `Written` deduces the type of its writer, which an overloaded name alone cannot supply; the
    // cast names the signature.
    const std::string out = Written(f, static_cast<PathWriter>(&PdfMetadataEditor::RemoveMetadata));
    for (const char* old : {"First title", "First producer", "first-xmp", "Second title", "Second author", "second-xmp"})
        EXPECT_EQ(out.find(old), std::string::npos) << old << "\n" << out;
    // A /Prev entry would chain to an older cross-reference section. Its absence shows that the
    // output is one fresh revision, not an update appended to the old bytes.
    EXPECT_EQ(out.find("/Prev"), std::string::npos);
    PdfMetadataInfo meta = PdfMetadataEditor::GetMetadataCore(Text::StringToBytes(out));
    EXPECT_FALSE(meta.HasXmp);
    EXPECT_FALSE(meta.HasInfo);
    // A dictionary is still found after the removal, but it holds no value, the same state as a
    // file with only /Trapped.
    ASSERT_TRUE(meta.Info);

    // Each removal alone takes only its own values.
    const std::string xmpGone = Written(f, static_cast<PathWriter>(&PdfMetadataEditor::RemoveXmp));
    // The fragment `xmp/>` is common to both packets, so one search covers both revisions.
    EXPECT_EQ(xmpGone.find("xmp/>"), std::string::npos);
    EXPECT_NE(xmpGone.find("Second title"), std::string::npos);
    const std::string infoGone = Written(f, static_cast<PathWriter>(&PdfMetadataEditor::RemoveInfo));
    EXPECT_EQ(infoGone.find("Second title"), std::string::npos);
    EXPECT_NE(infoGone.find("<second-xmp/>"), std::string::npos);
    // The superseded packet disappears even when only Info is removed, because the file is
    // rewritten from its current objects.
    EXPECT_EQ(infoGone.find("first-xmp"), std::string::npos);
}

TEST(MetadataEditor, RemovalWritesOnlyWhatTheNewTrailerReaches) {
    // The update gives the trailer a new Info dictionary and the catalog a
    // new packet under new numbers: the first revision's objects are
    // referenced by nothing, yet a copy of every object would keep them.
    MetadataFile f;
    f.catalogExtra = "/Metadata 12 0 R";
    f.objects = {{10, "<< /Title (First title) /Subject (First subject) /Keywords (first keywords) >>"},
                 {11, "(orphan string)"}};
    f.streams = {{12, {"/Type /Metadata /Subtype /XML", "<first-xmp/>"}}};
    // After this update the trailer leads to 14 and the catalog to 15. Objects 10 and 12 keep
    // valid numbers and are never redefined, unlike in the previous test, so dropping superseded
    // versions alone would not remove them. Object 11 was unreferenced from the start.
    f.update = {{14, "<< /Title (Second title) >>"},
                {1, "<< /Type /Catalog /Pages 2 0 R /Metadata 15 0 R >>"},
                {15, "<< /Type /Metadata /Subtype /XML /Length 13 >>\nstream\n<second-xmp/>\nendstream"}};
    f.updateTrailerExtra = "/Info 14 0 R";
    const std::string before = AsText(f.Build());
    ASSERT_NE(before.find("First subject"), std::string::npos);
    struct Case {
        const char* label;
        void (*writer)(const std::string&, const std::string&);
        // The current values that this removal must leave in the file; empty when both kinds are
        // removed.
        std::vector<const char*> kept;
    } cases[] = {
        {"remove-metadata", &PdfMetadataEditor::RemoveMetadata, {}},
        {"remove-info", &PdfMetadataEditor::RemoveInfo, {"<second-xmp/>"}},
        {"remove-xmp", &PdfMetadataEditor::RemoveXmp, {"Second title"}},
    };
    for (const Case& c : cases) {
        const std::string out = Written(f, c.writer);
        for (const char* old : {"First title", "First subject", "first keywords", "orphan string", "first-xmp"})
            EXPECT_EQ(out.find(old), std::string::npos) << c.label << ": " << old;
        for (const char* kept : c.kept) EXPECT_NE(out.find(kept), std::string::npos) << c.label << ": " << kept;
        EXPECT_EQ(out.find("/Prev"), std::string::npos) << c.label;
        // The page's /MediaBox shows that the page tree was carried over, so the missing strings
        // are not the result of an empty output.
        EXPECT_NE(out.find("/MediaBox"), std::string::npos) << c.label;
    }
}

TEST(MetadataEditor, KeepLastModifications) {
    auto mod = [](int32_t n, int64_t v) {
        ObjectModification m;
        m.ObjectNumber = n;
        m.Object = MakeObj<PdfInt>(v);
        return m;
    };
    // Each number keeps its last value at the position of that last entry. Object 2 comes first as
    // 20 and last as 21, so it ends up after object 3; keeping the first position would give 1, 2,
    // 3.
    PdfMetadataEditor::Modifications mods{mod(1, 10), mod(2, 20), mod(1, 11), mod(3, 30), mod(2, 21)};
    EXPECT_EQ(Describe(PdfMetadataEditor::KeepLastModifications(mods)), "1 0: 11\n3 0: 30\n2 0: 21\n");
    EXPECT_EQ(Describe(PdfMetadataEditor::KeepLastModifications({})), "");
}

TEST(MetadataEditor, EveryPacketGoesWithTheMetadata) {
    // Packets of the catalog, the page, an image and a font descriptor.
    MetadataFile f;
    f.catalogExtra = "/Metadata 12 0 R";
    // The packets sit at different depths: the page's hangs directly on object 3, the image's is
    // reached through the page's /XObject resources, and the font's through font 23 and its
    // descriptor 24. Clearing the catalog's entry alone would leave three of them.
    f.objects = {{10, "<< /Title (Old title) >>"},
                 {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Metadata 20 0 R "
                     "/Resources << /XObject << /Im 21 0 R >> /Font << /F1 23 0 R >> >> >>"},
                 {23, "<< /Type /Font /Subtype /TrueType /BaseFont /X /FontDescriptor 24 0 R >>"},
                 {24, "<< /Type /FontDescriptor /FontName /X /Metadata 25 0 R >>"}};
    f.streams = {{12, {"/Type /Metadata /Subtype /XML", "<catalog-xmp/>"}},
                 {20, {"/Type /Metadata /Subtype /XML", "<page-xmp/>"}},
                 {21, {"/Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                       "/Metadata 22 0 R",
                       "\x80"}},
                 {22, {"/Type /Metadata /Subtype /XML", "<image-xmp/>"}},
                 {25, {"/Type /Metadata /Subtype /XML", "<font-xmp/>"}}};
    const struct {
        const char* label;
        std::function<void(const std::string&, const std::string&)> writer;
    } cases[] = {
        {"remove-metadata", [](const std::string& i, const std::string& o) { PdfMetadataEditor::RemoveMetadata(i, o); }},
        {"optimize removeMetadata",
         [](const std::string& i, const std::string& o) {
             PdfOptimizeOptions options;
             options.RemoveMetadata = true;
             // With compression on, a packet left behind could be stored in encoded form, and the
             // plain text search below would miss it.
             options.CompressStreams = false;
             PdfOptimizer::Optimize(i, o, options);
         }},
    };
    for (const auto& c : cases) {
        const std::string out = Written(f, c.writer);
        // `/Metadata` matches both the key in the owning dictionaries and the /Type of the
        // streams, so neither a dangling reference nor a leftover packet object gets through.
        for (const char* gone : {"catalog-xmp", "page-xmp", "image-xmp", "font-xmp", "Old title", "/Metadata"})
            EXPECT_EQ(out.find(gone), std::string::npos) << c.label << ": " << gone << "\n" << out;
        // What held the packets stays.
        for (const char* kept : {"/Subtype /Image", "/FontName /X", "/MediaBox"})
            EXPECT_NE(out.find(kept), std::string::npos) << c.label << ": " << kept << "\n" << out;
    }
}
