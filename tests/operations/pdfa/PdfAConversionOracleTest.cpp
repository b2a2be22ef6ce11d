// PDF/A conversion of files other programs wrote, checked by independent
// readers: qpdf --check, an XML parser and pikepdf's XMP reader, LittleCMS
// (through PIL) on the embedded profile, and poppler's renders of input and
// output.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/support/FileIO.h"
#include "core/support/Text.h"
#include "operations/pdfa/PdfAConverter.h"
#include "operations/pdfa/SrgbIccProfile.h"
#include "support/Oracles.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;

namespace {

const char* kPdfAInputs[] = {
    "pdfa/reportlab_info.pdf",      "pdfa/pikepdf_javascript.pdf",   "pdfa/ghostscript_pdfa2b.pdf",
    "core/qpdf_object_streams.pdf", "core/ghostscript_pdfwrite.pdf", "core/reportlab_classic.pdf",
    "pdfa/reportlab_embedded.pdf",  "pdfa/reportlab_smask.pdf",      "pdfa/pikepdf_hidden_annotation.pdf",
};

// Every conversion fixture, also those already identified as PDF/A.
const char* kPdfA1bInputs[] = {
    "pdfa/reportlab_info.pdf",         "pdfa/pikepdf_javascript.pdf",   "pdfa/ghostscript_pdfa2b.pdf",
    "core/qpdf_object_streams.pdf",    "core/ghostscript_pdfwrite.pdf", "core/reportlab_classic.pdf",
    "pdfa/reportlab_embedded.pdf",     "pdfa/reportlab_smask.pdf",      "pdfa/pikepdf_hidden_annotation.pdf",
    "pdfa/pikepdf_pdfa3u.pdf",         "pdfa/pikepdf_hidden_fonts.pdf", "pdfa/pikepdf_cmyk.pdf",
    "pdfa/pikepdf_crlf_title.pdf",
};

// Public files of other producers (the shared corpus, when present): our
// verdict on each conversion is held against PDFBox preflight's.
const char* kCorpusInputs[] = {
    "sample-fil__001-trivial_minimal-document.pdf",
    "sample-fil__003-pdflatex-image_pdflatex-image.pdf",
    "sample-fil__004-pdflatex-4-pages_pdflatex-4-pages.pdf",
    "sample-fil__008-reportlab-inline-image_inline-image.pdf",
    "sample-fil__013-reportlab-overlay_reportlab-overlay.pdf",
    "sample-fil__016-libre-office-link_libre-office-link.pdf",
    "sample-fil__019-grayscale-image_grayscale-image.pdf",
    "sample-fil__023-cmyk-image_cmyk-image.pdf",
    "pdfminer.s__samples_test_pattern_colors.pdf",
    "pdfminer.s__samples_simple1.pdf",
    "veraPDF-co__TWG_test_files_TWG_test_suite_A012-pdfa2-pass-a.pdf",
    "veraPDF-co__TWG_test_files_TWG_test_suite_A001-pdfa1-pass-a.pdf",
};

std::string CorpusDir() {
    const char* dir = std::getenv("VORN_PUBLIC_CORPUS");
    return dir ? dir : "/work/shared/corpus/public";
}

// The PDFBox preflight rules (their numbers) that each violation the
// conversion leaves stands for.
const struct {
    const char* code;
    std::vector<std::string> rules;
} kPreflightRules[] = {
    {"UNEMBEDDED_FONT", {"3.1.1", "3.1.2", "3.1.3"}},
    {"COLOR_SPACE_MISMATCH", {"2.4.1", "2.4.2", "2.4.3"}},
    {"FORM_NEEDS_APPEARANCES", {"1.2.3"}},
    {"HAS_TRANSPARENCY", {"2.2.1"}},
    {"HAS_SOFT_MASK", {"2.2.2"}},
    {"ANNOTATION_HIDDEN", {"5.2.2"}},
};

// The rule numbers of a preflight report ("3.1.1 : Invalid Font ..."), once each.
std::set<std::string> PreflightRules(const std::string& report) {
    std::set<std::string> rules;
    size_t at = report.find('\n');
    while (at != std::string::npos && at + 1 < report.size()) {
        const size_t end = report.find('\n', at + 1);
        const std::string line = report.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        const size_t colon = line.find(" : ");
        if (colon != std::string::npos && colon < 10) rules.insert(line.substr(0, colon));
        at = end;
    }
    return rules;
}

// Parses the XMP with an XML parser, reads it with pikepdf and prints
// "part conformance producer intent-subtype profile-N title".
const char* kXmpCheck = R"PY(
import sys, pikepdf
from xml.dom import minidom
pdf = pikepdf.open(sys.argv[1])
minidom.parseString(pdf.Root.Metadata.read_bytes())
meta = pdf.open_metadata()
oi = pdf.Root.OutputIntents[0]
print(meta.get('pdfaid:part'), meta.get('pdfaid:conformance'), meta.get('pdf:Producer'), oi.S,
      int(oi.DestOutputProfile.N))
print(meta.get('dc:title'))
)PY";

// White of the profile in Lab through LittleCMS: "L a b" as 8-bit codes.
const char* kIccCheck = R"PY(
import sys, io
from PIL import Image, ImageCms
prof = ImageCms.ImageCmsProfile(io.BytesIO(open(sys.argv[1], 'rb').read()))
lab = ImageCms.createProfile('LAB', 5000)
t = ImageCms.buildTransform(prof, lab, 'RGB', 'LAB', renderingIntent=1)
for rgb in ((255, 255, 255), (0, 0, 0)):
    print(*ImageCms.applyTransform(Image.new('RGB', (1, 1), rgb), t).getpixel((0, 0)))
)PY";

bool HavePython() { return RunCommand("/usr/bin/python3 -c 'import pikepdf, PIL'").exitCode == 0; }

}  // namespace

TEST(PdfAConversionOracle, OutputsPassQpdfXmpReadersAndOurValidator) {
    if (!HaveTool("qpdf") || !HavePython()) GTEST_SKIP() << "qpdf, pikepdf or PIL missing";
    const std::string dir = TempDir();
    WriteFile(dir + "/xmp.py", std::string(kXmpCheck));
    const struct {
        PdfALevel level;
        const char* id;
    } levels[] = {{PdfALevel::PdfA1b, "1 B"}, {PdfALevel::PdfA2b, "2 B"}, {PdfALevel::PdfA3u, "3 U"}};
    for (const char* input : kPdfAInputs) {
        for (const auto& l : levels) {
            const std::string label = std::string(input) + " " + l.id;
            const std::string in = SourcePath("tests/fixtures/" + std::string(input)), out = dir + "/out.pdf";
            PdfAConverter::Convert(in, out, l.level);
            // A file that already meets the level is written back as it is.
            const PdfAValidationResult before = PdfAConverter::Validate(in, l.level);
            bool keepsPacket = true;
            for (const PdfAViolation& v : before.Violations)
                if (v.Code == u"NO_XMP" || v.Code == u"NO_PDFA_ID" || v.Code == u"PDFA_ID_MISMATCH") keepsPacket = false;
            if (before.IsCompliant) {
                EXPECT_EQ(ReadFile(out), ReadFile(in)) << label;
                continue;
            }
            CommandResult check = QpdfCheck(out);
            EXPECT_EQ(check.exitCode, 0) << label << ": " << check.out << check.err;
            PdfAValidationResult v = PdfAConverter::Validate(out, l.level);
            for (const PdfAViolation& violation : v.Violations)
                EXPECT_FALSE(violation.CanAutoFix) << label << ": " << Text::Utf8Encode(violation.Code);
            CommandResult xmp = RunCommand("/usr/bin/python3 " + ShellQuote(dir + "/xmp.py") + " " + ShellQuote(out));
            ASSERT_EQ(xmp.exitCode, 0) << label << ": " << xmp.err;
            // Our packet, or the input's own when it already identified the
            // level (then with its own producer).
            const std::string line = xmp.out.substr(0, xmp.out.find('\n'));
            if (keepsPacket) {
                EXPECT_EQ(line.substr(0, 4), std::string(l.id) + " ") << label;
                EXPECT_EQ(line.substr(line.size() - 13), " /GTS_PDFA1 3") << label;
            } else {
                EXPECT_EQ(line, std::string(l.id) + " Vorn.Pagewright /GTS_PDFA1 3") << label;
            }
        }
    }
}

TEST(PdfAConversionOracle, InfoTextReachesTheXmp) {
    if (!HavePython()) GTEST_SKIP() << "pikepdf missing";
    const std::string dir = TempDir();
    WriteFile(dir + "/xmp.py", std::string(kXmpCheck));
    const struct {
        const char* input;
        const char* title;
    } cases[] = {
        {"pdfa/reportlab_info.pdf", "Report & <notes>"},
        // UTF-16 title; the control character is dropped.
        {"pdfa/pikepdf_javascript.pdf", "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1 \xE2\x80\x94 caf\xC3\xA9"},
    };
    for (const auto& c : cases) {
        const std::string out = dir + "/out.pdf";
        PdfAConverter::Convert(SourcePath("tests/fixtures/" + std::string(c.input)), out, PdfALevel::PdfA2b);
        CommandResult xmp = RunCommand("/usr/bin/python3 " + ShellQuote(dir + "/xmp.py") + " " + ShellQuote(out));
        ASSERT_EQ(xmp.exitCode, 0) << c.input << ": " << xmp.err;
        EXPECT_EQ(xmp.out.substr(xmp.out.find('\n') + 1), std::string(c.title) + "\n") << c.input;
    }
}

TEST(PdfAConversionOracle, ProfileOpensInLittleCms) {
    if (!HavePython()) GTEST_SKIP() << "PIL missing";
    const std::string dir = TempDir();
    WriteFile(dir + "/icc.py", std::string(kIccCheck));
    WriteFile(dir + "/srgb.icc", SrgbIccProfile::GetBytes());
    CommandResult r = RunCommand("/usr/bin/python3 " + ShellQuote(dir + "/icc.py") + " " + ShellQuote(dir + "/srgb.icc"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // White at L* 100, a* b* 0 (codes 128); black at L* 0.
    EXPECT_EQ(r.out, "255 128 128\n0 128 128\n");
}

TEST(PdfAConversionOracle, RendersEqualTheInput) {
    if (!HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
    const std::string dir = TempDir();
    for (const char* input : kPdfAInputs) {
        const std::string in = SourcePath("tests/fixtures/" + std::string(input)), out = dir + "/out.pdf";
        PdfAConverter::Convert(in, out, PdfALevel::PdfA2b);
        CommandResult a = RunCommand("pdftoppm -r 30 " + ShellQuote(in) + " | md5sum");
        CommandResult b = RunCommand("pdftoppm -r 30 " + ShellQuote(out) + " | md5sum");
        EXPECT_EQ(a.out, b.out) << input;
    }
}

TEST(PdfAConversionOracle, PdfboxPreflightAcceptsLevel1b) {
    if (!HavePdfboxPreflight()) GTEST_SKIP() << "PDFBox preflight missing";
    const std::string dir = TempDir();
    const std::string embedded = dir + "/embedded.pdf", standard = dir + "/standard.pdf";
    PdfAConverter::Convert(SourcePath("tests/fixtures/pdfa/ghostscript_pdfa2b.pdf"), embedded, PdfALevel::PdfA1b);
    PdfAConverter::Convert(SourcePath("tests/fixtures/pdfa/reportlab_info.pdf"), standard, PdfALevel::PdfA1b);
    const std::vector<std::string> reports = PdfboxPreflightA1b(std::vector<std::string>{embedded, standard});
    // Embedded fonts: the whole file passes.
    const std::string& report = reports[0];
    EXPECT_NE(report.find("is a valid PDF/A-1b file"), std::string::npos) << report;
    // Standard fonts the conversion cannot embed: nothing but the font rules
    // fails, so the information dictionary agrees with the XMP (producer,
    // creation and modification dates).
    const std::string& fonts = reports[1];
    EXPECT_NE(fonts.find("3.1.3 : Invalid Font definition"), std::string::npos) << fonts;
    EXPECT_EQ(fonts.find("7.2 :"), std::string::npos) << fonts;
    EXPECT_EQ(fonts.find("2.4.3 :"), std::string::npos) << fonts;
}

TEST(PdfAConversionOracle, PdfboxPreflightAgreesOnEveryFixtureAt1b) {
    if (!HavePdfboxPreflight()) GTEST_SKIP() << "PDFBox preflight missing";
    const std::string dir = TempDir();
    std::vector<std::string> inputs;
    for (const char* input : kPdfA1bInputs) inputs.push_back(SourcePath("tests/fixtures/" + std::string(input)));
    for (const char* input : kCorpusInputs)
        if (FileIO::FileExists(CorpusDir() + "/" + input)) inputs.push_back(CorpusDir() + "/" + input);
    // Every conversion first, then one validator run over the outputs and
    // over the inputs we call compliant as they are.
    std::vector<PdfAConversionResult> results;
    std::vector<std::string> outputs, compliantInputs;
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (PdfAConverter::Validate(inputs[i], PdfALevel::PdfA1b).IsCompliant) compliantInputs.push_back(inputs[i]);
        outputs.push_back(dir + "/out" + std::to_string(i) + ".pdf");
        results.push_back(PdfAConverter::Convert(inputs[i], outputs.back(), PdfALevel::PdfA1b));
    }
    std::vector<std::string> validated = outputs;
    validated.insert(validated.end(), compliantInputs.begin(), compliantInputs.end());
    const std::vector<std::string> reports = PdfboxPreflightA1b(validated);
    // A file we call compliant is one PDFBox accepts.
    for (size_t i = 0; i < compliantInputs.size(); ++i)
        EXPECT_NE(reports[outputs.size() + i].find("is a valid PDF/A-1b file"), std::string::npos)
            << compliantInputs[i];
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::string& input = inputs[i];
        const PdfAConversionResult& result = results[i];
        const std::string& report = reports[i];
        EXPECT_EQ(result.IsCompliant, report.find("is a valid PDF/A-1b file") != std::string::npos)
            << input << "\n" << report;
        // What PDFBox still rejects is what the conversion says remains.
        std::set<std::string> allowed;
        for (const PdfAViolation& v : result.RemainingViolations)
            for (const auto& row : kPreflightRules)
                if (Text::Utf8Encode(v.Code) == row.code) allowed.insert(row.rules.begin(), row.rules.end());
        for (const std::string& rule : PreflightRules(report))
            EXPECT_TRUE(allowed.count(rule)) << input << ": PDFBox rule " << rule << "\n" << report;
    }
}

TEST(PdfAConversionOracle, RepairsSeenByPikepdf) {
    if (!HavePython()) GTEST_SKIP() << "pikepdf missing";
    // Annotation flags in page order, the Info keys, the identification.
    const char* script = R"PY(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
print(*[int(a.get('/F', -1)) for p in pdf.pages for a in p.get('/Annots', [])])
print(*sorted(k for k in pdf.docinfo.keys()))
meta = pdf.open_metadata()
print(meta.get('pdfaid:part'), meta.get('pdfaid:conformance'))
)PY";
    const std::string dir = TempDir();
    WriteFile(dir + "/check.py", std::string(script));
    const struct {
        const char* input;
        PdfALevel level;
        const char* expected;
    } cases[] = {
        {"pdfa/reportlab_embedded.pdf", PdfALevel::PdfA1b,
         "4\n/Author /CreationDate /Creator /ModDate /Producer /Subject /Title /Trapped\n1 B\n"},
        {"pdfa/pikepdf_hidden_annotation.pdf", PdfALevel::PdfA2b,
         "6\n/Author /CreationDate /Creator /ModDate /Producer /Subject /Title /Trapped\n2 B\n"},
        {"pdfa/pikepdf_pdfa3u.pdf", PdfALevel::PdfA1b,
         "4\n/Author /CreationDate /Creator /ModDate /Producer /Subject /Title /Trapped\n1 B\n"},
        {"pdfa/pikepdf_pdfa3u.pdf", PdfALevel::PdfA2u,
         "4\n/Author /CreationDate /Creator /ModDate /Producer /Subject /Title /Trapped\n2 U\n"},
    };
    for (const auto& c : cases) {
        const std::string out = dir + "/out.pdf";
        PdfAConverter::Convert(SourcePath("tests/fixtures/" + std::string(c.input)), out, c.level);
        CommandResult r = RunCommand("/usr/bin/python3 " + ShellQuote(dir + "/check.py") + " " + ShellQuote(out));
        ASSERT_EQ(r.exitCode, 0) << c.input << ": " << r.err;
        EXPECT_EQ(r.out, c.expected) << c.input;
    }
}

TEST(PdfAConversionOracle, ValidatorSuiteVerdicts) {
    // The validator's own pass files for PDF/A-1 and PDF/A-2 (shared
    // corpus) pass at their level: the identification is read whatever XMP
    // form it takes, no creation date is asked of the information
    // dictionary, and files drawn in device-independent colour need no
    // output intent. The fail files of the colour clauses still fail.
    std::vector<std::string> passes;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(CorpusDir(), error)) {
        const std::string name = entry.path().filename().string();
        if (name.find("TWG_test_suite") != std::string::npos &&
            (name.find("pdfa1-pass") != std::string::npos || name.find("pdfa2-pass") != std::string::npos))
            passes.push_back(entry.path().string());
    }
    if (passes.empty()) GTEST_SKIP() << "public corpus missing";
    std::sort(passes.begin(), passes.end());
    const auto codes = [](const std::string& file, PdfALevel level) {
        std::string list;
        for (const PdfAViolation& v : PdfAConverter::Validate(file, level).Violations)
            list += (list.empty() ? "" : " ") + Text::Utf8Encode(v.Code);
        return list;
    };
    for (const std::string& file : passes) {
        const PdfALevel level =
            file.find("pdfa1-pass") != std::string::npos ? PdfALevel::PdfA1b : PdfALevel::PdfA2b;
        EXPECT_EQ(codes(file, level), "") << file;
    }
    EXPECT_GE(passes.size(), 29u);
    const struct {
        const char* file;
        PdfALevel level;
        const char* codes;
    } fails[] = {
        // DeviceCMYK with an RGB intent, for fill or stroke.
        {"veraPDF-co__TWG_test_files_TWG_test_suite_A011-A015-pdfa1-fail-a.pdf", PdfALevel::PdfA1b,
         "COLOR_SPACE_MISMATCH"},
        {"veraPDF-co__TWG_test_files_TWG_test_suite_A011-A015-pdfa1-fail-b.pdf", PdfALevel::PdfA1b,
         "COLOR_SPACE_MISMATCH"},
        {"veraPDF-co__TWG_test_files_TWG_test_suite_A011-A015-pdfa1-fail-c.pdf", PdfALevel::PdfA1b,
         "COLOR_SPACE_MISMATCH"},
        {"veraPDF-co__TWG_test_files_TWG_test_suite_A011-A015-pdfa1-fail-d.pdf", PdfALevel::PdfA1b,
         "COLOR_SPACE_MISMATCH"},
        // A CMYK pattern without an intent, its default space only on the page.
        {"veraPDF-co__TWG_test_files_TWG_test_suite_A028-pdfa2-fail-a.pdf", PdfALevel::PdfA2b,
         "NO_OUTPUT_INTENT NO_ICC_PROFILE COLOR_SPACE_MISMATCH"},
        // DeviceRGB text with a gray intent.
        {"veraPDF-co__PDF_A-1b_6.2_Graphics_6.2.3.3_Uncalibrated_color_space_veraPDF_test_suite_6-2-3-3-t01-fail-d.pdf",
         PdfALevel::PdfA1b, "COLOR_SPACE_MISMATCH"},
    };
    for (const auto& f : fails) {
        const std::string file = CorpusDir() + "/" + f.file;
        if (!FileIO::FileExists(file)) continue;
        EXPECT_EQ(codes(file, f.level), f.codes) << f.file;
    }
}
