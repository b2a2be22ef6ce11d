// Extraction and analysis over every document fixture, damaged and hostile
// ones included: errors of the kinds the loader and parser raise are fine,
// crashes and sanitizer reports are not, and analysis never raises.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/document/PdfDocument.h"
#include "core/support/Exceptions.h"
#include "support/TestSupport.h"
#include "text/analysis/PageContentAnalyzer.h"
#include "text/extract/PdfTextExtractor.h"
#include "text/extract/TextTestPdf.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

TEST(ExtractTextCorpus, EveryFixtureExtractsOrRaisesAKnownError) {
    std::vector<std::string> files;
    for (const char* folder : {"tests/fixtures", "tests/content/fonts/fixtures"}) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(SourcePath(folder), ec))
            if (entry.is_regular_file() && entry.path().extension() == ".pdf") files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    ASSERT_GT(files.size(), 20u);
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const Bytes data = ReadFile(file);
        try {
            PdfStructuredTextResult s = PdfTextExtractor::ExtractStructured(data, std::nullopt);
            for (const auto& page : s.Pages)
                for (const auto& block : page.TextBlocks) {
                    EXPECT_TRUE(std::isfinite(block.X) && std::isfinite(block.Y) && std::isfinite(block.FontSize));
                }
            PdfTextResult p = PdfTextExtractor::ExtractPlain(data, std::nullopt);
            EXPECT_EQ(p.Pages.size(), s.Pages.size());
        } catch (const Exception&) {
            // Unloadable, encrypted or unparsable content: reported, not crashed.
        }
        try {
            PdfDocument doc(data);
            doc.Load();
            for (const PdfPage& page : doc.Pages) {
                PageAnalysis a = PageContentAnalyzer::Analyze(doc, page);
                EXPECT_TRUE(a.TextCoverage >= 0 && a.TextCoverage <= 1);
                EXPECT_TRUE(a.ImageCoverage >= 0 && a.ImageCoverage <= 1);
                EXPECT_GE(a.TextCharCount, 0);
            }
        } catch (const Exception&) {
            // The loader's own errors.
        }
    }
}

TEST(ExtractTextCorpus, RandomOperatorSoupNeverCrashes) {
    // Operators of every kind the walkers read, with operands of every kind
    // in every position, on a page whose resources hold a font, an image and
    // a form that draws itself.
    const char* vocabulary[] = {"q", "Q", "cm", "Tf", "Tr", "Tj", "TJ", "'", "\"", "Tm", "Td", "TD", "T*", "BT",
                                "ET", "Do", "BI /W 1 /H 1 /BPC 8 /CS /G ID \xff EI", "/F1", "/Im", "/Fm", "/Nope",
                                "(abc)", "<00ff41>", "()", "[(a) -20 (b)]", "[]", "[1 2 3 4 5 6]", "<< /A 1 >>", "1",
                                "-3", "0", "2.5", "-0.0", "1e5", "null", "true", "99999999999"};
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    for (int round = 0; round < 300; ++round) {
        std::string content;
        const int count = 1 + static_cast<int>(next() % 60);
        for (int i = 0; i < count; ++i) {
            content += vocabulary[next() % std::size(vocabulary)];
            content += ' ';
        }
        TestPdf pdf;
        int32_t image = pdf.Stream("<< /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 >>", "\xff");
        int32_t form = pdf.Reserve();
        pdf.Stream(form,
                   "<< /Subtype /Form /Matrix [0.5 0 0 0.5 1 1] /Resources << /XObject << /Fm " + TestPdf::Ref(form) +
                       " /Im " + TestPdf::Ref(image) + " >> >> >>",
                   content);
        pdf.Page("/Resources << /Font << /F1 " + TestPdf::Font() + " >> /XObject << /Im " + TestPdf::Ref(image) +
                     " /Fm " + TestPdf::Ref(form) + " >> >>",
                 content);
        const Bytes file = pdf.Finish();
        SCOPED_TRACE(content);
        // Nothing in the vocabulary is a parse error, so extraction must not raise.
        EXPECT_NO_THROW(PdfTextExtractor::ExtractPlain(file, std::nullopt));
        EXPECT_NO_THROW(PdfTextExtractor::ExtractStructured(file, std::nullopt));
        PdfDocument doc(file);
        doc.Load();
        PageAnalysis a = PageContentAnalyzer::Analyze(doc, doc.Pages.at(0));
        EXPECT_TRUE(a.TextCoverage >= 0 && a.TextCoverage <= 1);
        EXPECT_TRUE(a.ImageCoverage >= 0 && a.ImageCoverage <= 1);
    }
}
