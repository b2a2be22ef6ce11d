#pragma once

// Page editing on PDF files: rotation and crop boxes (written as an
// incremental update; with nothing changed the output is a copy of the
// input), reordering, deletion and blank-page insertion (new files).
//
//   PdfPageEditResult r = PdfPageEditor::RotatePages("in.pdf", "out.pdf", 90,
//                                                    PdfPageEditOptions{.PageRange = {{2}}});
//   PdfPageEditor::ReorderPages("in.pdf", "out.pdf", {3, 1, 2});
//
// Every operation reads the whole input, loads it without a password and
// refuses an encrypted document with NotSupportedException "Encrypted PDF
// files are not supported."; file and loading errors propagate.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "content/graphics/PdfRect.h"
#include "core/support/Bytes.h"
#include "operations/pages/PdfPageEditTypes.h"

namespace Vorn::Pagewright {

class PdfPageEditor {
public:
    // The angle is checked before the file is read: ArgumentException
    // "Rotation must be a multiple of 90 degrees." (parameter degrees).
    static PdfPageEditResult RotatePages(const std::string& inputPath, const std::string& outputPath, int32_t degrees,
                                         const std::optional<PdfPageEditOptions>& options = std::nullopt);
    static PdfPageEditResult CropPages(const std::string& inputPath, const std::string& outputPath,
                                       const PdfRect& cropBox,
                                       const std::optional<PdfPageEditOptions>& options = std::nullopt);
    // The order is the whole page list of the new file. `warnings`, when
    // given, receives what could not be copied, here and below.
    static void ReorderPages(const std::string& inputPath, const std::string& outputPath,
                             const std::vector<int32_t>& newOrder, std::vector<std::u16string>* warnings = nullptr);
    static void DeletePages(const std::string& inputPath, const std::string& outputPath,
                            const std::vector<int32_t>& pageNumbers, std::vector<std::u16string>* warnings = nullptr);
    // The new file's bytes; the caller writes them.
    static Bytes InsertBlankPages(const Bytes& pdfBytes, const std::vector<PdfBlankPageInsertion>& insertions,
                                  std::vector<std::u16string>* warnings = nullptr);

    // Width and height in points; a value no member has gives Letter.
    static std::pair<double, double> GetPageSizePoints(PdfPageSize size);
};

}  // namespace Vorn::Pagewright
