/*
 * Checks the structure dump: object and stream counts, filter chains, fonts, catalog flags,
 * encryption parameters and the text report. Most tests write a small PDF as text, pass its bytes
 * to DumpStructureCore through Dump, and compare the fields of the result; the report layout is
 * tested on a dump filled in by hand. Content that cannot be read ends up in the dump as
 * LoadError, while an empty path or a missing file raises an exception. The count maps keep the
 * order in which their keys were first seen, and the expected strings depend on that.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/support/Exceptions.h"
#include "core/support/Text.h"
#include "operations/inspect/PdfInspector.h"
#include "operations/inspect/InspectTestUtil.h"
#include "support/TestSupport.h"
#include "support/Utf8Text.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;

namespace {

using Vorn::Pagewright::Testing::Utf8OrNull::U8;

// Overload for plain strings beside the imported U8, which takes values that may be missing and
// shows those as "(null)".
std::string U8(const std::u16string& s) { return Text::Utf8Encode(s); }

// "key=count" pairs in map order.
std::string Counts(const PdfStructureDump::CountMap& map) {
    // Gives for example "Type1=3 TrueType=1", and an empty string for an empty map. Nothing is
    // sorted, so a comparison checks the order of the keys too.
    std::string out;
    for (const auto& kv : map) out += (out.empty() ? "" : " ") + U8(kv.first) + "=" + std::to_string(kv.second);
    return out;
}

// Copies by iterators, so zero bytes in the text survive. No path is involved, which is why these
// dumps have no file name and a size of 0.
PdfStructureDump Dump(const std::string& text, std::optional<std::u16string> password = {}) {
    return PdfInspector::DumpStructureCore(Bytes(text.begin(), text.end()), password);
}

Bytes Fixture(const std::string& relative) { return ReadFile(SourcePath(relative)); }

}  // namespace

TEST(InspectDump, BytesThatAreNoPdf) {
    // Without a header or a cross-reference pointer the bytes are named no
    // PDF; a header without the pointer is a PDF that cannot be read.
    const struct {
        const char* input;
        const char* error;
    } cases[] = {
        {"", "InvalidOperationException: The file is not a PDF document."},
        {"just some text\n", "InvalidOperationException: The file is not a PDF document."},
        {"%PDF-1.4\n%%EOF\n", "InvalidOperationException: Cannot find startxref in PDF"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        PdfStructureDump d = Dump(cases[i].input);
        EXPECT_EQ(U8(d.LoadError), cases[i].error) << "case " << i;
        EXPECT_EQ(U8(d.Version), "") << "case " << i;
        // One check for three counters, none of which is expected to be negative.
        EXPECT_EQ(d.TotalObjects + d.XrefEntryCount + d.PageCount, 0) << "case " << i;
        // After a load error the report ends with that line. The size reads 0 even for the 15
        // bytes of the second case, since the size is set when the dump is made from a path.
        EXPECT_EQ(U8(d.ToString()), std::string("=== Vorn.Pagewright Structure Dump ===\nSize:           0 bytes\n"
                                                "Load error:     ") +
                                        cases[i].error + "\n")
            << "case " << i;
    }
}

// The file name is the last part of the path alone, and the 6 bytes are "hello" with its line end.
// Unreadable content is still reported in LoadError, not raised.
TEST(InspectDump, PathSetsFileNameAndSize) {
    std::string path = TempDir() + "/not a pdf.txt";
    WriteFile(path, std::string("hello\n"));
    PdfStructureDump d = PdfInspector::DumpStructure(path);
    EXPECT_EQ(U8(d.FileName), "not a pdf.txt");
    EXPECT_EQ(d.FileSizeBytes, 6);
    EXPECT_TRUE(d.LoadError);
    EXPECT_EQ(U8(d.ToString()),
              "=== Vorn.Pagewright Structure Dump ===\nFile:           not a pdf.txt\nSize:           6 bytes\n"
              "Load error:     InvalidOperationException: The file is not a PDF document.\n");

    try {
        // An empty path is reported as a null argument, under the parameter name 'path'.
        PdfInspector::DumpStructure("");
        FAIL() << "no error";
    } catch (const ArgumentNullException& e) {
        EXPECT_EQ(U8(e.Message()), "Value cannot be null. (Parameter 'path')");
    }
    EXPECT_THROW(PdfInspector::DumpStructure(TempDir() + "/missing.pdf"), FileNotFoundException);
}

TEST(InspectDump, CountsObjectsStreamsAndEntries) {
    PdfFileBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R >>");
    b.Stream(4, "", "0 0 m");
    b.Object(6, "(a string)");
    b.Object(9, "<< /Producer (maker) /Creator <4142> >>");
    // The row must be changed before ClassicXref writes the table. It marks object 8 as in use at
    // offset 3, where no object starts.
    b.rows[8] = {1, 3, 0};  // a row pointing into the header: resolves to nothing
    int64_t x = b.ClassicXref("<< /Size 10 /Root 1 0 R /Info 9 0 R >>");
    b.StartXref(x);
    PdfStructureDump d = Dump(b.text);
    EXPECT_FALSE(d.LoadError);
    EXPECT_EQ(U8(d.Version), "1.7");
    EXPECT_EQ(d.PageCount, 1);
    // Objects 0, 5 and 7 are free, so the 10 rows leave 7 objects in use. Object 8 is among these
    // 7 although it cannot be resolved.
    EXPECT_EQ(d.XrefEntryCount, 10);  // objects 0 to 9, free rows included
    EXPECT_EQ(d.TotalObjects, 7);      // 1, 2, 3, 4, 6, 8, 9
    EXPECT_EQ(d.StreamObjectCount, 1);
    EXPECT_EQ(d.UnresolvableObjects, 1);
    EXPECT_FALSE(d.UsesXrefStreams);
    EXPECT_EQ(U8(d.Producer), "maker");
    // The hex string is reported by its digits and not decoded.
    EXPECT_EQ(U8(d.Creator), "4142");
    // A stream without a filter is still counted, under the key "(none)".
    EXPECT_EQ(Counts(d.FilterChains), "(none)=1");
    EXPECT_TRUE(d.Notes.empty());
}

// Each case puts one stream into a file and checks how its chain is named and whether it is listed
// as undecodable. Filters of an array are joined by "+" in their order, and an empty array counts
// as no filter. JBIG2 and DCT data is not listed even when it is only three bytes long, while an
// unknown filter is listed even on an image.
TEST(InspectDump, FilterChainsAndUndecodableStreams) {
    struct Case {
        std::string entries;
        std::string data;
        const char* chain;
        const char* error;  // nullptr: not listed
    } cases[] = {
        {"/Filter /FlateDecode", "not deflate data at all", "FlateDecode", "InvalidDataException"},
        {"/Filter /JBIG2Decode /Subtype /Image", "\x01\x02\x03", "JBIG2Decode", nullptr},
        {"/Filter /DCTDecode", "\xFF\xD8\xFF", "DCTDecode", nullptr},
        {"/Filter /NoSuchDecode /Subtype /Image", "abc", "NoSuchDecode", "NotSupportedException"},
        {"/Filter [/ASCIIHexDecode /FlateDecode]", "6E6F74206465666C61746520646174612061742061 6C6C>", "ASCIIHexDecode+FlateDecode", "InvalidDataException"},
        {"/Filter [/ASCIIHexDecode /ASCII85Decode]", "4142>", "ASCIIHexDecode+ASCII85Decode", nullptr},
        {"/Filter [/Crypt]", "abc", "Crypt", "NotSupportedException"},
        {"/Filter []", "abc", "(none)", nullptr},
        {"", "abc", "(none)", nullptr},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        InspectFile f;
        f.pages = {"/MediaBox [0 0 10 10]"};
        f.Stream(10, cases[i].entries, cases[i].data);
        PdfStructureDump d = Dump(f.Text());
        EXPECT_EQ(Counts(d.FilterChains), std::string(cases[i].chain) + "=1") << "case " << i;
        // A case without an error must leave the list empty; the checks after this need an entry
        // to look at.
        if (!cases[i].error) {
            EXPECT_TRUE(d.UnsupportedStreams.empty()) << "case " << i;
            continue;
        }
        // An assertion, not an expectation, because the first element is read next.
        ASSERT_EQ(d.UnsupportedStreams.size(), 1u) << "case " << i;
        const UnsupportedStreamInfo& s = d.UnsupportedStreams[0];
        EXPECT_EQ(s.ObjectNumber, 10) << "case " << i;
        EXPECT_EQ(U8(s.FilterChain), cases[i].chain) << "case " << i;
        // The length is that of the data as stored in the file, before any filter is undone.
        EXPECT_EQ(s.Length, static_cast<int32_t>(cases[i].data.size())) << "case " << i;
        // The two extra characters take in the ": " after the exception name, so a longer name
        // that merely starts the same does not pass. The message behind it is left open.
        EXPECT_EQ(U8(s.Error).substr(0, std::string(cases[i].error).size() + 2), std::string(cases[i].error) + ": ")
            << "case " << i << ": " << U8(s.Error);
        // The subtype comes from the stream's own dictionary, and stays missing when the
        // dictionary has none.
        EXPECT_EQ(U8(s.SubType), cases[i].entries.find("/Image") != std::string::npos ? "Image" : "(null)")
            << "case " << i;
    }
}

TEST(InspectDump, AtMostFiftyUnsupportedStreamsAreListed) {
    InspectFile f;
    f.pages = {"/MediaBox [0 0 10 10]"};
    // Objects 10 to 69 all fail to decode. The first 50, up to object 59, are listed, while the
    // filter and stream counts still reach 60.
    for (int32_t n = 0; n < 60; ++n) f.Stream(10 + n, "/Filter /Unknown", "x");
    PdfStructureDump d = Dump(f.Text());
    EXPECT_EQ(Counts(d.FilterChains), "Unknown=60");
    ASSERT_EQ(d.UnsupportedStreams.size(), 50u);
    EXPECT_EQ(d.UnsupportedStreams[0].ObjectNumber, 10);
    EXPECT_EQ(d.UnsupportedStreams[49].ObjectNumber, 59);
    EXPECT_EQ(d.StreamObjectCount, 60);
}

// No page refers to these fonts, so they must be found by going through the file's objects and not
// through page resources.
TEST(InspectDump, FontSubtypesAndEncodingForms) {
    InspectFile f;
    f.pages = {"/MediaBox [0 0 10 10]"};
    f.objects = {
        {10, "<< /Type /Font /Subtype /Type1 /Encoding /WinAnsiEncoding >>"},
        {11, "<< /Type /Font /Subtype /TrueType /Encoding << /Differences [1 /a] >> >>"},
        {12, "<< /Type /Font /Subtype /Type1 /Encoding 10 0 R >>"},
        {13, "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H >>"},
        {14, "<< /Type /Font >>"},
        {15, "<< /Type /Font /Subtype /Type1 /Encoding (text) >>"},
        // Not counted: /Type not the direct name Font, or not a dictionary.
        {16, "<< /Type 17 0 R /Subtype /Type1 >>"},
        {17, "/Font"},
        {18, "<< /Type /FontDescriptor /FontName /X >>"},
    };
    // The dictionary of a stream does not count as a font, even with /Type /Font in it.
    f.Stream(19, "/Type /Font /Subtype /Type3", "");
    PdfStructureDump d = Dump(f.Text());
    // Objects 10, 12 and 15 are the three Type1 fonts. Both strings add up to 6, one entry for
    // each of the objects 10 to 15.
    EXPECT_EQ(Counts(d.FontSubtypes), "Type1=3 TrueType=1 Type0=1 (unknown)=1");
    // An indirect encoding is named as such without being followed. The string in object 15 is no
    // usable encoding and joins the missing one of object 14 under "(none)".
    EXPECT_EQ(Counts(d.FontEncodings),
              "WinAnsiEncoding=1 (custom dict)=1 (indirect)=1 Identity-H=1 (none)=2");
}

// The signature flag depends on the lowest bit of SigFlags: 3 and 1 set it, 2 does not. An
// indirect AcroForm or Names is followed, but an indirect SigFlags is not, although object 21
// holds 1. For Collection mere presence is enough, even as a reference to object 99, which does
// not exist; null counts as absent.
TEST(InspectDump, CatalogFlags) {
    struct Case {
        const char* catalog;
        // The underscore is there because signed is a keyword.
        bool form, signed_, embedded, portfolio;
    } cases[] = {
        {"", false, false, false, false},
        {"/AcroForm << /SigFlags 3 >>", true, true, false, false},
        {"/AcroForm << /SigFlags 2 >>", true, false, false, false},
        {"/AcroForm 20 0 R", true, true, false, false},
        {"/AcroForm << /SigFlags 21 0 R >>", true, false, false, false},
        {"/AcroForm (no)", false, false, false, false},
        {"/Names << /EmbeddedFiles << /Names [] >> >>", false, false, true, false},
        {"/Names 22 0 R", false, false, true, false},
        {"/Names << /EmbeddedFiles null >>", false, false, false, false},
        {"/Names << /Dests << >> >>", false, false, false, false},
        {"/Collection << /View /D >>", false, false, false, true},
        {"/Collection 99 0 R", false, false, false, true},
        {"/Collection null", false, false, false, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        InspectFile f;
        f.pages = {"/MediaBox [0 0 10 10]"};
        f.catalogExtra = cases[i].catalog;
        // These objects are in the file for each case, so it is the catalog entry alone that
        // changes the flags.
        f.objects = {{20, "<< /SigFlags 1 /Fields [] >>"}, {21, "1"}, {22, "<< /EmbeddedFiles 23 0 R >>"},
                     {23, "<< /Names [] >>"}};
        PdfStructureDump d = Dump(f.Text());
        EXPECT_EQ(d.HasAcroForm, cases[i].form) << "case " << i;
        EXPECT_EQ(d.HasDigitalSignature, cases[i].signed_) << "case " << i;
        EXPECT_EQ(d.HasEmbeddedFiles, cases[i].embedded) << "case " << i;
        EXPECT_EQ(d.IsPortfolio, cases[i].portfolio) << "case " << i;
    }
}

TEST(InspectDump, EncryptedFileReportsParametersAndDecodesNothing) {
    InspectFile f;
    f.pages = {"/MediaBox [0 0 10 10]"};
    // The parameters are read from the encryption dictionary as they stand. /O and /U are filler
    // of 64 hex digits, or 32 bytes each.
    f.objects = {{20, "<< /Producer (maker) >>"},
                 {21, "<< /Filter /Standard /SubFilter /Sub /V 4 /R 4 /Length 128 /P -1540 /O <" +
                          std::string(64, '1') + "> /U <" + std::string(64, '2') +
                          "> /CF << /StdCF << /CFM /AESV2 /Length 16 >> >> /StmF /StdCF /StrF /Identity "
                          "/EFF /StdCF >>"}};
    f.Stream(22, "/Filter /NoSuchDecode", "x");
    // The form, the signature flag and the collection are present in the file, yet the dump must
    // report none of them, as the checks below show.
    f.catalogExtra = "/AcroForm << /SigFlags 3 >> /Collection << >>";
    f.trailerExtra = "/Info 20 0 R /Encrypt 21 0 R /ID [<00112233445566778899aabbccddeeff> <00>]";
    PdfStructureDump d = Dump(f.Text());
    EXPECT_FALSE(d.LoadError);
    EXPECT_TRUE(d.IsEncrypted);
    // The file has one page, but its page count stays 0 while the document is locked.
    EXPECT_EQ(d.PageCount, 0);
    EXPECT_EQ(d.EncryptionVersion, 4);
    EXPECT_EQ(d.EncryptionRevision, 4);
    EXPECT_EQ(d.EncryptionKeyLengthBits, 128);
    EXPECT_EQ(d.EncryptionPermissionFlags, -1540);
    EXPECT_EQ(U8(d.EncryptionFilterName), "Standard");
    EXPECT_EQ(U8(d.EncryptionSubFilter), "Sub");
    EXPECT_EQ(U8(d.EncryptionStmF), "StdCF");
    EXPECT_EQ(U8(d.EncryptionStrF), "Identity");
    EXPECT_EQ(U8(d.EncryptionEFF), "StdCF");
    // The chain is counted from the stream's dictionary, but nothing is decoded, so the unknown
    // filter does not get the stream listed as failing.
    EXPECT_EQ(Counts(d.FilterChains), "NoSuchDecode=1");
    EXPECT_TRUE(d.UnsupportedStreams.empty());
    EXPECT_FALSE(d.Producer);
    EXPECT_FALSE(d.HasAcroForm || d.HasDigitalSignature || d.IsPortfolio);
    std::string report = U8(d.ToString());
    // Permissions print as unsigned 32 bits: 1540 is 0x604, and its two's complement is
    // 0xFFFFF9FC.
    EXPECT_NE(report.find("\nPermissions:    0xFFFFF9FC\n"), std::string::npos) << report;
    EXPECT_NE(report.find("\nKey length:     128 bits\nPermissions:"), std::string::npos) << report;
    EXPECT_NE(report.find("\nFilter:         /Standard\nSubFilter:      /Sub\nStmF:           /StdCF\n"
                          "StrF:           /Identity\nEFF:            /StdCF\n"),
              std::string::npos)
        << report;
}

TEST(InspectDump, KeyLengthDefaultsAndQpdfEncryption) {
    PdfStructureDump d = PdfInspector::DumpStructureCore(Fixture("tests/fixtures/core/qpdf_encrypted_rc4.pdf"), {});
    EXPECT_TRUE(d.IsEncrypted);
    EXPECT_EQ(d.EncryptionVersion, 2);
    EXPECT_EQ(d.EncryptionRevision, 3);
    EXPECT_EQ(d.EncryptionKeyLengthBits, 128);
    EXPECT_EQ(d.EncryptionPermissionFlags, -4);
    // Crypt filters came with encryption version 4, so a version 2 file has no StmF to report.
    EXPECT_FALSE(d.EncryptionStmF);
    // Its user password is empty: the pages and the decrypted Info are read.
    EXPECT_EQ(d.PageCount, 3);
    EXPECT_EQ(U8(d.Producer), "ReportLab PDF Library - www.reportlab.com");
    EXPECT_TRUE(d.UnsupportedStreams.empty());

    // With the password the document is decrypted while loading: the dump
    // then sees a plain file.
    PdfStructureDump open =
        PdfInspector::DumpStructureCore(Fixture("tests/fixtures/security/r4.pdf"), std::u16string(u"user-pw"));
    EXPECT_FALSE(open.LoadError);
    EXPECT_FALSE(open.IsEncrypted);
    EXPECT_GT(open.PageCount, 0);
    // The encryption fields keep their defaults once the file has been opened with its password.
    EXPECT_EQ(open.EncryptionRevision, 0);
}

TEST(InspectDump, TextReportOfAFullDump) {
    // The dump is filled in by hand so that a failure here points to the layout of the report and
    // not to the reading of a PDF.
    PdfStructureDump d;
    d.FileName = u"in.pdf";
    d.FileSizeBytes = 1234;
    d.Version = u"1.5";
    d.PageCount = 2;
    d.TotalObjects = 20;
    d.XrefEntryCount = 21;
    d.StreamObjectCount = 6;
    d.UsesXrefStreams = true;
    d.UnresolvableObjects = 1;
    d.Producer = u"maker";
    // An empty creator prints no line at all, just like a missing one.
    d.Creator = u"";
    // The keys are set out of order on purpose for the report, which lists higher counts first.
    // Equal counts keep the order they were set in: FlateDecode stays before DCTDecode, and
    // "(none)" before the long name.
    d.FilterChains.Set(u"(none)", 1);
    d.FilterChains.Set(u"FlateDecode", 3);
    // At 46 characters the name overflows its column. It is printed whole, with one space before
    // the count.
    d.FilterChains.Set(u"A_chain_name_longer_than_the_forty_wide_column", 1);
    d.FilterChains.Set(u"DCTDecode", 3);
    d.FontSubtypes.Set(u"Type1", 2);
    UnsupportedStreamInfo a;
    a.ObjectNumber = 7;
    a.FilterChain = u"LZWDecode";
    a.SubType = u"Image";
    a.Length = 99;
    a.Error = u"InvalidDataException: bad";
    // Without a subtype the report leaves out that part of the line, and the length that was not
    // set shows as 0.
    UnsupportedStreamInfo b;
    b.ObjectNumber = 8;
    b.FilterChain = u"X";
    b.Error = u"NotSupportedException: PDF filter not supported: X";
    d.UnsupportedStreams = {a, b};
    // The dash is one UTF-16 unit here and the three bytes E2 80 94 in the expected text.
    d.Notes = {u"obj 9: resolve failed \u2014 boom"};
    d.HasAcroForm = true;
    // The font encodings were never filled in, so their section shows "(none)" instead of
    // disappearing.
    const std::string expected =
        "=== Vorn.Pagewright Structure Dump ===\n"
        "File:           in.pdf\n"
        "Size:           1234 bytes\n"
        "PDF version:    1.5\n"
        "Pages:          2\n"
        "Objects:        20 (xref entries: 21)\n"
        "Stream objects: 6\n"
        "Xref streams:   yes\n"
        "Unresolvable:   1\n"
        "Producer:       maker\n"
        "\n"
        "--- Encryption ---\n"
        "Encrypted:      no\n"
        "\n"
        "--- Filter chains (streams) ---\n"
        "  FlateDecode                              3\n"
        "  DCTDecode                                3\n"
        "  (none)                                   1\n"
        "  A_chain_name_longer_than_the_forty_wide_column 1\n"
        "\n"
        "--- Font subtypes ---\n"
        "  /Type1                2\n"
        "\n"
        "--- Font encodings ---\n"
        "(none)\n"
        "\n"
        "--- Catalog flags ---\n"
        "AcroForm:       yes\n"
        "Signed:         no\n"
        "EmbeddedFiles:  no\n"
        "Portfolio:      no\n"
        "\n"
        "--- Unsupported / failing streams (2) ---\n"
        "  obj 7 filters=[LZWDecode] subtype=/Image len=99\n"
        "    InvalidDataException: bad\n"
        "  obj 8 filters=[X] len=0\n"
        "    NotSupportedException: PDF filter not supported: X\n"
        "\n"
        "--- Notes ---\n"
        "  obj 9: resolve failed \xE2\x80\x94 boom\n";
    EXPECT_EQ(U8(d.ToString()), expected);
}

// The damage differs from file to file, and some may still load in part, so LoadError is not
// checked. What must hold is that no exception escapes and that the report has some text.
TEST(InspectDump, DamagedFilesAreReportedNotRaised) {
    const char* files[] = {"truncated.pdf", "truncated_no_eof.pdf", "xref_offsets_shifted.pdf", "prev_loop.pdf",
                           "pages_cycle.pdf", "xref_stream_bad_filter.pdf", "objstm_self_filter.pdf",
                           "trailer_malformed.pdf", "startxref_beyond_window.pdf", "length_too_large.pdf"};
    for (const char* name : files) {
        // Declared outside the macro so that the dump can still be read after the check.
        PdfStructureDump d;
        EXPECT_NO_THROW(d = PdfInspector::DumpStructure(SourcePath(std::string("tests/fixtures/core/") + name)))
            << name;
        EXPECT_FALSE(d.ToString().empty()) << name;
    }
}
