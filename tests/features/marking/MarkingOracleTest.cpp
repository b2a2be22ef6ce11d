// Watermarked and stamped files as independent tools see them: qpdf --check,
// pdftotext, pdffonts, pdfinfo page counts and pdftoppm renders; the
// incremental update keeps the input as its prefix.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "features/marking/PdfStamper.h"
#include "features/marking/PdfWatermarker.h"
#include "support/Oracles.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;

namespace {

// Marks fixture PDFs with PdfWatermarker and PdfStamper, then judges the output files through
// command-line tools rather than through the library. Each test skips if a tool is absent, writes
// its output to the temporary directory, and checks page counts, extracted text and the byte
// prefix. For the position of a mark, RenderMarkedPage turns a page into a MarkRaster and
// FindMarkPixels reduces it to the count and bounds of the pixels a colour test accepts. Rasters
// are at 24 dpi, so expected positions in points are divided by 3, and y is flipped because pixel
// rows run from the top.
std::string MarkingOracleFixture(const std::string& name) { return SourcePath("tests/fixtures/marking/" + name); }

// One missing tool is enough to skip a test, so a machine without them reports a skip and not a
// failure.
bool HaveMarkingTools() {
    for (const char* tool : {"qpdf", "pdftoppm", "pdftotext", "pdffonts", "pdfinfo", "mutool"})
        if (!HaveTool(tool)) return false;
    return true;
}

struct MarkRaster {
    int width = 0;
    int height = 0;
    Bytes rgb;
    // Gives the red, green and blue bytes of a pixel. Rows follow each other without padding: in
    // an image 204 pixels wide, pixel (10, 2) starts at byte (2 * 204 + 10) * 3 = 1254. The
    // coordinates aren't checked, so callers must stay within width and height.
    const uint8_t* At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

// One page drawn by pdftoppm at 24 dpi, read from its binary PPM.
MarkRaster RenderMarkedPage(const std::string& pdf, int page) {
    // Every call writes the same render.ppm, replacing the last one. That works because the
    // samples are copied into the returned raster before the next call.
    const std::string prefix = TempDir() + "/render";
    const std::string p = std::to_string(page);
    CommandResult r = RunCommand("pdftoppm -r 24 -singlefile -f " + p + " -l " + p + " " + ShellQuote(pdf) + " " +
                                 ShellQuote(prefix));
    EXPECT_EQ(r.exitCode, 0) << pdf << ": " << r.err;
    const Bytes data = ReadFile(prefix + ".ppm");
    MarkRaster image;
    size_t at = 0;
    int fields[3] = {0, 0, 0};
    auto skipSpace = [&] {
        while (at < data.size() && (data[at] == ' ' || data[at] == '\n' || data[at] == '\r' || data[at] == '\t'))
            ++at;
    };
    // A failed render yields an empty raster, in which FindMarkPixels counts 0. The underlay test
    // expects exactly 0, so the failure recorded here is what keeps a missing image from passing.
    if (data.size() < 2 || data[0] != 'P' || data[1] != '6') {
        ADD_FAILURE() << "no binary PPM for " << pdf;
        return image;
    }
    at = 2;
    // The header holds width, height and the maximum sample value. The third is parsed only to
    // move past it; the size below assumes one byte a sample.
    for (int& field : fields) {
        skipSpace();
        while (at < data.size() && data[at] >= '0' && data[at] <= '9') field = field * 10 + (data[at++] - '0');
    }
    ++at;  // the one white-space byte before the samples
    image.width = fields[0];
    image.height = fields[1];
    // Widened before multiplying so that the product is computed in size_t. A page of 204 by 264
    // pixels needs 161568 bytes.
    const size_t size = static_cast<size_t>(image.width) * image.height * 3;
    if (data.size() < at + size) {
        ADD_FAILURE() << "short PPM for " << pdf;
        // A fresh raster, because image already has its width and height set and a scan over it
        // would index an empty rgb.
        return MarkRaster{};
    }
    image.rgb.assign(data.begin() + static_cast<std::ptrdiff_t>(at),
                     data.begin() + static_cast<std::ptrdiff_t>(at + size));
    return image;
}

// The bounding box of the pixels that `test` accepts; empty (count 0) when none.
struct MarkPixelBox {
    int count = 0;
    // The start values lie beyond any real pixel, so the first hit sets all four bounds. Without a
    // hit they stay as they are, which is why callers check count before they use the box. The
    // bounds are inclusive.
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};

template <class Test>
MarkPixelBox FindMarkPixels(const MarkRaster& image, Test test) {
    MarkPixelBox box;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (test(x, y, image.At(x, y))) {
                ++box.count;
                box.x0 = std::min(box.x0, x);
                box.y0 = std::min(box.y0, y);
                box.x1 = std::max(box.x1, x);
                box.y1 = std::max(box.y1, y);
            }
    return box;
}

// Thresholds rather than exact colours, so slightly blended pixels still count while white, grey
// and black ones don't.
bool IsMarkRed(const uint8_t* p) { return p[0] > 200 && p[1] < 80 && p[2] < 80; }
bool IsMarkBlue(const uint8_t* p) { return p[2] > 150 && p[0] < 100 && p[1] < 100; }

void ExpectMarkIncremental(const std::string& input, const std::string& output) {
    const Bytes in = ReadFile(input);
    const Bytes out = ReadFile(output);
    // Also guards the comparison below, which reads in.size() bytes from out. A fatal failure here
    // leaves only this helper; the calling test goes on.
    ASSERT_GT(out.size(), in.size()) << output;
    EXPECT_TRUE(std::equal(in.begin(), in.end(), out.begin())) << output << " does not begin with " << input;
}

// pdftotext -raw of a page without its white space.
std::string MarkRawWords(const std::string& pdf, int page) {
    // The form feed that pdftotext puts after a page has to go too, or one page's words could not
    // be found inside a longer text.
    std::string words = PdftotextPage(pdf, page, "-q -raw").out;
    std::erase_if(words, [](char c) { return c == ' ' || c == '\n' || c == '\f'; });
    return words;
}

int CountMarkMatches(const std::string& text, const std::string& word) {
    int count = 0;
    // Counts substrings, so a font name such as Helvetica-Bold counts as well. The test compares
    // the counts before and after, which cancels fonts the input already had.
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++count;
    return count;
}

}  // namespace

// The grey diagonal text lands in the middle of the displayed page whatever
// the page's /Rotate or the matrix its content leaves in force.
TEST(MarkingOracle, WatermarkIsDrawnAcrossEveryPage) {
    if (!HaveMarkingTools()) GTEST_SKIP() << "qpdf, poppler-utils or mupdf-tools not installed";
    const std::u16string text = u"CONFIDENTIAL DRAFT COPY";
    for (const char* name : {"plain.pdf", "plain-objstm.pdf", "rotated.pdf", "scaled.pdf"}) {
        SCOPED_TRACE(name);
        const std::string input = MarkingOracleFixture(name);
        const std::string output = TempDir() + "/wm-" + name;
        const PdfWatermarkResult result = PdfWatermarker::AddWatermark(input, output, text, nullptr);
        // Counted by pdfinfo, so the library's own totals are held against an independent number.
        const int pages = PdfinfoPageCount(input);
        EXPECT_EQ(result.TotalPages, pages);
        EXPECT_EQ(result.PagesWatermarked, pages);
        EXPECT_EQ(PdfinfoPageCount(output), pages);
        ExpectSoundFile(output, name);
        ExpectMarkIncremental(input, output);
        // One more Helvetica: the watermark's own font object.
        EXPECT_EQ(CountMarkMatches(RunCommand("pdffonts " + ShellQuote(output)).out, "Helvetica"),
                  CountMarkMatches(RunCommand("pdffonts " + ShellQuote(input)).out, "Helvetica") + 1);

        for (int page = 1; page <= pages; ++page) {
            SCOPED_TRACE(page);
            // Diagonal glyphs come out one to a line: compare without white space.
            const std::string words = MarkRawWords(output, page);
            EXPECT_NE(words.find("CONFIDENTIALDRAFTCOPY"), std::string::npos) << words;
            // The page's own text must survive as one unbroken run, not interleaved with the
            // watermark's letters.
            EXPECT_NE(words.find(MarkRawWords(input, page)), std::string::npos) << words;

            // The unmarked page is the baseline: only pixels that changed from white are taken as
            // the mark, so grey already on the page doesn't shift the box.
            const MarkRaster before = RenderMarkedPage(input, page);
            const MarkRaster after = RenderMarkedPage(output, page);
            // Fatal, because the colour test below looks up before with coordinates taken from
            // after.
            ASSERT_EQ(after.width, before.width);
            ASSERT_EQ(after.height, before.height);
            // Pixels white before and light grey now.
            const MarkPixelBox mark = FindMarkPixels(after, [&](int x, int y, const uint8_t* p) {
                const uint8_t* old = before.At(x, y);
                return old[0] == 255 && old[1] == 255 && old[2] == 255 && p[0] == p[1] && p[1] == p[2] &&
                       p[0] < 250 && p[0] > 150;
            });
            ASSERT_GT(mark.count, 50);
            const double w = after.width, h = after.height;
            // The middle of the box may be off by 8 percent of the side: on a page 204 pixels
            // wide, 102 plus or minus about 16.
            EXPECT_NEAR((mark.x0 + mark.x1) / 2.0, w / 2, w * 0.08);
            EXPECT_NEAR((mark.y0 + mark.y1) / 2.0, h / 2, h * 0.08);
            // Diagonal: the text spans a good part of both sides, inside the page.
            EXPECT_GT(mark.x1 - mark.x0, w * 0.4);
            EXPECT_GT(mark.y1 - mark.y0, h * 0.4);
            // A mark that reached the outermost row or column could have been cut off by the page
            // edge.
            EXPECT_GT(mark.x0, 0);
            EXPECT_GT(mark.y0, 0);
            EXPECT_LT(mark.x1, after.width - 1);
            EXPECT_LT(mark.y1, after.height - 1);
        }
    }
}

// A reportlab stamp with an embedded TrueType font and an image, drawn over
// every page of classic and object-stream targets, twice over.
TEST(MarkingOracle, StampOverlayCarriesFontAndImage) {
    if (!HaveMarkingTools()) GTEST_SKIP() << "qpdf, poppler-utils or mupdf-tools not installed";
    const Bytes stamp = ReadFile(MarkingOracleFixture("stamp.pdf"));
    for (const char* name : {"plain.pdf", "plain-objstm.pdf"}) {
        SCOPED_TRACE(name);
        const std::string input = MarkingOracleFixture(name);
        const std::string once = TempDir() + "/stamp1-" + name;
        const std::string twice = TempDir() + "/stamp2-" + name;
        EXPECT_EQ(PdfStamper::StampOverlay(input, once, stamp, nullptr).PagesStamped, 3);
        // The second pass takes the first one's output as its input, so it has to cope with a file
        // that already carries a stamp and an appended update.
        EXPECT_EQ(PdfStamper::StampOverlay(once, twice, stamp, nullptr).PagesStamped, 3);
        for (const std::string& output : {once, twice}) {
            SCOPED_TRACE(output);
            EXPECT_EQ(PdfinfoPageCount(output), 3);
            ExpectSoundFile(output, output);
            const std::string fonts = RunCommand("pdffonts " + ShellQuote(output)).out;
            EXPECT_NE(fonts.find("DejaVuSans"), std::string::npos) << fonts;
            EXPECT_NE(fonts.find("TrueType"), std::string::npos) << fonts;
            for (int page = 1; page <= 3; ++page) {
                const std::string words = PdftotextPage(output, page).out;
                EXPECT_NE(words.find("STAMPED"), std::string::npos) << page << ": " << words;
                EXPECT_NE(words.find("Body text of page " + std::to_string(page)), std::string::npos) << words;
                const MarkRaster image = RenderMarkedPage(output, page);
                // The 200 pt red square at (100, 100) and the blue text at (100, 400).
                const MarkPixelBox red = FindMarkPixels(image, [](int, int, const uint8_t* p) { return IsMarkRed(p); });
                // The square is about 67 pixels a side, some 4400 in all, so 1000 leaves room for
                // whatever covers part of it.
                ASSERT_GT(red.count, 1000) << page;
                EXPECT_NEAR(red.x0, 100 / 3.0, 2);
                EXPECT_NEAR(red.x1, 300 / 3.0, 2);
                // The square's top is 300 pt above the page bottom, which is row (792 - 300) / 3 =
                // 164; its bottom edge falls near row 231.
                EXPECT_NEAR(red.y0, (792 - 300) / 3.0, 2);
                EXPECT_NEAR(red.y1, (792 - 100) / 3.0, 2);
                const MarkPixelBox blue = FindMarkPixels(image, [](int, int, const uint8_t* p) { return IsMarkBlue(p); });
                EXPECT_GT(blue.count, 20) << page;
                // The lowest blue row is compared with the text's baseline, 400 pt up: (792 - 400)
                // / 3 is about 131.
                EXPECT_NEAR(blue.y1, (792 - 400) / 3.0, 3);
            }
        }
        // Checked link by link: once begins with the input and twice begins with once, so the
        // original bytes survive both updates.
        ExpectMarkIncremental(input, once);
        ExpectMarkIncremental(once, twice);
    }
}

// Underlay draws beneath the page's opaque rectangle; overlay above it.
TEST(MarkingOracle, UnderlayIsHiddenByAnOpaquePage) {
    if (!HaveMarkingTools()) GTEST_SKIP() << "qpdf, poppler-utils or mupdf-tools not installed";
    const Bytes stamp = ReadFile(MarkingOracleFixture("stamp.pdf"));
    const std::string input = MarkingOracleFixture("opaque.pdf");
    const std::string under = TempDir() + "/under.pdf";
    const std::string over = TempDir() + "/over.pdf";
    EXPECT_EQ(PdfStamper::StampUnderlay(input, under, stamp, nullptr).PagesStamped, 1);
    PdfStampOptions translucent;
    translucent.Opacity = 0.5;
    EXPECT_EQ(PdfStamper::StampOverlay(input, over, stamp, &translucent).PagesStamped, 1);
    for (const std::string& output : {under, over}) {
        ExpectSoundFile(output, output);
        ExpectMarkIncremental(input, output);
        EXPECT_NE(PdftotextPage(output, 1).out.find("Opaque page"), std::string::npos);
    }
    // Wider than IsMarkRed, so that even a faint reddish trace showing through the opaque page
    // would count.
    const auto redOrPink = [](int, int, const uint8_t* p) { return p[0] > 200 && p[1] < 200 && p[2] < 200; };
    EXPECT_EQ(FindMarkPixels(RenderMarkedPage(under, 1), redOrPink).count, 0);
    // At opacity 0.5 the red square shows as pink over the white page.
    const MarkPixelBox pink = FindMarkPixels(RenderMarkedPage(over, 1), [](int, int, const uint8_t* p) {
        // Half red over white leaves red at 255 and brings green and blue to about 128, the middle
        // of the accepted range. A stamp drawn at full opacity would have them near 0 and fail.
        return p[0] > 240 && p[1] > 100 && p[1] < 160 && p[2] > 100 && p[2] < 160;
    });
    EXPECT_GT(pink.count, 1000);
}
