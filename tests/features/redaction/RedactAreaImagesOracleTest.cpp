// Area redaction over images and paths, checked with pikepdf (samples),
// qpdf (content and structure) and pdftoppm (what stays visible). The
// fixture and its sampler: tests/fixtures/redaction/make_area_fixtures.py,
// area_samples.py.

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/support/Text.h"
#include "features/redaction/PdfRedactor.h"
#include "support/Oracles.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;

namespace redact_area_images_test {

std::string Fixture(const std::string& name) { return SourcePath("tests/fixtures/redaction/" + name); }

struct Sample {
    std::string under;
    std::string other;
};

// "page name" to the sampler's grey levels.
std::map<std::string, Sample> Samples(const std::string& pdf) {
    std::map<std::string, Sample> out;
    const CommandResult r =
        RunCommand("/usr/bin/python3 " + ShellQuote(Fixture("area_samples.py")) + " " + ShellQuote(pdf));
    std::istringstream lines(r.out);
    std::string page, name, under, other;
    while (lines >> page >> name >> under >> other) out[page + " " + name] = {under, other};
    return out;
}

bool HaveOracles() {
    return HaveTool("qpdf") && HaveTool("pdftoppm") &&
           RunCommand("/usr/bin/python3 -c 'import pikepdf, PIL'").exitCode == 0;
}

PdfRedaction Area(double x, double y, double w, double h) {
    PdfRedaction item;
    item.Area = PdfRect{x, y, w, h};
    return item;
}

// Grey level of one point of a page rendered at 72 dpi (y up from the
// bottom of a 792 pt page); -1 on failure.
int GreyAt(const std::string& pdf, int page, int x, int y) {
    const std::string base = TempDir() + "/area_images_render";
    const std::string p = std::to_string(page);
    const CommandResult r = RunCommand("pdftoppm -r 72 -gray -singlefile -f " + p + " -l " + p + " -x " +
                                       std::to_string(x) + " -y " + std::to_string(792 - y) + " -W 1 -H 1 " +
                                       ShellQuote(pdf) + " " + ShellQuote(base));
    if (r.exitCode != 0) return -1;
    const Bytes img = ReadFile(base + ".pgm");
    return img.empty() ? -1 : img.back();
}

class RedactAreaImages : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!HaveOracles()) return;
        output_ = TempDir() + "/area_images_redacted.pdf";
        result_ = PdfRedactor::Redact(Fixture("area-images.pdf"), output_, {Area(100, 500, 100, 100)});
        samples_ = Samples(output_);
    }
    void SetUp() override {
        if (!HaveOracles()) GTEST_SKIP() << "qpdf, pdftoppm or pikepdf missing";
    }
    static std::string output_;
    static PdfRedactionResult result_;
    static std::map<std::string, Sample> samples_;
};
std::string RedactAreaImages::output_;
PdfRedactionResult RedactAreaImages::result_;
std::map<std::string, Sample> RedactAreaImages::samples_;

TEST_F(RedactAreaImages, SamplesUnderTheAreaAreBlackAndTheRestKept) {
    // Each image: 40 x 40 light samples, the area over its upper left quarter.
    struct Case {
        const char* label;
        const char* key;
    } cases[] = {
        {"Flate, PNG predictor, RGB 8", "1 Im1"},  {"LZW, gray 8", "2 Im1"},
        {"RunLength, gray 4", "3 Im1"},            {"raw, gray 1", "4 Im1"},
        {"DCT RGB", "5 Im1"},                      {"DCT CMYK with inverted Decode", "6 Im1"},
        {"Indexed RGB", "7 Im1"},                  {"Flate RGB 16", "8 Im1"},
        {"Flate CMYK", "9 Im1"},                   {"RGB with a soft mask", "10 Im1"},
        {"the copy drawn under the area", "12 Im1_r1"},
        {"image inside a form XObject", "13 Fm1/Im1"},
        {"inline image", "15 inline1"},
    };
    for (const Case& c : cases) {
        auto it = samples_.find(c.key);
        ASSERT_NE(it, samples_.end()) << c.label;
        EXPECT_LE(std::stoi(it->second.under), 40) << c.label;
        EXPECT_GE(std::stoi(it->second.other), 200) << c.label;
    }
    // Turned a quarter turn, the area covers the upper right quarter of the
    // image: the sampled upper left stays, the upper right does not.
    auto turned = samples_.find("18 Im1");
    ASSERT_NE(turned, samples_.end());
    EXPECT_EQ(turned->second.under, "250");
    EXPECT_LE(std::stoi(turned->second.other), 40);
    EXPECT_GE(GreyAt(output_, 18, 250, 450), 240);
    // The soft mask is opaque under the area, as it was elsewhere.
    auto mask = samples_.find("10 Im1.smask");
    ASSERT_NE(mask, samples_.end());
    EXPECT_EQ(mask->second.under, "255");
    EXPECT_EQ(mask->second.other, "128");
    EXPECT_EQ(QpdfCheck(output_).exitCode, 0) << QpdfCheck(output_).out;
}

TEST_F(RedactAreaImages, SharedImageIsCopiedAndUndecodableImageRemoved) {
    // Drawn twice, once outside the area: the original stays whole for the
    // other placement, which still shows it.
    auto shared = samples_.find("12 Im1");
    ASSERT_NE(shared, samples_.end());
    EXPECT_EQ(shared->second.under, "250");
    EXPECT_GE(GreyAt(output_, 12, 380, 580), 240);
    EXPECT_GE(GreyAt(output_, 12, 250, 450), 240);  // the redacted copy outside the area
    EXPECT_LE(GreyAt(output_, 12, 150, 550), 10);

    // The JPX image is gone from the page and from the file.
    for (const auto& [key, sample] : samples_) EXPECT_NE(key.rfind("11 ", 0), 0u) << key;
    const CommandResult images = RunCommand("pdfimages -list -f 11 -l 11 " + ShellQuote(output_));
    EXPECT_EQ(images.out.find("jpx"), std::string::npos) << images.out;
    const std::string qdf = output_ + ".qdf";
    ASSERT_LE(RunCommand("qpdf --qdf --object-streams=disable " + ShellQuote(output_) + " " + ShellQuote(qdf)).exitCode, 3);
    EXPECT_EQ(Text::BytesToString(ReadFile(qdf)).find("/JPXDecode"), std::string::npos);

    ASSERT_EQ(result_.Warnings.size(), 1u);
    EXPECT_EQ(result_.Warnings[0],
              u"Page 11: image /Im1 under a redaction area could not be decoded (JPXDecode) and was removed.");
    EXPECT_EQ(result_.RedactionsApplied, 18);
}

// The entries of one page whose name starts with `prefix`.
std::vector<Sample> Named(const std::map<std::string, Sample>& samples, const std::string& prefix) {
    std::vector<Sample> out;
    for (const auto& [key, sample] : samples)
        if (key.rfind(prefix, 0) == 0) out.push_back(sample);
    return out;
}

TEST_F(RedactAreaImages, FormsAndImagesDrawnTwiceAreCopiedOnlyWhereNeeded) {
    // A form drawn under the area and outside it: the use under the area
    // draws a copy (and a copy of its image); the other keeps the original.
    auto original = samples_.find("16 Fm1/Im1");
    ASSERT_NE(original, samples_.end());
    EXPECT_EQ(original->second.under, "250");
    const std::vector<Sample> copied = Named(samples_, "16 Fm1_r2/Im1_r");
    ASSERT_EQ(copied.size(), 1u);
    EXPECT_LE(std::stoi(copied[0].under), 40);
    EXPECT_GE(std::stoi(copied[0].other), 200);
    EXPECT_GE(GreyAt(output_, 16, 380, 580), 240);
    const std::string qdf = output_ + ".16.qdf";
    ASSERT_LE(RunCommand("qpdf --qdf --object-streams=disable --pages " + ShellQuote(output_) + " 16 -- " +
                         ShellQuote(output_) + " " + ShellQuote(qdf))
                  .exitCode,
              3);
    const std::string text = Text::BytesToString(ReadFile(qdf));
    EXPECT_NE(text.find("/Fm1_r2 Do"), std::string::npos);  // the use under the area
    EXPECT_NE(text.find("/Fm1 Do"), std::string::npos);     // the other
    EXPECT_NE(text.find("/Im1_r5 Do"), std::string::npos);  // the copy draws the redacted image

    // An image drawn twice, both times under the area: two redacted copies,
    // and the original is no longer in the file.
    EXPECT_EQ(samples_.count("17 Im1"), 0u);
    const std::vector<Sample> both = Named(samples_, "17 Im1_r");
    ASSERT_EQ(both.size(), 2u);
    for (const Sample& s : both) EXPECT_LE(std::stoi(s.under), 40);
    EXPECT_NE(std::stoi(both[0].other) >= 200, std::stoi(both[1].other) >= 200);  // one lies wholly inside
}

TEST_F(RedactAreaImages, PathsWhollyInsideTheAreaAreRemoved) {
    const std::string qdf = output_ + ".paths.qdf";
    ASSERT_LE(RunCommand("qpdf --qdf --object-streams=disable --pages " + ShellQuote(output_) + " 14 -- " +
                         ShellQuote(output_) + " " + ShellQuote(qdf))
                  .exitCode,
              3);
    const std::string text = Text::BytesToString(ReadFile(qdf));
    struct Case {
        const char* label;
        const char* operators;
        bool kept;
    } cases[] = {
        {"fill inside", "120 520 40 40 re", false},
        {"stroke inside", "130 580 m", false},
        {"fill across the edge", "150 450 100 100 re", true},
        {"clip inside (it still clips)", "110 510 60 60 re", true},
        {"fill clipped away", "300 300 50 50 re", true},
        {"fill elsewhere", "400 650 30 30 re", true},
        {"thick stroke reaching outside", "120 592 m", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text.find(c.operators) != std::string::npos, c.kept) << c.label;
    // What is kept still shows outside the area.
    EXPECT_LT(GreyAt(output_, 14, 230, 470), 200);
    EXPECT_LT(GreyAt(output_, 14, 415, 665), 60);
}

TEST_F(RedactAreaImages, AnAreaMissingTheImagesChangesNoSamples) {
    const std::string out = TempDir() + "/area_images_missed.pdf";
    PdfRedactor::Redact(Fixture("area-images.pdf"), out, {Area(400, 100, 50, 50)});
    const std::map<std::string, Sample> before = Samples(Fixture("area-images.pdf"));
    const std::map<std::string, Sample> after = Samples(out);
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [key, sample] : before) {
        auto it = after.find(key);
        ASSERT_NE(it, after.end()) << key;
        EXPECT_EQ(it->second.under, sample.under) << key;
    }
}

TEST(RedactAreaImagesHostile, ImagesThatCannotBeDecodedAreRemovedWithAWarning) {
    if (!HaveOracles()) GTEST_SKIP() << "qpdf, pdftoppm or pikepdf missing";
    const std::string out = TempDir() + "/area_hostile_redacted.pdf";
    const PdfRedactionResult result =
        PdfRedactor::Redact(Fixture("area-hostile.pdf"), out, {Area(100, 500, 100, 100)});
    const char* reasons[] = {"too many samples", "DCTDecode", "3 bits per component", "NoSuchDecode"};
    ASSERT_EQ(result.Warnings.size(), std::size(reasons));
    for (size_t i = 0; i < std::size(reasons); ++i)
        EXPECT_EQ(result.Warnings[i], u"Page " + Text::Latin1ToU16(std::to_string(i + 1)) +
                                          u": image /Im1 under a redaction area could not be decoded (" +
                                          Text::Latin1ToU16(reasons[i]) + u") and was removed.");
    EXPECT_EQ(QpdfCheck(out).exitCode, 0) << QpdfCheck(out).out;
    EXPECT_TRUE(Samples(out).empty());
}

TEST(RedactAreaImagesRevisions, RedactWritesNoObjectOfAnEarlierRevision) {
    // The first revision's Info dictionary, replaced by an update, is
    // referenced by nothing: neither an area nor a term found only there may
    // carry it into the output. A term found nowhere leaves the input as it
    // is, earlier revision and all.
    if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
    const std::string in = SourcePath("tests/fixtures/metadata/info_replaced_by_update.pdf");
    PdfRedaction term;
    term.Text = u"no such term";
    PdfRedaction earlier;
    earlier.Text = u"First revision";
    struct Case {
        const char* label;
        PdfRedaction item;
        bool copied;
    } cases[] = {{"area", Area(100, 500, 100, 100), false},
                 {"term found only in the earlier revision", earlier, false},
                 {"term matching nothing", term, true}};
    const std::string out = TempDir() + "/redact_revisions.pdf";
    for (const Case& c : cases) {
        PdfRedactor::Redact(in, out, {c.item});
        EXPECT_EQ(QpdfCheck(out).exitCode, 0) << c.label;
        const std::string bytes = Text::BytesToString(ReadFile(out));
        EXPECT_EQ(bytes == Text::BytesToString(ReadFile(in)), c.copied) << c.label;
        EXPECT_EQ(bytes.find("First revision") == std::string::npos, !c.copied) << c.label;
        EXPECT_NE(bytes.find("Current title"), std::string::npos) << c.label;
        EXPECT_NE(PlainText(out).find("Page text stays"), std::string::npos) << c.label;
    }
}

}  // namespace redact_area_images_test
