#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Vorn::Pagewright {

// What a page mainly shows.
enum class PageContentKind : int32_t {
    Digital = 0,
    Scanned = 1,
    AlreadyOcrd = 2,
    Empty = 3,
};

// One page's classification and the measurements behind it; set once, at
// construction.
class PageContentInfo {
public:
    PageContentInfo(int32_t pageNumber, PageContentKind kind, int32_t textCharCount, double textCoverageRatio,
                    double imageCoverageRatio, bool hasInvisibleTextLayer,
                    std::vector<std::u16string> warnings = {})
        : pageNumber_(pageNumber),
          kind_(kind),
          textCharCount_(textCharCount),
          textCoverageRatio_(textCoverageRatio),
          imageCoverageRatio_(imageCoverageRatio),
          hasInvisibleTextLayer_(hasInvisibleTextLayer),
          warnings_(std::move(warnings)) {}

    // 1-based.
    int32_t PageNumber() const { return pageNumber_; }
    PageContentKind Kind() const { return kind_; }
    // Characters of the page text that are not white space.
    int32_t TextCharCount() const { return textCharCount_; }
    // Fractions of the page area, 0 to 1.
    double TextCoverageRatio() const { return textCoverageRatio_; }
    double ImageCoverageRatio() const { return imageCoverageRatio_; }
    // An image is drawn and text is shown in render mode 3 or 7.
    bool HasInvisibleTextLayer() const { return hasInvisibleTextLayer_; }
    // What the measurements could not take in (content read only in part).
    const std::vector<std::u16string>& Warnings() const { return warnings_; }

    friend bool operator==(const PageContentInfo&, const PageContentInfo&) = default;

private:
    int32_t pageNumber_;
    PageContentKind kind_;
    int32_t textCharCount_;
    double textCoverageRatio_;
    double imageCoverageRatio_;
    bool hasInvisibleTextLayer_;
    std::vector<std::u16string> warnings_;
};

}  // namespace Vorn::Pagewright
