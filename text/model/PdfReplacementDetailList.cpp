#include "text/model/PdfReplacementDetailList.h"

#include "core/support/Exceptions.h"

namespace Vorn::Pagewright {

const PdfReplacementDetail PdfReplacementDetailList::operator[](size_t index) const {
    if (index >= pages_.size()) throw ArgumentOutOfRangeException("index");
    return PdfReplacementDetail{pages_[index], texts_[index * 2], texts_[index * 2 + 1]};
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
