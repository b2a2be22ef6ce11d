/*
 * Runs the built program's find-images and replace-image commands through the shell and compares
 * the JSON they print, their exit codes and the files they leave behind. Inputs are image fixtures
 * or small documents put together with PdfBuilder, and outputs go to temporary folders. The tests
 * share only the quoted program path and the small helpers, so they can run in any order. Expected
 * answers are mostly whole strings, so a change to a message, a member name or the member order
 * shows up here.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright::Testing;
using Vorn::Pagewright::Bytes;

namespace {

const std::string kImagesExe = ShellQuote(VORN_PDF_EXE);

std::string ImagesFixture(const std::string& name) { return ShellQuote(SourcePath("tests/fixtures/images/" + name)); }

// Each search resumes one character after the last hit, so overlapping matches count too: "aa" is
// found twice in "aaa".
size_t CountOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace

// Every image prints "data":"" whether or not it is saved; the folder is
// created (with its parents) even when nothing is saved.
TEST(CliCommandsImages, FindImagesDataAndFolder) {
    // No --output-dir here, so this is the listing without saving.
    const CommandResult listed = RunCommand(kImagesExe + " find-images --input " + ImagesFixture("images.pdf"));
    EXPECT_EQ(listed.exitCode, 0);
    EXPECT_EQ(CountOf(listed.out, "\"data\":\"\""), 5u) << listed.out;
    // The pattern without the closing quote matches a data member with any value. Both counts
    // being 5 means that no image carries content in the JSON.
    EXPECT_EQ(CountOf(listed.out, "\"data\":\""), 5u);

    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    // A page without /Resources, so there is no image to find: the page is still counted as
    // searched, and the folder is still made.
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>");
    const std::string dir = TempDir();
    WriteFile(dir + "/plain.pdf", b.FinishClassic("/Root 1 0 R"));
    const CommandResult none = RunCommand(kImagesExe + " find-images --input " + ShellQuote(dir + "/plain.pdf") +
                                          " --output-dir " + ShellQuote(dir + "/a/b"));
    EXPECT_EQ(none.out, "{\"success\":true,\"data\":{\"images\":[],\"totalImages\":0,\"pagesSearched\":1}}\n");
    EXPECT_TRUE(std::filesystem::is_directory(dir + "/a/b"));
    EXPECT_TRUE(std::filesystem::is_empty(dir + "/a/b"));

    // JPEG 2000 data as stored goes to ".jp2"; samples that fill no bitmap
    // (and stored bytes of an undecodable image) to ".bin"; empty data is not saved.
    PdfBuilder kinds;
    kinds.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    kinds.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    // Objects 4 to 7 are found in the order /A to /D, which gives them the indices 0 to 3 used in
    // the file names below.
    kinds.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] "
                    "/Resources << /XObject << /A 4 0 R /B 5 0 R /C 6 0 R /D 7 0 R >> >> >>");
    // The data is no real JPEG 2000 image. It has to come out byte for byte, which works only if
    // the stream is copied and not decoded.
    kinds.Stream(4, "/Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /JPXDecode",
                 "jp2 data");
    // 3 x 3 pixels of three 8-bit channels need 27 bytes, and 5 are given.
    kinds.Stream(5, "/Subtype /Image /Width 3 /Height 3 /ColorSpace /DeviceRGB /BitsPerComponent 8", "short");
    // The filter says Flate but the data cannot be inflated, so this is the undecodable image.
    kinds.Stream(6, "/Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
                 "not zlib");
    kinds.Stream(7, "/Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8", "");
    WriteFile(dir + "/kinds.pdf", kinds.FinishClassic("/Root 1 0 R"));
    const CommandResult saved = RunCommand(kImagesExe + " find-images --input " + ShellQuote(dir + "/kinds.pdf") +
                                           " --output-dir " + ShellQuote(dir + "/k"));
    EXPECT_EQ(saved.exitCode, 0) << saved.out;
    const Bytes jp2 = ReadFile(dir + "/k/image_0.jp2");
    EXPECT_EQ(std::string(jp2.begin(), jp2.end()), "jp2 data");
    EXPECT_TRUE(std::filesystem::exists(dir + "/k/image_1.bin"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/k/image_2.bin"));
    // Three files for four images: the empty one, /D, left nothing under any name or extension.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir + "/k"), std::filesystem::directory_iterator{}), 3);
}

// Refusals reach the envelope: kind and message, exit code 1, no output.
TEST(CliCommandsImages, Refusals) {
    // The folder's path is also part of one expected message, so it is kept unquoted here and
    // quoted where it goes into a command.
    const std::string dir = TempDir();
    const std::string out = ShellQuote(dir + "/o.pdf");
    const std::string base = "replace-image --input " + ImagesFixture("images.pdf") + " --output " + out;
    struct Case { std::string args; std::string envelope; };
    // The position in the JsonException row is counted in bytes up to the end of the bad value:
    // the brace is 1, "scaleMode" with its quotes 11, the colon 1 and "Stretch" with its quotes 9,
    // together 22. Changing that options string changes the number. In the row before it both the
    // image path and the options are bad, and the missing file is the error reported.
    const Case cases[] = {
        {"find-images", "{\"success\":false,\"error\":\"ArgumentException\",\"message\":\"Missing required argument: --input\"}"},
        {"find-images --input " + ImagesFixture("images.pdf") + " --output-dir ''",
         "{\"success\":false,\"error\":\"ArgumentException\",\"message\":\"The value cannot be an empty string. "
         "(Parameter \\u0027path\\u0027)\"}"},
        {"replace-image --input " + ImagesFixture("images.pdf") + " --output " + out,
         "{\"success\":false,\"error\":\"ArgumentException\",\"message\":\"Missing required argument: --image\"}"},
        // The image is read before the options are parsed.
        {base + " --image " + ShellQuote(dir + "/none.png") + " --options '{bad'",
         "{\"success\":false,\"error\":\"FileNotFoundException\",\"message\":\"Could not find file \\u0027" + dir +
             "/none.png\\u0027.\"}"},
        {base + " --image " + ImagesFixture("photo.jpg") + " --options '{\"scaleMode\":\"Stretch\"}'",
         "{\"success\":false,\"error\":\"JsonException\",\"message\":\"The JSON value could not be converted to "
         "Vorn.Pagewright.ImageScaleMode. Path: $.scaleMode | LineNumber: 0 | BytePositionInLine: 22.\"}"},
        {base + " --image " + ImagesFixture("gray16.png"),
         "{\"success\":false,\"error\":\"NotSupportedException\",\"message\":\"PNG replacement images with bit depth "
         "16 are not supported. Only 8-bit-per-channel PNGs are supported.\"}"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const CommandResult r = RunCommand(kImagesExe + " " + cases[i].args);
        EXPECT_EQ(r.exitCode, 1) << "case " << i;
        EXPECT_EQ(r.out, cases[i].envelope + "\n") << "case " << i;
        // All rows share one folder, so a file left by one row would also fail the rows after it.
        EXPECT_FALSE(std::filesystem::exists(dir + "/o.pdf")) << "case " << i;
    }
}

// --options: absent, blank or null give the defaults; names in any case and
// numbers select the scale mode; members ignore case.
TEST(CliCommandsImages, ReplaceImageOptions) {
    const std::string out = ShellQuote(TempDir() + "/o.pdf");
    const std::string base = "replace-image --input " + ImagesFixture("images.pdf") + " --output " + out +
                             " --image " + ImagesFixture("photo.jpg");
    // The options are written as the shell sees them, with their own single quotes where needed. A
    // null pointer leaves --options out altogether.
    struct Case { const char* options; int replaced; };
    // The fixture has 5 images. Without a selection all are replaced; the indices 1 and 4 give 2.
    // Page 9 lies beyond the 3 pages, which is no error: nothing is replaced and the command still
    // reports success.
    const Case cases[] = {{nullptr, 5}, {"' '", 5}, {"null", 5}, {"'{}'", 5},
                          {"'{\"ImageIndices\":[1,4],\"scaleMode\":\"scaletofit\"}'", 2},
                          {"'{\"pageRange\":[2],\"scaleMode\":1}'", 2}, {"'{\"pageRange\":[9]}'", 0}};
    // Every case writes to the same output path, so from the second case on an existing file is
    // overwritten.
    for (const Case& c : cases) {
        const CommandResult r = RunCommand(kImagesExe + " " + base + (c.options ? std::string(" --options ") + c.options : ""));
        // imagesFound and pagesSearched stay at 5 and 3 whatever is selected: they describe the
        // document, and only imagesReplaced follows the options.
        EXPECT_EQ(r.out, "{\"success\":true,\"data\":{\"imagesReplaced\":" + std::to_string(c.replaced) +
                             ",\"imagesFound\":5,\"pagesSearched\":3}}\n")
            << (c.options ? c.options : "(none)");
    }
}
