/*
 * Tests the optimize command at two levels. The first tests run the program through a shell and
 * compare its JSON line and exit code, for the result, the options and the errors. The last two
 * call CliJsonContext directly, to check how options are read and how a result is written without
 * a PDF. The command runs share one helper, which also requires an empty error stream, so errors
 * too must be reported on standard output.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "cli/json/JsonTypeInfo.h"
#include "cli/shapes/OptimizeShapes.h"
#include "core/support/FileIO.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright::Testing;
using Vorn::Pagewright::PdfOptimizeOptions;
using Vorn::Pagewright::PdfOptimizeResult;
using Vorn::Pagewright::Cli::CliJsonContext;
using Vorn::Pagewright::FileIO::FileExists;

namespace {

const std::string kOptimizeExe = ShellQuote(VORN_PDF_EXE);

std::string OptimizeFixturePath(const std::string& name) { return SourcePath("tests/fixtures/optimize/" + name); }

// The one output line of `vorn-pdf optimize` with the arguments, without its
// line feed; the exit code in `code`.
std::string RunOptimize(const std::string& args, int& code) {
    // The arguments go to the shell as they are, so callers must quote paths and JSON themselves.
    CommandResult r = RunCommand(kOptimizeExe + " optimize " + args);
    code = r.exitCode;
    EXPECT_EQ(r.err, "");
    return !r.out.empty() && r.out.back() == '\n' ? r.out.substr(0, r.out.size() - 1) : r.out;
}

// One letter for each switch that is on, a dash for each that is off, then the resolution. The
// defaults give cd--150; in cdmi-1 all four are on and the dash is the sign of -1.
std::string OptionsText(const PdfOptimizeOptions& o) {
    return std::string(o.CompressStreams ? "c" : "-") + (o.RemoveDuplicateObjects ? "d" : "-") +
           (o.RemoveMetadata ? "m" : "-") + (o.DownsampleImages ? "i" : "-") + std::to_string(o.MaxImageDpi);
}

}  // namespace

TEST(CliCommandsOptimize, PrintsTheResult) {
    const std::string out = TempDir() + "/out.pdf";
    // Starts at a value no test expects, so a code that was not set cannot pass as success.
    int code = -1;
    // The numbers belong together: 7236 - 1725 = 5511, and 5511 / 7236 is 76.16 percent after
    // rounding. A change in how streams are compressed changes the last three along with the file.
    EXPECT_EQ(RunOptimize("--input " + ShellQuote(OptimizeFixturePath("reportlab_uncompressed.pdf")) + " --output " +
                              ShellQuote(out),
                          code),
              "{\"success\":true,\"data\":{\"originalSize\":7236,\"optimizedSize\":1725,\"bytesSaved\":5511,"
              "\"reductionPercent\":76.16,\"streamsCompressed\":2,\"duplicatesRemoved\":0,\"imagesDownsampled\":0}}");
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(FileExists(out));
}

TEST(CliCommandsOptimize, Options) {
    const std::string dups = ShellQuote(OptimizeFixturePath("pikepdf_duplicates.pdf"));
    const std::string images = ShellQuote(OptimizeFixturePath("pikepdf_images.pdf"));
    const std::string out = ShellQuote(TempDir() + "/out.pdf");
    // No options, null and a blank string must give the same counts as the defaults. The images
    // file shows the role of the limit: with downsampling on, 36 changes three images and the
    // default of 150 none.
    struct {
        std::string input;
        std::string options;  // the --options argument, empty: none
        const char* counts;   // the three counts as printed
    } cases[] = {
        {dups, "", "\"streamsCompressed\":1,\"duplicatesRemoved\":6,\"imagesDownsampled\":0"},
        {dups, "--options null", "\"streamsCompressed\":1,\"duplicatesRemoved\":6,\"imagesDownsampled\":0"},
        {dups, "--options ' '", "\"streamsCompressed\":1,\"duplicatesRemoved\":6,\"imagesDownsampled\":0"},
        // Members left out keep their defaults.
        {dups, "--options '{\"maxImageDpi\":72}'",
         "\"streamsCompressed\":1,\"duplicatesRemoved\":6,\"imagesDownsampled\":0"},
        {dups, "--options '{\"compressStreams\":false,\"removeDuplicateObjects\":false}'",
         "\"streamsCompressed\":0,\"duplicatesRemoved\":0,\"imagesDownsampled\":0"},
        // Names match without regard to case.
        {images, "--options '{\"MaxImageDpi\":36,\"DOWNSAMPLEIMAGES\":true}'",
         "\"streamsCompressed\":2,\"duplicatesRemoved\":0,\"imagesDownsampled\":3"},
        {images, "--options '{\"downsampleImages\":true}'",
         "\"streamsCompressed\":2,\"duplicatesRemoved\":0,\"imagesDownsampled\":0"},
    };
    for (const auto& c : cases) {
        int code = -1;
        const std::string line = RunOptimize("--input " + c.input + " --output " + out + " " + c.options, code);
        EXPECT_EQ(code, 0) << c.options;
        // The closing braces tie the match to the end of the line. Without them an expected count
        // of 3 would also match 30.
        EXPECT_NE(line.find(std::string(c.counts) + "}}"), std::string::npos) << c.options << "\n" << line;
    }
}

TEST(CliCommandsOptimize, Errors) {
    const std::string in = ShellQuote(OptimizeFixturePath("pikepdf_duplicates.pdf"));
    const std::string out = ShellQuote(TempDir() + "/out.pdf");
    // Null is accepted for the options as a whole but not for a number inside them. In
    // {"maxImageDpi":null} the value ends after 15 + 4 = 19 bytes, the position reported.
    struct {
        std::string args;
        const char* line;
    } cases[] = {
        {"", "{\"success\":false,\"error\":\"ArgumentException\",\"message\":\"Missing required argument: --input\"}"},
        {"--input " + in,
         "{\"success\":false,\"error\":\"ArgumentException\",\"message\":\"Missing required argument: --output\"}"},
        {"--input " + in + " --output " + out + " --options '{\"maxImageDpi\":null}'",
         "{\"success\":false,\"error\":\"JsonException\",\"message\":\"The JSON value could not be converted to "
         "System.Int32. Path: $.maxImageDpi | LineNumber: 0 | BytePositionInLine: 19.\"}"},
        {"--input " + ShellQuote(SourcePath("tests/fixtures/core/qpdf_encrypted_rc4.pdf")) + " --output " + out,
         "{\"success\":false,\"error\":\"NotSupportedException\",\"message\":\"Encrypted PDF files are not "
         "supported. Remove the password protection and try again.\"}"},
    };
    for (const auto& c : cases) {
        int code = -1;
        EXPECT_EQ(RunOptimize(c.args, code), c.line) << c.args;
        EXPECT_EQ(code, 1) << c.args;
    }
}

// Unknown members are skipped with all they contain, and of two members with the same name the
// last one wins. A resolution of -1 is read as given; reading applies no range check.
TEST(CliCommandsOptimize, OptionShapes) {
    struct {
        const char* json;
        const char* expected;
    } cases[] = {
        {"{}", "cd--150"},
        {"{\"MaxImageDpi\":300}", "cd--300"},
        {"{\"removeMetadata\":true,\"downsampleImages\":true,\"maxImageDpi\":-1,\"other\":[1,{}]}", "cdmi-1"},
        {"{\"compressStreams\":false,\"compressStreams\":true,\"removeduplicateobjects\":false}", "c---150"},
    };
    for (const auto& c : cases) {
        std::optional<PdfOptimizeOptions> o = CliJsonContext::DeserializeUtf8<PdfOptimizeOptions>(c.json);
        ASSERT_TRUE(o) << c.json;
        EXPECT_EQ(OptionsText(*o), c.expected) << c.json;
    }
    // A JSON null gives no object at all, not one with defaults. The command still accepts
    // --options null, as the Options test shows, so the defaults must come from a later step.
    EXPECT_FALSE(CliJsonContext::DeserializeUtf8<PdfOptimizeOptions>("null"));
}

// The sizes do not fit in 32 bits, and the saving is negative because the output is larger:
// 5000000000 - 5000000100 = -100. The members are set by hand and written as they are; the
// percentage is not worked out from the sizes.
TEST(CliCommandsOptimize, ResultShape) {
    PdfOptimizeResult r;
    r.OriginalSize = 5000000000;
    r.OptimizedSize = 5000000100;
    r.BytesSaved = -100;
    r.ReductionPercent = -0.5;
    r.StreamsCompressed = 1;
    r.DuplicatesRemoved = 2;
    r.ImagesDownsampled = 3;
    EXPECT_EQ(CliJsonContext::Serialize(r),
              "{\"originalSize\":5000000000,\"optimizedSize\":5000000100,\"bytesSaved\":-100,"
              "\"reductionPercent\":-0.5,\"streamsCompressed\":1,\"duplicatesRemoved\":2,\"imagesDownsampled\":3}");
}
