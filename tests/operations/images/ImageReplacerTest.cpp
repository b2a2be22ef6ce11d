/*
 * Tests listing, replacing and rescaling the images of PDF documents that are built in memory.
 * Listing is checked down to the exported bytes, replacing by loading the output again and by
 * exact refusal messages, and rescaling both on parsed content alone and through whole pages.
 * Several tests share the document made by ImagePages, whose four images are listed in the order
 * 9, 14, 10, 13; moving an object or a resource name there shifts the indices, counts and page
 * lists those tests expect.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "content/stream/ContentSerializer.h"
#include "content/stream/ContentStreamParser.h"
#include "core/document/PdfDocument.h"
#include "core/filters/FlateCodec.h"
#include "core/objects/PdfObjects.h"
#include "operations/images/ImageReplacer.h"
#include "operations/images/ImageScaler.h"
#include "operations/images/PdfImageEditor.h"
#include "support/OutcomeText.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using Vorn::Pagewright::Testing::Outcome;
using Vorn::Pagewright::Testing::PdfBuilder;
using Vorn::Pagewright::Testing::ReadFile;
using Vorn::Pagewright::Testing::SourcePath;

namespace {

std::string ReplacerText(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes ReplacerBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes ReplacerFixture(const std::string& name) { return ReadFile(SourcePath("tests/fixtures/images/" + name)); }

std::unique_ptr<PdfDocument> LoadImageDoc(const Bytes& bytes) {
    auto doc = std::make_unique<PdfDocument>(bytes);
    doc->Load();
    return doc;
}

// Page 3 names image 9 and a form (whose image 14 it draws); page 4 names
// image 9 twice and the JPEG 10; page 11 inherits its resources (image 13)
// from the page tree. Image 9 has generation `gen`.
Bytes ImagePages(int32_t gen = 0) {
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    // The tree's /Im1 is image 13, while page 3 has its own /Im1, image 9. A page's own /Resources
    // replace the inherited ones whole, so image 13 must be listed for page 11 alone.
    b.Object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 11 0 R] /Count 3 /Resources << /XObject << /Im1 13 0 R >> >> >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R "
                "/Resources << /XObject << /Im1 9 " + std::to_string(gen) + " R /Fm 12 0 R >> >> >>");
    b.Object(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R "
                "/Resources << /XObject << /A 9 " + std::to_string(gen) + " R /B 9 " + std::to_string(gen) +
                " R /J 10 0 R >> >> >>");
    b.Object(11, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 0 R >>");
    b.Stream(5, "", "q 200 0 0 100 50 50 cm /Im1 Do Q q 10 0 0 10 0 0 cm /Fm Do Q");
    // /B is named in the page's resources but not drawn here. It still counts as a use of image 9,
    // because the listing goes by resource names and not by Do operators.
    b.Stream(6, "", "q 400 0 0 200 0 0 cm /A Do Q q 40 0 0 30 300 300 cm /J Do Q");
    b.Stream(7, "", "q 5 0 0 5 0 0 cm /Im1 Do Q");
    b.Stream(9, "/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8",
             std::string("\x01\x02\x03\x04\x05\x06", 6), gen);
    b.Stream(10, "/Type /XObject /Subtype /Image /Width 40 /Height 30 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                 "/Filter /DCTDecode", ReplacerText(ReplacerFixture("photo.jpg")));
    b.Stream(12, "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /X 14 0 R >> >>",
             "/X Do");
    b.Stream(13, "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
             "A");
    b.Stream(14, "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
             "B");
    return b.FinishClassic("/Root 1 0 R");
}

// A catalog (1), a page tree (2) and one page (3) whose own /XObject
// dictionary holds the given entries.
PdfBuilder OnePage(const std::string& xobjects) {
    // Returned unfinished: callers add their images from object 4 on and then call FinishClassic.
    // The page has no /Contents, so it suits listing but not placement tests.
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources << /XObject << " + xobjects + " >> >> >>");
    return b;
}

// Content with each run of white space as one blank, trimmed.
std::string Squeezed(const Bytes& content) {
    std::string out;
    for (uint8_t ch : content) {
        const bool blank = ch == ' ' || ch == '\n' || ch == '\r' || ch == '\t';
        if (!blank) out += static_cast<char>(ch);
        else if (!out.empty() && out.back() != ' ') out += ' ';
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::string PageList(const std::vector<int32_t>& pages) {
    std::string s;
    for (int32_t p : pages) s += (s.empty() ? "" : ",") + std::to_string(p);
    return s;
}

}  // namespace

// Own and inherited /Resources and the forms they name, one page entry per
// use, in order of first appearance.
TEST(ImageReplacer, ListsImagesOfPagesAndTheirForms) {
    auto doc = LoadImageDoc(ImagePages());
    const std::vector<PdfImageInfo> images = ImageReplacer::ListImages(*doc);
    struct Row {
        int32_t objectNumber;
        const char* pages;
        const char16_t* format;
        size_t dataSize;
    };
    // Pages are counted from 1 by position, so page object 11 is page 3. The raw sizes are a BMP
    // header and one padded row: two RGB pixels take 6 bytes, padded to 8, after 54 bytes of
    // headers; one gray pixel takes 1 byte, padded to 4, after the headers and a 1024-byte colour
    // table.
    const Row rows[] = {
        {9, "1,2,2", u"Raw", 54 + 8},                          // the page's own, named twice on page 2
        {14, "1", u"Raw", 1078 + 4},                           // inside the form page 1 draws
        {10, "2", u"JPEG", ReplacerFixture("photo.jpg").size()},  // stored bytes
        {13, "3", u"Raw", 1078 + 4},                           // inherited from the page tree
    };
    ASSERT_EQ(images.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].objectNumber);
        EXPECT_EQ(images[i].Index, static_cast<int32_t>(i));
        EXPECT_EQ(images[i].ObjectNumber, rows[i].objectNumber);
        EXPECT_EQ(PageList(images[i].PageNumbers), rows[i].pages);
        EXPECT_EQ(images[i].Format, rows[i].format);
        EXPECT_EQ(images[i].Data.size(), rows[i].dataSize);
    }
    EXPECT_TRUE(images[0].DataIsBitmap);
    EXPECT_EQ(images[2].Data, ReplacerFixture("photo.jpg"));
    EXPECT_EQ(images[2].PixelWidth, 40);
}

// Forms are entered once a page whatever names or cycles lead to them, and
// on every page that names them; an image drawn inside and outside a form
// is listed once.
TEST(ImageReplacer, FormsEnteredOncePerPage) {
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
    // /F and /G lead to the same form, and /H to a form that /F reaches as well; none of this may
    // add a second entry for page 1.
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] "
                "/Resources << /XObject << /F 5 0 R /G 5 0 R /H 6 0 R >> >> >>");
    b.Object(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] "
                "/Resources << /XObject << /I 8 0 R /F 5 0 R >> >> >>");
    // Form 5 names itself, form 6 and image 7; form 6 names form 5 back.
    b.Stream(5, "/Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /Self 5 0 R /Sub 6 0 R /Im 7 0 R >> >>",
             "/Im Do");
    b.Stream(6, "/Subtype /Form /BBox [0 0 1 1] /Resources 9 0 R", "/Back Do /Deep Do");
    b.Object(9, "<< /XObject << /Back 5 0 R /Deep 8 0 R >> >>");
    b.Stream(7, "/Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "A");
    b.Stream(8, "/Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "B");
    auto doc = LoadImageDoc(b.FinishClassic("/Root 1 0 R"));
    // The walk goes depth first in the order of the names. Page 1 enters form 5, passes over
    // /Self, enters form 6 through /Sub, passes over /Back and meets image 8, then returns to form
    // 5 and meets image 7. /G and /H add nothing. On page 2 image 8 is named by the page itself
    // and again inside form 6, hence its page list 1,2,2.
    const std::vector<PdfImageInfo> images = ImageReplacer::ListImages(*doc, false);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].ObjectNumber, 8);  // through form 5, then form 6
    EXPECT_EQ(PageList(images[0].PageNumbers), "1,2,2");
    EXPECT_EQ(images[1].ObjectNumber, 7);
    EXPECT_EQ(PageList(images[1].PageNumbers), "1,2");
}

// Listing without data reads none; the visitor sees each image once, at its
// first page, with its data, and what it takes is not kept.
TEST(ImageReplacer, ListsWithoutDataOrThroughVisitor) {
    auto doc = LoadImageDoc(ImagePages());
    // The second argument turns off the export of data. Page lists and formats are filled all the
    // same, while DataIsBitmap stays false because nothing was converted.
    const std::vector<PdfImageInfo> bare = ImageReplacer::ListImages(*doc, false);
    ASSERT_EQ(bare.size(), 4u);
    EXPECT_TRUE(bare[0].Data.empty());
    EXPECT_FALSE(bare[0].DataIsBitmap);
    EXPECT_TRUE(bare[2].Data.empty());
    EXPECT_EQ(PageList(bare[0].PageNumbers), "1,2,2");
    EXPECT_EQ(bare[2].Format, u"JPEG");

    std::vector<std::pair<int32_t, size_t>> seen;
    // The visitor gets a mutable reference while the walk is still going on. The page list holds
    // one number at that moment, though image 0 ends with 1,2,2; code that needs all the pages
    // must use the returned list.
    const std::vector<PdfImageInfo> visited = ImageReplacer::ListImages(*doc, true, [&](PdfImageInfo& image) {
        seen.emplace_back(image.Index, image.Data.size());
        EXPECT_EQ(image.PageNumbers.size(), 1u);
        // Swapping with an empty temporary releases the buffer at once, which clear() would not
        // promise.
        Bytes().swap(image.Data);
    });
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], std::make_pair(0, size_t{54 + 8}));
    EXPECT_EQ(seen[2], std::make_pair(2, ReplacerFixture("photo.jpg").size()));
    ASSERT_EQ(visited.size(), 4u);
    EXPECT_TRUE(visited[0].Data.empty());
    // The flag outlives the data: it still tells what kind of bytes the visitor was given.
    EXPECT_TRUE(visited[0].DataIsBitmap);
    EXPECT_EQ(PageList(visited[0].PageNumbers), "1,2,2");
}

// Palette images are exported through their palette; codec data behind
// general-purpose filters is exported as the codec's own bytes.
TEST(ImageReplacer, PaletteImagesAndWrappedCodecs) {
    std::string hexJpeg;
    for (uint8_t b : ReplacerFixture("photo.jpg")) hexJpeg += "0123456789ABCDEF"[b >> 4], hexJpeg += "0123456789ABCDEF"[b & 15];
    // Pixels start at 54 in a 24-bit bitmap and at 1078 in the 8-bit one made for a gray base. In
    // the first case the palette is red, green and the samples are 1, 0: green is written 00 FF 00
    // and red 00 00 FF, blue first, and two zero bytes fill the row. In the second, 0x1B holds the
    // fields 00 01 10 11, of which three pixels use the first three, giving 00 80 FF.
    struct Case {
        const char* label;
        std::string entries;
        std::string data;
        std::string pixels;  // the BMP's bytes from offset `at`; "" when no bitmap is made
        size_t at;
    } cases[] = {
        {"8-bit RGB palette", "/Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace [/Indexed /DeviceRGB 1 <FF000000FF00>]",
         std::string("\x01\x00", 2), std::string("\x00\xFF\x00\x00\x00\xFF\x00\x00", 8), 54},
        {"2-bit gray palette", "/Width 3 /Height 1 /BitsPerComponent 2 /ColorSpace [/Indexed /DeviceGray 2 <0080FF>]",
         std::string("\x1B", 1), std::string("\x00\x80\xFF\x00", 4), 1078},
        {"index past hival", "/Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace [/Indexed /DeviceRGB 0 <112233>]",
         std::string("\x05", 1), std::string("\x33\x22\x11\x00", 4), 54},
        {"short palette", "/Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace [/Indexed /DeviceRGB 1 <112233>]",
         std::string("\x01", 1), std::string("\x00\x00\x00\x00", 4), 54},
        {"CMYK palette", "/Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace [/Indexed /DeviceCMYK 0 <000000FF>]",
         std::string("\x00", 1), std::string("\x00\x00\x00\x00", 4), 54},
        {"palette stream", "/Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace [/Indexed /DeviceRGB 0 8 0 R]",
         std::string("\x00", 1), std::string("\x03\x02\x01\x00", 4), 54},
        {"Lab base", "/Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace [/Indexed [/Lab << >>] 0 <000000>]",
         std::string("\x00\x00", 2), "", 0},
        {"undecodable palette stream", "/Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace [/Indexed /DeviceRGB 0 9 0 R]",
         std::string("\x00\x00", 2), "", 0},
        {"rows too short", "/Width 4 /Height 2 /BitsPerComponent 8 /ColorSpace [/Indexed /DeviceRGB 0 <000000>]",
         std::string("\x00\x00", 2), "", 0},
    };
    // The odd palettes have fixed answers. An index above hival is held to the last entry, so 5
    // with hival 0 gives entry 0; palette bytes that are absent count as zero, which makes index 1
    // of the short palette black. No bitmap is made for the Lab base, for a palette stream that
    // cannot be decoded, or for too few samples, such as 2 bytes where 4 x 2 pixels need 8.
    for (const Case& c : cases) {
        PdfBuilder b;
        b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources << /XObject << /A 4 0 R >> >> >>");
        b.Stream(4, "/Subtype /Image " + c.entries, c.data);
        // Objects 8 and 9 are the palettes of the two stream cases. They are present in each
        // document, so the cases differ in object 4 alone.
        b.Stream(8, "", std::string("\x01\x02\x03", 3));
        b.Stream(9, "/Filter /FlateDecode", "not zlib");
        auto doc = LoadImageDoc(b.FinishClassic("/Root 1 0 R"));
        const std::vector<PdfImageInfo> images = ImageReplacer::ListImages(*doc);
        ASSERT_EQ(images.size(), 1u) << c.label;
        EXPECT_EQ(images[0].ColorSpace, u"Indexed") << c.label;
        EXPECT_EQ(images[0].DataIsBitmap, !c.pixels.empty()) << c.label;
        if (c.pixels.empty()) {
            // The image has no filter, so its stored bytes are its samples and must come back
            // unchanged.
            EXPECT_EQ(ReplacerText(images[0].Data), c.data) << c.label;
            continue;
        }
        ASSERT_EQ(images[0].Data.size(), c.at + c.pixels.size()) << c.label;
        EXPECT_EQ(ReplacerText(images[0].Data).substr(c.at), c.pixels) << c.label;
    }

    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources << /XObject << /A 4 0 R /B 5 0 R >> >> >>");
    // The closing > is the end-of-data mark of ASCIIHexDecode. Undoing that filter must give the
    // JPEG file byte for byte; the DCT data itself is not decoded.
    b.Stream(4, "/Subtype /Image /Width 40 /Height 30 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                "/Filter [/ASCIIHexDecode /DCTDecode]", hexJpeg + ">");
    // Here the outer Flate layer cannot be undone. The format is still JPEG, because it is read
    // from the filter names and not from the data.
    b.Stream(5, "/Subtype /Image /Width 40 /Height 30 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                "/Filter [/FlateDecode /DCTDecode]", "not zlib");
    auto doc = LoadImageDoc(b.FinishClassic("/Root 1 0 R"));
    const std::vector<PdfImageInfo> images = ImageReplacer::ListImages(*doc);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].Format, u"JPEG");
    EXPECT_EQ(images[0].Data, ReplacerFixture("photo.jpg"));
    // Undecodable wrappers: the stored bytes.
    EXPECT_EQ(images[1].Format, u"JPEG");
    EXPECT_EQ(ReplacerText(images[1].Data), "not zlib");
}

TEST(ImageReplacer, Labels) {
    struct Case { const char* entries; const char16_t* colour; const char16_t* format; };
    // JPEG, JPEG2000 and Flate are the labels' own words; other filters appear under the name in
    // the file, and an image with no filter, or with ASCII encodings alone, is Raw. Filter entries
    // that are not names are passed over, as in [1 /DCTDecode]. An array colour space is labelled
    // after its first element, with ICCBased shown as RGB, so an empty array or one starting with
    // a number is Unknown.
    const Case cases[] = {
        {"/ColorSpace [/ICCBased 8 0 R]", u"RGB", u"Raw"},
        {"/ColorSpace [/Indexed /DeviceRGB 1 <000000FFFFFF>]", u"Indexed", u"Raw"},
        {"/ColorSpace [/Separation /Spot /DeviceCMYK 8 0 R]", u"Separation", u"Raw"},
        {"/ColorSpace []", u"Unknown", u"Raw"},
        {"/ColorSpace [1]", u"Unknown", u"Raw"},
        // The image codec behind general-purpose filters; without one, the
        // last filter that is not an ASCII encoding.
        {"/ColorSpace /CalRGB /Filter [/FlateDecode /DCTDecode]", u"CalRGB", u"JPEG"},
        {"/Filter [/ASCII85Decode /DCTDecode]", u"Unknown", u"JPEG"},
        {"/Filter [/AHx /LZWDecode /JPXDecode]", u"Unknown", u"JPEG2000"},
        {"/Filter [/ASCII85Decode /FlateDecode]", u"Unknown", u"Flate"},
        {"/Filter [/FlateDecode /CCITTFaxDecode]", u"Unknown", u"CCITTFaxDecode"},
        {"/Filter [/ASCIIHexDecode]", u"Unknown", u"Raw"},
        {"/Filter /ASCII85Decode", u"Unknown", u"Raw"},
        {"/Filter [/RunLengthDecode]", u"Unknown", u"RunLengthDecode"},
        {"/Filter [1 /DCTDecode]", u"Unknown", u"JPEG"},
        {"/ColorSpace /DeviceCMYK /Filter /DCT", u"CMYK", u"DCT"},
        {"/ColorSpace 9 0 R /Filter /JPXDecode", u"Gray", u"JPEG2000"},
        {"/Filter [/LZWDecode]", u"Unknown", u"LZWDecode"},
    };
    for (const Case& c : cases) {
        PdfBuilder b;
        b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
        // A plain dictionary without data is enough, since both labels are read from the entries.
        b.Object(5, std::string("<< /Subtype /Image ") + c.entries + " >>");
        b.Stream(8, "/N 1", "");
        // A colour space given as a reference to a bare name; GetColorSpaceLabel needs the
        // document to follow it.
        b.Object(9, "/DeviceGray");
        auto doc = LoadImageDoc(b.FinishClassic("/Root 1 0 R"));
        auto entries = As<PdfDict>(doc->ResolveObject(5));
        ASSERT_TRUE(entries) << c.entries;
        EXPECT_EQ(ImageReplacer::GetColorSpaceLabel(*doc, *entries), c.colour) << c.entries;
        EXPECT_EQ(ImageReplacer::GetFormatLabel(*entries), c.format) << c.entries;
    }
}

TEST(ImageReplacer, ReplacementSelection) {
    const Bytes input = ImagePages();
    const Bytes jpeg = ReplacerFixture("photo.jpg");
    // nullopt sets no limit, while an empty list selects nothing. When both are given an image
    // must satisfy both: index 1 is image 14, used on page 1 alone, so page 2 with index 1
    // replaces none. Indices are those of the listing, from 0, and pages count from 1; page
    // numbers outside the document match nothing and do not throw.
    struct Case { std::optional<std::vector<int32_t>> pages, indices; int replaced; };
    const Case cases[] = {
        {std::vector<int32_t>{2}, std::nullopt, 2},  // images 9 and 10 are used on page 2
        {std::vector<int32_t>{1}, std::nullopt, 2},  // image 9 and the form's image 14
        {std::vector<int32_t>{3}, std::nullopt, 1},  // page 3 inherits image 13
        {std::vector<int32_t>{0, 7}, std::nullopt, 0},  // no such pages
        {std::nullopt, std::vector<int32_t>{1}, 1},
        {std::vector<int32_t>{1}, std::vector<int32_t>{1}, 1},
        {std::vector<int32_t>{2}, std::vector<int32_t>{1}, 0},
        {std::nullopt, std::vector<int32_t>{}, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto doc = LoadImageDoc(input);
        PdfImageReplaceOptions options;
        options.PageRange = cases[i].pages;
        options.ImageIndices = cases[i].indices;
        const PdfImageEditor::ReplaceResult r = PdfImageEditor::ReplaceImagesCore(*doc, jpeg, options);
        // Counts image objects and not uses: page 2 names image 9 twice, yet together with image
        // 10 the count is 2. ImagesFound and PagesSearched do not depend on the selection.
        EXPECT_EQ(r.ImagesReplaced, cases[i].replaced) << "case " << i;
        EXPECT_EQ(r.ImagesFound, 4) << "case " << i;
        EXPECT_EQ(r.PagesSearched, 3) << "case " << i;
        // With nothing selected the output is the input itself. Otherwise the changes are appended
        // as an incremental update, so the input must be a prefix of the output.
        if (cases[i].replaced == 0) {
            EXPECT_EQ(r.Output, input) << "case " << i;
        } else {
            EXPECT_EQ(Bytes(r.Output.begin(), r.Output.begin() + input.size()), input) << "case " << i;
        }
    }
}

// Replacing reads the old images only to find and place them: their streams
// are not left in the document's cache (their data would be held to the
// end), unless they were there before; the output is the same either way.
TEST(ImageReplacer, ReplacingLeavesNoOldImageInTheCache) {
    const Bytes jpeg = ReplacerFixture("photo.jpg");
    const Bytes input = ImagePages();
    // Fitting and keeping the size also need the old image's pixel size and rewrite page content,
    // a further path on which an old stream could end up in the cache.
    const struct {
        const char* label;
        ImageScaleMode mode;
    } cases[] = {
        {"match", ImageScaleMode::MatchOriginalSize},
        {"fit", ImageScaleMode::ScaleToFit},
        {"keep", ImageScaleMode::KeepReplacementSize},
    };
    for (const auto& c : cases) {
        PdfImageReplaceOptions options;
        options.ScaleMode = c.mode;
        auto doc = LoadImageDoc(input);
        const PdfImageEditor::ReplaceResult r = PdfImageEditor::ReplaceImagesCore(*doc, jpeg, options);
        EXPECT_EQ(r.ImagesReplaced, 4) << c.label;
        for (int32_t number : {9, 10}) EXPECT_FALSE(doc->ObjectCache().Contains(number)) << c.label << " " << number;

        // An image resolved beforehand stays resolved.
        auto held = LoadImageDoc(input);
        // Resolving object 9 puts its stream in the cache before the replacement, which must then
        // leave it there and not drop it with the streams it read itself.
        ASSERT_TRUE(held->ResolveObject(9)) << c.label;
        const PdfImageEditor::ReplaceResult again = PdfImageEditor::ReplaceImagesCore(*held, jpeg, options);
        EXPECT_TRUE(held->ObjectCache().Contains(9)) << c.label;
        EXPECT_EQ(again.Output, r.Output) << c.label;
    }
}

// The replacement image's dictionary, under the image's own generation.
TEST(ImageReplacer, ReplacedStreams) {
    const Bytes jpeg = ReplacerFixture("photo.jpg");
    auto doc = LoadImageDoc(ImagePages(3));
    PdfImageReplaceOptions options;
    options.ImageIndices = std::vector<int32_t>{0};
    const PdfImageEditor::ReplaceResult r = PdfImageEditor::ReplaceImagesCore(*doc, jpeg, options);
    ASSERT_EQ(r.ImagesReplaced, 1);
    auto out = LoadImageDoc(r.Output);
    // The lookup names generation 3: a replacement written under generation 0 would not match the
    // references 9 3 R in the pages.
    auto image = As<PdfStream>(out->ResolveObject(9, 3));
    ASSERT_TRUE(image);
    // The comparison is textual, so the order of the entries counts as well as their values. The
    // size is that of the JPEG and not of the old 2 x 1 image.
    EXPECT_EQ(image->Dict->ToPdfString(),
              "<</Type /XObject\n/Subtype /Image\n/Width 40\n/Height 30\n/BitsPerComponent 8\n/ColorSpace /DeviceRGB\n"
              "/Filter /DCTDecode\n/Length " + std::to_string(jpeg.size()) + "\n>>");
    EXPECT_EQ(image->Data, jpeg);

    // An RGBA PNG: the composite over white, Flate-compressed, no soft mask.
    auto doc2 = LoadImageDoc(ImagePages());
    const Bytes png = ReplacerFixture("rgba.png");
    const PdfImageEditor::ReplaceResult r2 = PdfImageEditor::ReplaceImagesCore(*doc2, png, options);
    auto out2 = LoadImageDoc(r2.Output);
    auto image2 = As<PdfStream>(out2->ResolveObject(9));
    ASSERT_TRUE(image2);
    EXPECT_EQ(image2->Dict->GetName("Filter"), "FlateDecode");
    EXPECT_FALSE(image2->Dict->Get("SMask"));
    // The stored samples must be those of DecodePng, with alpha already worked in: 17 x 9 pixels
    // of 3 bytes are 459, where 4 channels would make 612.
    EXPECT_EQ(image2->GetDecodedData(), ImageReplacer::DecodePng(png).Pixels);
    EXPECT_EQ(image2->GetDecodedData().size(), 17u * 9 * 3);
}

// Argument, encryption and format refusals: kind and message.
TEST(ImageReplacer, Refusals) {
    const std::string dir = Vorn::Pagewright::Testing::TempDir();
    const std::string in = dir + "/in.pdf";
    Vorn::Pagewright::Testing::WriteFile(in, ImagePages());
    PdfBuilder enc;
    enc.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    enc.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    enc.Object(3, "<< /Filter /Standard /V 1 /R 2 /O (0123456789abcdef0123456789abcdef) "
                  "/U (0123456789abcdef0123456789abcdef) /P -4 >>");
    // The page tree is empty, so the refusal cannot depend on finding an image; it follows from
    // the /Encrypt entry.
    enc.Encrypt = "3 0 R";
    const std::string encrypted = dir + "/enc.pdf";
    Vorn::Pagewright::Testing::WriteFile(encrypted, enc.FinishClassic("/Root 1 0 R /ID [<01> <01>]"));

    Bytes png = ReplacerFixture("rgb.png");
    Bytes noPalette = png;
    // Byte 25 is the colour type in the PNG header, after the signature (8), chunk length (4),
    // chunk type (4), width (4), height (4) and bit depth (1).
    noPalette[25] = 3;  // colour type 3 without PLTE (the header checksum is not read)
    Bytes badType = png;
    badType[25] = 5;
    Bytes badIdat = png;
    const std::string pngText = ReplacerText(png);
    // The last 16 bytes are left as they are: the checksum that closes the image data (4) and the
    // IEND chunk (12). The chunks can still be walked, so the failure comes from inflating and not
    // from reading the file's structure.
    for (size_t i = pngText.find("IDAT") + 4; i + 16 < badIdat.size(); ++i) badIdat[i] = 0xFF;  // the IDAT data
    const Bytes gif = ReplacerBytes("GIF89a\x01\x00\x01\x00");

    const std::string encMessage =
        "NotSupportedException: Encrypted PDF files are not supported. Remove the password protection and try again.";
    struct Case { std::string in, out; std::optional<Bytes> image; std::string outcome; };
    const Case cases[] = {
        {"", dir + "/o.pdf", png, "ArgumentNullException: Value cannot be null. (Parameter 'inputPath')"},
        {in, "", png, "ArgumentNullException: Value cannot be null. (Parameter 'outputPath')"},
        {in, dir + "/o.pdf", std::nullopt,
         "ArgumentNullException: Value cannot be null. (Parameter 'replacementImage')"},
        {encrypted, dir + "/o.pdf", png, encMessage},
        {dir + "/missing.pdf", dir + "/o.pdf", png,
         "FileNotFoundException: Could not find file '" + dir + "/missing.pdf'."},
        {in, dir + "/o.pdf", gif,
         "ArgumentException: Replacement image must be JPEG (FF D8) or PNG (89 50 4E 47) format."},
        {in, dir + "/o.pdf", Bytes{0xFF}, "ArgumentException: Replacement image must be JPEG (FF D8) or PNG (89 50 4E 47) format."},
        {in, dir + "/o.pdf", noPalette,
         "ArgumentException: Palette-indexed PNG replacement image is missing its PLTE chunk."},
        {in, dir + "/o.pdf", badType, "ArgumentException: Unsupported PNG color type 5 in replacement image."},
        {in, dir + "/o.pdf", ReplacerFixture("interlaced.png"),
         "NotSupportedException: Interlaced (Adam7) PNG replacement images are not supported. Re-save the PNG without "
         "interlacing."},
        {in, dir + "/o.pdf", badIdat, "InvalidDataException"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // Outcome turns an exception into text made of its kind and message. A call that succeeds
        // gives \"written\", which matches none of the expected texts.
        const std::string got = Outcome([&] {
            PdfImageEditor::ReplaceImages(c.in, c.out, c.image);
            return std::string("written");
        });
        // Compared as far as the expected text goes: the last case gives the kind alone and leaves
        // its message open.
        EXPECT_EQ(got.substr(0, c.outcome.size()), c.outcome) << "case " << i;
        // A refusal must leave no output file behind. The cases share one output path, so a file
        // left by one would also fail those after it.
        EXPECT_FALSE(std::filesystem::exists(dir + "/o.pdf")) << "case " << i;
    }
    EXPECT_EQ(Outcome([&] { return std::to_string(PdfImageEditor::FindImages(encrypted).TotalImages); }), encMessage);
    EXPECT_EQ(Outcome([&] { return std::to_string(PdfImageEditor::FindImages("").TotalImages); }),
              "ArgumentNullException: Value cannot be null. (Parameter 'inputPath')");
}

// A damaged image stream is still listed, with its stored bytes.
TEST(ImageReplacer, UndecodableImageKeepsStoredBytes) {
    PdfBuilder b = OnePage("/I 4 0 R /K 5 0 R");
    b.Stream(4, "/Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode",
             "not zlib");
    // The width is a reference to object 6. The listing does not follow it and reports 0; without
    // a width no bitmap is made, and the stored bytes are returned.
    b.Stream(5, "/Subtype /Image /Width 6 0 R /Height 2 /BitsPerComponent 8", "xyz");
    b.Object(6, "4");
    auto doc = LoadImageDoc(b.FinishClassic("/Root 1 0 R"));
    const PdfImageFinderResult found = PdfImageEditor::FindImagesCore(*doc);
    ASSERT_EQ(found.TotalImages, 2);
    EXPECT_EQ(ReplacerText(found.Images[0].Data), "not zlib");
    EXPECT_FALSE(found.Images[0].DataIsBitmap);
    EXPECT_EQ(found.Images[1].PixelWidth, 0);
    EXPECT_EQ(ReplacerText(found.Images[1].Data), "xyz");
}

// Each placement case: content, mode, old and new pixel sizes, the result.
TEST(ImageScaling, PlacementRewrites) {
    using M = ImageScaleMode;
    // want is nullptr where nothing may change. The operands of cm are a b c d e f: the image's
    // horizontal side is the vector (a, b) and its vertical side (c, d), so the lengths of these
    // vectors, and not a and d, give the size of the box. 60 80 -80 60, for example, has two sides
    // of 100.
    struct Case { const char* content; M mode; int ow, oh, nw, nh; const char* want; };
    // KeepReplacementSize multiplies each side by new over old pixels and leaves the corner: 200 x
    // 800 / 400 = 400 and 100 x 600 / 200 = 300. ScaleToFit takes the smaller ratio of box side to
    // new pixels and centres the image in the box. For 100 x 100 pixels in a 200 x 100 box the
    // ratio is 1, so the image is 100 wide and its corner moves from 50 to 50 + (200 - 100) / 2 =
    // 100.
    const Case cases[] = {
        {"q 200 0 0 100 50 50 cm /Im1 Do Q", M::KeepReplacementSize, 400, 200, 800, 600,
         "q 400 0 0 300 50 50 cm /Im1 Do Q"},
        {"q 200 0 0 100 50 50 cm /Im1 Do Q", M::ScaleToFit, 400, 200, 100, 100, "q 100 0 0 100 100 50 cm /Im1 Do Q"},
        {"q 200 0 0 -100 50 150 cm /Im1 Do Q", M::ScaleToFit, 400, 200, 100, 100,
         "q 100 0 0 -100 100 150 cm /Im1 Do Q"},
        // Rotated: sides E = 100 and F = 200.
        {"q 0 100 -200 0 150 50 cm /Im1 Do Q", M::KeepReplacementSize, 400, 200, 800, 600,
         "q 0 200 -600 0 150 50 cm /Im1 Do Q"},
        {"q 0 100 -200 0 150 50 cm /Im1 Do Q", M::ScaleToFit, 400, 200, 100, 100, "q 0 100 -100 0 100 50 cm /Im1 Do Q"},
        {"q 60 80 -80 60 0 0 cm /Im1 Do Q", M::ScaleToFit, 1, 1, 2, 1, "q 60 80 -40 30 -20 15 cm /Im1 Do Q"},
        // The cm inside the inner q ... Q is skipped; one before the q is not used.
        {"q 200 0 0 100 50 50 cm q 1 0 0 1 0 0 cm Q /Im1 Do Q", M::KeepReplacementSize, 400, 200, 800, 600,
         "q 400 0 0 300 50 50 cm q 1 0 0 1 0 0 cm Q /Im1 Do Q"},
        {"200 0 0 100 50 50 cm q /Im1 Do Q", M::KeepReplacementSize, 400, 200, 800, 600, nullptr},
        // One cm before two Do is rescaled once.
        {"q 200 0 0 100 50 50 cm /Im1 Do /Im1 Do Q", M::KeepReplacementSize, 400, 200, 800, 600,
         "q 400 0 0 300 50 50 cm /Im1 Do /Im1 Do Q"},
        // Operands the mode sets are written anew even when their value stays.
        {"q 200.0 0 0 100.00001 50 50 cm /Im1 Do Q", M::KeepReplacementSize, 400, 200, 400, 200,
         "q 200 0 0 100 50 50 cm /Im1 Do Q"},
        {"q 300 0 0 100 0 0 cm /Im1 Do Q", M::KeepReplacementSize, 3, 1, 1, 1, "q 100 0 0 100 0 0 cm /Im1 Do Q"},
        {"q 200 0 0 100 50 50 cm /Im1 Do Q", M::ScaleToFit, 400, 200, 3, 1,
         "q 200 0 0 66.6667 50 66.6667 cm /Im1 Do Q"},
        // Left alone: too few operands, zero boxes and sizes, other names, the default mode.
        {"q 200 0 0 100 50 cm /Im1 Do Q", M::KeepReplacementSize, 400, 200, 800, 600, nullptr},
        {"q 0 0 0 100 50 50 cm /Im1 Do Q", M::ScaleToFit, 400, 200, 100, 100, nullptr},
        {"q 200 0 0 100 50 50 cm /Im1 Do Q", M::KeepReplacementSize, 0, 200, 800, 600, nullptr},
        {"q 200 0 0 100 50 50 cm /Im1 Do Q", M::ScaleToFit, 400, 200, 0, 600, nullptr},
        {"q 200 0 0 100 50 50 cm /Im2 Do Q", M::KeepReplacementSize, 400, 200, 800, 600, nullptr},
        {"q 200 0 0 100 50 50 cm /Im1 Do Q", M::MatchOriginalSize, 400, 200, 800, 600, nullptr},
    };
    // In the turned cases the corner moves along the image's own sides. With 2 x 1 pixels in the
    // box 60 80 -80 60 the ratio is the smaller of 100 / 2 and 100 / 1, so 50. The second side
    // shrinks from 100 to 50, and the corner moves by half the difference, 25, along (-0.8, 0.6),
    // which gives -20 15.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const Bytes content = ReplacerBytes(c.content);
        const ContentOperatorList ops = ContentStreamParser::Parse(content);
        ImageScaler::Names names;
        // The names lead to object numbers. The sizes below are given for object 9 but not for 10,
        // which is what leaves the /Im2 case alone.
        names.Set("Im1", 9);
        names.Set("Im2", 10);
        ImageScaler::Infos infos;
        infos.Set(9, ImageScalingInfo{9, c.ow, c.oh, c.nw, c.nh});
        // Changes the operands reached through the list, const though it is, so the serializer
        // below writes the new placement. The result is true even when a rewritten operand keeps
        // its value, as 200.0 does.
        const bool changed = ImageScaler::RewritePlacements(ops, names, c.mode, infos);
        EXPECT_EQ(changed, c.want != nullptr) << "case " << i;
        if (c.want) {
            EXPECT_EQ(Squeezed(ContentSerializer::SerializeContent(ops, content)), c.want) << "case " << i;
        }
    }
}

// Pages: own and inherited resources, a shared content stream once, a
// /Contents array through a new stream; MatchOriginalSize leaves the content
// alone.
TEST(ImageScaling, PagesThroughReplacement) {
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 /Resources << /XObject << /I 9 0 R >> >> >>");
    // Repeats the entry of the page tree, so objects 3 to 5 find image 9 in their own resources
    // and object 6 in the inherited ones.
    const std::string res = "/Resources << /XObject << /I 9 0 R >> >>";
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 0 R " + res + " >>");
    b.Object(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 0 R " + res + " >>");
    // Stream 7 is one part of an array here and the whole content of the other pages. This page
    // therefore gets a stream of its own.
    b.Object(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [8 0 R 7 0 R] " + res + " >>");
    b.Object(6, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 0 R >>");  // inherited
    b.Stream(7, "", "q 200 0 0 100 50 50 cm /I Do Q");
    b.Stream(8, "", "");
    b.Stream(9, "/Type /XObject /Subtype /Image /Width 400 /Height 200 /ColorSpace /DeviceGray /BitsPerComponent 8",
             std::string(80000, 'x'));
    const Bytes input = b.FinishClassic("/Root 1 0 R");
    const Bytes jpeg = ReplacerFixture("photo.jpg");  // 40 x 30

    auto doc = LoadImageDoc(input);
    ImageScaler::Infos infos;
    infos.Set(9, ImageScalingInfo{9, 400, 200, 40, 30});
    // Four pages give two changes. Pages 1, 2 and 4 share stream 7, which must be scaled once: 200
    // x 40 / 400 = 20 and 100 x 30 / 200 = 15, and a second pass over that result would shrink it
    // to 2 and 2.25. A change with a StreamRef names the stream to overwrite; the one without it
    // names, by PageRef, the page that gets new content.
    const std::vector<StreamModification> mods = ImageScaler::ScalePlacements(*doc, ImageScaleMode::KeepReplacementSize, infos);
    ASSERT_EQ(mods.size(), 2u);
    ASSERT_TRUE(mods[0].StreamRef);
    EXPECT_EQ(mods[0].StreamRef->ObjectNumber, 7);
    EXPECT_EQ(Squeezed(mods[0].Data), "q 20 0 0 15 50 50 cm /I Do Q");
    EXPECT_FALSE(mods[1].StreamRef);
    ASSERT_TRUE(mods[1].PageRef);
    EXPECT_EQ(mods[1].PageRef->ObjectNumber, 5);

    // For ScaleToFit the box is 200 x 100 and the image 40 x 30: the ratio is the smaller of 5 and
    // 3.3333, the width 133.3333, and the corner 50 + (200 - 133.3333) / 2 = 83.3333.
    for (ImageScaleMode mode : {ImageScaleMode::MatchOriginalSize, ImageScaleMode::ScaleToFit}) {
        auto d = LoadImageDoc(input);
        PdfImageReplaceOptions options;
        options.ScaleMode = mode;
        const PdfImageEditor::ReplaceResult r = PdfImageEditor::ReplaceImagesCore(*d, jpeg, options);
        ASSERT_EQ(r.ImagesReplaced, 1);
        auto out = LoadImageDoc(r.Output);
        const std::string page1 = Squeezed(out->GetPageContent(out->Pages[0]));
        EXPECT_EQ(page1, mode == ImageScaleMode::MatchOriginalSize ? "q 200 0 0 100 50 50 cm /I Do Q"
                                                                   : "q 133.3333 0 0 100 83.3333 50 cm /I Do Q");
        EXPECT_EQ(Squeezed(out->GetPageContent(out->Pages[3])), page1);  // same stream
    }
}

// [/ICCBased] prints "RGB" whatever its /N, but converts by /N: 4 as CMYK,
// 1 as gray.
TEST(ImageReplacer, IccBasedImagesConvertByComponents) {
    PdfBuilder b = OnePage("/C 4 0 R /G 5 0 R");
    // The bytes are 200, 0, 0, 100 in cyan, magenta, yellow and black: red falls below 0 and is
    // held there, green and blue are 255 - 100 = 155.
    b.Stream(4, "/Subtype /Image /Width 1 /Height 1 /ColorSpace [/ICCBased 6 0 R] /BitsPerComponent 8",
             std::string("\xC8\x00\x00\x64", 4));
    b.Stream(5, "/Subtype /Image /Width 2 /Height 1 /ColorSpace [/ICCBased 7 0 R] /BitsPerComponent 8", "\x10\x20");
    // The profile streams are empty, so /N is all there is to tell the number of components.
    b.Stream(6, "/N 4", "");
    b.Stream(7, "/N 1", "");
    auto doc = LoadImageDoc(b.FinishClassic("/Root 1 0 R"));
    const std::vector<PdfImageInfo> images = ImageReplacer::ListImages(*doc);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].ColorSpace, u"RGB");
    ASSERT_EQ(images[0].Data.size(), 58u);
    EXPECT_EQ((Bytes{images[0].Data[54], images[0].Data[55], images[0].Data[56]}), (Bytes{155, 155, 0}));  // B, G, R
    EXPECT_EQ(images[1].ColorSpace, u"RGB");
    ASSERT_EQ(images[1].Data.size(), 1078u + 4);
    EXPECT_EQ(images[1].Data[1078], 0x10);
}

// Flate images are made into bitmaps row by row as they inflate; each kind
// gives the file that decoding the samples whole and converting them gives,
// and data that ends short or goes bad after the rows is answered as whole
// decoding answers it.
TEST(ImageReplacer, InflatedRowsMakeTheBitmapWholeSamplesMake) {
    // A linear congruential generator in wrapping 32-bit arithmetic: the same seed gives the same
    // bytes on each run, so a failing case can be repeated. seed is passed by value and starts
    // afresh with each call.
    const auto noise = [](size_t n, uint32_t seed) {
        Bytes out(n);
        for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
        return out;
    };
    const auto text = [](const Bytes& b) { return std::string(b.begin(), b.end()); };
    // PNG up-predicted rows of `length` bytes.
    const auto predicted = [](const Bytes& samples, size_t length) {
        // Each row begins with filter type 2, followed by its bytes less those above them, modulo
        // 256; the row above the first counts as zeros. A 10 under a 250 is stored as 16. The size
        // of samples must be a multiple of length, since the inner loop reads whole rows.
        Bytes out;
        for (size_t at = 0; at < samples.size(); at += length) {
            out.push_back(2);
            for (size_t j = 0; j < length; ++j)
                out.push_back(static_cast<uint8_t>(samples[at + j] - (at ? samples[at + j - length] : 0)));
        }
        return out;
    };
    // bits and label16 are handed to ToBmp to work out the expected result, so they must agree
    // with the depth and colour space written in entries.
    struct Case {
        const char* label;
        std::string entries;
        int64_t bits;
        std::u16string label16;  // the conversion label
        Bytes samples;
        std::string stored;  // the stream's data; the samples deflated when empty
    };
    // 37 x 23 RGB pixels, 2553 bytes. The odd width makes rows end inside a byte at low depths: 37
    // one-bit samples take 5 bytes, and 37 x 3 four-bit samples take 55.5, so 56.
    const Bytes rgb = noise(37 * 23 * 3, 1);
    // The rows in a block that is not the last, then a block of the
    // reserved type.
    Bytes corruptTail(compressBound(static_cast<uLong>(rgb.size())) + 16);
    {
        z_stream z{};
        ASSERT_EQ(deflateInit(&z, 6), Z_OK);
        z.next_in = const_cast<Bytef*>(rgb.data());
        z.avail_in = static_cast<uInt>(rgb.size());
        z.next_out = corruptTail.data();
        z.avail_out = static_cast<uInt>(corruptTail.size());
        // Z_SYNC_FLUSH writes the pending data up to a byte boundary without marking a last block,
        // so the byte appended below starts a new block header. In 0x07 the low bit says last
        // block and the next two, 11, are the reserved type, which makes inflating fail once the
        // rows are complete.
        ASSERT_EQ(deflate(&z, Z_SYNC_FLUSH), Z_OK);
        corruptTail.resize(z.total_out);
        deflateEnd(&z);
        corruptTail.push_back(0x07);
    }
    // The same 2553 bytes serve two other heights: 20 rows need 2220 and leave 333 over, while 24
    // rows need 2664 and are 111 short, one whole row. The predictor case stores 23 more bytes,
    // one filter type for each row, which must not reach the bitmap.
    const std::vector<Case> cases = {
        {"8-bit RGB", "/Width 37 /Height 23 /ColorSpace /DeviceRGB /BitsPerComponent 8", 8, u"RGB", rgb, ""},
        {"8-bit gray", "/Width 37 /Height 23 /ColorSpace /DeviceGray /BitsPerComponent 8", 8, u"Gray", noise(37 * 23, 2), ""},
        {"8-bit CMYK", "/Width 37 /Height 23 /ColorSpace /DeviceCMYK /BitsPerComponent 8", 8, u"CMYK", noise(37 * 23 * 4, 3), ""},
        {"1-bit gray", "/Width 37 /Height 23 /ColorSpace /DeviceGray /BitsPerComponent 1", 1, u"Gray", noise(5 * 23, 4), ""},
        {"4-bit RGB", "/Width 37 /Height 23 /ColorSpace /DeviceRGB /BitsPerComponent 4", 4, u"RGB", noise(56 * 23, 5), ""},
        {"16-bit RGB", "/Width 37 /Height 23 /ColorSpace /DeviceRGB /BitsPerComponent 16", 16, u"RGB", noise(37 * 23 * 6, 6), ""},
        {"8-bit separation", "/Width 37 /Height 23 /ColorSpace [/Separation /Spot /DeviceCMYK 9 0 R] /BitsPerComponent 8",
         8, u"Separation", noise(37 * 23 * 3, 7), ""},
        {"samples with data to spare", "/Width 37 /Height 20 /ColorSpace /DeviceRGB /BitsPerComponent 8", 8, u"RGB", rgb, ""},
        {"samples that end short", "/Width 37 /Height 24 /ColorSpace /DeviceRGB /BitsPerComponent 8", 8, u"RGB", rgb, ""},
        {"up-predicted rows", "/Width 37 /Height 23 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                              "/DecodeParms << /Predictor 12 /Columns 37 /Colors 3 >>",
         8, u"RGB", rgb, text(FlateCodec::Deflate(predicted(rgb, 37 * 3)))},
        {"corrupt after the last row", "/Width 37 /Height 23 /ColorSpace /DeviceRGB /BitsPerComponent 8", 8, u"RGB", rgb,
         text(corruptTail)},
    };
    for (const Case& c : cases) {
        const std::string stored = c.stored.empty() ? text(FlateCodec::Deflate(c.samples)) : c.stored;
        PdfBuilder b = OnePage("/A 4 0 R");
        b.Stream(4, "/Subtype /Image /Filter /FlateDecode " + c.entries, stored);
        b.Stream(9, "/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1 0 1]", "{dup dup dup}");
        auto doc = LoadImageDoc(b.FinishClassic("/Root 1 0 R"));
        // Listing runs before the test resolves object 4 itself, so the image has not been read
        // whole beforehand.
        const std::vector<PdfImageInfo> images = ImageReplacer::ListImages(*doc);
        ASSERT_EQ(images.size(), 1u) << c.label;
        // What whole decoding gives: the bitmap of the samples, the samples
        // when they do not fill the image, the stored bytes when they
        // cannot be decoded.
        Bytes expected = ReplacerBytes(stored);
        bool bitmap = false;
        // expected already holds the stored bytes. If decoding throws, the assignment does not
        // happen, and these bytes remain with a false flag; if the samples are too few, ToBmp
        // returns them unchanged and the flag is false as well.
        try {
            auto stream = As<PdfStream>(doc->ResolveObject(4, 0));
            expected = ImageReplacer::ToBmp(stream->GetDecodedData(), images[0].PixelWidth, images[0].PixelHeight,
                                            c.bits, c.label16, &bitmap);
        } catch (const std::exception&) {
        }
        EXPECT_EQ(images[0].DataIsBitmap, bitmap) << c.label;
        EXPECT_TRUE(images[0].Data == expected) << c.label;
    }
}
