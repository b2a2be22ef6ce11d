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
    // An integer's digits read as the token was scanned, its sign not
    // applied.
    uint64_t Magnitude = 0;
};

bool IsDigit(uint8_t c) { return static_cast<uint8_t>(c - '0') < 10; }

// s = bytes by the append path, which copies in place when s has the room
// (assign goes through the general replace).
void SetBytes(std::string& s, std::string_view bytes) {
    s.clear();
    s.append(bytes);
}

// One pass over one stream. Every token read before the end moves at least
// one byte (")", "{" and "}" come back as one-character keywords), so every
// loop below advances. Operands are made in the stream's arena; pending
// operands and array items wait on one stack and move into their owner at
// their exact count. A streaming read (store given) reuses its operands and
// gathers them straight into the one operator it fills (pending).
class Reader {
public:
    explicit Reader(std::span<const uint8_t> data, OperandStore* store = nullptr,
                    std::vector<PdfObjPtr>* pending = nullptr)
        : data_(data),
          end_(static_cast<int32_t>(std::min<size_t>(data.size(), std::numeric_limits<int32_t>::max()))),
          arena_(ContentArena::Create(store ? kPooledArenaBytes : data.size() * kArenaBytesPerContentByte)),
          store_(store),
          pending_(pending ? pending : &stack_) {}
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
    // The store's next object of kind T for the operator being read: the
    // kept one when nobody else holds it, else a new one in its place.
    template <class T>
    std::shared_ptr<T>& Slot(OperandStore::Kept<T>& kept) {
        if (kept.Used < kept.Items.size()) {
            std::shared_ptr<T>& item = kept.Items[kept.Used++];
            if (item.use_count() != 1) item = Make<T>();
            return item;
        }
        ++kept.Used;
        return kept.Items.emplace_back(Make<T>());
    }
    std::string_view View(int32_t begin, int32_t end) const {
        return {reinterpret_cast<const char*>(data_.data()) + begin, static_cast<size_t>(end - begin)};
    }

    [[gnu::always_inline]] void SkipWhitespaceAndComments();
    Lexeme Next();
    // The token at pos_, white space and comments already skipped.
    Lexeme NextHere();
    void ScanLiteralString(Lexeme& token);
    void ScanName(Lexeme& token);
    [[gnu::always_inline]] void ScanNumber(Lexeme& token);
    [[gnu::always_inline]] void ScanKeyword(Lexeme& token);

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
    OperandStore* store_;
    int32_t pos_ = 0;
    int depth_ = 0;
    // Where the next operator's span begins.
    int32_t start_ = 0;
    std::vector<PdfObjPtr> stack_;
    // Where operands wait for their keyword: stack_, or the list of the
    // operator a streaming read fills.
    std::vector<PdfObjPtr>* pending_;
};

template <class MakeOperator>
bool Reader::ReadOperator(MakeOperator&& make) {
    const uint8_t* const data = data_.data();
    std::vector<PdfObjPtr>& pending = *pending_;
    for (;;) {
        SkipWhitespaceAndComments();
        const int32_t p = pos_;
        if (p >= end_) {
            pending.clear();
            return false;
        }
        // Numbers and keywords, most of a stream's tokens, are told apart
        // here; the other tokens by NextHere.
        const uint8_t c = data[p];
        Lexeme token;
        token.Begin = p;
        if (IsDigit(c) || c == '-' || c == '+' || c == '.') {
            ScanNumber(token);
        } else if (kRegularBytes[c]) {
            ScanKeyword(token);
        } else {
            token = NextHere();
        }
        token.End = pos_;
        if (token.Type != PdfTokenType::Keyword) {
            if (pending.empty()) start_ = p;
            pending.push_back(Operand(token));
            continue;
        }
        ContentOperator& op = make();
        const std::string_view keyword = View(token.Begin, token.End);
        if (keyword.size() == 2 && keyword[0] == 'B' && keyword[1] == 'I') {
            SkipInlineImage();
            op.InlineImageData.emplace(data_.begin() + start_, data_.begin() + pos_);
        }
        SetBytes(op.Operator, keyword);
        // A streaming read gathered the operands in the operator's own list.
        if (pending_ == &stack_) {
            op.Operands.assign(std::make_move_iterator(stack_.begin()), std::make_move_iterator(stack_.end()));
            stack_.clear();
        }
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
inline void Reader::SkipWhitespaceAndComments() {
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
    return NextHere();
}

Lexeme Reader::NextHere() {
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
    if (const void* first = p < end_ ? std::memchr(from, ')', static_cast<size_t>(end_ - p)) : nullptr) {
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
inline void Reader::ScanNumber(Lexeme& token) {
    const uint8_t* data = data_.data();
    int32_t p = pos_;
    if (data[p] == '+' || data[p] == '-') ++p;
    // The integer part's value; it wraps past 19 digits, where only the
    // text is read.
    uint64_t magnitude = 0;
    const int32_t digitsFrom = p;
    while (p < end_ && IsDigit(data[p])) magnitude = magnitude * 10 + (data[p++] - '0');
    int32_t digits = p - digitsFrom;
    bool point = false;
    if (p < end_ && data[p] == '.') {
        point = true;
        const int32_t fraction = ++p;
        while (p < end_ && IsDigit(data[p])) ++p;
        digits += p - fraction;
    }
    token.Type = digits == 0 ? PdfTokenType::Keyword : point ? PdfTokenType::Real : PdfTokenType::Integer;
    token.Magnitude = magnitude;
    pos_ = p;
}

inline void Reader::ScanKeyword(Lexeme& token) {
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
    if (store_) {
        switch (token.Type) {
            case PdfTokenType::Integer: {
                std::shared_ptr<PdfInt>& value = Slot(store_->Ints);
                value->Value = IntegerValue(token);
                return value;
            }
            case PdfTokenType::Real: {
                std::shared_ptr<PdfReal>& value = Slot(store_->Reals);
                if (!Numbers::TryParseDouble(View(token.Begin, token.End), value->Value)) value->Value = 0;
                return value;
            }
            case PdfTokenType::Name: {
                std::shared_ptr<PdfName>& value = Slot(store_->Names);
                if (token.Escaped)
                    value->Value = NameValue(token);
                else
                    SetBytes(value->Value, View(token.Begin + 1, token.End));
                return value;
            }
            case PdfTokenType::String:
            case PdfTokenType::HexString: {
                std::shared_ptr<PdfStr>& str = Slot(store_->Strings);
                str->Value.clear();
                str->IsHex = token.Type == PdfTokenType::HexString;
                if (str->IsHex)
                    HexValue(token, str->Value);
                else
                    LiteralValue(token, str->Value);
                return str;
            }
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
        SetBytes(out, View(token.Begin + 1, close));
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
    // A copy of the store's: reading the items may add to the store.
    std::shared_ptr<PdfArray> array = store_ ? Slot(store_->Arrays) : Make<PdfArray>();
    array->Items.clear();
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

ContentOperatorLimitException::ContentOperatorLimitException()
    : InvalidDataException("The content stream holds more than " +
                           Numbers::FormatInt(ContentStreamParser::kMaxOperators) + " operators.") {}

InvalidDataException ContentOperatorLimitException::ForPage(int32_t pageNumber) const {
    return InvalidDataException("Page " + Numbers::FormatInt(pageNumber) + ": the content stream holds more than " +
                                Numbers::FormatInt(ContentStreamParser::kMaxOperators) + " operators.");
}

namespace {

// Every operator spans at least one byte, so only a stream longer than the
// limit can pass it. Such a stream is counted by the streaming read first
// (which allocates next to nothing), so that a refused one never builds
// the list it would be refused for.
void CheckOperatorCount(std::span<const uint8_t> data) {
    if (data.size() <= static_cast<uint64_t>(ContentStreamParser::kMaxOperators)) return;
    ContentStreamReader reader(data);
    int64_t count = 0;
    while (reader.Next())
        if (++count > ContentStreamParser::kMaxOperators) throw ContentOperatorLimitException();
}

}  // namespace

ContentOperatorList ContentStreamParser::Parse(std::span<const uint8_t> data) {
    CheckOperatorCount(data);
    return Reader(data).Run();
}

struct ContentStreamReader::State {
    explicit State(std::span<const uint8_t> data) : reader(data, &store, &op.Operands) {}
    OperandStore store;
    ContentOperator op;
    Reader reader;
};

ContentStreamReader::ContentStreamReader(std::span<const uint8_t> data) : state_(std::make_unique<State>(data)) {}

ContentStreamReader::~ContentStreamReader() = default;

const ContentOperator* ContentStreamReader::Next() {
    ContentOperator& op = state_->op;
    // The previous operator's holds go first, so that the store can reuse
    // what nobody else kept.
    op.Operands.clear();
    state_->store.Reset();
    op.InlineImageData.reset();
    return state_->reader.ReadOperator([&op]() -> ContentOperator& { return op; }) ? &op : nullptr;
}

}  // namespace Vorn::Pagewright::Engine
