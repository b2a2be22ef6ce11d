#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "core/objects/PdfObjects.h"
#include "core/support/Bytes.h"
#include "core/support/InputBytes.h"
#include "core/support/Limits.h"
#include "core/syntax/PdfParseStacks.h"
#include "core/syntax/PdfToken.h"
#include "core/syntax/PdfTokenizer.h"

namespace Vorn::Pagewright::Engine {

// Builds objects from the tokens of a tokenizer, reading and moving its
// Position. Arrays and dictionaries nested deeper than kMaxNesting raise
// InvalidOperationException "Nesting too deep".
// The object a scalar token stands for (number, name, string, boolean,
// null); nullptr for keywords, delimiters and the end. Shared by the object
// and content-stream parsers, which decide the rest themselves.
PdfObjPtr ScalarFromToken(const PdfToken& token);
PdfObjPtr ScalarFromToken(const PdfTokenView& token);

class PdfParser {
public:
    static constexpr int kMaxNesting = Limits::kMaxObjectNesting;
    // References of an array are made this many to a block (see ParseArray).
    static constexpr size_t kReferenceBlock = 256;

    // stacks: ones lent by the caller, else the parser's own.
    explicit PdfParser(PdfTokenizer& tokenizer, PdfParseStacks* stacks = nullptr)
        : Tokenizer(tokenizer), stacks_(stacks ? *stacks : ownStacks_) {}
    PdfParser(const PdfParser&) = delete;
    PdfParser& operator=(const PdfParser&) = delete;

    // One object from the token just read (reads more tokens for arrays,
    // dictionaries and references). ArrayEnd, DictEnd and Eof raise
    // InvalidOperationException "Unexpected token: " + token text.
    PdfObjPtr ParseObject(const PdfToken& token);
    PdfObjPtr ParseObject(const PdfTokenView& token);
    // The array after "[" (an unterminated array ends at the end of data).
    std::shared_ptr<PdfArray> ParseArray();
    // The dictionary after "<<" (an unterminated one ends at the end of data).
    std::shared_ptr<PdfDict> ParseDict();
    // The object after "N G obj": the object, or a PdfStream when stream
    // data follows; consumes "endobj" when present.
    PdfObjPtr ParseIndirectObject();
    // Stream data from start when its length is not usable: up to the first
    // "endstream" followed by "endobj" (or with no room left for it), minus
    // the CR and LF bytes before it; else to the end of the data.
    Bytes FindEndstream(int32_t start) const;
    // Where that scan ends the data: the index after the last data byte, or
    // none when no "endstream" is accepted.
    std::optional<int64_t> FindEndstreamEnd(int32_t start) const;
    // The same over data from start (to at most 2^31 - 1 bytes).
    static std::optional<int64_t> FindEndstreamEnd(std::span<const uint8_t> data, int64_t start);
    // "endstream" at pos, after white space.
    static bool EndstreamFollows(std::span<const uint8_t> data, int64_t pos);
    // The same, reading the input by range.
    static bool EndstreamFollows(const InputBytes& input, int64_t pos);

    PdfTokenizer& Tokenizer;
    // The storage the tokenizer's bytes live in: when set, stream data is
    // borrowed from it instead of copied.
    std::shared_ptr<const void> Owner;
    // When set, the tokenizer reads a copy of File's bytes from offset Base
    // (a window): stream data is then taken from File at file offsets, and
    // the bytes around it are read by range.
    const InputBytes* File = nullptr;
    int64_t Base = 0;

private:
    PdfObjPtr WindowStream(const PdfObjPtr& obj);
    // After an integer: "G R" follows (read, with G's value), or nothing is
    // read.
    bool ReferenceFollows(int32_t& generation);
    class DepthGuard;
    template <class Stack>
    class StackMark;
    int depth_ = 0;
    PdfParseStacks ownStacks_;
    PdfParseStacks& stacks_;
};

}  // namespace Vorn::Pagewright::Engine
