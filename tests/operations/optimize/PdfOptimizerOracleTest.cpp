/*
 * Runs the optimizer on fixture files and lets outside tools judge the output: qpdf checks the
 * structure, and the poppler programs draw the pages and list text, images and metadata. Each test
 * writes into a temporary directory, then compares what the tools report for the input and the
 * output, or searches a file that qpdf has unpacked. A test skips itself when a tool it names is
 * not installed. The expected counts and sizes belong to the particular fixtures, so a changed
 * fixture needs new numbers here.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "operations/optimize/PdfOptimizer.h"
#include "support/Oracles.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;

namespace {

std::string OptimizeFixture(const std::string& name) { return SourcePath("tests/fixtures/optimize/" + name); }

// The pages drawn by pdftoppm at 40 dpi, one PPM file's bytes per page.
std::vector<std::string> RenderPages(const std::string& pdf) {
    // The listing below takes each name it finds as a page, so this directory must hold nothing
    // but what pdftoppm writes.
    const std::string dir = TempDir();
    CommandResult r = RunCommand("pdftoppm -r 40 " + ShellQuote(pdf) + " " + ShellQuote(dir + "/p"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // ls sorts by name and pdftoppm pads page numbers with zeros to equal width, so the names come
    // in page order and an index into the result is the page number less one.
    CommandResult list = RunCommand("ls " + ShellQuote(dir));
    std::vector<std::string> pages;
    size_t start = 0;
    while (start < list.out.size()) {
        size_t end = list.out.find('\n', start);
        // A last line without a newline still counts: its end is the end of the text, and start
        // then moves past it and stops the loop.
        if (end == std::string::npos) end = list.out.size();
        const std::string name = list.out.substr(start, end - start);
        if (!name.empty()) {
            Bytes b = ReadFile(dir + "/" + name);
            // The string serves as a byte container, zero bytes included, which makes two pages
            // comparable with ==.
            pages.emplace_back(b.begin(), b.end());
        }
        start = end + 1;
    }
    return pages;
}

// "page num width height" of every image pdfimages -list shows.
std::vector<std::string> ImageListSizes(const std::string& pdf) {
    // tail drops the two heading lines of the table; awk keeps columns 1, 2, 4 and 5 and leaves
    // out column 3, the image type.
    CommandResult r = RunCommand("pdfimages -list " + ShellQuote(pdf) + " | tail -n +3 | awk '{print $1, $2, $4, $5}'");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> rows;
    size_t start = 0;
    while (start < r.out.size()) {
        size_t end = r.out.find('\n', start);
        if (end == std::string::npos) end = r.out.size();
        if (end > start) rows.push_back(r.out.substr(start, end - start));
        start = end + 1;
    }
    return rows;
}

PdfOptimizeResult OptimizeFile(const std::string& in, const std::string& out, const PdfOptimizeOptions& options = {}) {
    return PdfOptimizer::Optimize(in, out, options);
}

}  // namespace

// Compression and the merging of duplicates must not change what is drawn, so the pages are
// compared byte for byte at a low resolution that keeps the files small.
TEST(PdfOptimizerOracle, SmallerSoundAndDrawnTheSame) {
    if (!HaveTool("qpdf") || !HaveTool("pdftoppm")) GTEST_SKIP() << "qpdf and poppler needed";
    struct {
        const char* name;
        int32_t compressed;
        int32_t duplicates;
    } cases[] = {
        {"reportlab_uncompressed.pdf", 2, 0},
        {"qpdf_objstm_uncompressed.pdf", 2, 0},
        {"pikepdf_duplicates.pdf", 1, 6},
    };
    for (const auto& c : cases) {
        const std::string in = OptimizeFixture(c.name);
        const std::string out = TempDir() + "/out.pdf";
        PdfOptimizeResult r = OptimizeFile(in, out);
        // Exact counts, not lower limits: a stream that is newly skipped or an object that is
        // newly merged shows up here even if the pages still look the same.
        EXPECT_EQ(r.StreamsCompressed, c.compressed) << c.name;
        EXPECT_EQ(r.DuplicatesRemoved, c.duplicates) << c.name;
        EXPECT_GT(r.BytesSaved, 0) << c.name;
        EXPECT_LT(r.OptimizedSize, r.OriginalSize) << c.name;
        CommandResult check = QpdfCheck(out);
        EXPECT_EQ(check.exitCode, 0) << c.name << "\n" << check.out << check.err;
        const std::vector<std::string> before = RenderPages(in);
        const std::vector<std::string> after = RenderPages(out);
        // Ends the test when the page counts differ, since the loop below indexes both lists by
        // the size of the first.
        ASSERT_EQ(after.size(), before.size()) << c.name;
        // Comparing inside EXPECT_TRUE keeps a failure from printing the raw bytes of both images.
        for (size_t i = 0; i < before.size(); ++i) EXPECT_TRUE(before[i] == after[i]) << c.name << " page " << i + 1;
    }
}

TEST(PdfOptimizerOracle, DownsampledImages) {
    if (!HaveTool("qpdf") || !HaveTool("pdfimages") || !HaveTool("pdftoppm")) GTEST_SKIP() << "qpdf and poppler needed";
    const std::string in = OptimizeFixture("pikepdf_images.pdf");
    const std::string out = TempDir() + "/out.pdf";
    PdfOptimizeOptions options;
    // Downsampling needs this switch and a resolution above 0; the end of the test tries it
    // without each of them.
    options.DownsampleImages = true;
    options.MaxImageDpi = 36;  // Letter: 306 x 396 pixels
    PdfOptimizeResult r = OptimizeFile(in, out, options);
    EXPECT_EQ(r.ImagesDownsampled, 3);
    EXPECT_EQ(QpdfCheck(out).exitCode, 0);
    // RGB 480 x 360, gray 420 x 300 and CMYK 400 x 320 shrink by the width
    // (scale 0.6375, 0.7286, 0.765); ICCBased, 1-bit, JPEG, small and
    // inherited-resource images keep their size.
    const std::vector<std::string> expected = {
        "1 0 306 229", "1 1 306 218", "1 2 306 244", "1 3 400 400",
        "1 4 1000 1000", "1 5 400 300", "1 6 100 80", "2 7 500 400",
    };
    // The scaled heights lose their fraction: 360 * 0.6375 = 229.5 gives 229, 300 * 306 / 420 =
    // 218.57 gives 218, and 320 * 0.765 = 244.8 gives 244. The height limit of 396 never decides
    // here, as the three images are lower than that already.
    EXPECT_EQ(ImageListSizes(out), expected);
    // The page without downsampled images is drawn as before.
    const std::vector<std::string> before = RenderPages(in);
    const std::vector<std::string> after = RenderPages(out);
    ASSERT_EQ(after.size(), 2u);
    // Index 1 is the second page; the size check above covers this access to the new list.
    EXPECT_TRUE(before[1] == after[1]);

    // Off by default, and with a resolution of 0.
    const std::string plain = TempDir() + "/plain.pdf";
    EXPECT_EQ(OptimizeFile(in, plain).ImagesDownsampled, 0);
    options.MaxImageDpi = 0;
    EXPECT_EQ(OptimizeFile(in, plain, options).ImagesDownsampled, 0);
    // The second call has overwritten plain.pdf, so this size comes from the run with a resolution
    // of 0.
    EXPECT_EQ(ImageListSizes(plain)[0], "1 0 480 360");
}

// A search of the raw output would miss text inside compressed streams. qpdf therefore first
// writes a copy with the streams decoded and the object streams dissolved, and the search runs on
// that copy.
TEST(PdfOptimizerOracle, RemoveMetadataLeavesNoTitle) {
    if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf needed";
    for (const char* name : {"reportlab_uncompressed.pdf", "qpdf_objstm_uncompressed.pdf"}) {
        const std::string dir = TempDir();
        PdfOptimizeOptions options;
        options.RemoveMetadata = true;
        OptimizeFile(OptimizeFixture(name), dir + "/out.pdf", options);
        EXPECT_EQ(QpdfCheck(dir + "/out.pdf").exitCode, 0) << name;
        CommandResult qdf = RunCommand("qpdf --qdf --object-streams=disable " + ShellQuote(dir + "/out.pdf") + " " +
                                       ShellQuote(dir + "/qdf.pdf"));
        EXPECT_EQ(qdf.exitCode, 0) << qdf.err;
        const Bytes decoded = ReadFile(dir + "/qdf.pdf");
        const std::string text(decoded.begin(), decoded.end());
        EXPECT_EQ(text.find("Zebra Quartz Title"), std::string::npos) << name;
        // The key itself must be gone as well, so that no trailer still points to a removed
        // dictionary.
        EXPECT_EQ(text.find("/Info"), std::string::npos) << name;

        // Without the option the title is kept.
        OptimizeFile(OptimizeFixture(name), dir + "/kept.pdf");
        RunCommand("qpdf --qdf --object-streams=disable " + ShellQuote(dir + "/kept.pdf") + " " +
                   ShellQuote(dir + "/kept-qdf.pdf"));
        const Bytes kept = ReadFile(dir + "/kept-qdf.pdf");
        // This is the counterpart of the search above: it proves that the title is in the fixture
        // and can be found this way, without which finding nothing would mean little.
        EXPECT_NE(std::string(kept.begin(), kept.end()).find("Zebra Quartz Title"), std::string::npos) << name;
    }
}

TEST(PdfOptimizerOracle, RemoveMetadataLeavesNoXmpPacket) {
    if (!HaveTool("pdfinfo") || !HaveTool("qpdf")) GTEST_SKIP() << "pdfinfo and qpdf needed";
    // One packet in a plain stream, one whose catalog sits in an object stream.
    for (const char* name : {"metadata/xmp_utf16.pdf", "metadata/objstm_xmp.pdf"}) {
        const std::string in = SourcePath(std::string("tests/fixtures/") + name);
        // Makes sure the input has a packet to remove; otherwise the later checks would pass on
        // any file.
        ASSERT_NE(RunCommand("pdfinfo -meta " + ShellQuote(in)).out.find("xmpmeta"), std::string::npos) << name;
        const std::string dir = TempDir();
        PdfOptimizeOptions options;
        options.RemoveMetadata = true;
        OptimizeFile(in, dir + "/out.pdf", options);
        EXPECT_EQ(QpdfCheck(dir + "/out.pdf").exitCode, 0) << name;
        const CommandResult meta = RunCommand("pdfinfo -meta " + ShellQuote(dir + "/out.pdf"));
        EXPECT_EQ(meta.exitCode, 0) << name << meta.err;
        EXPECT_EQ(meta.out.find("xmpmeta"), std::string::npos) << name;
        RunCommand("qpdf --qdf --object-streams=disable " + ShellQuote(dir + "/out.pdf") + " " +
                   ShellQuote(dir + "/qdf.pdf"));
        const Bytes all = ReadFile(dir + "/qdf.pdf");
        const std::string text(all.begin(), all.end());
        // pdfinfo follows the catalog, so it would not show a packet that is still stored but no
        // longer referred to. Searching the whole unpacked file finds such a leftover too.
        EXPECT_EQ(text.find("/Metadata"), std::string::npos) << name;
        EXPECT_EQ(text.find("xmpmeta"), std::string::npos) << name;

        // Without the option the packet stays.
        OptimizeFile(in, dir + "/kept.pdf");
        EXPECT_NE(RunCommand("pdfinfo -meta " + ShellQuote(dir + "/kept.pdf")).out.find("xmpmeta"),
                  std::string::npos)
            << name;
    }
}

// Measures the default options against qpdf's own packing of the same input, while text and images
// must stay as they were.
TEST(PdfOptimizerOracle, PackedFilesKeepTextAndImagesAndAreNoLargerThanQpdfs) {
    if (!HaveTool("qpdf") || !HaveTool("pdftotext") || !HaveTool("pdfimages")) GTEST_SKIP() << "qpdf and poppler needed";
    // The real producers' files (reportlab's streams are ASCII85 over
    // Flate), and the small fixtures made by reportlab, qpdf and pikepdf.
    std::vector<std::string> files;
    // The iterator gives the files in no fixed order, which does not matter, since each one is
    // judged by itself.
    for (const auto& entry : std::filesystem::directory_iterator(SourcePath("tests/fixtures/realdocs")))
        if (entry.path().extension() == ".pdf") files.push_back(entry.path().string());
    for (const char* name : {"reportlab_uncompressed.pdf", "qpdf_objstm_uncompressed.pdf", "pikepdf_duplicates.pdf"})
        files.push_back(OptimizeFixture(name));
    // Three names come from the list above, so this asks for at least 28 real documents and keeps
    // an almost empty directory from passing.
    ASSERT_GT(files.size(), 30u);
    const std::string dir = TempDir();
    for (const std::string& in : files) {
        const std::string name = std::filesystem::path(in).filename().string();
        // Both output paths are used again for each file, so after a failure they hold the results
        // of the last file handled.
        const std::string out = dir + "/out.pdf";
        const std::string peer = dir + "/qpdf.pdf";
        PdfOptimizeResult r = OptimizeFile(in, out);
        CommandResult check = QpdfCheck(out);
        EXPECT_EQ(check.exitCode, 0) << name << "\n" << check.out << check.err;
        // Objects other than streams sit in object streams.
        EXPECT_NE(RunCommand("qpdf --show-xref " + ShellQuote(out)).out.find("compressed"), std::string::npos) << name;
        // Every page's text (pages end with a form feed) and every image.
        EXPECT_EQ(Pdftotext(out).out, Pdftotext(in).out) << name;
        // (Object numbers aside: removed duplicates leave their images to
        // the lower-numbered copy.)
        const std::string columns = " | awk '{print $1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $13, $14, $15, $16}'";
        // Columns 11 and 12, the object number and its generation, are the ones left out.
        const CommandResult before = RunCommand("pdfimages -list " + ShellQuote(in) + columns);
        const CommandResult after = RunCommand("pdfimages -list " + ShellQuote(out) + columns);
        EXPECT_EQ(after.out, before.out) << name;
        const CommandResult q = RunCommand("qpdf --object-streams=generate --recompress-flate " + ShellQuote(in) + " " +
                                           ShellQuote(peer));
        // qpdf ends with 2 on errors and with 3 on mere warnings. A warning still leaves a file to
        // compare with, so it is accepted.
        ASSERT_NE(q.exitCode, 2) << name << q.err;
        // qpdf renumbers, which packs its cross-reference rows a little
        // tighter; a file may come out a few bytes larger, never more.
        const auto peerSize = static_cast<double>(std::filesystem::file_size(peer));
        // For a peer of 10000 bytes the limit is 10026; the fixed 16 matters for small files and
        // the factor for large ones.
        EXPECT_LE(static_cast<double>(r.OptimizedSize), peerSize * 1.001 + 16) << name;
    }
}
