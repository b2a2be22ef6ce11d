#include "text/model/PdfReplacementDetailList.h"

#include "core/support/Exceptions.h"

namespace Vorn::Pagewright {

const PdfReplacementDetail PdfReplacementDetailList::operator[](size_t index) const {
    PdfReplacementDetail detail;
    Read(index, detail);
    return detail;
}

void PdfReplacementDetailList::Read(size_t index, PdfReplacementDetail& detail) const {
    if (index >= pages_.size()) throw ArgumentOutOfRangeException("index");
    detail.PageNumber = pages_[index];
    texts_.Read(index * 2, detail.OriginalText);
    texts_.Read(index * 2 + 1, detail.ReplacementText);
}

int32_t PdfReplacementDetailList::PageNumberAt(size_t index) const {
    if (index >= pages_.size()) throw ArgumentOutOfRangeException("index");
    return pages_[index];
}

void PdfReplacementDetailList::Add(int32_t pageNumber, std::u16string_view originalText,
                                   std::u16string_view replacementText) {
    texts_.push_back(originalText);
    texts_.push_back(replacementText);
    pages_.push_back(pageNumber);
}

void PdfReplacementDetailList::clear() {
    pages_.clear();
    texts_.clear();
}

}  // namespace Vorn::Pagewright
