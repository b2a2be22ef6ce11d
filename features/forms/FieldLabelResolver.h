#pragma once

// Human captions for form fields from the text printed around their widgets:
// text blocks of the page (positions in the stream's own coordinates, the CTM
// not applied), joined into runs and lines, cleaned, and scored by where they
// stand relative to the widget box; the lowest score wins, and labels that
// several widgets of one page share are numbered ("Amount", "Amount 2").

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "content/fonts/FontDecoder.h"
#include "core/support/Bytes.h"
#include "features/forms/FormFieldInfo.h"

namespace Vorn::Pagewright::Engine {

class PdfDocument;
struct PdfPage;

namespace FieldLabelResolver {

struct TextBlockInfo {
    std::u16string Text;
    double X = 0;
    double Y = 0;
    double FontSize = 0;
};

struct LabelTarget {
    FormFieldInfo* Field = nullptr;
    double MinX = 0;
    double MinY = 0;
    double MaxX = 0;
    double MaxY = 0;
};

// Sets DisplayName on the fields that get a label. Only fields whose own
// dictionary is an indirect object listed in a page's /Annots are labelled.
// Font decoding and content parsing errors propagate.
void ResolveLabels(PdfDocument& doc, std::vector<FormFieldInfo>& fields);

// The page's text blocks, then those of every Form XObject of its resources
// (in form space, drawn or not). A content that cannot be read gives none.
std::vector<TextBlockInfo> GetPageTextBlocks(PdfDocument& doc, const PdfPage& page);

// Pipeline steps.
void ExtractTextBlocks(const Bytes& content, const FontDecoder::FontMap& fonts, std::vector<TextBlockInfo>& out);
std::vector<TextBlockInfo> MergeSamePositionRuns(const std::vector<TextBlockInfo>& blocks);
std::vector<TextBlockInfo> AddLineMergedBlocks(const std::vector<TextBlockInfo>& blocks);
void AssignUniqueLabels(const std::vector<TextBlockInfo>& blocks, const std::vector<LabelTarget>& targets);
// The best caption for the box with its score (lower is better); none when
// no block fits.
std::optional<std::pair<std::u16string, double>> FindBestLabel(const std::vector<TextBlockInfo>& blocks,
                                                               double minX, double minY, double maxX,
                                                               double maxY);
std::u16string NormalizeLabel(std::u16string_view text);
bool IsNoiseText(std::u16string_view normalized);
bool IsDigitsOnly(std::u16string_view text);

}  // namespace FieldLabelResolver

}  // namespace Vorn::Pagewright::Engine
