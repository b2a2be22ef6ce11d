#include "text/extract/PdfPageTextList.h"

#include <cstring>
#include <limits>
#include <span>

#include "core/filters/FlateCodec.h"
#include "core/support/Exceptions.h"

namespace Vorn::Pagewright {

using Engine::FlateCodec;

namespace {

// Texts of fewer bytes stay as they are: deflating them saves little.
constexpr size_t kDeflateFrom = 1024;

}  // namespace

PdfPageTextList::PdfPageTextList(std::initializer_list<PdfPageText> pages) {
    for (const PdfPageText& page : pages) push_back(page);
}

PdfPageTextList& PdfPageTextList::operator=(std::initializer_list<PdfPageText> pages) {
    PdfPageTextList list(pages);
    *this = std::move(list);
    return *this;
}

void PdfPageTextList::clear() {
    entries_.clear();
    blocks_.clear();
}

void PdfPageTextList::push_back(const PdfPageText& page) {
    const std::u16string& text = page.Text;
    if (text.size() > std::numeric_limits<uint32_t>::max() / 2 ||
        entries_.size() >= std::numeric_limits<uint32_t>::max())
        throw OverflowException("The text is too long to be held.");
    Entry entry;
    entry.PageNumber = page.PageNumber;
    entry.Units = static_cast<uint32_t>(text.size());
    const bool narrow = FitsOneByteUnits(text);
    Bytes packed(narrow ? text.size() : text.size() * 2);
    if (narrow)
        NarrowUnits(text, packed.data());
    else if (!packed.empty())
        std::memcpy(packed.data(), text.data(), packed.size());
    entry.Kept = narrow ? Form::Narrow : Form::Wide;
    if (packed.size() >= kDeflateFrom) {
        Bytes deflated = FlateCodec::Deflate(packed);
        if (deflated.size() < packed.size()) {
            packed = std::move(deflated);
            entry.Kept = narrow ? Form::DeflatedNarrow : Form::DeflatedWide;
        }
    }
    entry.Bytes = static_cast<uint32_t>(packed.size());
    if (!packed.empty()) std::memcpy(blocks_.Append(packed.size(), entry.At), packed.data(), packed.size());
    entries_.push_back(entry);
}

const PdfPageTextList::Entry& PdfPageTextList::EntryAt(size_t index) const {
    if (index >= entries_.size()) throw ArgumentOutOfRangeException("index");
    return entries_[index];
}

int32_t PdfPageTextList::PageNumberAt(size_t index) const { return EntryAt(index).PageNumber; }

size_t PdfPageTextList::TextLengthAt(size_t index) const { return EntryAt(index).Units; }

const PdfPageText PdfPageTextList::operator[](size_t index) const {
    const Entry& entry = EntryAt(index);
    PdfPageText page;
    page.PageNumber = entry.PageNumber;
    if (entry.Units == 0) return page;
    const bool narrow = entry.Kept == Form::Narrow || entry.Kept == Form::DeflatedNarrow;
    const size_t units = entry.Units;
    const size_t bytes = narrow ? units : units * 2;
    const uint8_t* data = blocks_.At(entry.At);
    Bytes inflated;
    if (entry.Kept == Form::DeflatedNarrow || entry.Kept == Form::DeflatedWide) {
        inflated = FlateCodec::Inflate(std::span<const uint8_t>(data, entry.Bytes), bytes);
        if (inflated.size() != bytes) throw InvalidOperationException("A held page text is damaged.");
        data = inflated.data();
    }
    if (narrow) {
        page.Text = WidenUnits(data, units);
    } else {
        page.Text.assign(units, u'\0');
        std::memcpy(page.Text.data(), data, bytes);
    }
    return page;
}

size_t PdfPageTextList::StoredBytes() const { return entries_.capacity() * sizeof(Entry) + blocks_.StoredBytes(); }

}  // namespace Vorn::Pagewright
