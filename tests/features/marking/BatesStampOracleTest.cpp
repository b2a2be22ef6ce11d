/*
 * Stamps fixture files on disk and lets outside PDF tools judge the result, so the checks do not
 * rest on the library's own parser. BatesStampTo writes a stamped copy into the temporary
 * directory and returns its path, which the tests hand to qpdf, the poppler tools or pikepdf. They
 * look at structure, extracted text, word positions, rendered pixels and metadata. Output names
 * are fixed, so a file has to be read before a later call with the same name overwrites it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/support/Exceptions.h"
#include "features/marking/PdfBatesStamper.h"
#include "support/Oracles.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;

namespace {

std::string BatesFixture(const std::string& name) { return SourcePath("tests/fixtures/marking/" + name); }

std::string BatesStampTo(const std::string& fixture, const BatesStampOptions& options, const std::string& name) {
    const std::string out = TempDir() + "/" + name;
    PdfBatesStamper::Stamp(BatesFixture(fixture), out, &options);
    return out;
}

// Grey pixels of the bottom-right corner of a page as pdftoppm shows it
// (400 x 600 at 72 dpi), where the default number stands.
std::vector<uint8_t> BatesCornerPixels(const std::string& pdf, int page) {
    // The crop covers x 320 to 380 and y 545 to 570 from the top, one pixel per point. The default
    // number runs from x 400 - 36 - 33.36 = 330.64 to 364 on a baseline at 600 - 36 = 564, so it
    // falls inside. Failures return an empty vector, which the caller must check for.
    const std::string prefix = TempDir() + "/corner";
    const std::string n = std::to_string(page);
    CommandResult r = RunCommand("pdftoppm -q -gray -r 72 -singlefile -f " + n + " -l " + n +
                                 " -x 320 -y 545 -W 60 -H 25 " + ShellQuote(pdf) + " " + ShellQuote(prefix));
    if (r.exitCode != 0) return {};
    const Bytes pgm = ReadFile(prefix + ".pgm");
    const std::string header = "P5\n60 25\n255\n";
    // The size is tested first, 13 header bytes plus 1500 pixels, so the header comparison cannot
    // run past the end of a short file.
    if (pgm.size() != header.size() + 60 * 25 || !std::equal(header.begin(), header.end(), pgm.begin())) return {};
    return std::vector<uint8_t>(pgm.begin() + static_cast<std::ptrdiff_t>(header.size()), pgm.end());
}

}  // namespace

TEST(BatesStampOracle, NumbersOnEveryPageClassicAndObjectStreams) {
    for (const char* fixture : {"bates_plain.pdf", "bates_objstm.pdf"}) {
        BatesStampOptions options;
        options.Prefix = u"ACME-";
        const std::string out = BatesStampTo(fixture, options, std::string("stamped_") + fixture);
        EXPECT_EQ(QpdfCheck(out).exitCode, 0) << fixture;
        const Bytes input = ReadFile(BatesFixture(fixture));
        const Bytes output = ReadFile(out);
        // This must stop the test when it fails, because the comparison below reads as many bytes
        // from the output as the input has.
        ASSERT_GT(output.size(), input.size());
        EXPECT_TRUE(std::equal(input.begin(), input.end(), output.begin())) << "input is a prefix: " << fixture;
        for (int page = 1; page <= 3; ++page) {
            const std::string text = PdftotextPage(out, page).out;
            // One digit is appended to five zeros, which fits the default width of six only for
            // pages 1 to 9.
            EXPECT_NE(text.find("ACME-00000" + std::to_string(page)), std::string::npos) << fixture << page << text;
            EXPECT_NE(text.find("Body " + std::to_string(page)), std::string::npos) << fixture << page;
        }
    }
}

// The number stands upright at the bottom right of the page as shown.
TEST(BatesStampOracle, RotatedAndOffsetPages) {
    const std::string out = BatesStampTo("bates_rotated.pdf", {}, "rotated.pdf");
    ExpectSoundFile(out, "rotated");
    // reportlab swaps the media box of a sideways page, so every page shows
    // as 400 x 600; pdftotext's boxes are in the shown frame.
    const double widths[] = {400, 400, 400, 400, 400};
    const double heights[] = {600, 600, 600, 600, 600};
    std::vector<WordBox> words = WordBoxes(out);
    for (int page = 1; page <= 5; ++page) {
        const std::string label = "00000" + std::to_string(page);
        const WordBox* found = nullptr;
        for (const WordBox& w : words)
            if (w.page == page && w.text == label) found = &w;
        ASSERT_NE(found, nullptr) << "page " << page;
        // Six digits are about 33 points wide and 10 high, so a box taller than wide means the
        // text lies on its side. The right edge is due at 400 - 36 = 364 and the lower edge near
        // 600 - 36 = 564, measured from the top.
        EXPECT_GT(found->x1 - found->x0, found->y1 - found->y0) << "upright on page " << page;
        EXPECT_NEAR(found->x1, widths[page - 1] - 36, 3) << "page " << page;
        EXPECT_NEAR(found->y1, heights[page - 1] - 36, 4) << "page " << page;
        EXPECT_GT(found->x0, widths[page - 1] / 2) << "page " << page;
    }
}

// Each page stamped alone with the same number: the rendered corner of the
// rotated and offset pages equals that of the upright page 1.
TEST(BatesStampOracle, RotatedPagesRenderUpright) {
    std::vector<uint8_t> reference;
    for (int page = 1; page <= 5; ++page) {
        BatesStampOptions options;
        options.PageRange = std::vector<int32_t>{page};
        // With the counter held, each page stamped alone gets 000001. Otherwise page 2 would show
        // 000002 and its pixels could not match page 1.
        options.CounterAdvancesOnSkippedPages = false;
        const std::string out = BatesStampTo("bates_rotated.pdf", options, "alone.pdf");
        std::vector<uint8_t> pixels = BatesCornerPixels(out, page);
        ASSERT_EQ(pixels.size(), 60u * 25u) << "page " << page;
        if (page == 1) {
            // Page 1 has to come first, as the later pages are compared with it. The ink count
            // rules out an empty corner, which would match other empty corners and pass.
            reference = pixels;
            EXPECT_GT(std::count_if(pixels.begin(), pixels.end(), [](uint8_t v) { return v < 128; }), 40)
                << "ink in the corner";
            continue;
        }
        int differing = 0;
        // Small shifts in antialiasing are allowed: a pixel counts only when it differs by more
        // than 96 grey levels, and 10 of the 1500 may do so.
        for (size_t i = 0; i < pixels.size(); ++i)
            if (std::abs(int(pixels[i]) - int(reference[i])) > 96) ++differing;
        EXPECT_LE(differing, 10) << "page " << page;
    }
}

TEST(BatesStampOracle, XmpRecordReadByPikepdfTwice) {
    BatesStampOptions options;
    options.Prefix = u"X&Y-";
    options.StartNumber = 7;
    const std::string once = BatesStampTo("bates_xmp.pdf", options, "once.pdf");
    const std::string twice = TempDir() + "/twice.pdf";
    // The second run takes the first run's output and adds a second record instead of replacing
    // the first. Three pages from 7 end at 9, and both records hold the same values, so it does
    // not matter which one pikepdf reads. The metadata keeps object number 3 through both runs,
    // and the title survives.
    PdfBatesStamper::Stamp(once, twice, &options);
    EXPECT_EQ(QpdfCheck(twice).exitCode, 0);
    const std::string script =
        "import pikepdf,sys\n"
        "p=pikepdf.open(sys.argv[1])\n"
        "m=p.open_metadata()\n"
        "ns='http://ns.vorn-pdf.org/bates/1.0/'\n"
        "print(m['dc:title'], m['{%s}firstNumber'%ns], m['{%s}lastNumber'%ns], m['{%s}prefix'%ns])\n"
        "print(bytes(p.Root.Metadata.read_bytes()).count(b'<vornBates:firstNumber>'), p.Root.Metadata.objgen)\n";
    const std::string scriptPath = TempDir() + "/read_xmp.py";
    WriteFile(scriptPath, script);
    CommandResult r = RunCommand("/usr/bin/python3 " + ShellQuote(scriptPath) + " " + ShellQuote(twice));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Bates fixture 7 9 X&Y-\n2 (3, 0)\n");
    CommandResult meta = RunCommand("pdfinfo -meta " + ShellQuote(twice));
    ASSERT_EQ(meta.exitCode, 0) << meta.err;
    size_t records = 0;
    for (size_t at = meta.out.find("<vornBates:prefix>X&amp;Y-</vornBates:prefix>"); at != std::string::npos;
         at = meta.out.find("<vornBates:prefix>X&amp;Y-</vornBates:prefix>", at + 1))
        ++records;
    EXPECT_EQ(records, 2u) << meta.out;
}

TEST(BatesStampOracle, SignedInputRefusedOrWarned) {
    const std::string out = TempDir() + "/signed.pdf";
    // Null options behave like the defaults, which refuse signed input.
    EXPECT_THROW(PdfBatesStamper::Stamp(BatesFixture("bates_signed.pdf"), out, nullptr), NotSupportedException);
    BatesStampOptions allow;
    allow.AllowSignedInput = true;
    BatesStampResult r = PdfBatesStamper::Stamp(BatesFixture("bates_signed.pdf"), out, &allow);
    EXPECT_EQ(r.PagesStamped, 3);
    EXPECT_EQ(r.Warnings.size(), 1u);
    EXPECT_EQ(QpdfCheck(out).exitCode, 0);
}
