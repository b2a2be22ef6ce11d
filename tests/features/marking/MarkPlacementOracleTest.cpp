// Where Bates labels, watermarks and stamps land, as poppler sees them:
// pdftotext -bbox gives the glyph boxes (from Helvetica's own metrics, and
// only for text upright in the viewed page), pdftoppm the pixels.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/support/Text.h"
#include "features/marking/PdfBatesStamper.h"
#include "features/marking/PdfStamper.h"
#include "features/marking/PdfWatermarker.h"
#include "support/Oracles.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;

namespace {

std::string PlacementFixture(const std::string& name) { return SourcePath("tests/fixtures/marking/" + name); }

bool HavePlacementTools() {
    for (const char* tool : {"qpdf", "pdftoppm", "pdftotext", "mutool"})
        if (!HaveTool(tool)) return false;
    return true;
}

struct PlacementRaster {
    int width = 0;
    int height = 0;
    Bytes rgb;
    const uint8_t* At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

// One page as pdftoppm draws it at 72 dpi (one pixel a point), from its PPM.
PlacementRaster RenderPlacementPage(const std::string& pdf, int page) {
    const std::string prefix = TempDir() + "/placement";
    const std::string p = std::to_string(page);
    CommandResult r = RunCommand("pdftoppm -q -r 72 -singlefile -f " + p + " -l " + p + " " + ShellQuote(pdf) + " " +
                                 ShellQuote(prefix));
    EXPECT_EQ(r.exitCode, 0) << pdf << ": " << r.err;
    const Bytes data = ReadFile(prefix + ".ppm");
    PlacementRaster image;
    size_t at = 2;
    int fields[3] = {0, 0, 0};
    if (data.size() < 2 || data[0] != 'P' || data[1] != '6') {
        ADD_FAILURE() << "no binary PPM for " << pdf;
        return image;
    }
    for (int& field : fields) {
        while (at < data.size() && (data[at] == ' ' || data[at] == '\n')) ++at;
        while (at < data.size() && data[at] >= '0' && data[at] <= '9') field = field * 10 + (data[at++] - '0');
    }
    ++at;
    const size_t size = static_cast<size_t>(fields[0]) * fields[1] * 3;
    if (data.size() < at + size) {
        ADD_FAILURE() << "short PPM for " << pdf;
        return image;
    }
    image.width = fields[0];
    image.height = fields[1];
    image.rgb.assign(data.begin() + static_cast<std::ptrdiff_t>(at),
                     data.begin() + static_cast<std::ptrdiff_t>(at + size));
    return image;
}

struct PixelBox {
    int count = 0;
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};

template <class Test>
PixelBox FindPixels(const PlacementRaster& image, Test test) {
    PixelBox box;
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

// The word box on a page, from pdftotext -bbox (top-down coordinates of the
// viewed page).
std::optional<WordBox> FindWord(const std::string& pdf, int page, const std::string& text) {
    for (const WordBox& w : WordBoxes(pdf))
        if (w.page == page && w.text == text) return w;
    return std::nullopt;
}

// Left and right ends of the line holding `word` on the page.
bool PageLineExtent(const std::string& pdf, int page, const std::string& word, double& left, double& right) {
    std::vector<WordBox> words = WordBoxes(pdf);
    std::erase_if(words, [&](const WordBox& w) { return w.page != page; });
    return LineExtent(words, word, left, right);
}

}  // namespace

// Labels are measured with Helvetica's widths: a right-aligned label ends at
// the margin, a centred one is centred, on upright and turned pages alike.
TEST(MarkPlacementOracle, BatesLabelsEndAtTheirMargin) {
    if (!HavePlacementTools()) GTEST_SKIP() << "qpdf, poppler-utils or mupdf-tools not installed";
    struct Case {
        const char* label;
        const char* fixture;
        BatesPosition position;
        const char* prefix;
        float size;
        double viewedWidth;
        // Expected left or right end, or centre, of the line in points.
        enum { Left, Right, Centre } edge;
        double at;
    };
    const Case cases[] = {
        {"bottom right, 12 pt", "plain.pdf", BatesPosition::BottomRight, "MEGACORP HOLDINGS WWM-", 12, 612,
         Case::Right, 576},
        {"top right, 10 pt", "plain.pdf", BatesPosition::TopRight, "MEGACORP HOLDINGS WWM-", 10, 612, Case::Right,
         576},
        {"bottom centre", "plain.pdf", BatesPosition::BottomCenter, "MEGACORP HOLDINGS WWM-", 12, 612, Case::Centre,
         306},
        {"top centre, wide letters", "plain.pdf", BatesPosition::TopCenter, "WWWWMMMM-", 14, 612, Case::Centre, 306},
        {"bottom left", "plain.pdf", BatesPosition::BottomLeft, "MEGACORP HOLDINGS WWM-", 12, 612, Case::Left, 36},
        {"narrow letters", "plain.pdf", BatesPosition::BottomRight, "iiiiiiiiiiiiiiiiiiiiilll-", 12, 612, Case::Right,
         576},
        // reportlab's turned pages: a landscape media box viewed as portrait.
        {"/Rotate 90", "rotated.pdf", BatesPosition::BottomRight, "MEGACORP HOLDINGS WWM-", 12, 612, Case::Right, 576},
        {"/Rotate 180", "rotated-180.pdf", BatesPosition::BottomCenter, "MEGACORP HOLDINGS WWM-", 12, 612,
         Case::Centre, 306},
        {"/Rotate 270", "rotated-270.pdf", BatesPosition::TopRight, "MEGACORP HOLDINGS WWM-", 12, 612, Case::Right,
         576},
        {"portrait /Rotate 90", "portrait-rotate-90.pdf", BatesPosition::BottomRight, "MEGACORP HOLDINGS WWM-", 12,
         792, Case::Right, 756},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        BatesStampOptions options;
        options.Prefix = Text::Latin1ToU16(c.prefix);
        options.FontSize = c.size;
        options.Position = c.position;
        options.PageRange = std::vector<int32_t>{1};
        const std::string out = TempDir() + "/bates-fit-" + std::to_string(n++) + ".pdf";
        PdfBatesStamper::Stamp(PlacementFixture(c.fixture), out, &options);
        ExpectSoundFile(out, c.label);
        const std::string first = std::string(c.prefix).substr(0, std::string(c.prefix).find(' '));
        const std::string word = std::string(c.prefix).find(' ') == std::string::npos ? std::string(c.prefix) + "000001"
                                                                                       : first;
        double left = 0, right = 0;
        ASSERT_TRUE(PageLineExtent(out, 1, word, left, right)) << PdftotextPage(out, 1, "-q -bbox").out;
        EXPECT_GE(left, 0);
        EXPECT_LE(right, c.viewedWidth);
        switch (c.edge) {
            case Case::Left: EXPECT_NEAR(left, c.at, 1); break;
            case Case::Right: EXPECT_NEAR(right, c.at, 1); break;
            case Case::Centre: EXPECT_NEAR((left + right) / 2, c.at, 1); break;
        }
    }
}

// The box behind each line covers the whole line: no dark pixel of the
// number or of the confidentiality label lies outside the yellow boxes.
TEST(MarkPlacementOracle, BatesBackgroundCoversItsText) {
    if (!HavePlacementTools()) GTEST_SKIP() << "qpdf, poppler-utils or mupdf-tools not installed";
    struct Case {
        const char* label;
        BatesPosition position;
        const char* confidential;
    };
    const Case cases[] = {
        {"bottom right", BatesPosition::BottomRight, "CONFIDENTIAL"},
        {"top right", BatesPosition::TopRight, "ATTORNEY WORK PRODUCT"},
        {"bottom centre", BatesPosition::BottomCenter, "MMMMWWWW"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        BatesStampOptions options;
        options.Prefix = u"MEGACORP-";
        options.FontSize = 12;
        options.Position = c.position;
        options.BackgroundColor = PdfColor(1, 1, 0);
        options.ConfidentialityLabel = Text::Latin1ToU16(c.confidential);
        options.PageRange = std::vector<int32_t>{1};
        const std::string out = TempDir() + "/bates-box-" + std::to_string(n++) + ".pdf";
        PdfBatesStamper::Stamp(PlacementFixture("plain.pdf"), out, &options);
        const PlacementRaster image = RenderPlacementPage(out, 1);
        ASSERT_EQ(image.width, 612);
        const auto isYellow = [&](int x, int y) {
            const uint8_t* q = image.At(x, y);
            return q[0] > 240 && q[1] > 240 && q[2] < 60;
        };
        const PixelBox yellow = FindPixels(image, [&](int x, int y, const uint8_t*) { return isYellow(x, y); });
        ASSERT_GT(yellow.count, 500);
        // Dark pixels on the rows the boxes span, near them, that have no
        // yellow on both sides (the page's own text stands far to the left).
        const PixelBox stray = FindPixels(image, [&](int x, int y, const uint8_t* p) {
            if (y < yellow.y0 || y > yellow.y1 || x < yellow.x0 - 60 || x > yellow.x1 + 60) return false;
            if (p[0] > 128 || p[1] > 128) return false;
            bool leftYellow = false, rightYellow = false;
            for (int dx = 1; dx < 40 && !(leftYellow && rightYellow); ++dx) {
                if (x - dx >= 0 && isYellow(x - dx, y)) leftYellow = true;
                if (x + dx < image.width && isYellow(x + dx, y)) rightYellow = true;
            }
            return !(leftYellow && rightYellow);
        });
        EXPECT_EQ(stray.count, 0) << "dark pixels from x " << stray.x0 << " to " << stray.x1 << ", y " << stray.y0
                                  << " to " << stray.y1 << "; boxes x " << yellow.x0 << " to " << yellow.x1;
    }
}

// A horizontal watermark is centred on the viewed page: the word box centre
// within a point of the middle.
TEST(MarkPlacementOracle, WatermarkIsCentred) {
    if (!HavePlacementTools()) GTEST_SKIP() << "qpdf, poppler-utils or mupdf-tools not installed";
    struct Case {
        const char* fixture;
        WatermarkPosition position;
        double viewedWidth;
    };
    const Case cases[] = {
        {"plain.pdf", WatermarkPosition::Center, 612},
        {"plain.pdf", WatermarkPosition::Top, 612},
        {"plain.pdf", WatermarkPosition::Bottom, 612},
        {"rotated.pdf", WatermarkPosition::Center, 612},
        {"rotated-270.pdf", WatermarkPosition::Top, 612},
        {"portrait-rotate-90.pdf", WatermarkPosition::Center, 792},
        {"scaled.pdf", WatermarkPosition::Center, 612},
        {"leftover-state.pdf", WatermarkPosition::Center, 612},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " " + std::to_string(static_cast<int>(c.position)));
        PdfWatermarkOptions options;
        options.Position = c.position;
        options.PageRange = std::vector<int32_t>{1};
        const std::string out = TempDir() + "/wm-centre-" + std::to_string(n++) + ".pdf";
        PdfWatermarker::AddWatermark(PlacementFixture(c.fixture), out, u"CONFIDENTIAL", &options);
        // The stray Q of leftover-state.pdf's page 3 makes poppler complain;
        // the watermark leaves the page's own content as it is.
        if (std::string(c.fixture) == "leftover-state.pdf")
            EXPECT_EQ(QpdfCheck(out).exitCode, 0);
        else
            ExpectSoundFile(out, c.fixture);
        const std::optional<WordBox> word = FindWord(out, 1, "CONFIDENTIAL");
        ASSERT_TRUE(word) << PdftotextPage(out, 1, "-q -bbox").out;
        EXPECT_NEAR((word->x0 + word->x1) / 2, c.viewedWidth / 2, 1);
    }
}

// The stamp reads upright as a turned page is viewed, where it stands on the
// stamp page: the red square 100 pt from the viewed left and bottom edges,
// "STAMPED" with its baseline 400 pt above the viewed bottom.
TEST(MarkPlacementOracle, StampIsUprightOnTurnedPages) {
    if (!HavePlacementTools()) GTEST_SKIP() << "qpdf, poppler-utils or mupdf-tools not installed";
    const Bytes stamp = ReadFile(PlacementFixture("stamp.pdf"));
    struct Case {
        const char* fixture;
        bool overlay;
        int viewedWidth, viewedHeight;
    };
    const Case cases[] = {
        {"plain.pdf", true, 612, 792},           {"rotated.pdf", true, 612, 792},
        {"rotated-180.pdf", true, 612, 792},     {"rotated-270.pdf", true, 612, 792},
        {"portrait-rotate-90.pdf", true, 792, 612}, {"rotated.pdf", false, 612, 792},
        {"rotated-270.pdf", false, 612, 792},    {"portrait-rotate-90.pdf", false, 792, 612},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + (c.overlay ? " overlay" : " underlay"));
        PdfStampOptions options;
        options.PageRange = std::vector<int32_t>{1};
        const std::string input = PlacementFixture(c.fixture);
        const std::string out = TempDir() + "/stamp-upright-" + std::to_string(n++) + ".pdf";
        const PdfStampResult result = c.overlay ? PdfStamper::StampOverlay(input, out, stamp, &options)
                                                : PdfStamper::StampUnderlay(input, out, stamp, &options);
        EXPECT_EQ(result.PagesStamped, 1);
        ExpectSoundFile(out, c.fixture);
        // pdftotext -bbox lists only text that is upright in the viewed page.
        const std::optional<WordBox> word = FindWord(out, 1, "STAMPED");
        ASSERT_TRUE(word) << PdftotextPage(out, 1, "-q -bbox").out;
        EXPECT_NEAR(word->x0, 100, 1);
        EXPECT_LT(word->y0, c.viewedHeight - 400);
        EXPECT_GT(word->y1, c.viewedHeight - 400);
        const PlacementRaster image = RenderPlacementPage(out, 1);
        ASSERT_EQ(image.width, c.viewedWidth);
        ASSERT_EQ(image.height, c.viewedHeight);
        const PixelBox red =
            FindPixels(image, [](int, int, const uint8_t* p) { return p[0] > 200 && p[1] < 80 && p[2] < 80; });
        ASSERT_GT(red.count, 30000);
        EXPECT_NEAR(red.x0, 100, 2);
        EXPECT_NEAR(red.x1, 300, 2);
        EXPECT_NEAR(red.y0, c.viewedHeight - 300, 2);
        EXPECT_NEAR(red.y1, c.viewedHeight - 100, 2);
    }
}

// Pages whose content leaves a matrix in force (a scan drawn with
// "399 0 0 400 0 0 cm /Im Do" outside q ... Q), leaves q open, or holds a Q
// without its q: every mark lands where it does on a clean page, and the
// page's own text stays.
TEST(MarkPlacementOracle, MarksLandOnPagesThatLeaveTheirStateChanged) {
    if (!HavePlacementTools()) GTEST_SKIP() << "qpdf, poppler-utils or mupdf-tools not installed";
    const std::string input = PlacementFixture("leftover-state.pdf");
    const char* const own[] = {"Scanned", "Open", "Stray"};

    BatesStampOptions bates;
    bates.Prefix = u"SCAN-";
    bates.FontSize = 12;
    const std::string batesOut = TempDir() + "/leftover-bates.pdf";
    EXPECT_EQ(PdfBatesStamper::Stamp(input, batesOut, &bates).PagesStamped, 3);
    ExpectSoundFile(batesOut, "bates");

    const std::string stampOut = TempDir() + "/leftover-stamp.pdf";
    EXPECT_EQ(PdfStamper::StampOverlay(input, stampOut, ReadFile(PlacementFixture("stamp.pdf")), nullptr).PagesStamped,
              3);
    ExpectSoundFile(stampOut, "stamp");

    for (int page = 1; page <= 3; ++page) {
        SCOPED_TRACE(page);
        const std::string number = "SCAN-00000" + std::to_string(page);
        const std::optional<WordBox> label = FindWord(batesOut, page, number);
        ASSERT_TRUE(label) << PdftotextPage(batesOut, page, "-q -bbox").out;
        EXPECT_NEAR(label->x1, 576, 1);
        EXPECT_NEAR(label->y1, 792 - 36, 4);
        EXPECT_TRUE(FindWord(batesOut, page, own[page - 1]));

        const std::optional<WordBox> stamped = FindWord(stampOut, page, "STAMPED");
        ASSERT_TRUE(stamped) << PdftotextPage(stampOut, page, "-q -bbox").out;
        EXPECT_NEAR(stamped->x0, 100, 1);
        EXPECT_TRUE(FindWord(stampOut, page, own[page - 1]));
        const PixelBox red = FindPixels(RenderPlacementPage(stampOut, page),
                                        [](int, int, const uint8_t* p) { return p[0] > 200 && p[1] < 80 && p[2] < 80; });
        EXPECT_NEAR(red.x0, 100, 2);
        EXPECT_NEAR(red.y1, 792 - 100, 2);
    }
}

// Pages whose content ends with a text state left set: the watermark is drawn
// with its own scale, spacing, rise and a visible rendering mode, so poppler
// reads it where it reads it on a clean page and draws its pixels there.
TEST(MarkPlacementOracle, WatermarkIgnoresLeftoverTextState) {
    if (!HavePlacementTools()) GTEST_SKIP() << "qpdf, poppler-utils or mupdf-tools not installed";
    const std::string input = PlacementFixture("leftover-text-state.pdf");
    struct Case {
        const char* label;
        int page;
        const char* own;
    };
    const Case cases[] = {
        {"horizontal scale 60000", 1, "Scaled"},
        {"rendering mode 3 (invisible)", 2, "Hidden"},
        {"rendering mode 7 (clip only)", 3, "Clipping"},
        {"spacing and a rise of 900", 4, "Spaced"},
    };
    PdfWatermarkOptions options;
    options.Position = WatermarkPosition::Center;
    options.TextColor = PdfColor(1, 0, 0);
    options.Opacity = 1;
    const std::string reference = TempDir() + "/wm-text-state-clean.pdf";
    PdfWatermarker::AddWatermark(PlacementFixture("plain.pdf"), reference, u"CONFIDENTIAL", &options);
    const std::optional<WordBox> clean = FindWord(reference, 1, "CONFIDENTIAL");
    ASSERT_TRUE(clean);
    const PixelBox cleanRed = FindPixels(RenderPlacementPage(reference, 1),
                                         [](int, int, const uint8_t* p) { return p[0] > 200 && p[1] < 80 && p[2] < 80; });
    ASSERT_GT(cleanRed.count, 200);

    const std::string out = TempDir() + "/wm-text-state.pdf";
    EXPECT_EQ(PdfWatermarker::AddWatermark(input, out, u"CONFIDENTIAL", &options).PagesWatermarked, 4);
    ExpectSoundFile(out, "leftover-text-state.pdf");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::optional<WordBox> word = FindWord(out, c.page, "CONFIDENTIAL");
        ASSERT_TRUE(word) << PdftotextPage(out, c.page, "-q -bbox").out;
        EXPECT_NEAR(word->x0, clean->x0, 0.5);
        EXPECT_NEAR(word->x1, clean->x1, 0.5);
        EXPECT_NEAR(word->y1, clean->y1, 0.5);
        EXPECT_TRUE(FindWord(out, c.page, c.own));
        const PixelBox red = FindPixels(RenderPlacementPage(out, c.page),
                                        [](int, int, const uint8_t* p) { return p[0] > 200 && p[1] < 80 && p[2] < 80; });
        EXPECT_NEAR(red.count, cleanRed.count, cleanRed.count / 10);
        EXPECT_NEAR(red.x0, cleanRed.x0, 2);
        EXPECT_NEAR(red.x1, cleanRed.x1, 2);
        EXPECT_NEAR(red.y0, cleanRed.y0, 2);
        EXPECT_NEAR(red.y1, cleanRed.y1, 2);
    }
}
