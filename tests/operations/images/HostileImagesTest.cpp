// Replacement images whose headers promise more than their data, or more
// samples than the image limit: refused before the pixels are made.
// The files are written by tests/fixtures/images/make_hostile_images.py.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "core/support/Exceptions.h"
#include "core/support/Limits.h"
#include "operations/images/ImageReplacer.h"
#include "operations/images/PdfImageEditor.h"
#include "support/CpuClock.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

namespace {

Bytes HostileImage(const std::string& name) {
    return ReadFile(SourcePath("tests/fixtures/images/hostile/" + name));
}

// "ok", or the kind and message of the error.
template <class F>
std::string HostileOutcome(F&& f) {
    try {
        f();
        return "ok";
    } catch (const Exception& e) {
        return std::string(e.KindName()) + ": " + e.what();
    }
}

}  // namespace

TEST(HostileImages, RefusedWithTheirLimits) {
    ASSERT_EQ(Limits::kMaxImageSamples, 268435456);
    const struct {
        const char* file;
        std::string outcome;
    } cases[] = {
        {"short-idat.png",
         "InvalidDataException: PNG replacement image of 1040 x 131084 pixels x 4 samples exceeds the limit "
         "of 268435456 samples."},
        {"huge-valid.png",
         "InvalidDataException: PNG replacement image of 16000 x 16000 pixels x 4 samples exceeds the limit "
         "of 268435456 samples."},
        // At the limit the size passes, and the two bytes of data do not.
        {"cap-exact.png",
         "InvalidDataException: PNG replacement image data ends before its last row: 2 of the 536870912 bytes its "
         "1 x 268435456 pixels need."},
        {"cap-over.png",
         "InvalidDataException: PNG replacement image of 1 x 268435457 pixels x 1 samples exceeds the limit "
         "of 268435456 samples."},
        {"bomb.png", "InvalidDataException: FlateDecode failed: Stream was too long."},
        {"huge-frame.jpg",
         "InvalidDataException: JPEG replacement image of 65535 x 65535 pixels x 3 samples exceeds the "
         "limit of 268435456 samples."},
        {"cap-exact.jpg", "ok"},
        {"cap-over.jpg",
         "InvalidDataException: JPEG replacement image of 16384 x 16385 pixels x 1 samples exceeds the "
         "limit of 268435456 samples."},
        {"cut-frame.jpg", "InvalidDataException: JPEG replacement image ends inside its frame header."},
        {"zero-width.jpg",
         "InvalidDataException: JPEG replacement image frame header declares 0 x 16 pixels of 3 components."},
    };
    for (const auto& c : cases) {
        const Bytes image = HostileImage(c.file);
        const bool png = std::string(c.file).ends_with(".png");
        const auto start = CpuClock::now();
        const std::string got = HostileOutcome([&] {
            if (png)
                ImageReplacer::FromPng(image);
            else
                ImageReplacer::FromJpeg(image);
        });
        EXPECT_EQ(got, c.outcome) << c.file;
        EXPECT_LT(CpuClock::now() - start, std::chrono::seconds(2)) << c.file;
    }
    // Listing sizes stays lenient: a cut frame header gives the defaults.
    EXPECT_EQ(ImageReplacer::ReadJpegInfo(HostileImage("cut-frame.jpg")).Width, 1);
    EXPECT_EQ(ImageReplacer::GetImageSize(HostileImage("huge-valid.png")).Width, 16000);
}

// The whole replacement refuses the file the fuzzer found, quickly, and
// writes nothing.
TEST(HostileImages, ReplacementWritesNothing) {
    const std::string dir = TempDir();
    const std::string out = dir + "/out.pdf";
    for (const char* file : {"short-idat.png", "huge-valid.png", "huge-frame.jpg"}) {
        const auto start = CpuClock::now();
        const std::string got = HostileOutcome([&] {
            PdfImageEditor::ReplaceImages(SourcePath("tests/fixtures/images/images.pdf"), out, HostileImage(file));
        });
        EXPECT_EQ(got.substr(0, got.find(':')), "InvalidDataException") << file << ": " << got;
        EXPECT_LT(CpuClock::now() - start, std::chrono::seconds(2)) << file;
        EXPECT_FALSE(std::filesystem::exists(out)) << file;
    }
}
