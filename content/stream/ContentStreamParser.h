#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "content/stream/ContentOperator.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Exceptions.h"
#include "core/support/Limits.h"

namespace Vorn::Pagewright::Engine {

// A content stream of more operators than Limits::kMaxContentOperators,
// refused by Parse. Its kind is InvalidDataException; a caller that knows
// the page raises ForPage instead, so the message says where it is.
class ContentOperatorLimitException : public InvalidDataException {
public:
    ContentOperatorLimitException();
    InvalidDataException ForPage(int32_t pageNumber) const;
};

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
    // outside 64 bits (no partial list); ContentOperatorLimitException for
    // a stream of more than Limits::kMaxContentOperators operators, found
    // before any of its list is built.
    static ContentOperatorList Parse(std::span<const uint8_t> data);
    static constexpr int64_t kMaxOperators = Limits::kMaxContentOperators;
};

// The operands a streaming read fills anew, by kind: the n-th integer of an
// operator is the n-th one kept here, reused when this store is its only
// holder (the previous operator's list is emptied first) and replaced by a
// new object when someone else still holds it.
struct OperandStore {
    template <class T>
    struct Kept {
        std::vector<std::shared_ptr<T>> Items;
        // Items given to the operator being read.
        size_t Used = 0;
    };

    // Called once the previous operator's operands are dropped: its arrays
    // that nobody else holds let go of their items, so those can be reused.
    void Reset() {
        for (size_t i = 0; i < Arrays.Used; ++i)
            if (Arrays.Items[i].use_count() == 1) Arrays.Items[i]->Items.clear();
        Ints.Used = Reals.Used = Names.Used = Strings.Used = Arrays.Used = 0;
    }

    Kept<PdfInt> Ints;
    Kept<PdfReal> Reals;
    Kept<PdfName> Names;
    Kept<PdfStr> Strings;
    Kept<PdfArray> Arrays;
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
