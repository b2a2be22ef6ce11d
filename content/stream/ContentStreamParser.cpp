#include "content/stream/ContentStreamParser.h"

#include <utility>

#include "core/objects/PdfObjects.h"
#include "core/syntax/PdfParser.h"
#include "core/syntax/PdfTokenizer.h"

namespace Vorn::Pagewright::Engine {

namespace {

// Bytes that may follow the "EI" closing an inline image (besides white space).
bool EndsInlineImageKeyword(uint8_t c) {
    switch (c) {
        case '(': case ')': case '<': case '>': case '[': case ']': case '/': case '%':
            return true;
        default:
            return PdfTokenizer::IsWhitespace(c);
    }
}

// One pass over one stream. The tokenizer moves at least one byte per token
// it returns before the end (")", "{" and "}" come back as one-character
// keywords), so every loop below advances.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> data) : data_(data), tokens_(data), end_(tokens_.Length()) {}

    ContentOperatorList Run();

private:
    PdfObjPtr Operand(const PdfToken& token);
    PdfObjPtr ReadArray();
    PdfObjPtr ReadDict();
    void SkipNested();
    void SkipInlineImage();

    std::span<const uint8_t> data_;
    PdfTokenizer tokens_;
    const int32_t end_;
    int depth_ = 0;
};

ContentOperatorList Reader::Run() {
    ContentOperatorList result;
    std::vector<PdfObjPtr> pending;
    int32_t start = 0;
    for (;;) {
        tokens_.SkipWhitespaceAndComments();
        if (tokens_.Position >= end_) break;
        const int32_t p = tokens_.Position;
        PdfToken token = tokens_.NextToken();
        if (token.Type == PdfTokenType::Eof) break;
        if (token.Type != PdfTokenType::Keyword) {
            if (pending.empty()) start = p;
            pending.push_back(Operand(token));
            continue;
        }
        auto op = std::make_shared<ContentOperator>();
        if (token.Value == "BI") {
            SkipInlineImage();
            op->InlineImageData.emplace(data_.begin() + start, data_.begin() + tokens_.Position);
        }
        op->Operator = std::move(token.Value);
        op->Operands = std::move(pending);
        pending.clear();
        op->SourceOffset = start;
        op->SourceLength = tokens_.Position - start;
        result.push_back(std::move(op));
        start = tokens_.Position;
    }
    return result;
}

PdfObjPtr Reader::Operand(const PdfToken& token) {
    if (token.Type == PdfTokenType::ArrayStart) return ReadArray();
    if (token.Type == PdfTokenType::DictStart) return ReadDict();
    if (PdfObjPtr scalar = ScalarFromToken(token)) return scalar;
    // A stray ">>", "]" or keyword in operand position reads as a name.
    return MakeObj<PdfName>(token.Value);
}

// After "[": elements up to "]" or the end of the data.
PdfObjPtr Reader::ReadArray() {
    auto array = MakeObj<PdfArray>();
    if (depth_ >= ContentStreamParser::kMaxNesting) {
        SkipNested();
        return array;
    }
    ++depth_;
    for (;;) {
        PdfToken token = tokens_.NextToken();
        if (token.Type == PdfTokenType::ArrayEnd || token.Type == PdfTokenType::Eof) break;
        array->Items.push_back(Operand(token));
    }
    --depth_;
    return array;
}

// After "<<": name keys with their values up to ">>", the end of the data or
// a key that is not a name (consumed; what follows belongs to the caller).
PdfObjPtr Reader::ReadDict() {
    auto dict = MakeObj<PdfDict>();
    if (depth_ >= ContentStreamParser::kMaxNesting) {
        SkipNested();
        return dict;
    }
    ++depth_;
    for (;;) {
        PdfToken key = tokens_.NextToken();
        if (key.Type != PdfTokenType::Name) break;  // ">>", Eof or a misfit key
        PdfToken value = tokens_.NextToken();
        if (value.Type == PdfTokenType::Eof) break;
        dict->Set(key.Value, Operand(value));
    }
    --depth_;
    return dict;
}

// Consumes a container opened past the nesting limit, without recursion: up
// to the close that balances it or the end of the data.
void Reader::SkipNested() {
    int64_t open = 1;
    while (open > 0) {
        PdfToken token = tokens_.NextToken();
        switch (token.Type) {
            case PdfTokenType::Eof:
                return;
            case PdfTokenType::ArrayStart:
            case PdfTokenType::DictStart:
                ++open;
                break;
            case PdfTokenType::ArrayEnd:
            case PdfTokenType::DictEnd:
                --open;
                break;
            default:
                break;
        }
    }
}

// Called right after "BI": moves past the header, "ID" and one separator
// byte, then past the "EI" that ends the data (or to the end of the data).
void Reader::SkipInlineImage() {
    while (tokens_.Position < end_) {
        tokens_.SkipWhitespaceAndComments();
        const int32_t p = tokens_.Position;
        if (p < end_ - 1 && data_[p] == 'I' && data_[p + 1] == 'D') {
            tokens_.Position = p + 2;
            if (tokens_.Position < end_) ++tokens_.Position;
            break;
        }
        tokens_.NextToken();  // a key or value of the image dictionary
    }
    // Data: white space, "EI", then the end, white space or a delimiter.
    for (int32_t q = tokens_.Position; q < end_ - 2; ++q) {
        if (PdfTokenizer::IsWhitespace(data_[q]) && data_[q + 1] == 'E' && data_[q + 2] == 'I' &&
            (q + 3 == end_ || EndsInlineImageKeyword(data_[q + 3]))) {
            tokens_.Position = q + 3;
            return;
        }
    }
    tokens_.Position = end_;
}

}  // namespace

ContentOperatorList ContentStreamParser::Parse(std::span<const uint8_t> data) {
    return Reader(data).Run();
}

}  // namespace Vorn::Pagewright::Engine
