#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/support/Bytes.h"
#include "support/Oracles.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;

namespace {

const std::string kImageExe = ShellQuote(VORN_PDF_EXE);

std::string ImageFile(const std::string& name) { return SourcePath("tests/fixtures/images/" + name); }

CommandResult RunImageCommand(const std::string& args) { return RunCommand(kImageExe + " " + args); }

// The operands of each page's first cm as pikepdf parses them, one line a page.
std::string FirstCmPerPage(const std::string& pdf) {
    return RunCommand(
               "/usr/bin/python3 -c \"import pikepdf,sys\np=pikepdf.open(sys.argv[1])\nfor pg in p.pages:\n"
               " print([[round(float(x),4) for x in o.operands] for o in pikepdf.parse_content_stream(pg) "
               "if str(o.operator)=='cm'][0])\" " +
               ShellQuote(pdf))
        .out;
}

}  // namespace

TEST(ImageCommandsOracle, FindImagesSavesByKind) {
    const std::string dir = TempDir() + "/out/nested";
    const CommandResult r = RunImageCommand("find-images --input " + ShellQuote(ImageFile("images.pdf")) +
                                            " --output-dir " + ShellQuote(dir));
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("\"index\":0,\"pageNumbers\":[1,2,3],\"pixelWidth\":3,\"pixelHeight\":2,\"colorSpace\":\"RGB\","
                         "\"format\":\"Flate\",\"bitsPerComponent\":8,\"data\":\"\""),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\"totalImages\":5,\"pagesSearched\":3"), std::string::npos);
    for (const char* f : {"image_0.bmp", "image_1.jpg", "image_2.bmp", "image_3.bmp", "image_4.bmp"})
        EXPECT_TRUE(std::filesystem::exists(dir + "/" + f)) << f;
    // The saved JPEG is the stored stream, as pdfimages -j gives it.
    const std::string prefix = TempDir() + "/j";
    ASSERT_EQ(RunCommand("pdfimages -j -f 1 -l 1 " + ShellQuote(ImageFile("images.pdf")) + " " + prefix).exitCode, 0);
    EXPECT_EQ(ReadFile(dir + "/image_1.jpg"), ReadFile(prefix + "-001.jpg"));
}

TEST(ImageCommandsOracle, ReplaceImageScalesAndAppends) {
    const std::string out = TempDir() + "/r.pdf";
    const CommandResult r = RunImageCommand("replace-image --input " + ShellQuote(ImageFile("images.pdf")) +
                                            " --output " + ShellQuote(out) + " --image " +
                                            ShellQuote(ImageFile("rgba.png")) +
                                            " --options '{\"imageIndices\":[0],\"scaleMode\":\"ScaleToFit\"}'");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, "{\"success\":true,\"data\":{\"imagesReplaced\":1,\"imagesFound\":5,\"pagesSearched\":3}}\n");
    EXPECT_EQ(QpdfCheck(out).exitCode, 0);
    const Bytes input = ReadFile(ImageFile("images.pdf"));
    const Bytes output = ReadFile(out);
    ASSERT_GT(output.size(), input.size());
    EXPECT_TRUE(std::equal(input.begin(), input.end(), output.begin()));
    const CommandResult list = RunCommand("pdfimages -list " + ShellQuote(out));
    EXPECT_NE(list.out.find("   1     0 image      17     9  rgb     3   8  image"), std::string::npos) << list.out;
    // Every page's box: 17 x 9 centred in 200 x 100, the shared cm of page 3 rescaled once.
    EXPECT_EQ(FirstCmPerPage(out), std::string("[188.8889, 0.0, 0.0, 100.0, 55.5556, 50.0]\n[188.8889, 0.0, 0.0, 100.0, 55.5556, 50.0]\n"
                           "[188.8889, 0.0, 0.0, 100.0, 55.5556, 50.0]\n"));
}

TEST(ImageCommandsOracle, ReplaceImageRefusals) {
    const std::string out = TempDir() + "/r.pdf";
    const std::string base = "replace-image --input " + ShellQuote(ImageFile("images.pdf")) + " --output " + ShellQuote(out);
    const CommandResult gif = RunImageCommand(base + " --image " + ShellQuote(ImageFile("make_image_fixtures.py")));
    EXPECT_EQ(gif.exitCode, 1);
    EXPECT_NE(gif.out.find("Replacement image must be JPEG (FF D8) or PNG (89 50 4E 47) format."), std::string::npos);
    const CommandResult none = RunImageCommand(base + " --image " + ShellQuote(ImageFile("make_image_fixtures.py")) +
                                               " --options '{\"imageIndices\":[]}'");
    EXPECT_EQ(none.exitCode, 0) << none.out;
    EXPECT_EQ(ReadFile(out), ReadFile(ImageFile("images.pdf")));
    const CommandResult interlaced = RunImageCommand(base + " --image " + ShellQuote(ImageFile("interlaced.png")));
    EXPECT_EQ(interlaced.exitCode, 1);
    EXPECT_NE(interlaced.out.find("NotSupportedException"), std::string::npos) << interlaced.out;
}

// Listing, saved JPEG bytes and BMP pixels against pdfimages on files of
// pikepdf, reportlab and ghostscript (JPEGs behind ASCII85 or Flate, palette
// images of 8, 4 and 1 bits in wrapped.pdf).
TEST(ImageCommandsOracle, FindImagesAgreesWithPdfimages) {
    for (const char* file : {"drawn.pdf", "reportlab.pdf", "gs.pdf", "wrapped.pdf"}) {
        const CommandResult r = RunCommand("/usr/bin/python3 " + ShellQuote(SourcePath("tests/cli/commands/image_oracle.py")) +
                                           " " + kImageExe + " " + ShellQuote(ImageFile(file)) + " " +
                                           ShellQuote(TempDir()));
        EXPECT_EQ(r.out, "ok\n") << file << r.err;
    }
}

// Palette images (8, 4 and 1 bits; RGB and ICC-based gray bases) are saved
// as BMPs whose pixels are the colours pdftoppm draws.
TEST(ImageCommandsOracle, PaletteImagesMatchTheRender) {
    const CommandResult r = RunCommand("/usr/bin/python3 " + ShellQuote(SourcePath("tests/cli/commands/palette_oracle.py")) +
                                       " " + kImageExe + " " + ShellQuote(ImageFile("wrapped.pdf")) + " " +
                                       ShellQuote(TempDir()));
    EXPECT_EQ(r.out, "ok\n") << r.err;
}

// A JPEG replacement in each remaining scale mode: the new size in
// pdfimages, a sound incremental update, and the placements (pikepdf).
TEST(ImageCommandsOracle, ReplaceImageWithJpegPerScaleMode) {
    struct Case { const char* mode; const char* cm; };
    const Case cases[] = {{"MatchOriginalSize", "[200.0, 0.0, 0.0, 100.0, 50.0, 50.0]"},
                          {"KeepReplacementSize", "[2666.6667, 0.0, 0.0, 1500.0, 50.0, 50.0]"}};
    const Bytes input = ReadFile(ImageFile("images.pdf"));
    for (const Case& c : cases) {
        const std::string out = TempDir() + "/j.pdf";
        const CommandResult r = RunImageCommand("replace-image --input " + ShellQuote(ImageFile("images.pdf")) +
                                                " --output " + ShellQuote(out) + " --image " +
                                                ShellQuote(ImageFile("photo.jpg")) + " --options '{\"pageRange\":[3],"
                                                "\"scaleMode\":\"" + c.mode + "\"}'");
        ASSERT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(r.out, "{\"success\":true,\"data\":{\"imagesReplaced\":1,\"imagesFound\":5,\"pagesSearched\":3}}\n");
        EXPECT_EQ(QpdfCheck(out).exitCode, 0) << c.mode;
        const Bytes output = ReadFile(out);
        ASSERT_GT(output.size(), input.size());
        EXPECT_TRUE(std::equal(input.begin(), input.end(), output.begin())) << c.mode;
        const CommandResult list = RunCommand("pdfimages -list " + ShellQuote(out));
        EXPECT_NE(list.out.find("   3     4 image      40    30  rgb     3   8  jpeg"), std::string::npos) << list.out;
        EXPECT_EQ(FirstCmPerPage(out), std::string(c.cm) + "\n" + c.cm + "\n" + c.cm + "\n") << c.mode;
    }
}

namespace {

// "page:WxH" for every image use pdfimages lists, sorted, without repeats.
std::string PdfimagesUses(const std::string& pdf) {
    const CommandResult r = RunCommand("pdfimages -list " + ShellQuote(pdf));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> uses;
    std::istringstream lines(r.out);
    std::string line;
    for (int n = 0; std::getline(lines, line); ++n) {
        if (n < 2) continue;  // the header and its rule
        std::istringstream fields(line);
        std::string page, num, type, width, height;
        if (fields >> page >> num >> type >> width >> height) uses.push_back(page + ":" + width + "x" + height);
    }
    std::sort(uses.begin(), uses.end());
    uses.erase(std::unique(uses.begin(), uses.end()), uses.end());
    std::string out;
    for (const std::string& use : uses) out += use + " ";
    return out;
}

// The same from find-images' answer: each listed image on each of its pages.
std::string FoundUses(const std::string& answer) {
    std::vector<std::string> uses;
    for (size_t at = answer.find("\"pageNumbers\":["); at != std::string::npos;
         at = answer.find("\"pageNumbers\":[", at + 1)) {
        const size_t open = at + 15, close = answer.find(']', open);
        const size_t w = answer.find("\"pixelWidth\":", close) + 13, h = answer.find("\"pixelHeight\":", close) + 14;
        const std::string size = answer.substr(w, answer.find(',', w) - w) + "x" + answer.substr(h, answer.find(',', h) - h);
        std::istringstream pages(answer.substr(open, close - open));
        std::string page;
        while (std::getline(pages, page, ',')) uses.push_back(page + ":" + size);
    }
    std::sort(uses.begin(), uses.end());
    uses.erase(std::unique(uses.begin(), uses.end()), uses.end());
    std::string out;
    for (const std::string& use : uses) out += use + " ";
    return out;
}

}  // namespace

// Images the pages reach through inherited resources and form XObjects
// (forms within forms) are listed, each once, on every page pdfimages finds
// them drawn on (images a page's resources name without drawing them are
// listed too: pdfimages lists only what is drawn).
TEST(ImageCommandsOracle, FindImagesReachesInheritedAndFormImages) {
    struct Case {
        const char* fixture;
        int images;
        bool onlyDrawn;  // every listed image is drawn: the lists agree
    } cases[] = {{"nested.pdf", 3, true},     {"images.pdf", 5, false}, {"drawn.pdf", 6, false},
                 {"reportlab.pdf", 3, true}, {"gs.pdf", 4, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const CommandResult r = RunImageCommand("find-images --input " + ShellQuote(ImageFile(c.fixture)));
        ASSERT_EQ(r.exitCode, 0) << r.out;
        const std::string ours = FoundUses(r.out), theirs = PdfimagesUses(ImageFile(c.fixture));
        if (c.onlyDrawn) {
            EXPECT_EQ(ours, theirs);
        }
        std::istringstream uses(theirs);
        for (std::string use; uses >> use;) EXPECT_NE(ours.find(use + " "), std::string::npos) << use << " in " << ours;
        EXPECT_NE(r.out.find("\"totalImages\":" + std::to_string(c.images) + ","), std::string::npos) << r.out;
    }
}

// A link planted in the output folder under a name find-images writes is
// replaced by the image file; what it pointed to stays as it was.
TEST(ImageCommandsOracle, FindImagesReplacesPlantedLinks) {
    const std::string dir = TempDir() + "/planted";
    std::filesystem::create_directories(dir);
    const std::string victim = TempDir() + "/victim.txt";
    WriteFile(victim, std::string("keep me\n"));
    std::filesystem::create_symlink(victim, dir + "/image_0.bmp");
    std::filesystem::create_symlink(TempDir() + "/absent.bmp", dir + "/image_1.bmp");
    const CommandResult r = RunImageCommand("find-images --input " + ShellQuote(ImageFile("nested.pdf")) +
                                            " --output-dir " + ShellQuote(dir));
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(ReadFile(victim), Bytes({'k', 'e', 'e', 'p', ' ', 'm', 'e', '\n'}));
    EXPECT_FALSE(std::filesystem::exists(TempDir() + "/absent.bmp"));
    for (const char* name : {"image_0.bmp", "image_1.bmp", "image_2.bmp"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(std::filesystem::is_symlink(dir + "/" + name));
        EXPECT_TRUE(std::filesystem::is_regular_file(dir + "/" + name));
        const Bytes data = ReadFile(dir + "/" + name);
        ASSERT_GT(data.size(), 2u);
        EXPECT_EQ(data[0], 'B');
        EXPECT_EQ(data[1], 'M');
    }
}
