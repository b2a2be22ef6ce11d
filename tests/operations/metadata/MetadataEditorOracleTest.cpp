// The metadata writers against independent readers, on files other programs
// wrote: pdfinfo shows what set-info and set-xmp wrote, qpdf --check passes
// every output, and after a removal no old value is left in the file that
// qpdf writes out uncompressed.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "core/support/Text.h"
#include "operations/metadata/MetadataTestUtil.h"
#include "operations/metadata/PdfMetadataEditor.h"
#include "support/Oracles.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;

namespace {

// Files with an indirect /Info, from several producers.
const char* kFiles[] = {
    "metadata/xmp_utf16.pdf",       "metadata/indirect_info.pdf",     "metadata/objstm_xmp.pdf",
    "core/reportlab_classic.pdf",   "core/qpdf_object_streams.pdf",   "core/qpdf_linearized.pdf",
    "core/prev_chain_3.pdf",        "core/ghostscript_pdfwrite.pdf",  "core/qpdf_qdf.pdf",
};

std::string MetaFixture(const std::string& relative) { return SourcePath("tests/fixtures/" + relative); }

// A failing tool is reported but does not stop the test: whatever it printed is still returned and
// compared by the caller.
std::string ToolOutput(const std::string& commandLine) {
    CommandResult r = RunCommand(commandLine);
    EXPECT_EQ(r.exitCode, 0) << commandLine << ": " << r.err;
    return r.out;
}

// The value of a "Key:   value" line of pdfinfo, "(absent)" without one.
std::string PdfinfoField(const std::string& pdf, const std::string& key) {
    return PdfinfoReportField(ToolOutput("pdfinfo -enc UTF-8 " + ShellQuote(pdf)), key);
}

// Does not stop the test, so later comparisons on the same output are still made. The label tells
// which input or case failed, since outputs reuse one path.
void ExpectChecks(const std::string& pdf, const std::string& label) {
    CommandResult check = QpdfCheck(pdf);
    EXPECT_EQ(check.exitCode, 0) << label << ": " << check.out << check.err;
}

std::string Hex(const Bytes& bytes, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The forms a text can take in a file: UTF-8, Latin-1, UTF-16BE bytes and
// their hexadecimal digits.
std::vector<std::string> Spellings(const std::u16string& text) {
    std::vector<std::string> out{Text::Utf8Encode(text), Text::U16ToIso88591(text)};
    const Bytes utf16 = Text::Utf16BeEncode(text);
    // Hexadecimal strings may use either case of digits, and the search made with these spellings
    // compares bytes exactly, so both are listed.
    out.push_back(AsText(utf16));
    out.push_back(Hex(utf16, true));
    out.push_back(Hex(utf16, false));
    return out;
}

}  // namespace

// SetInfo has to append an update: the output begins with the input's bytes and is longer. The
// values are then read back twice, by pdfinfo and by GetMetadata, so a mistake shared by the
// project's own writer and reader would still show.
TEST(MetadataEditorOracle, SetInfoShowsInPdfinfoAndRoundTrips) {
    if (!HaveTool("pdfinfo") || !HaveTool("qpdf")) GTEST_SKIP() << "pdfinfo or qpdf missing";
    PdfInfoDict info;
    // Greek letters lie outside PDFDocEncoding, and so does the no-break space in the author,
    // whose Latin-1 code stands for the euro sign there. Both need Unicode text strings, while the
    // subject fits either form.
    info.Title = u"R\u00E9sum\u00E9 \u2014 \u0395\u03BB\u03BB\u03AC\u03B4\u03B1";
    info.Author = u"Jos\u00E9\u00A0M\u00FCller";
    info.Subject = u"caf\u00E9";
    info.CreationDate = DateTime(2024, 1, 31, 12, 0, 0, DateTimeKind::Utc);
    info.Custom->Set(u"Dept", u"Op\u00E9rations \u2192 Nord");
    const std::string dir = TempDir();
    for (const char* file : kFiles) {
        const std::string in = MetaFixture(file), out = dir + "/info.pdf";
        PdfMetadataEditor::SetInfo(in, out, &info);
        const Bytes input = ReadFile(in), output = ReadFile(out);
        // Has to end the test on failure: std::equal below reads as many bytes from the output as
        // the input has.
        ASSERT_GT(output.size(), input.size()) << file;
        EXPECT_TRUE(std::equal(input.begin(), input.end(), output.begin())) << file << ": input is no prefix";
        ExpectChecks(out, file);
        EXPECT_EQ(PdfinfoField(out, "Title"), Text::Utf8Encode(*info.Title)) << file;
        EXPECT_EQ(PdfinfoField(out, "Author"), Text::Utf8Encode(*info.Author)) << file;
        EXPECT_EQ(PdfinfoField(out, "Subject"), "caf\xC3\xA9") << file;
        EXPECT_EQ(PdfinfoField(out, "CreationDate"), "Wed Jan 31 12:00:00 2024 UTC") << file;
        EXPECT_EQ(PdfinfoField(out, "Keywords"), "(absent)") << file;

        PdfMetadataInfo back = PdfMetadataEditor::GetMetadata(out);
        ASSERT_TRUE(back.Info) << file;
        EXPECT_EQ(back.Info->Title, info.Title) << file;
        EXPECT_EQ(back.Info->Author, info.Author) << file;
        EXPECT_EQ(back.Info->CreationDate, info.CreationDate) << file;
        ASSERT_TRUE(back.Info->Custom);
        // The one entry set above comes back alone; in indirect_info.pdf it takes the place of an
        // older Dept value.
        EXPECT_EQ(back.Info->Custom->size(), 1u) << file;
        EXPECT_EQ(*back.Info->Custom->Find(u"Dept"), info.Custom->Find(u"Dept")->value()) << file;
    }
}

TEST(MetadataEditorOracle, SetXmpShowsInPdfinfoMeta) {
    if (!HaveTool("pdfinfo") || !HaveTool("qpdf")) GTEST_SKIP() << "pdfinfo or qpdf missing";
    // The packet is passed without its xpacket wrapper, which SetXmp adds. The title mixes a
    // Latin-1 letter with a Greek one, and both have to arrive as UTF-8: C3 89 for the first, CE
    // B1 for the second.
    const std::u16string xmp =
        u"<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        u"<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title><rdf:Alt>"
        u"<rdf:li xml:lang=\"x-default\">\u00C9tude \u03B1</rdf:li></rdf:Alt></dc:title></rdf:Description>"
        u"</rdf:RDF></x:xmpmeta>";
    const std::string dir = TempDir();
    for (const char* file : kFiles) {
        const std::string in = MetaFixture(file), out = dir + "/xmp.pdf";
        PdfMetadataEditor::SetXmp(in, out, xmp);
        ExpectChecks(out, file);
        const std::string meta = ToolOutput("pdfinfo -meta " + ShellQuote(out));
        EXPECT_NE(meta.find("<rdf:li xml:lang=\"x-default\">\xC3\x89tude \xCE\xB1</rdf:li>"), std::string::npos)
            << file << ": " << meta;
        EXPECT_EQ(meta.rfind("<?xpacket begin=", 0), 0u) << file;
        PdfMetadataInfo back = PdfMetadataEditor::GetMetadata(out);
        EXPECT_TRUE(back.HasXmp);
        // GetMetadata returns the packet with its wrapper, so it is compared with
        // WrapXmpPacket(xmp) and not with xmp itself.
        EXPECT_EQ(AsText(PdfMetadataEditor::WrapXmpPacket(xmp)), Text::Utf8Encode(back.XmpXml.value_or(u"")));
        // The Info dictionary is untouched.
        EXPECT_EQ(PdfinfoField(out, "Title"), PdfinfoField(in, "Title")) << file;
    }
}

TEST(MetadataEditorOracle, RemoveMetadataLeavesNoOldValue) {
    if (!HaveTool("pdfinfo") || !HaveTool("qpdf")) GTEST_SKIP() << "pdfinfo or qpdf missing";
    const std::string dir = TempDir();
    for (const char* file : kFiles) {
        const std::string in = MetaFixture(file), out = dir + "/clean.pdf", qdf = dir + "/clean.qdf.pdf";
        // The old values have to be read before the removal, as the search below takes its texts
        // from them.
        const PdfMetadataInfo old = PdfMetadataEditor::GetMetadata(in);
        ASSERT_TRUE(old.HasInfo) << file;
        std::vector<std::u16string> oldTexts;
        // The entries are optional, so each is tested before its size is read. Texts of up to 3
        // units are left out because such short ones could turn up by chance in unrelated bytes.
        for (const auto* text : {&old.Info->Title, &old.Info->Author, &old.Info->Subject, &old.Info->Creator,
                                 &old.Info->Producer})
            if (*text && (*text)->size() > 3) oldTexts.push_back(**text);
        for (const auto& [key, value] : *old.Info->Custom)
            if (value && value->size() > 3) oldTexts.push_back(*value);

        PdfMetadataEditor::RemoveMetadata(in, out);
        ExpectChecks(out, file);
        // --qdf writes streams uncompressed and --object-streams=disable writes packed objects out
        // one by one, so a plain byte search can see text that compression would hide.
        ToolOutput("qpdf --qdf --object-streams=disable " + ShellQuote(out) + " " + ShellQuote(qdf));
        // qpdf writes only the objects the file reaches; the output itself
        // must not keep superseded or unreferenced copies either.
        for (const std::string& bytes : {AsText(ReadFile(qdf)), AsText(ReadFile(out))}) {
            // Each old text is looked for in all five spellings, in both files; a hit is reported
            // with the spelling found, which tells how the value was stored.
            for (const std::u16string& text : oldTexts)
                for (const std::string& spelling : Spellings(text))
                    EXPECT_EQ(bytes.find(spelling), std::string::npos)
                        << file << ": old value " << Text::Utf8Encode(text) << " left as " << spelling;
            EXPECT_EQ(bytes.find("xmpmeta"), std::string::npos) << file;
            EXPECT_EQ(bytes.find("Old XMP"), std::string::npos) << file;
        }
        EXPECT_EQ(PdfinfoField(out, "Title"), "(absent)") << file;
        EXPECT_EQ(PdfinfoField(out, "Metadata Stream"), "no") << file;
        EXPECT_EQ(ToolOutput("pdfinfo -meta " + ShellQuote(out)), "") << file;
        EXPECT_EQ(PdfinfoField(out, "Pages"), PdfinfoField(in, "Pages")) << file;
    }
}

TEST(MetadataEditorOracle, RemovalsKeepNoObjectOfAnEarlierRevision) {
    // An update pointed the trailer at a new Info dictionary: the first one
    // is referenced by nothing, and no removal may carry it along.
    if (!HaveTool("pdfinfo") || !HaveTool("qpdf")) GTEST_SKIP() << "pdfinfo or qpdf missing";
    const std::string in = MetaFixture("metadata/info_replaced_by_update.pdf");
    // Checks the premise: the old subject stands readable in the input, so not finding it later
    // means that it was removed.
    ASSERT_NE(AsText(ReadFile(in)).find("First revision subject"), std::string::npos);
    // The three removals share a signature, so a function pointer per case lets one loop body
    // check them. The last has no XMP to take away, yet it too must drop the first revision while
    // keeping the current title.
    struct Case {
        const char* label;
        void (*remove)(const std::string&, const std::string&);
        const char* title;  // pdfinfo's Title afterwards
    } cases[] = {
        {"remove-metadata", &PdfMetadataEditor::RemoveMetadata, "(absent)"},
        {"remove-info", &PdfMetadataEditor::RemoveInfo, "(absent)"},
        {"remove-xmp (nothing to remove)", &PdfMetadataEditor::RemoveXmp, "Current title"},
    };
    const std::string out = TempDir() + "/revisions_clean.pdf", qdf = TempDir() + "/revisions_clean.qdf.pdf";
    for (const Case& c : cases) {
        c.remove(in, out);
        ExpectChecks(out, c.label);
        ToolOutput("qpdf --qdf --object-streams=disable " + ShellQuote(out) + " " + ShellQuote(qdf));
        for (const std::string& bytes : {AsText(ReadFile(out)), AsText(ReadFile(qdf))})
            for (const char* old : {"First revision", "first-revision-keywords"})
                EXPECT_EQ(bytes.find(old), std::string::npos) << c.label << ": " << old;
        EXPECT_EQ(PdfinfoField(out, "Title"), c.title) << c.label;
        EXPECT_EQ(PdfinfoField(out, "Pages"), "1") << c.label;
        EXPECT_NE(ToolOutput("pdftotext " + ShellQuote(out) + " -").find("Page text stays"), std::string::npos)
            << c.label;
    }
}

// Reads fixtures alone and runs no tool, so it works where pdfinfo and qpdf are missing.
TEST(MetadataEditorOracle, ReadsWhatPikepdfWrote) {
    PdfMetadataInfo meta = PdfMetadataEditor::GetMetadata(MetaFixture("metadata/indirect_info.pdf"));
    ASSERT_TRUE(meta.Info);
    EXPECT_FALSE(meta.HasXmp);
    EXPECT_EQ(Text::Utf8Encode(meta.Info->Title.value_or(u"-")), "Indirect old title");
    EXPECT_EQ(Text::Utf8Encode(meta.Info->Author.value_or(u"-")), "\xC3\x85sa \xE2\x86\x92 indirect");
    // Both dates name 12:00 UTC, one through +01'00', one through -05'30'.
    EXPECT_EQ(meta.Info->CreationDate, DateTime(2024, 1, 31, 12, 0, 0, DateTimeKind::Utc));
    EXPECT_EQ(meta.Info->ModificationDate, DateTime(2024, 1, 31, 12, 0, 0, DateTimeKind::Utc));
    // Title, Author and the dates have fields of their own and are not repeated among the custom
    // entries.
    ASSERT_EQ(meta.Info->Custom->size(), 1u);
    EXPECT_EQ(Text::Utf8Encode(meta.Info->Custom->Find(u"Dept")->value_or(u"-")), "Old department");

    PdfMetadataInfo xmp = PdfMetadataEditor::GetMetadata(MetaFixture("metadata/objstm_xmp.pdf"));
    EXPECT_TRUE(xmp.HasXmp);
    // XmpByteSize counts bytes while XmpXml is UTF-16, so the text is encoded to UTF-8 before the
    // lengths are compared; a Greek letter, for one, is one unit but two bytes.
    EXPECT_EQ(xmp.XmpByteSize, static_cast<int32_t>(Text::Utf8Encode(xmp.XmpXml.value_or(u"")).size()));
    EXPECT_NE(xmp.XmpXml->find(u"Old XMP title"), std::u16string::npos);
    EXPECT_EQ(Text::Utf8Encode(xmp.Info->Title.value_or(u"-")), "Old title \xCE\xB1\xCE\xB2\xCE\xB3");
}

// Files qpdf encrypted: the XMP packet is reported only where it can be
// read (an empty user password, or metadata left in clear); with a user
// password it is present but unread, never its ciphertext. pikepdf, given
// the password, says what the packet holds.
TEST(MetadataEditorOracle, EncryptedXmpIsDecryptedOrWithheld) {
    // GetMetadata takes no password, so readable depends on the file alone; the password goes to
    // pikepdf only. enc_user_clear.pdf is readable in spite of its user password because its
    // metadata was left unencrypted.
    struct Case { const char* file; const char* password; bool readable; } cases[] = {
        {"metadata/enc_empty_aes256.pdf", "", true},
        {"metadata/enc_empty_rc4.pdf", "", true},
        {"metadata/enc_user_clear.pdf", "secret", true},
        {"metadata/enc_user_aes256.pdf", "secret", false},
        {"metadata/enc_user_aes128.pdf", "secret", false},
    };
    for (const Case& c : cases) {
        const std::string file = MetaFixture(c.file);
        const std::string title =
            ToolOutput("/usr/bin/python3 -c \"import pikepdf,sys\np=pikepdf.open(sys.argv[1],password=sys.argv[2])\n"
                       "print(p.open_metadata()['dc:title'])\" " +
                       ShellQuote(file) + " " + ShellQuote(c.password));
        // Confirms first that the packet is there and holds this title, so an empty XmpXml below
        // means withheld and not absent. The line break comes from Python's print.
        EXPECT_EQ(title, "Old XMP title\n") << c.file;
        const PdfMetadataInfo meta = PdfMetadataEditor::GetMetadata(file);
        EXPECT_TRUE(meta.HasXmp) << c.file;
        // Info is expected to be missing in each case, also where the packet can be read.
        EXPECT_FALSE(meta.Info) << c.file;
        if (c.readable) {
            ASSERT_TRUE(meta.XmpXml) << c.file;
            EXPECT_NE(meta.XmpXml->find(u"Old XMP title"), std::u16string::npos) << c.file;
            // U+FFFD stands for bytes that could not be decoded, a sign of ciphertext taken for
            // text.
            EXPECT_EQ(meta.XmpXml->find(u'\uFFFD'), std::u16string::npos) << c.file;
            EXPECT_GT(meta.XmpByteSize, 0) << c.file;
        } else {
            EXPECT_FALSE(meta.XmpXml) << c.file;
            EXPECT_EQ(meta.XmpByteSize, 0) << c.file;
        }
    }
}

// set-xmp over a catalog whose /Metadata names the page object: the page
// survives (qpdf --check, pdfinfo, pikepdf) and the packet is a new stream.
TEST(MetadataEditorOracle, SetXmpKeepsTheObjectMetadataNamed) {
    const std::string in = MetaFixture("metadata/metadata_is_page.pdf"), out = TempDir() + "/xmp.pdf";
    // Writing the packet into the object that /Metadata names would overwrite the page, so the
    // update has to use a new object and point the catalog at it.
    PdfMetadataEditor::SetXmp(in, out, u"<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>");
    ExpectChecks(out, "metadata named the page");
    EXPECT_EQ(PdfinfoField(out, "Pages"), "1");
    EXPECT_EQ(PdfinfoField(out, "Metadata Stream"), "yes");
    // The script prints three facts in one line: the metadata object is not the page, the page
    // still has type /Page, and the stream holds the new packet's namespace.
    const std::string facts = ToolOutput(
        "/usr/bin/python3 -c \"import pikepdf,sys\np=pikepdf.open(sys.argv[1])\nm=p.Root.Metadata\n"
        "print(m.objgen != p.pages[0].objgen, str(p.pages[0].Type), b'adobe:ns:meta' in m.read_bytes())\" " +
        ShellQuote(out));
    EXPECT_EQ(facts, "True /Page True\n");
    const Bytes input = ReadFile(in), output = ReadFile(out);
    // The size test comes first, since && then keeps std::equal from reading past the end of a
    // shorter output.
    EXPECT_TRUE(output.size() > input.size() && std::equal(input.begin(), input.end(), output.begin()));
}

// set-info on a file pikepdf wrote without an Info dictionary: an update
// that adds one, which pdfinfo and pikepdf read.
TEST(MetadataEditorOracle, SetInfoAddsTheInfoDictionary) {
    const std::string in = MetaFixture("metadata/no_info.pdf"), out = TempDir() + "/info.pdf";
    // Makes sure that the title found later comes from SetInfo.
    ASSERT_EQ(PdfinfoField(in, "Title"), "(absent)");
    PdfInfoDict info;
    info.Title = u"Fresh \u00C9tude";
    info.Author = u"Someone";
    PdfMetadataEditor::SetInfo(in, out, &info);
    ExpectChecks(out, "no Info");
    EXPECT_EQ(PdfinfoField(out, "Title"), "Fresh \xC3\x89tude");
    EXPECT_EQ(PdfinfoField(out, "Author"), "Someone");
    EXPECT_EQ(PdfinfoField(out, "Pages"), "1");
    const std::string facts = ToolOutput(
        "/usr/bin/python3 -c \"import pikepdf,sys\np=pikepdf.open(sys.argv[1])\ni=p.trailer.Info\n"
        "print(i.is_indirect, str(i.Title), sorted(i.keys()))\" " +
        ShellQuote(out));
    // The dictionary is an indirect object and holds just the two keys that were set; the editor
    // adds no producer or date of its own.
    EXPECT_EQ(facts, "True Fresh \xC3\x89tude ['/Author', '/Title']\n");
    const Bytes input = ReadFile(in), output = ReadFile(out);
    EXPECT_TRUE(output.size() > input.size() && std::equal(input.begin(), input.end(), output.begin()));
}
