#include "content/stream/ContentStreamParser.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <limits>
#include <string_view>
#include <utility>

#include "content/stream/ContentArena.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Numbers.h"
#include "core/syntax/PdfToken.h"
#include "core/syntax/PdfTokenizer.h"

namespace Vorn::Pagewright::Engine {

namespace {

bool IsWhite(uint8_t c) { return PdfTokenizer::IsWhitespace(c); }

// Bytes that are neither white space nor delimiters, by table.
const auto kRegularBytes = [] {
    std::array<bool, 256> regular{};
    for (int c = 0; c < 256; ++c) {
        const auto b = static_cast<uint8_t>(c);
        regular[c] = !PdfTokenizer::IsWhitespace(b) && !PdfTokenizer::IsDelimiter(b);
    }
    return regular;
}();

bool IsRegular(uint8_t c) { return kRegularBytes[c]; }

// PdfTokenizer's white space, by table.
const auto kWhiteBytes = [] {
    std::array<bool, 256> white{};
    for (int c = 0; c < 256; ++c) white[c] = PdfTokenizer::IsWhitespace(static_cast<uint8_t>(c));
    return white;
}();

// Integers of at most this many digits cannot overflow an int64.
constexpr int32_t kShortIntegerDigits = 18;

int HexDigitValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// Bytes that may follow the "EI" closing an inline image (besides white space).
bool EndsInlineImageKeyword(uint8_t c) {
    switch (c) {
        case '(': case ')': case '<': case '>': case '[': case ']': case '/': case '%':
            return true;
        default:
            return PdfTokenizer::IsWhitespace(c);
    }
}

// Objects take about this many bytes per byte of content.
constexpr size_t kArenaBytesPerContentByte = 8;
// Text content has an operator every 10-20 bytes: the list is reserved for
// that many (up to a bound) instead of growing through a dozen copies.
constexpr size_t kContentBytesPerOperator = 16;
constexpr size_t kMaxReservedOperators = 65536;
// A streaming read reuses its operands: its arena holds only the first few.
constexpr size_t kPooledArenaBytes = 4096;

// One token as the bytes it covers, [Begin, End): the lexical rules of
// PdfTokenizer, without building its text. Escaped marks a literal string
// holding a backslash or a name holding "#", whose value needs undoing;
// Closed a literal string that ends in its balancing ")".
struct Lexeme {
    PdfTokenType Type = PdfTokenType::Eof;
    int32_t Begin = 0;
    int32_t End = 0;
    bool Escaped = false;
    bool Closed = false;
    // An integer's digits read as the token was scanned (Digits of them),
    // its sign not applied.
    uint64_t Magnitude = 0;
    int32_t Digits = 0;
};

// One pass over one stream. Every token read before the end moves at least
// one byte (")", "{" and "}" come back as one-character keywords), so every
// loop below advances. Operands are made in the stream's arena; pending
// operands and array items wait on one stack and move into their owner at
// their exact count.
class Reader {
public:
    Reader(std::span<const uint8_t> data, OperandPool* pool = nullptr)
        : data_(data),
          end_(static_cast<int32_t>(std::min<size_t>(data.size(), std::numeric_limits<int32_t>::max()))),
          arena_(ContentArena::Create(pool ? kPooledArenaBytes : data.size() * kArenaBytesPerContentByte)),
          pool_(pool) {}
    ~Reader() { arena_->Release(); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    ContentOperatorList Run();
    // Reads up to the next keyword and fills the operator make() gives with
    // it and its operands; false at the end of the data (operands left over
    // are dropped).
    template <class MakeOperator>
    bool ReadOperator(MakeOperator&& make);

private:
    template <class T, class... Args>
    std::shared_ptr<T> Make(Args&&... args) {
        return std::allocate_shared<T>(ArenaAllocator<T>(arena_), std::forward<Args>(args)...);
    }
    std::string_view View(int32_t begin, int32_t end) const {
        return {reinterpret_cast<const char*>(data_.data()) + begin, static_cast<size_t>(end - begin)};
    }

    void SkipWhitespaceAndComments();
    Lexeme Next();
    void ScanLiteralString(Lexeme& token);
    void ScanName(Lexeme& token);
    void ScanNumber(Lexeme& token);
    void ScanKeyword(Lexeme& token);

    PdfObjPtr Operand(const Lexeme& token);
    int64_t IntegerValue(const Lexeme& token) const;
    std::string NameValue(const Lexeme& token) const;
    void LiteralValue(const Lexeme& token, std::string& out) const;
    void HexValue(const Lexeme& token, std::string& out) const;
    PdfObjPtr ReadArray();
    PdfObjPtr ReadDict();
    void SkipNested();
    void SkipInlineImage();

    std::span<const uint8_t> data_;
    const int32_t end_;
    ContentArena* arena_;
    // Operands to reuse (streaming reads), else null.
    OperandPool* pool_;
    int32_t pos_ = 0;
    int depth_ = 0;
    // Where the next operator's span begins.
    int32_t start_ = 0;
    std::vector<PdfObjPtr> stack_;
};

template <class MakeOperator>
bool Reader::ReadOperator(MakeOperator&& make) {
    for (;;) {
        SkipWhitespaceAndComments();
        if (pos_ >= end_) {
            stack_.clear();
            return false;
        }
        const int32_t p = pos_;
        const Lexeme token = Next();
        if (token.Type != PdfTokenType::Keyword) {
            if (stack_.empty()) start_ = p;
            stack_.push_back(Operand(token));
            continue;
        }
        ContentOperator& op = make();
        const std::string_view keyword = View(token.Begin, token.End);
        if (keyword.size() == 2 && keyword[0] == 'B' && keyword[1] == 'I') {
            SkipInlineImage();
            op.InlineImageData.emplace(data_.begin() + start_, data_.begin() + pos_);
        }
        op.Operator.clear();
        op.Operator.append(keyword);
        if (pool_) {
            // The operator is reused and its list empty: the lists trade places.
            op.Operands.swap(stack_);
        } else {
            op.Operands.assign(std::make_move_iterator(stack_.begin()), std::make_move_iterator(stack_.end()));
        }
        stack_.clear();
        op.SourceOffset = start_;
        op.SourceLength = pos_ - start_;
        start_ = pos_;
        return true;
    }
}

ContentOperatorList Reader::Run() {
    ContentOperatorList result;
    result.reserve(std::min(data_.size() / kContentBytesPerOperator, kMaxReservedOperators));
    ContentOperatorPtr op;
    const auto make = [&]() -> ContentOperator& {
        op = Make<ContentOperator>();
        return *op;
    };
    while (ReadOperator(make)) result.push_back(std::move(op));
    return result;
}

// PdfTokenizer's rules: a comment runs from "%" to the next CR or LF.
void Reader::SkipWhitespaceAndComments() {
    const uint8_t* data = data_.data();
    int32_t p = pos_;
    while (p < end_) {
        const uint8_t c = data[p];
        if (kWhiteBytes[c]) {
            ++p;
        } else if (c == '%') {
            ++p;
            while (p < end_ && data[p] != '\r' && data[p] != '\n') ++p;
        } else {
            break;
        }
    }
    pos_ = p;
}

Lexeme Reader::Next() {
    SkipWhitespaceAndComments();
    Lexeme token;
    token.Begin = pos_;
    if (pos_ >= end_) {
        token.End = pos_;
        return token;
    }
    const uint8_t c = data_[pos_];
    const bool doubled = pos_ + 1 < end_ && data_[pos_ + 1] == c;
    switch (c) {
        case '(':
            ScanLiteralString(token);
            break;
        case '/':
            ScanName(token);
            break;
        case '<':
            if (doubled) {
                token.Type = PdfTokenType::DictStart;
                pos_ += 2;
            } else {
                // Hex digits up to ">" or the end of the data.
                token.Type = PdfTokenType::HexString;
                const void* close = std::memchr(data_.data() + pos_ + 1, '>', static_cast<size_t>(end_ - pos_ - 1));
                pos_ = close ? static_cast<int32_t>(static_cast<const uint8_t*>(close) - data_.data()) + 1 : end_;
            }
            break;
        case '>':
            token.Type = doubled ? PdfTokenType::DictEnd : PdfTokenType::Keyword;
            pos_ += doubled ? 2 : 1;
            break;
        case '[':
            token.Type = PdfTokenType::ArrayStart;
            ++pos_;
            break;
        case ']':
            token.Type = PdfTokenType::ArrayEnd;
            ++pos_;
            break;
        default:
            if (c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9'))
                ScanNumber(token);
            else
                ScanKeyword(token);
            break;
    }
    token.End = pos_;
    return token;
}

// Up to the ")" that balances the opening one, or the end of the data. An
// escaped byte never counts as a parenthesis.
void Reader::ScanLiteralString(Lexeme& token) {
    token.Type = PdfTokenType::String;
    int32_t p = pos_ + 1;
    // Most strings close at their first ")", with no "(" or "\" before it.
    const uint8_t* from = data_.data() + p;
    if (const void* first = std::memchr(from, ')', static_cast<size_t>(end_ - p))) {
        const auto length = static_cast<size_t>(static_cast<const uint8_t*>(first) - from);
        if (!std::memchr(from, '(', length) && !std::memchr(from, '\\', length)) {
            token.Closed = true;
            pos_ = p + static_cast<int32_t>(length) + 1;
            return;
        }
    }
    int depth = 1;
    while (p < end_) {
        const uint8_t c = data_[p++];
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (--depth == 0) {
                token.Closed = true;
                break;
            }
        } else if (c == '\\') {
            token.Escaped = true;
            if (p >= end_) break;
            ++p;
        }
    }
    pos_ = p;
}

void Reader::ScanName(Lexeme& token) {
    token.Type = PdfTokenType::Name;
    int32_t p = pos_ + 1;
    while (p < end_ && IsRegular(data_[p])) {
        if (data_[p] == '#') token.Escaped = true;
        ++p;
    }
    pos_ = p;
}

// A sign, digits and at most one point; without a digit it is a keyword.
void Reader::ScanNumber(Lexeme& token) {
    int32_t p = pos_;
    if (data_[p] == '+' || data_[p] == '-') ++p;
    bool point = false;
    bool digit = false;
    uint64_t magnitude = 0;  // wraps past 19 digits; only short ones are used
    int32_t digits = 0;
    while (p < end_) {
        const uint8_t c = data_[p];
        if (c >= '0' && c <= '9') {
            digit = true;
            magnitude = magnitude * 10 + (c - '0');
            ++digits;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
        ++p;
    }
    token.Type = !digit ? PdfTokenType::Keyword : point ? PdfTokenType::Real : PdfTokenType::Integer;
    token.Magnitude = magnitude;
    token.Digits = digits;
    pos_ = p;
}

void Reader::ScanKeyword(Lexeme& token) {
    int32_t p = pos_;
    while (p < end_ && IsRegular(data_[p])) ++p;
    // ")", "{" and "}" start no keyword; take them alone.
    if (p == pos_) ++p;
    // By length first: operators are one to three bytes long.
    const std::string_view word = View(pos_, p);
    token.Type = PdfTokenType::Keyword;
    if (word.size() == 4 || word.size() == 5) {
        if (word == "true" || word == "false")
            token.Type = PdfTokenType::Boolean;
        else if (word == "null")
            token.Type = PdfTokenType::Null;
    }
    pos_ = p;
}

PdfObjPtr Reader::Operand(const Lexeme& token) {
    if (pool_) {
        switch (token.Type) {
            case PdfTokenType::Integer:
                if (auto value = pool_->Take(pool_->Ints)) {
                    value->Value = IntegerValue(token);
                    return value;
                }
                break;
            case PdfTokenType::Real:
                if (auto value = pool_->Take(pool_->Reals)) {
                    if (!Numbers::TryParseDouble(View(token.Begin, token.End), value->Value)) value->Value = 0;
                    return value;
                }
                break;
            case PdfTokenType::Name:
                if (auto value = pool_->Take(pool_->Names)) {
                    if (token.Escaped)
                        value->Value = NameValue(token);
                    else
                        value->Value.assign(View(token.Begin + 1, token.End));
                    return value;
                }
                break;
            case PdfTokenType::String:
            case PdfTokenType::HexString:
                if (auto str = pool_->Take(pool_->Strings)) {
                    str->Value.clear();
                    str->IsHex = token.Type == PdfTokenType::HexString;
                    if (str->IsHex)
                        HexValue(token, str->Value);
                    else
                        LiteralValue(token, str->Value);
                    return str;
                }
                break;
            default:
                break;
        }
    }
    switch (token.Type) {
        case PdfTokenType::ArrayStart:
            return ReadArray();
        case PdfTokenType::DictStart:
            return ReadDict();
        case PdfTokenType::Integer:
            return Make<PdfInt>(IntegerValue(token));
        case PdfTokenType::Real: {
            double value = 0;
            if (!Numbers::TryParseDouble(View(token.Begin, token.End), value)) value = 0;
            return Make<PdfReal>(value);
        }
        case PdfTokenType::Name:
            return Make<PdfName>(NameValue(token));
        case PdfTokenType::String: {
            // Most strings hold no escape: their bytes as they stand.
            if (!token.Escaped)
                return Make<PdfStr>(std::string(View(token.Begin + 1, token.Closed ? token.End - 1 : token.End)));
            auto str = Make<PdfStr>();
            LiteralValue(token, str->Value);
            return str;
        }
        case PdfTokenType::HexString: {
            auto str = Make<PdfStr>();
            str->IsHex = true;
            HexValue(token, str->Value);
            return str;
        }
        case PdfTokenType::Boolean:
            return Make<PdfBool>(View(token.Begin, token.End) == "true");
        case PdfTokenType::Null:
            return PdfNull::Instance();
        default:
            // A stray ">>", "]" or keyword in operand position reads as a name.
            return Make<PdfName>(std::string(View(token.Begin, token.End)));
    }
}

// A sign and digits (as ScanNumber found them); longer ones, which may
// overflow, as Numbers::ParseInt64 reads them.
int64_t Reader::IntegerValue(const Lexeme& token) const {
    int32_t p = token.Begin;
    const bool negative = data_[p] == '-';
    if (data_[p] == '+' || negative) ++p;
    if (token.End - p > kShortIntegerDigits) return Numbers::ParseInt64(View(token.Begin, token.End));
    const auto value = static_cast<int64_t>(token.Magnitude);
    return negative ? -value : value;
}

// Without its slash, each "#" and two hex digits as one byte.
std::string Reader::NameValue(const Lexeme& token) const {
    if (!token.Escaped) return std::string(View(token.Begin + 1, token.End));
    std::string value;
    value.reserve(static_cast<size_t>(token.End - token.Begin));
    for (int32_t p = token.Begin + 1; p < token.End;) {
        const uint8_t c = data_[p];
        if (c == '#' && p + 2 < end_ && PdfTokenizer::IsHexDigit(data_[p + 1]) &&
            PdfTokenizer::IsHexDigit(data_[p + 2])) {
            value += static_cast<char>(HexDigitValue(data_[p + 1]) << 4 | HexDigitValue(data_[p + 2]));
            p += 3;
        } else {
            value += static_cast<char>(c);
            ++p;
        }
    }
    return value;
}

// The bytes between the parentheses with escapes undone; an unbalanced
// string runs to the end of the data.
void Reader::LiteralValue(const Lexeme& token, std::string& out) const {
    const int32_t close = token.Closed ? token.End - 1 : token.End;
    if (!token.Escaped) {
        out.assign(View(token.Begin + 1, close));
        return;
    }
    out.reserve(static_cast<size_t>(close - token.Begin - 1));
    for (int32_t p = token.Begin + 1; p < close;) {
        const uint8_t c = data_[p++];
        if (c != '\\') {
            out += static_cast<char>(c);
            continue;
        }
        if (p >= close) break;  // a backslash at the very end is dropped
        p = PdfTokenizer::DecodeEscape(data_, p, close, out);
    }
}

// The digit text as written, white space removed.
void Reader::HexValue(const Lexeme& token, std::string& out) const {
    const int32_t close = data_[token.End - 1] == '>' ? token.End - 1 : token.End;
    out.reserve(static_cast<size_t>(close - token.Begin - 1));
    for (int32_t p = token.Begin + 1; p < close; ++p)
        if (!IsWhite(data_[p])) out += static_cast<char>(data_[p]);
}

// After "[": elements up to "]" or the end of the data.
PdfObjPtr Reader::ReadArray() {
    std::shared_ptr<PdfArray> array = pool_ ? pool_->Take(pool_->Arrays) : nullptr;
    if (!array) array = Make<PdfArray>();
    if (depth_ >= ContentStreamParser::kMaxNesting) {
        SkipNested();
        return array;
    }
    ++depth_;
    const size_t base = stack_.size();
    for (;;) {
        const Lexeme token = Next();
        if (token.Type == PdfTokenType::ArrayEnd || token.Type == PdfTokenType::Eof) break;
        stack_.push_back(Operand(token));
    }
    --depth_;
    array->Items.assign(std::make_move_iterator(stack_.begin() + static_cast<std::ptrdiff_t>(base)),
                        std::make_move_iterator(stack_.end()));
    stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(base), stack_.end());
    return array;
}

// After "<<": name keys with their values up to ">>", the end of the data or
// a key that is not a name (consumed; what follows belongs to the caller).
PdfObjPtr Reader::ReadDict() {
    auto dict = Make<PdfDict>();
    if (depth_ >= ContentStreamParser::kMaxNesting) {
        SkipNested();
        return dict;
    }
    ++depth_;
    for (;;) {
        const Lexeme key = Next();
        if (key.Type != PdfTokenType::Name) break;  // ">>", Eof or a misfit key
        const Lexeme value = Next();
        if (value.Type == PdfTokenType::Eof) break;
        const std::string name = NameValue(key);
        dict->Set(name, Operand(value));
    }
    --depth_;
    return dict;
}

// Consumes a container opened past the nesting limit, without recursion: up
// to the close that balances it or the end of the data.
void Reader::SkipNested() {
    int64_t open = 1;
    while (open > 0) {
        switch (Next().Type) {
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
    while (pos_ < end_) {
        SkipWhitespaceAndComments();
        const int32_t p = pos_;
        if (p < end_ - 1 && data_[p] == 'I' && data_[p + 1] == 'D') {
            pos_ = p + 2;
            if (pos_ < end_) ++pos_;
            break;
        }
        Next();  // a key or value of the image dictionary
    }
    // Data: white space, "EI", then the end, white space or a delimiter.
    for (int32_t q = pos_; q < end_ - 2; ++q) {
        if (IsWhite(data_[q]) && data_[q + 1] == 'E' && data_[q + 2] == 'I' &&
            (q + 3 == end_ || EndsInlineImageKeyword(data_[q + 3]))) {
            pos_ = q + 3;
            return;
        }
    }
    pos_ = end_;
}

}  // namespace

ContentOperatorList ContentStreamParser::Parse(std::span<const uint8_t> data) {
    return Reader(data).Run();
}

void OperandPool::RecycleArray(std::shared_ptr<PdfArray>&& array) {
    for (PdfObjPtr& item : array->Items) Recycle(std::move(item));
    array->Items.clear();
    Keep(Arrays, std::move(array));
}

struct ContentStreamReader::State {
    explicit State(std::span<const uint8_t> data) : reader(data, &pool) {}
    OperandPool pool;
    Reader reader;
    ContentOperator op;
};

ContentStreamReader::ContentStreamReader(std::span<const uint8_t> data) : state_(std::make_unique<State>(data)) {}

ContentStreamReader::~ContentStreamReader() = default;

const ContentOperator* ContentStreamReader::Next() {
    ContentOperator& op = state_->op;
    for (PdfObjPtr& operand : op.Operands) state_->pool.Recycle(std::move(operand));
    op.Operands.clear();
    op.InlineImageData.reset();
    return state_->reader.ReadOperator([&op]() -> ContentOperator& { return op; }) ? &op : nullptr;
}

}  // namespace Vorn::Pagewright::Engine
