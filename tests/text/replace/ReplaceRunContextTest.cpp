/*
 * Checks what a replacement run and its stream contexts hand on to the code that uses them. The
 * run derives its styling flag and its optional CJK font from the options and refers to the
 * caller's result. A stream context is built on such a run in one of two ways, and that choice
 * fixes the text encoding and whether a document is attached.
 */
#include <gtest/gtest.h>

#include "ReplaceTestSupport.h"
#include "core/document/PdfDocument.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Engine::ReplaceTesting;

TEST(ReplaceRunContext, OptionsSeenByTheStages) {
    struct Case {
        const char* label;
        // The lambdas in the table capture nothing, so they convert to this plain function
        // pointer.
        void (*set)(PdfFindReplaceOptions&);
        bool styling;
        std::optional<CjkFontCandidate> cjk;
    } cases[] = {
        {"defaults", [](PdfFindReplaceOptions&) {}, false, std::nullopt},
        {"bold", [](PdfFindReplaceOptions& o) { o.ReplacementBold = true; }, true, std::nullopt},
        {"underline", [](PdfFindReplaceOptions& o) { o.ReplacementUnderline = true; }, true, std::nullopt},
        {"strikethrough", [](PdfFindReplaceOptions& o) { o.ReplacementStrikethrough = true; }, true, std::nullopt},
        {"text colour", [](PdfFindReplaceOptions& o) { o.ReplacementTextColor = PdfColor(1, 0, 0); }, true, std::nullopt},
        {"highlight", [](PdfFindReplaceOptions& o) { o.ReplacementHighlightColor = PdfColor(1, 0, 0); }, true,
         std::nullopt},
        {"CJK font of the run", [](PdfFindReplaceOptions& o) {
             // Path and face index travel together: this case expects the candidate
             // {"/fonts/a.ttc", 2}, while the index without a path gives no candidate.
             o.CjkFontPath = "/fonts/a.ttc";
             o.CjkFontIndex = 2;
         }, false, CjkFontCandidate{"/fonts/a.ttc", 2}},
        {"a face index alone names no font", [](PdfFindReplaceOptions& o) { o.CjkFontIndex = 2; }, false,
         std::nullopt},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(testing::Message() << "case " << i << " (" << cases[i].label << ")");
        // Fresh options for each case, so that a setting from one row can't leak into the next.
        PdfFindReplaceOptions options;
        cases[i].set(options);
        TextReplacerResult result;
        TextReplacer::RunContext run({{u"a", u"b"}}, options, result);
        EXPECT_EQ(run.StylingEnabled, cases[i].styling);
        EXPECT_EQ(run.CjkUserFont, cases[i].cjk);
        ASSERT_EQ(run.Pairs.size(), 1u);
        // Compares addresses: the run must write into the caller's result, not a copy, so the
        // result has to outlive the run.
        EXPECT_EQ(&run.Result, &result);
    }
}

TEST(ReplaceRunContext, EncodingOfAStream) {
    TextReplacerResult result;
    TextReplacer::RunContext run({}, {}, result);
    const FontDecoder::FontMap fonts;
    // Empty bytes are enough, because the page number and width are passed in rather than read
    // from the document.
    PdfDocument doc{Bytes{}};
    const auto page = TextReplacer::StreamContext::PageContent(run, doc, 3, 612, fonts);
    EXPECT_EQ(page.Encoding, TextReplacer::TextEncoding::ThroughDocument);
    EXPECT_EQ(page.Document(), &doc);
    EXPECT_EQ(page.PageNumber, 3);
    EXPECT_EQ(page.PageWidth, 612);
    const auto form = TextReplacer::StreamContext::OwnCodeMap(run, 3, 0, fonts);
    EXPECT_EQ(form.Encoding, TextReplacer::TextEncoding::OwnCodeMap);
    // A context with its own code map has no document, so users of Document() must expect null.
    EXPECT_EQ(form.Document(), nullptr);
    EXPECT_EQ(&form.Fonts, &fonts);
}
