#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "content/stream/ContentOperator.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Limits.h"

namespace Vorn::Pagewright::Engine {


// Turns the decoded bytes of a content stream into its operators. Tolerant:
// bad syntax never raises; operands left over at the end are dropped; inline
// images are kept as opaque bytes. No references are built ("1 0 R" gives
// two integers and the name R); keywords, "]" and ">>" met where an operand
// is read become names.
class ContentStreamParser {
public:
    // Arrays and dictionaries nested deeper than this inside an operand are
    // skipped up to their balancing close and stand as empty containers.
    static constexpr int kMaxNesting = Limits::kMaxObjectNesting;

    // The operators in stream order. Each span (SourceOffset, SourceLength)
    // indexes into data; an operator without operands owns the white space
    // and comments before its keyword. OverflowException for an integer
    // outside 64 bits (no partial list).
    static ContentOperatorList Parse(std::span<const uint8_t> data);
};

// Operands a streaming read may fill anew: objects of the previous
// operator that nobody else holds.
struct OperandPool {
    static constexpr size_t kMaxEach = 1024;

    template <class T>
    static std::shared_ptr<T> Take(std::vector<std::shared_ptr<T>>& list) {
        if (list.empty()) return nullptr;
        std::shared_ptr<T> item = std::move(list.back());
        list.pop_back();
        return item;
    }
    // Keeps value for reuse when it is the only hold on it (an array's
    // items with it).
    void Recycle(PdfObjPtr&& value) {
        if (!value || value.use_count() != 1) return;
        switch (value->Kind()) {
            case PdfKind::Int:
                Keep(Ints, std::static_pointer_cast<PdfInt>(std::move(value)));
                return;
            case PdfKind::Real:
                Keep(Reals, std::static_pointer_cast<PdfReal>(std::move(value)));
                return;
            case PdfKind::Name:
                Keep(Names, std::static_pointer_cast<PdfName>(std::move(value)));
                return;
            case PdfKind::Str:
                Keep(Strings, std::static_pointer_cast<PdfStr>(std::move(value)));
                return;
            case PdfKind::Array:
                RecycleArray(std::static_pointer_cast<PdfArray>(std::move(value)));
                return;
            default:
                return;
        }
    }

    template <class T>
    static void Keep(std::vector<std::shared_ptr<T>>& list, std::shared_ptr<T>&& item) {
        if (list.size() < kMaxEach) list.push_back(std::move(item));
    }
    void RecycleArray(std::shared_ptr<PdfArray>&& array);

    std::vector<std::shared_ptr<PdfInt>> Ints;
    std::vector<std::shared_ptr<PdfReal>> Reals;
    std::vector<std::shared_ptr<PdfName>> Names;
    std::vector<std::shared_ptr<PdfStr>> Strings;
    std::vector<std::shared_ptr<PdfArray>> Arrays;
};

// Reads a content stream one operator at a time, as Parse reads it, for
// walks that look at each operator only while it is visited. The operator
// and its operands are reused for the next one (an operand that another
// holder still shares is left to it), so a long stream costs almost no
// allocation once its first operators are read.
class ContentStreamReader {
public:
    explicit ContentStreamReader(std::span<const uint8_t> data);
    ContentStreamReader(const ContentStreamReader&) = delete;
    ContentStreamReader& operator=(const ContentStreamReader&) = delete;
    ~ContentStreamReader();

    // The next operator, valid until the next call; null at the end.
    // OverflowException as Parse raises it (the operators before it have
    // been read).
    const ContentOperator* Next();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace Vorn::Pagewright::Engine
