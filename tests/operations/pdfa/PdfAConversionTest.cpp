// PDF/A conversion over hand-made files: the new objects and their numbers,
// the catalog and trailer it writes, what it counts as fixed and what it
// leaves.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <utility>

#include "core/document/PdfDocument.h"
#include "core/objects/PdfObjects.h"
#include "core/security/Crypto.h"
#include "core/support/Exceptions.h"
#include "core/support/Text.h"
#include "operations/pdfa/PdfAConverter.h"
#include "operations/pdfa/SrgbIccProfile.h"
#include "operations/pdfa/XmpPacketBuilder.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

namespace {

// Catalog 1, pages 2, page 3 (content 4), Info 5 without a creation date.
Bytes PlainFile(const std::string& header = "%PDF-1.3\n", const std::string& catalogExtra = "",
                const std::string& pageExtra = "", const std::string& trailer = "/Root 1 0 R /Info 5 0 R") {
    // The two extras are pasted in before the closing >> of the catalog and the page, so each must
    // hold whole key and value pairs. The trailer text replaces the default one entirely: a caller
    // that passes its own must name /Root again.
    PdfBuilder b(header);
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R" + catalogExtra + " >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R" + pageExtra + " >>");
    b.Stream(4, "", "0 0 m 10 10 l S");
    // The highest number in this file is 5, which is why the tests expect the converter's own
    // objects from 6 on.
    b.Object(5, "<< /Title (Plain) /Keywords (a;b) >>");
    return b.FinishClassic(trailer);
}

// One conversion seen from three sides: what the converter reports, the output parsed again, and
// the raw output for tests that validate or convert it a second time.
struct Converted {
    PdfAConversionResult result;
    std::unique_ptr<PdfDocument> doc;
    Bytes bytes;
};

// Converts in memory and then parses the bytes that came out, so the tests judge what a reader of
// the finished file finds and not the objects the converter worked on.
Converted ConvertBytes(Bytes input, PdfALevel level = PdfALevel::PdfA2b) {
    auto [result, bytes] = PdfAConverter::ConvertCore(std::move(input), level);
    Converted c{std::move(result), std::make_unique<PdfDocument>(bytes), bytes};
    // Loading happens here, so a test can go straight to the catalog, the trailer and the objects.
    c.doc->Load();
    return c;
}

// Joins the codes with single spaces in list order, so that one string comparison checks which
// codes there are, how often and in which order. An empty list gives an empty string, which the
// tests read as nothing left.
std::string Codes(const std::vector<PdfAViolation>& list) {
    std::string s;
    for (const PdfAViolation& v : list) s += (s.empty() ? "" : " ") + Text::Utf8Encode(v.Code);
    return s;
}

}  // namespace

// The plain file lacks a packet, an intent and an /ID, so this follows each of them into the
// output, then runs the same input at level 1b, and at last feeds the output back in to show that
// a converted file is left alone.
TEST(PdfAConversion, AddsXmpIntentDateAndId) {
    const Bytes input = PlainFile();
    Converted c = ConvertBytes(input);
    EXPECT_TRUE(c.result.Success);
    EXPECT_EQ(c.result.Level, PdfALevel::PdfA2b);
    // XMP 2, intent 2, ID 1: PDF/A-2 asks for no creation date in the Info.
    EXPECT_EQ(c.result.ViolationsFixed, 5);
    // The header said 1.3; level 2 raises it to 1.7.
    EXPECT_EQ(c.doc->Version, "1.7");
    auto catalog = c.doc->GetCatalog();
    ASSERT_TRUE(catalog);
    // Numbers go on from the input's 5: the packet takes 6, the profile 7 and the intent 8. A
    // changed order of creation shows up here first.
    EXPECT_EQ(catalog->GetRef("Metadata")->ObjectNumber, 6);
    auto intents = As<PdfArray>(catalog->Get("OutputIntents"));
    ASSERT_TRUE(intents);
    ASSERT_EQ(intents->Count(), 1);
    EXPECT_EQ(As<PdfRef>(intents->Items[0])->ObjectNumber, 8);
    auto intent = As<PdfDict>(c.doc->ResolveObject(8));
    ASSERT_TRUE(intent);
    EXPECT_EQ(intent->GetName("S"), "GTS_PDFA1");
    EXPECT_EQ(As<PdfStr>(intent->Get("OutputConditionIdentifier"))->Value, "sRGB IEC61966-2.1");
    auto icc = As<PdfStream>(c.doc->ResolveObject(7));
    ASSERT_TRUE(icc);
    EXPECT_EQ(icc->Dict->GetName("Filter"), "FlateDecode");
    // The stream is stored deflated, so the comparison is made on the decoded data and does not
    // depend on how well it was compressed.
    EXPECT_EQ(icc->GetDecodedData(), SrgbIccProfile::GetBytes());
    auto xmp = As<PdfStream>(c.doc->ResolveObject(6));
    ASSERT_TRUE(xmp);
    // The packet stays unfiltered, so that programs which scan a file for XMP can read it without
    // decoding PDF streams. PDF/A-1 demands this.
    EXPECT_FALSE(xmp->Dict->ContainsKey("Filter"));
    EXPECT_TRUE(XmpPacketBuilder::ReadPdfAIdentification(xmp->Data).Found);
    const std::string packet(xmp->Data.begin(), xmp->Data.end());
    // The title comes from the /Title of Info object 5, so the packet and the information
    // dictionary agree.
    EXPECT_NE(packet.find("<rdf:li xml:lang=\"x-default\">Plain</rdf:li>"), std::string::npos);
    // The Info object keeps its number and gains the creation date the new
    // packet gives (no level asks for one, but both must agree).
    EXPECT_EQ(c.doc->Trailer()->GetRef("Info")->ObjectNumber, 5);
    auto info = c.doc->GetInfo();
    EXPECT_EQ(As<PdfStr>(info->Get("Title"))->Value, "Plain");
    Converted one = ConvertBytes(input, PdfALevel::PdfA1b);
    EXPECT_EQ(one.result.ViolationsFixed, 5);
    // The same 1.3 header gives 1.4 here, because level 1 asks for less than level 2 does.
    EXPECT_EQ(one.doc->Version, "1.4");
    auto dated = one.doc->GetInfo();
    ASSERT_TRUE(dated);
    // The date comes from the running clock, so just its length is compared: 2 for the prefix, 14
    // digits and 7 for the zone, 23 in all.
    EXPECT_EQ(As<PdfStr>(dated->Get("CreationDate"))->Value.size(), std::string("D:20240101000000+00'00'").size());
    auto id = As<PdfArray>(c.doc->Trailer()->Get("ID"));
    ASSERT_TRUE(id);
    // Both halves of the new /ID are the MD5 of the input, written as 32 lower-case hex digits. As
    // it depends on the input bytes and not on the clock, converting the same file again gives the
    // same identifier.
    const std::string md5 = PdfAConverter::ToLowerHex(Crypto::Md5(input));
    EXPECT_EQ(As<PdfStr>(id->Items[0])->Value, md5);
    EXPECT_EQ(As<PdfStr>(id->Items[1])->Value, md5);
    // The result passes its own validation; a second conversion gives the bytes back.
    EXPECT_TRUE(PdfAConverter::ValidateCore(c.bytes, PdfALevel::PdfA2b).IsCompliant);
    auto again = PdfAConverter::ConvertCore(c.bytes, PdfALevel::PdfA2b);
    // Equal bytes mean that a compliant file passes through unwritten: a rewrite would put in a
    // fresh date and could move objects.
    EXPECT_EQ(again.second, c.bytes);
    EXPECT_EQ(again.first.ViolationsFixed, 0);
    EXPECT_TRUE(again.first.Success);
    EXPECT_TRUE(c.result.IsCompliant);
    EXPECT_TRUE(again.first.IsCompliant);
}

// The version is lifted to the level's minimum (1.4 for level 1, 1.7 for the later ones) and held
// at 1.7 as the top. So 1.7 stays 1.7 at level 1b, 1.9 and 2.0 both drop to 1.7, and a header
// without a readable number is treated as below the minimum and gives 1.4.
TEST(PdfAConversion, HeaderVersions) {
    const struct {
        const char* header;
        PdfALevel level;
        const char* version;
    } cases[] = {{"%PDF-1.3\n", PdfALevel::PdfA2b, "1.7"}, {"%PDF-1.7\n", PdfALevel::PdfA1b, "1.7"},
                 {"%PDF-1.3\n", PdfALevel::PdfA1b, "1.4"}, {"%PDF-2.0\n", PdfALevel::PdfA3u, "1.7"},
                 {"%PDF-1.9\n", PdfALevel::PdfA1b, "1.7"},
                 {"%PDF-x\n", PdfALevel::PdfA1b, "1.4"}};
    for (const auto& c : cases) EXPECT_EQ(ConvertBytes(PlainFile(c.header), c.level).doc->Version, c.version) << c.header;
}

TEST(PdfAConversion, ReplacesXmpWithoutIdAndIntentWithoutProfile) {
    // Both entries exist but do not suffice: the packet has no identification, and the intent
    // names no /DestOutputProfile.
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R /OutputIntents [5 0 R] >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
    b.Stream(4, "/Type /Metadata /Subtype /XML", "<x:xmpmeta/>");
    b.Object(5, "<< /Type /OutputIntent /S /GTS_PDFA1 >>");
    b.Object(6, "<< /CreationDate (D:2024) >>");
    Converted c = ConvertBytes(b.FinishClassic("/Root 1 0 R /Info 6 0 R /ID [<aa> <aa>]"));
    // The input brings its own /ID and a dated Info, so none of the four fixes is for those.
    EXPECT_EQ(c.result.ViolationsFixed, 4);
    auto catalog = c.doc->GetCatalog();
    // The input ends at object 6, so the packet is 7, the profile 8 and the intent 9. The catalog
    // is pointed at the new objects; the old ones are not edited in place.
    EXPECT_EQ(catalog->GetRef("Metadata")->ObjectNumber, 7);
    EXPECT_EQ(As<PdfRef>(As<PdfArray>(catalog->Get("OutputIntents"))->Items[0])->ObjectNumber, 9);
    // The old stream and intent are still there; /ID is kept.
    EXPECT_TRUE(As<PdfStream>(c.doc->ResolveObject(4)));
    EXPECT_TRUE(As<PdfDict>(c.doc->ResolveObject(5)));
    EXPECT_EQ(As<PdfStr>(As<PdfArray>(c.doc->Trailer()->Get("ID"))->Items[0])->Value, "aa");
}

// Scripts are reachable from the catalog's /AA, the names tree and the page's /AA. The /OpenAction
// here is a plain destination, and it is removed along with them.
TEST(PdfAConversion, RemovesJavaScriptEntryPoints) {
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R /OpenAction [3 0 R /Fit] /AA << /WC 5 0 R >> /Names 4 0 R /Lang (en) >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /AA << /O 5 0 R >> >>");
    b.Object(4, "<< /JavaScript << /Names [(a) 5 0 R] >> /Dests 6 0 R >>");
    b.Object(5, "<< /S /JavaScript /JS (app.alert\\(1\\)) >>");
    b.Object(6, "<< /Names [] >>");
    Converted c = ConvertBytes(b.FinishClassic("/Root 1 0 R /ID [<01> <01>]"), PdfALevel::PdfA1b);
    auto catalog = c.doc->GetCatalog();
    EXPECT_FALSE(catalog->ContainsKey("AA"));
    EXPECT_FALSE(catalog->ContainsKey("OpenAction"));
    EXPECT_TRUE(catalog->ContainsKey("Lang"));
    // The names dictionary is an object of its own (4) and is shared with the destinations, so
    // just its /JavaScript key may go; dropping the whole dictionary would break named links.
    auto names = As<PdfDict>(c.doc->ResolveObject(4));
    EXPECT_FALSE(names->ContainsKey("JavaScript"));
    EXPECT_TRUE(names->ContainsKey("Dests"));
    EXPECT_FALSE(c.doc->Pages.at(0).Dict->ContainsKey("AA"));
    // XMP 2, JavaScript 1: the page paints nothing, so no intent is due,
    // and no information dictionary is made.
    EXPECT_EQ(c.result.ViolationsFixed, 3);
    EXPECT_FALSE(c.doc->GetCatalog()->ContainsKey("OutputIntents"));
    EXPECT_FALSE(c.doc->GetInfo());
    EXPECT_TRUE(PdfAConverter::ValidateCore(c.bytes, PdfALevel::PdfA1b).IsCompliant);
}

// The trailer holds the information dictionary itself instead of a reference. Object 5 with the
// title Plain is still in the file but nothing points to it, so reading Direct below proves that
// the trailer's dictionary was the one used.
TEST(PdfAConversion, DirectInfoKeepsItsEntries) {
    Converted c = ConvertBytes(PlainFile("%PDF-1.4\n", "", "", "/Root 1 0 R /Info << /Title (Direct) >>"),
                               PdfALevel::PdfA1b);
    auto info = As<PdfDict>(c.doc->Trailer()->Get("Info"));
    ASSERT_TRUE(info);
    EXPECT_EQ(As<PdfStr>(info->Get("Title"))->Value, "Direct");
    EXPECT_TRUE(info->ContainsKey("CreationDate"));
    EXPECT_EQ(As<PdfStr>(info->Get("Producer"))->Value, "Vorn.Pagewright");
}

TEST(PdfAConversion, ObjectStreamsAndHigherGenerations) {
    PdfBuilder b;
    // The catalog and the page tree sit inside object stream 10, and the page is object 3 with
    // generation 1, which is why /Kids says 3 1 R.
    b.ObjectStream(10, {{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "<< /Type /Pages /Kids [3 1 R] /Count 1 >>"}});
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>", 1);
    b.Object(4, "<< /CreationDate (D:2024) >>");
    Converted c = ConvertBytes(b.FinishXrefStream(11, "/Root 1 0 R /Info 4 0 R"));
    EXPECT_EQ(c.doc->PageCount(), 1);
    // The output has a classic cross-reference table. The containers 10 and 11 are dropped, since
    // their content is written as plain objects.
    EXPECT_FALSE(c.doc->UsesXrefStream);
    EXPECT_EQ(c.doc->ResolveObject(10), nullptr);
    EXPECT_EQ(c.doc->ResolveObject(11), nullptr);
    auto pages = As<PdfDict>(c.doc->ResolveObject(2));
    ASSERT_TRUE(pages);
    // Objects are written with generation 0, so references must be rewritten too: 3 1 R becomes 3
    // 0 R, or the page would not be found.
    EXPECT_EQ(As<PdfRef>(As<PdfArray>(pages->Get("Kids"))->Items[0])->Generation, 0);
    // New objects follow the highest number in use (the cross-reference stream, 11).
    EXPECT_EQ(c.doc->GetCatalog()->GetRef("Metadata")->ObjectNumber, 12);
}

TEST(PdfAConversion, UnfixableViolationsRemainAndTheFileIsWritten) {
    Converted c = ConvertBytes(PlainFile("%PDF-1.4\n", "", " /Resources << /Font << /F1 20 0 R >> >> /Group << /S /Transparency >>"),
                               PdfALevel::PdfA1b);
    // A violation that cannot be repaired makes Success false, but it does not stop the
    // conversion: the output still gets its metadata, as the last check shows.
    EXPECT_FALSE(c.result.Success);
    EXPECT_FALSE(c.result.IsCompliant);
    // Font 20 is missing: it resolves to none and is not looked at.
    EXPECT_EQ(Codes(c.result.RemainingViolations), "HAS_TRANSPARENCY");
    EXPECT_TRUE(c.doc->GetCatalog()->ContainsKey("Metadata"));
}

TEST(PdfAConversion, ReportsWhatTheOutputStillLacks) {
    const struct {
        const char* label;
        // Pasted in as the value of page 3's /Annots. Text after the array becomes further page
        // entries, as /Rotate does in the first case.
        std::string annots;
        PdfALevel level;
        // Counts rules and not places: in the first case two annotations lack the Print flag, yet
        // they add one to the keywords and the identification, giving 3. In the last case the 3U
        // packet already fits, so just the keywords count.
        int32_t fixed;
        const char* remaining;
    } cases[] = {
        // Empty keywords, the Print flag (an annotation object, one in the
        // page's array, one in an array object), the identification.
        {"all fixable", "[30 0 R << /Subtype /Link /Rect [0 0 1 1] /F 0 >>] /Rotate 0", PdfALevel::PdfA1b, 3, ""},
        {"hidden stays", "[<< /Subtype /Link /Rect [0 0 1 1] /F 2 >>]", PdfALevel::PdfA1b, 3, "ANNOTATION_HIDDEN"},
        {"3u kept for 3u, keywords removed", "[]", PdfALevel::PdfA3u, 1, ""},
    };
    for (const auto& c : cases) {
        PdfBuilder b;
        b.Object(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 10 0 R /OutputIntents [11 0 R] >>");
        b.Object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
        b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots " + c.annots + " >>");
        b.Object(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots 31 0 R >>");
        b.Stream(10, "/Type /Metadata /Subtype /XML",
                 "<x:xmpmeta><pdfaid:part>3</pdfaid:part><pdfaid:conformance>U</pdfaid:conformance></x:xmpmeta>");
        b.Object(11, "<< /Type /OutputIntent /S /GTS_PDFA1 /DestOutputProfile 12 0 R >>");
        b.Stream(12, "/N 3", "icc");
        b.Object(13, "<< /CreationDate (D:20240101000000Z) /Keywords () >>");
        b.Object(30, "<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] >>");
        // The second page reaches its annotations through an array object, one direct and one by
        // reference. Both carry /F 4 (Print) already.
        b.Object(31, "[<< /Subtype /Text /Rect [0 0 1 1] /F 4 >> 32 0 R]");
        b.Object(32, "<< /Subtype /Link /Rect [0 0 1 1] /F 4 >>");
        const Bytes input = b.FinishClassic("/Root 1 0 R /Info 13 0 R /ID [<01> <01>]");
        auto [result, bytes] = PdfAConverter::ConvertCore(input, c.level);
        EXPECT_EQ(result.ViolationsFixed, c.fixed) << c.label;
        EXPECT_EQ(Codes(result.RemainingViolations), c.remaining) << c.label;
        // Success and IsCompliant must both follow from the list of what remains: an empty list
        // means true for both.
        EXPECT_EQ(result.IsCompliant, std::string(c.remaining).empty()) << c.label;
        EXPECT_EQ(result.Success, std::string(c.remaining).empty()) << c.label;
        // What the conversion repaired is not found again.
        auto again = PdfAConverter::ConvertCore(bytes, c.level);
        // The hidden annotation is still reported the second time but not counted as fixed, so the
        // count is 0 in that case as well.
        EXPECT_EQ(again.first.ViolationsFixed, 0) << c.label;
        EXPECT_EQ(again.first.IsCompliant, result.IsCompliant) << c.label;
    }
}

TEST(PdfAConversion, RefusesEncryptedAndEmptyPaths) {
    const Bytes encrypted = ReadFile(SourcePath("tests/fixtures/core/qpdf_encrypted_rc4.pdf"));
    // Written as try and catch because the exact message is compared, and EXPECT_THROW checks the
    // type alone. Without the failure in the try block, a call that throws nothing would pass.
    try {
        PdfAConverter::ConvertCore(encrypted, PdfALevel::PdfA2b);
        ADD_FAILURE() << "no exception";
    } catch (const NotSupportedException& e) {
        EXPECT_STREQ(e.what(), "Encrypted PDF files are not supported. Remove the password protection and try again.");
    }
    EXPECT_THROW(PdfAConverter::Convert("", "x.pdf", PdfALevel::PdfA2b), ArgumentNullException);
    // The empty output path must be refused as such, whether or not in.pdf exists.
    EXPECT_THROW(PdfAConverter::Convert("in.pdf", "", PdfALevel::PdfA2b), ArgumentNullException);
}

TEST(PdfAConversion, FormatsAndVersions) {
    EXPECT_EQ(PdfAConverter::FormatPdfDate(DateTime(2024, 1, 2, 3, 4, 5, DateTimeKind::Utc)), "D:20240102030405+00'00'");
    EXPECT_EQ(PdfAConverter::CompareVersions("1.3", "1.4"), -1);
    // Versions compare as decimal numbers and not part by part: 1.10 reads as 1.1, which is below
    // 1.4.
    EXPECT_EQ(PdfAConverter::CompareVersions("1.10", "1.4"), -1);
    EXPECT_EQ(PdfAConverter::CompareVersions("1.7", "1.7"), 0);
    EXPECT_EQ(PdfAConverter::CompareVersions("2.0", "1.7"), 1);
    // Text that is no number counts as 0.
    EXPECT_EQ(PdfAConverter::CompareVersions("junk", "0"), 0);
    const uint8_t bytes[] = {0x00, 0xAB, 0x7F};
    EXPECT_EQ(PdfAConverter::ToLowerHex(bytes), "00ab7f");
}

namespace {

// The file with the clock's traces blanked: PDF dates and XMP dates.
std::string WithoutDates(const Bytes& file) {
    // Convert and ConvertCore read the clock at different moments, so their outputs can differ in
    // the seconds. Blanking the dates leaves everything else comparable; the dates have a fixed
    // width, so they shift no offsets in the cross-reference table.
    const std::string text(file.begin(), file.end());
    static const std::regex pdfDate("D:[0-9]{14}");
    // Stops before the zone, so a difference there would still be noticed.
    static const std::regex xmpDate("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}");
    return std::regex_replace(std::regex_replace(text, pdfDate, "D:DATE"), xmpDate, "DATE");
}

}  // namespace

// Convert writes to a file what ConvertCore makes and reports the same; a
// compliant input is copied byte for byte; an output that cannot be read
// back (a device) gets the same result.
TEST(PdfAConversion, WrittenFileIsTheConvertedBytes) {
    const std::string folder = TempDir();
    const std::string input = folder + "/plain.pdf";
    WriteFile(input, PlainFile());
    auto [expected, bytes] = PdfAConverter::ConvertCore(PlainFile(), PdfALevel::PdfA2b);
    // The copying step further down relies on a compliant output, so the test ends here if there
    // is none.
    ASSERT_TRUE(expected.IsCompliant);

    const std::string output = folder + "/converted.pdf";
    const PdfAConversionResult written = PdfAConverter::Convert(input, output, PdfALevel::PdfA2b);
    EXPECT_EQ(WithoutDates(ReadFile(output)), WithoutDates(bytes));
    EXPECT_EQ(written.IsCompliant, expected.IsCompliant);
    EXPECT_EQ(written.ViolationsFixed, expected.ViolationsFixed);
    EXPECT_EQ(Codes(written.RemainingViolations), Codes(expected.RemainingViolations));

    const std::string copy = folder + "/again.pdf";
    const PdfAConversionResult again = PdfAConverter::Convert(output, copy, PdfALevel::PdfA2b);
    EXPECT_TRUE(again.IsCompliant);
    EXPECT_EQ(again.ViolationsFixed, 0);
    // Dates are not blanked here: a compliant file is copied, so even its old timestamps must
    // survive.
    EXPECT_TRUE(ReadFile(copy) == ReadFile(output));

    const PdfAConversionResult device = PdfAConverter::Convert(input, "/dev/null", PdfALevel::PdfA2b);
    EXPECT_EQ(device.IsCompliant, expected.IsCompliant);
    EXPECT_EQ(device.ViolationsFixed, expected.ViolationsFixed);
}
