// The PDF/A rules over hand-made files: which codes fire, in which order,
// with which messages.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/support/Exceptions.h"
#include "core/support/Text.h"
#include "operations/pdfa/PdfAConverter.h"
#include "operations/pdfa/XmpPacketBuilder.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;

namespace {

// The smallest packet the rules accept as an identification. It declares no namespace, so it works
// just because the reader knows the pdfaid prefix by itself.
std::string XmpId(const std::string& part, const std::string& conformance) {
    return "<x:xmpmeta><pdfaid:part>" + part + "</pdfaid:part><pdfaid:conformance>" + conformance +
           "</pdfaid:conformance></x:xmpmeta>";
}

// The identification of the level validated.
const std::string kLevelId = "(the level's identification)";

// What a case changes in an otherwise compliant file. Cases use designated initialisers, so a
// field left out keeps its default, and every code a case reports comes from what it names.
struct PdfAObjects {
    // A case that sets this replaces both default entries, so one that merely adds to the catalog
    // has to repeat /Metadata and /OutputIntents, or it would report their absence as well.
    std::string catalogExtra = " /Metadata 10 0 R /OutputIntents [11 0 R]";
    // Pasted in before the closing >> of page 3. The default page has no content and no resources,
    // so nothing is painted.
    std::string pageExtra = {};
    // Also replaced as a whole: a case without /ID here tests the missing identifier.
    std::string trailer = "/Root 1 0 R /Info 13 0 R /ID [<01> <01>]";
    // The default is a marker and not a packet: PdfAFile exchanges it for an identification that
    // fits the level it is given. A case that sets its own text gets it unchanged, whatever the
    // level.
    std::string xmp = kLevelId;
    // Further objects. A number already in use stands for a replacement: {13, ...} swaps the Info
    // dictionary, {12, ...} the intent's profile and {2, ...} the page tree node.
    std::vector<std::pair<int32_t, std::string>> more = {};
};

// Catalog 1, pages 2, page 3, XMP 10, output intent 11 with profile 12,
// Info 13 with a creation date.
Bytes PdfAFile(const PdfAObjects& o, PdfALevel level = PdfALevel::PdfA1b) {
    // The part and conformance come from the same function the packet builder uses, for example 3
    // and U for level 3u. The default file therefore stays compliant at whatever level a case
    // picks.
    const auto [part, conformance] = Engine::XmpPacketBuilder::GetPdfAIdValues(level);
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R" + o.catalogExtra + " >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200]" + o.pageExtra + " >>");
    b.Stream(10, "/Type /Metadata /Subtype /XML", o.xmp == kLevelId ? XmpId(part, conformance) : o.xmp);
    // The profile is the text icc and no real ICC data. The colour rules go by its /N, where 3
    // stands for RGB, so a case turns the intent into a CMYK one by replacing object 12 with one
    // that has /N 4.
    b.Object(11, "<< /Type /OutputIntent /S /GTS_PDFA1 /DestOutputProfile 12 0 R >>");
    b.Stream(12, "/N 3", "icc");
    b.Object(13, "<< /CreationDate (D:20240101000000Z) >>");
    // Written after the default objects, so that for a number given twice the case's object is the
    // later one and takes the place of the default.
    for (const auto& [n, body] : o.more) b.Object(n, body);
    return b.FinishClassic(o.trailer);
}

// One string for the whole list, so a comparison covers the codes, their order and their repeats:
// two fonts that are not embedded give the same code twice. A compliant file gives an empty
// string.
std::string Codes(const PdfAValidationResult& r) {
    std::string s;
    for (const PdfAViolation& v : r.Violations) s += (s.empty() ? "" : " ") + Text::Utf8Encode(v.Code);
    return s;
}

}  // namespace

// Each row builds one file, validates it and compares the complete list of codes. Because the list
// is compared whole, a row fails if a rule stays silent, but also if an unrelated one fires.
TEST(PdfAValidation, RulesFireAsTheFileSays) {
    // Left open without >>, so that a case can append the entries it tests and close the
    // dictionary itself. The creation date keeps the entry complete apart from what is under test.
    const std::string kDated = "<< /CreationDate (D:20240101000000Z)";
    // Names object 20 as an XObject of the page but draws nothing. The soft mask rule looks at
    // resources, so this alone can trigger it; the colour rule wants the image drawn as well,
    // which takes a content stream.
    const std::string kImagePage = " /Resources << /XObject << /Im 20 0 R >> >>";
    // One gray pixel in a single byte. It serves as an image without a mask and, in the masked
    // pair, as the mask itself.
    const std::string kPlainImage =
        "<< /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Length 1 >>\n"
        "stream\n\x80\nendstream";
    // Object 20 is the image and 21 its mask. The rule reports a page once, however many ways lead
    // to the mask. In one case form 22 lists itself among its own resources, so the search must
    // remember where it has been or it would never end.
    const std::vector<std::pair<int32_t, std::string>> kMaskedImage = {
        {20, "<< /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 21 0 R "
             "/Length 3 >>\nstream\nabc\nendstream"},
        {21, kPlainImage}};
    // Left open so a case can add /F, a sum of bits: 1 Invisible, 2 Hidden, 4 Print, 32 NoView. So
    // /F 6 is printed but hidden and gives one code, /F 32 lacks Print and sets NoView and gives
    // two, and /F 5 is printed but invisible. A missing /F counts as 0, which means not printed.
    const std::string kLink = "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] ";
    // Sets CMYK black and fills a square. The /Length values in these strings are counted by hand,
    // here 9 + 1 + 12 = 22, so a change to the content needs a new count.
    const std::string kCmykContent = "<< /Length 22 >>\nstream\n0 0 0 1 k 0 0 5 5 re f\nendstream";
    // Uses RGB for the fill and gray for the stroke. Against an RGB intent both pass; against a
    // CMYK intent the page gets a single code, since gray alone would fit there.
    const std::string kRgbContent = "<< /Length 27 >>\nstream\n1 0 0 rg 0.5 G 0 0 5 5 re B\nendstream";
    const std::string kCmykProfile = "<< /N 4 /Length 3 >>\nstream\nicc\nendstream";
    const std::string kCmykImage =
        "<< /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceCMYK /BitsPerComponent 8 /Length 4 >>\n"
        "stream\nabcd\nendstream";
    // Sets no colour, so the square is painted in the colour a page starts with, black in
    // DeviceGray. That is device colour too and makes an output intent necessary.
    const std::string kGrayPath = "<< /Length 12 >>\nstream\n0 0 5 5 re f\nendstream";
    // Draws the image named /Im. The pair of CMYK image cases differs in this stream: listed but
    // not drawn gives no code, drawn gives the mismatch.
    const std::string kDrawIm = "<< /Length 6 >>\nstream\n/Im Do\nendstream";
    const std::string kDrawFm = "<< /Length 6 >>\nstream\n/Fm Do\nendstream";
    const std::string type1 = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    // The fonts case uses this body for objects 21 and 22 and expects a code for each, so fonts
    // are counted by object and not by name. Of its five fonts just /F4 is embedded, through
    // descriptor 25 and /FontFile 27; the other four are reported.
    const std::string tt = "<< /Type /Font /Subtype /TrueType /BaseFont /Arial >>";
    const struct {
        const char* label;
        PdfAObjects objects;
        // Used twice, for the packet in the file and for the validation. A row that sets its own
        // packet tests the match between them: the part must be equal, while the conformance may
        // be stronger than asked. So 2U passes for 2b and 3A for 3u, but 2B fails for 2u and 3U
        // fails for 1b.
        PdfALevel level;
        // The expected codes in the order the rules run, with an empty string for a compliant
        // file. A missing output intent shows up as two codes, one for the intent and one for its
        // profile, while an intent that lacks a usable profile gives the second alone.
        const char* codes;
    } cases[] = {
        {"compliant", {}, PdfALevel::PdfA2b, ""},
        {"1b packet for 3u", {.xmp = XmpId("1", "B")}, PdfALevel::PdfA3u, "PDFA_ID_MISMATCH"},
        {"3u packet for 1b", {.xmp = XmpId("3", "U")}, PdfALevel::PdfA1b, "PDFA_ID_MISMATCH"},
        {"1a packet for 1b", {.xmp = XmpId("1", "A")}, PdfALevel::PdfA1b, ""},
        {"2u packet for 2b", {.xmp = XmpId("2", "U")}, PdfALevel::PdfA2b, ""},
        {"2b packet for 2u", {.xmp = XmpId("2", "B")}, PdfALevel::PdfA2u, "PDFA_ID_MISMATCH"},
        {"3a packet for 3u", {.xmp = XmpId("3", "A")}, PdfALevel::PdfA3u, ""},
        // An output intent is needed where device colour is painted.
        {"no catalog entries, nothing drawn", {.catalogExtra = ""}, PdfALevel::PdfA2b, "NO_XMP NO_PDFA_ID"},
        {"no catalog entries, a path in the initial gray",
         {.catalogExtra = "", .pageExtra = " /Contents 40 0 R", .more = {{40, kGrayPath}}}, PdfALevel::PdfA2b,
         "NO_XMP NO_PDFA_ID NO_OUTPUT_INTENT NO_ICC_PROFILE"},
        // Identification as attributes of a description is read, under
        // whatever prefix the packet binds to the identification namespace.
        {"identification as attributes",
         {.xmp = "<rdf:Description pdfaid:part='2' pdfaid:conformance='B'/>"}, PdfALevel::PdfA2b, ""},
        {"attributes of another level",
         {.xmp = "<rdf:Description pdfaid:part=\"1\" pdfaid:conformance=\"B\"/>"}, PdfALevel::PdfA2b,
         "PDFA_ID_MISMATCH"},
        {"another prefix",
         {.xmp = "<rdf:Description xmlns:id = \"http://www.aiim.org/pdfa/ns/id/\" id:part='2'>"
                 "<id:conformance>B</id:conformance></rdf:Description>"},
         PdfALevel::PdfA2b, ""},
        {"attribute of another namespace",
         {.xmp = "<rdf:Description xmlns:x='urn:x' x:part='2' x:conformance='B'/>"}, PdfALevel::PdfA2b,
         "NO_PDFA_ID"},
        {"empty intents", {.catalogExtra = " /Metadata 10 0 R /OutputIntents []", .pageExtra = " /Contents 40 0 R",
          .more = {{40, kGrayPath}}},
         PdfALevel::PdfA2b, "NO_OUTPUT_INTENT NO_ICC_PROFILE"},
        {"intent without profile",
         {.catalogExtra = " /Metadata 10 0 R /OutputIntents [<< /S /GTS_PDFA1 >> 11 0 R]",
          .more = {{11, "<< /S /GTS_PDFA1 /DestOutputProfile 99 0 R >>"}}},
         PdfALevel::PdfA2b, "NO_ICC_PROFILE"},
        {"JavaScript open action",
         {.catalogExtra = " /Metadata 10 0 R /OutputIntents [11 0 R] /OpenAction 20 0 R",
          .more = {{20, "<< /S /JavaScript /JS (x) >>"}}},
         PdfALevel::PdfA2b, "HAS_JAVASCRIPT"},
        {"destination open action", {.catalogExtra = " /Metadata 10 0 R /OutputIntents [11 0 R] /OpenAction [3 0 R /Fit]"},
         PdfALevel::PdfA2b, ""},
        {"names tree JavaScript",
         {.catalogExtra = " /Metadata 10 0 R /OutputIntents [11 0 R] /Names << /JavaScript 20 0 R >>",
          .more = {{20, "<< /Names [] >>"}}},
         PdfALevel::PdfA2b, "HAS_JAVASCRIPT"},
        {"empty page /AA, catalog /AA", {.catalogExtra = " /Metadata 10 0 R /OutputIntents [11 0 R] /AA << >>",
          .pageExtra = " /AA << >>"},
         PdfALevel::PdfA2b, "HAS_JAVASCRIPT"},
        {"one-element /ID", {.trailer = "/Root 1 0 R /Info 13 0 R /ID [<01>]"}, PdfALevel::PdfA2b,
         "NO_DOCUMENT_ID"},
        {"indirect /ID", {.trailer = "/Root 1 0 R /Info 13 0 R /ID 20 0 R", .more = {{20, "[<01> <01>]"}}},
         PdfALevel::PdfA2b, "NO_DOCUMENT_ID"},
        {"fonts", {.pageExtra = " /Resources << /Font << /F1 20 0 R /F2 21 0 R /F3 22 0 R /F4 23 0 R /F5 24 0 R >> >>",
          .more = {{20, type1}, {21, tt}, {22, tt}, {23, "<< /Subtype /Type1 /FontDescriptor 25 0 R >>"},
                   {24, "<< /Subtype /Type0 /BaseFont /CJK /DescendantFonts [26 0 R] /ToUnicode 28 0 R >>"},
                   {25, "<< /FontFile 27 0 R >>"}, {26, "<< /Subtype /CIDFontType2 /FontDescriptor << >> >>"},
                   {27, "<< >>"}, {28, "<< >>"}}},
         PdfALevel::PdfA2u,
         // Helvetica without a descriptor is not embedded either.
         "UNEMBEDDED_FONT UNEMBEDDED_FONT UNEMBEDDED_FONT UNEMBEDDED_FONT MISSING_UNICODE_MAPPING "
         "MISSING_UNICODE_MAPPING MISSING_UNICODE_MAPPING"},
        {"fonts, level b: no Unicode rule", {.pageExtra = " /Resources << /Font << /F1 20 0 R >> >>", .more = {{20, tt}}},
         PdfALevel::PdfA2b, "UNEMBEDDED_FONT"},
        // Every font object the pages draw from is checked: inherited, in
        // forms, in annotation appearances, in Type 3 resources and in
        // patterns, and one named like an embedded font.
        {"inherited fonts", {.more = {{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /Font << /F1 20 0 R >> >> >>"}, {20, tt}}},
         PdfALevel::PdfA2u, "UNEMBEDDED_FONT MISSING_UNICODE_MAPPING"},
        {"a font only in a form",
         {.pageExtra = " /Resources << /XObject << /Fm 22 0 R >> >>",
          .more = {{22, "<< /Subtype /Form /BBox [0 0 1 1] /Resources << /Font << /F1 20 0 R >> >> "
                        "/Length 0 >>\nstream\n\nendstream"},
                   {20, tt}}},
         PdfALevel::PdfA2b, "UNEMBEDDED_FONT"},
        {"a font only in an appearance",
         {.pageExtra = " /Annots [30 0 R]",
          .more = {{30, kLink + "/F 4 /AP << /N << /On 22 0 R >> >> >>"},
                   {22, "<< /Subtype /Form /BBox [0 0 1 1] /Resources << /Font << /F1 20 0 R >> >> "
                        "/Length 0 >>\nstream\n\nendstream"},
                   {20, tt}}},
         PdfALevel::PdfA2b, "UNEMBEDDED_FONT"},
        {"a font in Type 3 resources and a pattern",
         {.pageExtra = " /Resources << /Font << /T3 20 0 R >> /Pattern << /P1 22 0 R >> >>",
          .more = {{20, "<< /Subtype /Type3 /FontMatrix [1 0 0 1 0 0] /CharProcs << >> "
                        "/Resources << /Font << /F1 21 0 R >> >> >>"},
                   {21, tt},
                   {22, "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1 "
                        "/Resources << /Font << /F2 23 0 R >> >> /Length 0 >>\nstream\n\nendstream"},
                   {23, "<< /Subtype /Type1 /BaseFont /Courier >>"}}},
         PdfALevel::PdfA2b, "UNEMBEDDED_FONT UNEMBEDDED_FONT"},
        {"a font named like an embedded one",
         {.pageExtra = " /Resources << /Font << /F1 20 0 R /F2 21 0 R >> >>",
          .more = {{20, "<< /Subtype /TrueType /BaseFont /Arial /FontDescriptor 25 0 R >>"}, {21, tt},
                   {25, "<< /FontFile2 27 0 R >>"}, {27, "<< /Length 0 >>\nstream\n\nendstream"}}},
         PdfALevel::PdfA2b, "UNEMBEDDED_FONT"},
        // A Type 3 font's glyphs are in the file: nothing to embed.
        {"Type 3 font", {.pageExtra = " /Resources << /Font << /T3 20 0 R >> >>",
          .more = {{20, "<< /Subtype /Type3 /FontMatrix [1 0 0 1 0 0] /CharProcs << >> /FontDescriptor << >> >>"}}},
         PdfALevel::PdfA2b, ""},
        // Device colour against the intent's profile (an RGB one here).
        {"CMYK operator", {.pageExtra = " /Contents 40 0 R", .more = {{40, kCmykContent}}}, PdfALevel::PdfA2b,
         "COLOR_SPACE_MISMATCH"},
        {"RGB and gray operators", {.pageExtra = " /Contents 40 0 R", .more = {{40, kRgbContent}}},
         PdfALevel::PdfA2b, ""},
        {"CMYK operator, CMYK intent",
         {.pageExtra = " /Contents 40 0 R", .more = {{40, kCmykContent}, {12, kCmykProfile}}}, PdfALevel::PdfA2b, ""},
        {"RGB operator, CMYK intent",
         {.pageExtra = " /Contents 40 0 R", .more = {{40, kRgbContent}, {12, kCmykProfile}}}, PdfALevel::PdfA2b,
         "COLOR_SPACE_MISMATCH"},
        {"CMYK under a default space",
         {.pageExtra = " /Contents 40 0 R /Resources << /ColorSpace << /DefaultCMYK [/ICCBased 12 0 R] >> >>",
          .more = {{40, kCmykContent}}},
         PdfALevel::PdfA2b, ""},
        {"CMYK image", {.pageExtra = kImagePage + " /Contents 40 0 R", .more = {{20, kCmykImage}, {40, kDrawIm}}},
         PdfALevel::PdfA2b, "COLOR_SPACE_MISMATCH"},
        // Resources nothing draws are not judged.
        {"CMYK image not drawn", {.pageExtra = kImagePage, .more = {{20, kCmykImage}}}, PdfALevel::PdfA2b, ""},
        {"indexed on CMYK, set by name in a form",
         {.pageExtra = " /Resources << /XObject << /Fm 22 0 R >> >> /Contents 41 0 R",
          .more = {{22, "<< /Subtype /Form /BBox [0 0 1 1] /Resources << /ColorSpace << /CS0 [/Indexed /DeviceCMYK 0 "
                        "<00000000>] >> >> /Length 12 >>\nstream\n/CS0 cs 0 sc\nendstream"},
                   {41, kDrawFm}}},
         PdfALevel::PdfA2b, "COLOR_SPACE_MISMATCH"},
        {"inline CMYK image",
         {.pageExtra = " /Contents 40 0 R",
          .more = {{40, "<< /Length 44 >>\nstream\nq BI /W 1 /H 1 /CS /CMYK /BPC 8 ID \x01\x02\x03\x04 EI Q\nendstream"}}},
         PdfALevel::PdfA2b, "COLOR_SPACE_MISMATCH"},
        {"no intent: judged against sRGB",
         {.catalogExtra = " /Metadata 10 0 R", .pageExtra = " /Contents 40 0 R", .more = {{40, kCmykContent}}},
         PdfALevel::PdfA2b, "NO_OUTPUT_INTENT NO_ICC_PROFILE COLOR_SPACE_MISMATCH"},
        {"transparency for 1b", {.pageExtra = " /Group << /S /Transparency >>"}, PdfALevel::PdfA1b, "HAS_TRANSPARENCY"},
        {"transparency for 2b", {.pageExtra = " /Group << /S /Transparency >>"}, PdfALevel::PdfA2b, ""},
        // No level asks for an information dictionary or its creation date.
        {"Info without creation date, 1b", {.more = {{13, "<< /CreationDate () >>"}}}, PdfALevel::PdfA1b, ""},
        {"Info without creation date, 2b", {.more = {{13, "<< /CreationDate () >>"}}}, PdfALevel::PdfA2b, ""},
        {"no Info, no /ID, 1b", {.trailer = "/Root 1 0 R"}, PdfALevel::PdfA1b, "NO_DOCUMENT_ID"},
        {"no Info, no /ID, 3u", {.trailer = "/Root 1 0 R"}, PdfALevel::PdfA3u, "NO_DOCUMENT_ID"},
        // Information entries holding an empty text need an XMP equivalent.
        {"empty keywords the XMP lacks", {.more = {{13, kDated + " /Keywords () /Title (T) >>"}}}, PdfALevel::PdfA1b,
         "EMPTY_INFO_ENTRY"},
        {"empty UTF-16 title and author", {.more = {{13, kDated + " /Title <FEFF> /Author (x) >>"}}},
         PdfALevel::PdfA2b, "EMPTY_INFO_ENTRY"},
        {"empty keywords as an empty element",
         {.xmp = XmpId("1", "B") + "<pdf:Keywords/>", .more = {{13, kDated + " /Keywords () >>"}}}, PdfALevel::PdfA1b,
         ""},
        {"empty keywords as an attribute",
         {.xmp = XmpId("1", "B") + "<rdf:Description pdf:Keywords=''/>", .more = {{13, kDated + " /Keywords () >>"}}},
         PdfALevel::PdfA1b, ""},
        {"empty keywords without XMP",
         {.catalogExtra = " /OutputIntents [11 0 R]", .more = {{13, kDated + " /Keywords () >>"}}}, PdfALevel::PdfA1b,
         "NO_XMP NO_PDFA_ID EMPTY_INFO_ENTRY"},
        {"empty custom entry", {.more = {{13, kDated + " /Company () >>"}}}, PdfALevel::PdfA1b, ""},
        // Soft masks: images and graphics states, on the page or in a form;
        // forbidden at level 1 only.
        {"image with a soft mask, 1b", {.pageExtra = kImagePage, .more = kMaskedImage}, PdfALevel::PdfA1b,
         "HAS_SOFT_MASK"},
        {"image with a soft mask, 2b", {.pageExtra = kImagePage, .more = kMaskedImage}, PdfALevel::PdfA2b, ""},
        {"soft mask in a form",
         {.pageExtra = " /Resources << /XObject << /Fm 22 0 R >> >>",
          .more = {{22, "<< /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /Im 20 0 R /Me 22 0 R >> >> "
                        "/Length 0 >>\nstream\n\nendstream"},
                   kMaskedImage[0], kMaskedImage[1]}},
         PdfALevel::PdfA1b, "HAS_SOFT_MASK"},
        {"inherited resources",
         {.more = {{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /XObject << /Im 20 0 R >> >> >>"},
                   kMaskedImage[0], kMaskedImage[1]}},
         PdfALevel::PdfA1b, "HAS_SOFT_MASK"},
        {"graphics state mask", {.pageExtra = " /Resources << /ExtGState << /G << /SMask << /S /Luminosity >> >> >> >>"},
         PdfALevel::PdfA1b, "HAS_SOFT_MASK"},
        {"graphics state mask /None", {.pageExtra = " /Resources << /ExtGState << /G << /SMask /None >> >> >>"},
         PdfALevel::PdfA1b, ""},
        {"image without a mask", {.pageExtra = kImagePage, .more = {{20, kPlainImage}}}, PdfALevel::PdfA1b, ""},
        // Images are judged by their dictionary: a mask naming a missing
        // object or null is none, a bare dictionary is no image.
        {"mask naming a missing object",
         {.pageExtra = kImagePage, .more = {{20, "<< /Subtype /Image /Width 1 /Height 1 /SMask 99 0 R /Length 1 >>\n"
                                                 "stream\nx\nendstream"}}},
         PdfALevel::PdfA1b, ""},
        {"mask null",
         {.pageExtra = kImagePage, .more = {{20, "<< /Subtype /Image /Width 1 /Height 1 /SMask null /Length 1 >>\n"
                                                 "stream\nx\nendstream"}}},
         PdfALevel::PdfA1b, ""},
        {"bare dictionary with a mask",
         {.pageExtra = kImagePage, .more = {{20, "<< /Subtype /Image /Width 1 /Height 1 /SMask 21 0 R >>"}, kMaskedImage[1]}},
         PdfALevel::PdfA1b, ""},
        {"mask reached through a form and the page",
         {.pageExtra = " /Resources << /XObject << /Fm 22 0 R /Im 20 0 R >> >>",
          .more = {{22, "<< /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /Fm 22 0 R >> >> "
                        "/Length 0 >>\nstream\n\nendstream"},
                   kMaskedImage[0], kMaskedImage[1]}},
         PdfALevel::PdfA1b, "HAS_SOFT_MASK"},
        // A form asking viewers to rebuild its appearances.
        {"NeedAppearances true",
         {.catalogExtra = " /Metadata 10 0 R /OutputIntents [11 0 R] /AcroForm << /Fields [] /NeedAppearances true >>"},
         PdfALevel::PdfA2b, "FORM_NEEDS_APPEARANCES"},
        {"NeedAppearances false",
         {.catalogExtra = " /Metadata 10 0 R /OutputIntents [11 0 R] /AcroForm << /Fields [] /NeedAppearances false >>"},
         PdfALevel::PdfA1b, ""},
        // Annotation flags.
        {"link without flags", {.pageExtra = " /Annots [30 0 R]", .more = {{30, kLink + ">>"}}}, PdfALevel::PdfA2b,
         "ANNOTATION_NOT_PRINTED"},
        {"printed link", {.pageExtra = " /Annots [30 0 R]", .more = {{30, kLink + "/F 4 >>"}}}, PdfALevel::PdfA1b, ""},
        {"hidden, printed", {.pageExtra = " /Annots [" + kLink + "/F 6 >>]"}, PdfALevel::PdfA1b, "ANNOTATION_HIDDEN"},
        {"no view, not printed", {.pageExtra = " /Annots [" + kLink + "/F 32 >>]"}, PdfALevel::PdfA3b,
         "ANNOTATION_NOT_PRINTED ANNOTATION_HIDDEN"},
        {"invisible", {.pageExtra = " /Annots [" + kLink + "/F 5 >>]"}, PdfALevel::PdfA1b, "ANNOTATION_HIDDEN"},
        {"pop-up without flags, 2b", {.pageExtra = " /Annots [<< /Subtype /Popup /Rect [0 0 1 1] >>]"},
         PdfALevel::PdfA2b, ""},
        {"pop-up without flags, 1b", {.pageExtra = " /Annots [<< /Subtype /Popup /Rect [0 0 1 1] >>]"},
         PdfALevel::PdfA1b, "ANNOTATION_NOT_PRINTED"},
    };
    for (const auto& c : cases) {
        PdfAValidationResult r = PdfAConverter::ValidateCore(PdfAFile(c.objects, c.level), c.level);
        EXPECT_EQ(Codes(r), c.codes) << c.label;
        // IsCompliant must say the same as the list: true exactly when no violation was found.
        EXPECT_EQ(r.IsCompliant, std::string(c.codes).empty()) << c.label;
        EXPECT_EQ(r.TargetLevel, c.level) << c.label;
    }
}

// Device colour as a reader paints it: the spaces set and the initial gray,
// through forms (which inherit the caller's colour), patterns, shadings,
// images, inline images, Type 3 glyphs and appearances; and the intent it
// needs.
TEST(PdfAValidation, DeviceColourAndTheIntentItNeeds) {
    // Wraps a content stream and works out its /Length from the text, so these cases need no
    // counting by hand.
    const auto content = [](const std::string& text) {
        return "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream";
    };
    // The same for a form XObject. The resources are optional and pasted into its dictionary; a
    // form without any relies on nothing but the operators in its text.
    const auto form = [](const std::string& text, const std::string& resources = "") {
        return "<< /Subtype /Form /BBox [0 0 1 1]" + resources + " /Length " + std::to_string(text.size()) +
               " >>\nstream\n" + text + "\nendstream";
    };
    // A catalog with a packet but no output intent, so a device colour that counts becomes visible
    // as the two intent codes. CMYK adds a third: without an intent, colours are judged against
    // sRGB, which RGB and gray fit and CMYK does not.
    const std::string kNoIntent = " /Metadata 10 0 R";
    // An ICC based space on the intent's own profile, object 12. That object is in the file even
    // when the catalog names no intent, so /CS0 stays valid in those cases.
    const std::string kIcc = " /ColorSpace << /CS0 [/ICCBased 12 0 R] >>";
    const std::string kCmykProfile = "<< /N 4 /Length 3 >>\nstream\nicc\nendstream";
    // A CMYK space on a separate profile, object 20, which each case using it has to add. The
    // overprint cases need it: the rule wants a four-component ICC space, overprint mode 1 and
    // overprinting switched on for the kind of painting done.
    const std::string kIccCmyk = " /ColorSpace << /CS0 [/ICCBased 20 0 R] >>";
    const std::pair<int32_t, std::string> kCmykIcc = {20, kCmykProfile};
    const std::string kFont = " /Font << /F1 30 0 R >>";
    // Embedded on purpose: the text cases are about colour, and a font without a program would add
    // UNEMBEDDED_FONT to their codes.
    const std::pair<int32_t, std::string> kEmbedded = {
        30, "<< /Subtype /Type1 /BaseFont /X /FontDescriptor << /FontFile 31 0 R >> >>"};
    // An empty program is enough, since the embedding rule asks whether the font file is there and
    // not what it holds.
    const std::pair<int32_t, std::string> kProgram = {31, "<< /Length 0 >>\nstream\n\nendstream"};
    const struct {
        const char* label;
        // Empty means the default catalog with its packet and RGB intent, and not a bare one; the
        // loop below puts it in.
        std::string catalog;
        // The inside of the page's /Resources dictionary, without its brackets, so several pieces
        // such as /CS0 and a form can be strung together.
        std::string resources;
        // The page's operators. Setting a device colour counts by itself, while the initial gray
        // counts just when something is painted with it. So 0.5 g alone needs an intent. In /CS0
        // cs q 0 g Q 0 0 5 5 re f the square is painted in ICC colour again after Q, yet 0 g was
        // set on the way and the intent is still due.
        std::string page;
        // Objects the case adds or replaces. Number 40 is left free, because the loop puts the
        // page content there.
        std::vector<std::pair<int32_t, std::string>> more;
        // Matters for more than the packet. A square in the initial gray under /DefaultGray passes
        // at 2b and needs an intent at 1b, and the ICC CMYK overprint rule applies at 2b and 3b
        // but not at 1b.
        PdfALevel level;
        const char* codes;
        // Further page entries, written out with their /Annots key. It comes last and has a
        // default, so that rows without annotations can leave it out.
        std::string annots = "";
    } cases[] = {
        {"ICC colour only, no intent", kNoIntent, kIcc, "/CS0 cs 1 0 0 sc 0 0 5 5 re f", {}, PdfALevel::PdfA1b, ""},
        {"ICC stroke only, no intent", kNoIntent, kIcc, "/CS0 CS 1 0 0 SC 0 0 m 5 5 l S", {}, PdfALevel::PdfA2b, ""},
        {"fill in the initial gray, no intent", kNoIntent, kIcc, "/CS0 CS 0 0 5 5 re f", {}, PdfALevel::PdfA2b,
         "NO_OUTPUT_INTENT NO_ICC_PROFILE"},
        {"gray set, nothing painted, no intent", kNoIntent, "", "0.5 g", {}, PdfALevel::PdfA2b,
         "NO_OUTPUT_INTENT NO_ICC_PROFILE"},
        {"text in the initial gray, no intent", kNoIntent, kFont, "BT /F1 9 Tf (a) Tj ET", {kEmbedded, kProgram},
         PdfALevel::PdfA1b, "NO_OUTPUT_INTENT NO_ICC_PROFILE"},
        {"invisible text, no intent", kNoIntent, kFont, "BT 3 Tr /F1 9 Tf (a) Tj ET", {kEmbedded, kProgram},
         PdfALevel::PdfA1b, ""},
        {"colour restored by Q, no intent", kNoIntent, kIcc, "/CS0 cs q 0 g Q 0 0 5 5 re f", {}, PdfALevel::PdfA2b,
         "NO_OUTPUT_INTENT NO_ICC_PROFILE"},
        {"ICC fill saved around q, no intent", kNoIntent, kIcc, "/CS0 cs q 0 0 1 rg Q 0 0 5 5 re f", {},
         PdfALevel::PdfA2b, "NO_OUTPUT_INTENT NO_ICC_PROFILE"},
        // Above level 1 a default space makes the device space calibrated.
        {"default gray, no intent, 2b", kNoIntent, " /ColorSpace << /DefaultGray [/ICCBased 12 0 R] >>",
         "0 0 5 5 re f", {}, PdfALevel::PdfA2b, ""},
        {"default gray, no intent, 1b", kNoIntent, " /ColorSpace << /DefaultGray [/ICCBased 12 0 R] >>",
         "0 0 5 5 re f", {}, PdfALevel::PdfA1b, "NO_OUTPUT_INTENT NO_ICC_PROFILE"},
        {"RGB inline image under a default, CMYK intent", "", " /ColorSpace << /DefaultRGB [/ICCBased 20 0 R] >>",
         "BI /W 1 /H 1 /CS /RGB /BPC 8 ID abc EI", {{12, kCmykProfile}, {20, "<< /N 3 /Length 0 >>\nstream\n\nendstream"}},
         PdfALevel::PdfA2b, ""},
        // A form paints with the colour its caller set.
        {"form inherits an ICC fill, no intent", kNoIntent, kIcc + " /XObject << /Fm 21 0 R >>", "/CS0 cs 1 0 0 sc /Fm Do",
         {{21, form("0 0 5 5 re f")}}, PdfALevel::PdfA2b, ""},
        {"form in the initial gray, no intent", kNoIntent, " /XObject << /Fm 21 0 R >>", "/Fm Do",
         {{21, form("0 0 5 5 re f")}}, PdfALevel::PdfA2b, "NO_OUTPUT_INTENT NO_ICC_PROFILE"},
        {"form drawn twice, RGB the second time, CMYK intent", "",
         kIcc + " /XObject << /Fm 21 0 R >>", "/CS0 cs /Fm Do 1 0 0 rg /Fm Do", {{12, kCmykProfile}, {21, form("0 0 5 5 re f")}},
         PdfALevel::PdfA2b, "COLOR_SPACE_MISMATCH"},
        // A coloured pattern paints from its own resources: the page's
        // default space does not reach it.
        {"CMYK pattern under the page's default, no intent", kNoIntent,
         " /ColorSpace << /DefaultCMYK [/ICCBased 20 0 R] >> /Pattern << /P0 21 0 R >>", "/Pattern cs /P0 scn 0 0 5 5 re f",
         {{20, kCmykProfile},
          {21, "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1 /Resources << >> "
               "/Length 13 >>\nstream\n0 0 0 1 k 0 0 1 1 re f\nendstream"}},
         PdfALevel::PdfA2b, "NO_OUTPUT_INTENT NO_ICC_PROFILE COLOR_SPACE_MISMATCH"},
        {"CMYK shading, RGB intent", "", " /Shading << /Sh 21 0 R >>", "/Sh sh",
         {{21, "<< /ShadingType 2 /ColorSpace /DeviceCMYK /Coords [0 0 1 0] /Function 22 0 R >>"},
          {22, "<< /FunctionType 2 /Domain [0 1] /N 1 >>"}},
         PdfALevel::PdfA2b, "COLOR_SPACE_MISMATCH"},
        {"image mask in an RGB fill, CMYK intent", "", " /XObject << /Im 21 0 R >>", "1 0 0 rg /Im Do",
         {{12, kCmykProfile},
          {21, "<< /Subtype /Image /Width 1 /Height 1 /ImageMask true /Length 1 >>\nstream\n\x80\nendstream"}},
         PdfALevel::PdfA2b, "COLOR_SPACE_MISMATCH"},
        // A soft mask is no colour: its DeviceGray needs no intent.
        {"image with a gray soft mask, no intent", kNoIntent, " /XObject << /Im 21 0 R >>", "/Im Do",
         {{21, "<< /Subtype /Image /Width 1 /Height 1 /ColorSpace [/ICCBased 12 0 R] /BitsPerComponent 8 "
               "/SMask 22 0 R /Length 3 >>\nstream\nabc\nendstream"},
          {22, "<< /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Length 1 >>\n"
               "stream\n\x80\nendstream"}},
         PdfALevel::PdfA2b, ""},
        {"appearance in the initial gray, no intent", kNoIntent, kIcc, "/CS0 cs 0 0 5 5 re f",
         {{21, form("0 0 1 1 re S")}}, PdfALevel::PdfA2b, "NO_OUTPUT_INTENT NO_ICC_PROFILE",
         " /Annots [<< /Subtype /Square /Rect [0 0 1 1] /F 4 /AP << /N 21 0 R >> >>]"},
        {"Type 3 glyph setting CMYK, RGB intent", "", " /Font << /T3 21 0 R >>", "BT /T3 9 Tf (a) Tj ET",
         {{21, "<< /Subtype /Type3 /FontMatrix [1 0 0 1 0 0] /FontBBox [0 0 1 1] /CharProcs << /a 22 0 R >> "
               "/Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths [1] >>"},
          {22, content("1 0 d0 0 0 0 1 k 0 0 1 1 re f")}},
         PdfALevel::PdfA2b, "COLOR_SPACE_MISMATCH"},
        // Overprint mode 1 where ICCBased CMYK is painted with overprinting
        // on (above level 1): /OP sets both, /op the fill alone.
        {"ICC CMYK fill overprinted in mode 1", "", kIccCmyk + " /ExtGState << /G0 << /OP false /op true /OPM 1 >> >>",
         "/G0 gs /CS0 cs 0 0 0 1 sc 0 0 5 5 re f", {kCmykIcc}, PdfALevel::PdfA2b, "ICC_CMYK_OVERPRINT"},
        {"ICC CMYK fill overprinted in mode 1, 1b", "", kIccCmyk + " /ExtGState << /G0 << /op true /OPM 1 >> >>",
         "/G0 gs /CS0 cs 0 0 0 1 sc 0 0 5 5 re f", {kCmykIcc}, PdfALevel::PdfA1b, ""},
        {"OP alone, ICC CMYK fill", "", kIccCmyk + " /ExtGState << /G0 << /OP true /OPM 1 >> >>",
         "/G0 gs /CS0 cs 0 0 0 1 sc 0 0 5 5 re f", {kCmykIcc}, PdfALevel::PdfA3b, "ICC_CMYK_OVERPRINT"},
        {"ICC CMYK stroke space overprinted, only filled", "",
         kIccCmyk + " /ExtGState << /G0 << /OP true /op false /OPM 1 >> >>", "/G0 gs /CS0 CS /CS0 cs 0 0 5 5 re f",
         {kCmykIcc}, PdfALevel::PdfA2b, ""},
        {"ICC CMYK overprinted in mode 0", "", kIccCmyk + " /ExtGState << /G0 << /OP true /op true >> >>",
         "/G0 gs /CS0 cs 0 0 5 5 re f", {kCmykIcc}, PdfALevel::PdfA2b, ""},
        {"ICC RGB overprinted in mode 1", "", kIcc + " /ExtGState << /G0 << /OP true /op true /OPM 1 >> >>",
         "/G0 gs /CS0 cs 0 0 5 5 re f", {}, PdfALevel::PdfA2b, ""},
        {"overprint undone by Q", "", kIccCmyk + " /ExtGState << /G0 << /OP true /op true /OPM 1 >> >>",
         "q /G0 gs Q /CS0 cs 0 0 5 5 re f", {kCmykIcc}, PdfALevel::PdfA2b, ""},
        // The PDF/A intent is the one that counts.
        {"RGB with an RGB PDF/A intent beside a CMYK one", " /Metadata 10 0 R /OutputIntents [21 0 R 11 0 R]", "",
         "1 0 0 rg", {{21, "<< /S /GTS_PDFX /DestOutputProfile 22 0 R >>"}, {22, kCmykProfile}}, PdfALevel::PdfA2b, ""},
        {"CMYK with an RGB PDF/A intent beside a CMYK one", " /Metadata 10 0 R /OutputIntents [21 0 R 11 0 R]", "",
         "0 0 0 1 k", {{21, "<< /S /GTS_PDFX /DestOutputProfile 22 0 R >>"}, {22, kCmykProfile}}, PdfALevel::PdfA2b,
         "COLOR_SPACE_MISMATCH"},
    };
    for (const auto& c : cases) {
        // An empty catalog field is exchanged for the default taken from a fresh PdfAObjects, so
        // the text with the packet and the intent is kept in one place.
        PdfAObjects o{.catalogExtra = c.catalog.empty() ? PdfAObjects{}.catalogExtra : c.catalog,
                      .pageExtra = " /Resources <<" + c.resources + " >> /Contents 40 0 R" + c.annots,
                      .more = c.more};
        // The content goes in after the case's own objects, and the page always refers to it as 40
        // 0 R.
        o.more.push_back({40, content(c.page)});
        PdfAValidationResult r = PdfAConverter::ValidateCore(PdfAFile(o, c.level), c.level);
        EXPECT_EQ(Codes(r), c.codes) << c.label;
    }
}

// A file that breaks as many document rules as it can at once. Besides the wording it fixes the
// order of the rules: packet, identification, intent, profile, /ID, then fonts and at last the
// page's transparency group.
TEST(PdfAValidation, MessagesAndFixability) {
    // The empty catalog text removes the packet and the intent, and the trailer has no /ID. The
    // stroke in object 40 is needed: without something painted in device colour no intent would be
    // due, and two of the messages would be missing. Font 21 has neither a subtype nor a name.
    PdfAObjects o{.catalogExtra = "", .pageExtra = " /Resources << /Font << /F1 20 0 R /F2 21 0 R >> >>"
                                                   " /Group << /S /Transparency >> /Contents 40 0 R",
                  .trailer = "/Root 1 0 R /Info 13 0 R",
                  .more = {{13, "<< >>"}, {20, "<< /Subtype /TrueType /BaseFont /Arial >>"},
                           {21, "<< /FontDescriptor << >> >>"},
                           {40, "<< /Length 7 >>\nstream\n0 0 m S\nendstream"}}};
    // Built with the default level 1b and validated for the same one. Transparency is forbidden at
    // that level alone, so the last message depends on it.
    PdfAValidationResult r = PdfAConverter::ValidateCore(PdfAFile(o), PdfALevel::PdfA1b);
    // Each message with its CanAutoFix flag. True marks what the converter can add by itself, such
    // as a packet or an /ID; a font program or the look of a transparent page cannot be made up.
    // The second font shows the fallbacks: its resource name F2 stands in for the missing
    // /BaseFont, and its type reads unknown.
    const std::vector<std::pair<std::string, bool>> want{
        {"Missing XMP metadata stream in document catalog.", true},
        {"No XMP metadata present; PDF/A conformance identification is missing.", true},
        {"Missing /OutputIntents array in document catalog.", true},
        {"No output intent present; ICC color profile is required for PDF/A.", true},
        {"Missing /ID array in trailer. PDF/A requires a document identifier.", true},
        {"Font 'Arial' (TrueType) has no font descriptor and is not embedded.", false},
        {"Font 'F2' (unknown) is not embedded.", false},
        {"Page uses transparency group, which is forbidden in PDF/A-1b.", false},
    };
    // Stops on a different count, since the loop indexes both lists; the codes in the message show
    // which rule is extra or absent.
    ASSERT_EQ(r.Violations.size(), want.size()) << Codes(r);
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(Text::Utf8Encode(r.Violations[i].Message), want[i].first) << "violation " << i;
        EXPECT_EQ(r.Violations[i].CanAutoFix, want[i].second) << "violation " << i;
    }
}

// The counterpart for rules about the Info entries, soft masks, annotations and a packet of
// another level, in a file that has its packet, intent and /ID.
TEST(PdfAValidation, MessagesAndFixabilityOfThePageRules) {
    // One annotation breaks two rules: /F 2 sets Hidden and leaves Print unset. The two differ in
    // what can be done, since adding Print changes nothing on the screen, while showing a hidden
    // annotation would.
    PdfAObjects o{.pageExtra = " /Annots [<< /Subtype /Link /Rect [0 0 1 1] /F 2 >>]"
                               " /Resources << /ExtGState << /G << /SMask << /S /Alpha >> >> >> >>",
                  .xmp = XmpId("3", "U"),
                  .more = {{13, "<< /CreationDate (D:20240101000000Z) /Keywords () /Producer <FEFF> >>"}}};
    // The packet says 3U and the validation asks for 1B, so the mismatch is certain. In the Info,
    // /Producer <FEFF> holds a byte order mark and no text, and so counts as empty just like the
    // () of /Keywords.
    PdfAValidationResult r = PdfAConverter::ValidateCore(PdfAFile(o), PdfALevel::PdfA1b);
    // The message names the XMP property that would have to hold the empty value. The mismatch
    // comes last, after the page rules, whereas a missing identification is reported near the
    // start.
    const std::vector<std::pair<std::string, bool>> want{
        {"Document info entry /Keywords is an empty string that the XMP metadata does not hold (pdf:Keywords).", true},
        {"Document info entry /Producer is an empty string that the XMP metadata does not hold (pdf:Producer).", true},
        {"Page uses a soft mask (/SMask), which is forbidden in PDF/A-1.", false},
        {"Annotation without the Print flag; PDF/A requires every annotation to be printed.", true},
        {"Annotation with the Hidden, Invisible or NoView flag, which PDF/A forbids.", false},
        {"XMP metadata identifies the document as PDF/A-3U, not as PDF/A-1B.", true},
    };
    ASSERT_EQ(r.Violations.size(), want.size()) << Codes(r);
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(Text::Utf8Encode(r.Violations[i].Message), want[i].first) << "violation " << i;
        EXPECT_EQ(r.Violations[i].CanAutoFix, want[i].second) << "violation " << i;
    }
}

// Validation answers with a violation where ConvertCore throws for the same file. It is the sole
// entry, as the other rules are not applied to a document that is encrypted.
TEST(PdfAValidation, EncryptedFileGivesOnlyEncryption) {
    PdfAValidationResult r =
        PdfAConverter::Validate(SourcePath("tests/fixtures/core/qpdf_encrypted_rc4.pdf"), PdfALevel::PdfA2b);
    // Has to hold before the first element is read.
    ASSERT_EQ(r.Violations.size(), 1u);
    EXPECT_EQ(r.Violations[0].Code, u"HAS_ENCRYPTION");
    EXPECT_EQ(r.Violations[0].Message, u"Document is encrypted. PDF/A forbids encryption.");
    // Not fixable, which fits the converter: it refuses such a file and asks for the password
    // protection to be removed.
    EXPECT_FALSE(r.Violations[0].CanAutoFix);
    EXPECT_FALSE(r.IsCompliant);
    // An empty path is a mistake of the caller and so an exception, not an entry in the result.
    EXPECT_THROW(PdfAConverter::Validate("", PdfALevel::PdfA2b), ArgumentNullException);
}
