#pragma once

// The document's page list, walked from the page tree on first use: a
// command that reads no page never pays for the walk of a large tree.
// Reads like a std::vector<PdfPage>; every access, const or not, fills it
// first when the loader left it to be filled.

#include <cstddef>
#include <utility>
#include <vector>

#include "core/document/PdfPage.h"

namespace Vorn::Pagewright::Engine {

class PdfDocument;

class PdfPageList {
public:
    using value_type = PdfPage;
    using size_type = std::vector<PdfPage>::size_type;
    using difference_type = std::vector<PdfPage>::difference_type;
    using reference = PdfPage&;
    using const_reference = const PdfPage&;
    using iterator = std::vector<PdfPage>::iterator;
    using const_iterator = std::vector<PdfPage>::const_iterator;

    explicit PdfPageList(PdfDocument& owner) : owner_(&owner) {}
    PdfPageList(const PdfPageList&) = delete;
    PdfPageList& operator=(const PdfPageList&) = delete;
    PdfPageList& operator=(std::vector<PdfPage> pages) {
        pending_ = false;
        pages_ = std::move(pages);
        return *this;
    }

    std::vector<PdfPage>& Vector() {
        Fill();
        return pages_;
    }
    const std::vector<PdfPage>& Vector() const {
        Fill();
        return pages_;
    }
    operator std::vector<PdfPage>&() { return Vector(); }
    operator const std::vector<PdfPage>&() const { return Vector(); }

    // The list has been walked (or was never left to be walked).
    bool Filled() const { return !pending_; }

    iterator begin() { return Vector().begin(); }
    iterator end() { return Vector().end(); }
    const_iterator begin() const { return Vector().begin(); }
    const_iterator end() const { return Vector().end(); }
    const_iterator cbegin() const { return Vector().cbegin(); }
    const_iterator cend() const { return Vector().cend(); }
    size_type size() const { return Vector().size(); }
    bool empty() const { return Vector().empty(); }
    PdfPage& operator[](size_type i) { return Vector()[i]; }
    const PdfPage& operator[](size_type i) const { return Vector()[i]; }
    PdfPage& at(size_type i) { return Vector().at(i); }
    const PdfPage& at(size_type i) const { return Vector().at(i); }
    PdfPage& front() { return Vector().front(); }
    const PdfPage& front() const { return Vector().front(); }
    PdfPage& back() { return Vector().back(); }
    const PdfPage& back() const { return Vector().back(); }
    void push_back(const PdfPage& page) { Vector().push_back(page); }
    void push_back(PdfPage&& page) { Vector().push_back(std::move(page)); }
    void clear() {
        pending_ = false;
        pages_.clear();
    }

private:
    friend class PdfDocument;

    // Defined in PdfDocument.cpp: walks the owner's page tree once.
    void Fill() const;
    // Empty, to be walked on first use.
    void Defer() {
        pages_.clear();
        pending_ = true;
    }

    PdfDocument* owner_;
    mutable bool pending_ = false;
    mutable std::vector<PdfPage> pages_;
};

}  // namespace Vorn::Pagewright::Engine
