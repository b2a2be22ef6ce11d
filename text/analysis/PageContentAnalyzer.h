#pragma once

// Coarse measurements of what a page shows, without rendering: text and
// image coverage of the page area (from the current transformation matrix
// only), the count of visible characters, and whether an invisible text
// layer (render mode 3 or 7) lies over an image, as OCR leaves on scans.
//
//   PageAnalysis a = PageContentAnalyzer::Analyze(doc, page);   // never raises
//
// Areas: an image covers the unit square, so |det CTM|; a shown text
// sqrt|det CTM| * characters * 0.5 * size^2 (size 1 when not positive).
// Form XObjects are followed through their /Matrix down to depth 6.
//
// The walk is ContentWalker's under its own rules: strict operands (a Tf
// needs its size; an operand that is not a number counts 0); a form starts
// from the default state under the CTM of its Do; a form drawing itself is
// walked again down to the depth limit; 4,000,000 operators per page.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "content/fonts/FontCache.h"
#include "content/fonts/FontDecoder.h"
#include "content/interpret/Matrix.h"
#include "content/stream/ContentOperator.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Limits.h"

namespace Vorn::Pagewright::Engine {

class PdfDocument;
struct PdfPage;

struct PageAnalysis {
    // Estimated text area / page area, 0 to 1.
    double TextCoverage = 0;
    // Summed image area / page area, 0 to 1.
    double ImageCoverage = 0;
    // Characters of the page's extracted text that are not white space.
    int32_t TextCharCount = 0;
    // Some image was drawn and some non-empty text shown in render mode 3 or 7.
    bool HasInvisibleTextLayer = false;
    // The page content decodes past Limits::kMaxContentSize: what is
    // measured is the content up to there.
    bool ContentCut = false;
};

class PageContentAnalyzer {
public:
    // Forms deeper than this are not followed (the page content is depth 0).
    static constexpr int kMaxFormDepth = Limits::kMaxAnalysisFormDepth;

    // A PDF matrix [a b c d e f].
    using Mat = Matrix;

    // What one page's whole walk accumulates.
    struct Accumulators {
        double ImageArea = 0;
        double TextArea = 0;
        bool ImageSeen = false;
        bool InvisibleTextSeen = false;
    };

    // Never raises: extraction errors give a count of 0, walk errors keep
    // what was accumulated so far. fonts (may be null: the page's own) is
    // the document's font cache.
    static PageAnalysis Analyze(PdfDocument& doc, const PdfPage& page, FontCache* fonts = nullptr);
    // Analyze's ImageCoverage and HasInvisibleTextLayer from the page's
    // content already parsed (operators as parsed, before any change),
    // without extracting or parsing the page again: text is decoded only
    // while no invisible text has been seen and only in render mode 3 or 7.
    // TextCoverage and TextCharCount stay 0. Never raises.
    static PageAnalysis AnalyzeImageLayers(PdfDocument& doc, const PdfPage& page,
                                           const ContentOperatorList& operators, FontCache* fonts = nullptr);
    // Interprets one decoded content stream; a parse error ends it quietly.
    // resources may be null; forms read their fonts through fontCache
    // (null: the walk's own).
    static void WalkContent(PdfDocument& doc, std::span<const uint8_t> content,
                            const std::shared_ptr<PdfDict>& resources, const FontDecoder::FontMap& fonts,
                            const Mat& ctm, int depth, Accumulators& acc, FontCache* fontCache = nullptr);
    // Adds a shown text's area; the text's length (0 when absent).
    static int32_t AddTextArea(const std::optional<std::u16string>& text, const Mat& ctm, double& textArea,
                               bool& invisibleTextSeen, double fontSize, double renderMode);
    // The same for a text of `length` UTF-16 units.
    static int32_t AddTextLength(size_t length, const Mat& ctm, double& textArea, bool& invisibleTextSeen,
                                 double fontSize, double renderMode);
    // Characters that are not white space; 0 for none.
    static int32_t CountNonWhitespace(const std::optional<std::u16string>& text);
    // Limited to 0..1; NaN gives 0.
    static double Clamp01(double value);
    // An integer or real as a double; anything else 0.
    static double ToDouble(const PdfObjPtr& operand);
    // Each element through ToDouble.
    static Mat MatFromOperands(std::span<const PdfObjPtr> operands);
    static Mat MatFromArray(const PdfArray& array);
    // Decoded text, or none when decoding raises.
    static std::optional<std::u16string> TryDecodeText(FontInfo* font, const PdfStr& str);
    static std::optional<std::u16string> TryDecodeTjArray(FontInfo* font, const PdfArray& array);
};

}  // namespace Vorn::Pagewright::Engine
