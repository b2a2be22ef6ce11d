#include "core/syntax/PdfParser.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "core/support/Exceptions.h"
#include "core/support/FileIO.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "core/support/Wrap.h"

namespace Vorn::Pagewright::Engine {

namespace {

[[noreturn]] void ThrowToken(const char* prefix, const PdfTokenView& token) {
    // Token text is one character per byte.
    throw InvalidOperationException(Text::Latin1ToU16(prefix + token.ToString()));
}

constexpr std::string_view kEndstream = "endstream";
constexpr std::string_view kEndobj = "endobj";

// Integer tokens of at most this many digits cannot overflow their type.
constexpr size_t kShortInt64Digits = 18;
constexpr size_t kShortInt32Digits = 9;

// The value of a sign and at most maxDigits digits (which cannot overflow),
// or false for any other text.
template <class Int>
bool ShortIntValue(std::string_view text, size_t maxDigits, Int& out) {
    size_t i = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (i == text.size() || text.size() - i > maxDigits) return false;
    const bool negative = text[0] == '-';
    Int value = 0;
    for (; i < text.size(); ++i) {
        const auto digit = static_cast<unsigned char>(text[i] - '0');
        if (digit > 9) return false;
        value = value * 10 + digit;
    }
    out = negative ? -value : value;
    return true;
}

// An integer token's value: short ones as read, any other text (which may
// overflow or not be a number) as Numbers reads it.
int64_t Int64Value(std::string_view text) {
    int64_t value = 0;
    return ShortIntValue(text, kShortInt64Digits, value) ? value : Numbers::ParseInt64(text);
}

int32_t Int32Value(std::string_view text) {
    int32_t value = 0;
    return ShortIntValue(text, kShortInt32Digits, value) ? value : Numbers::ParseInt32(text);
}

PdfTokenView ViewOf(const PdfToken& token) { return {token.Value, token.Position, token.Type}; }

}  // namespace

// Counts one level of array or dictionary nesting for its scope.
class PdfParser::DepthGuard {
public:
    explicit DepthGuard(PdfParser& parser) : parser_(parser) {
        if (parser_.depth_ >= kMaxNesting) throw InvalidOperationException("Nesting too deep");
        ++parser_.depth_;
    }
    ~DepthGuard() { --parser_.depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    PdfParser& parser_;
};

// The height of a stack when an array or dictionary starts: what it pushed
// is gone when it ends, also by an error.
template <class Stack>
class PdfParser::StackMark {
public:
    explicit StackMark(Stack& stack) : stack_(stack), base_(stack.size()) {}
    ~StackMark() { stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(base_), stack_.end()); }
    StackMark(const StackMark&) = delete;
    StackMark& operator=(const StackMark&) = delete;
    // What was pushed since.
    auto begin() { return stack_.begin() + static_cast<std::ptrdiff_t>(base_); }
    auto end() { return stack_.end(); }
    size_t size() const { return stack_.size() - base_; }
    // Removes what was pushed since.
    void Clear() { stack_.erase(begin(), end()); }

private:
    Stack& stack_;
    const size_t base_;
};

PdfObjPtr ScalarFromToken(const PdfToken& token) { return ScalarFromToken(ViewOf(token)); }

PdfObjPtr ScalarFromToken(const PdfTokenView& token) {
    switch (token.Type) {
        case PdfTokenType::Integer:
            return MakeObj<PdfInt>(Int64Value(token.Value));
        case PdfTokenType::Real: {
            double value = 0;
            if (!Numbers::TryParseDouble(token.Value, value)) value = 0;
            return MakeObj<PdfReal>(value);
        }
        case PdfTokenType::Name: {
            auto name = MakeObj<PdfName>();
            name->Value.assign(token.Value);
            return name;
        }
        case PdfTokenType::String:
        case PdfTokenType::HexString: {
            auto str = MakeObj<PdfStr>();
            str->Value.assign(token.Value);
            str->IsHex = token.Type == PdfTokenType::HexString;
            return str;
        }
        case PdfTokenType::Boolean:
            return MakeObj<PdfBool>(token.Value == "true");
        case PdfTokenType::Null:
            return PdfNull::Instance();
        case PdfTokenType::Keyword:
        case PdfTokenType::ArrayStart:
        case PdfTokenType::DictStart:
        case PdfTokenType::ArrayEnd:
        case PdfTokenType::DictEnd:
        case PdfTokenType::Eof:
            break;
    }
    return nullptr;
}

PdfObjPtr PdfParser::ParseObject(const PdfToken& token) { return ParseObject(ViewOf(token)); }

PdfObjPtr PdfParser::ParseObject(const PdfTokenView& token) {
    switch (token.Type) {
        case PdfTokenType::Integer: {
            const int64_t value = Int64Value(token.Value);
            int32_t generation = 0;
            if (ReferenceFollows(generation)) return MakeObj<PdfRef>(Wrap::Low32(value), generation);
            return MakeObj<PdfInt>(value);
        }
        case PdfTokenType::Keyword: {
            // A stray keyword inside an object ("obj", "R", an operator) becomes a name.
            auto name = MakeObj<PdfName>();
            name->Value.assign(token.Value);
            return name;
        }
        case PdfTokenType::ArrayStart:
            return ParseArray();
        case PdfTokenType::DictStart:
            return ParseDict();
        default:
            if (PdfObjPtr scalar = ScalarFromToken(token)) return scalar;
            break;
    }
    ThrowToken("Unexpected token: ", token);
}

bool PdfParser::ReferenceFollows(int32_t& generation) {
    // "N G R" is a reference; otherwise go back to just after N.
    const int32_t save = Tokenizer.Position;
    const PdfTokenView gen = Tokenizer.NextView();
    if (gen.Type == PdfTokenType::Integer) {
        // Number text is never in the scratch buffer: gen stays valid.
        const PdfTokenView r = Tokenizer.NextView();
        if (r.Is(PdfTokenType::Keyword, "R")) {
            generation = Int32Value(gen.Value);
            return true;
        }
    }
    Tokenizer.Position = save;
    return false;
}

std::shared_ptr<PdfArray> PdfParser::ParseArray() {
    DepthGuard guard(*this);
    StackMark items(stacks_.Items);
    StackMark references(stacks_.References);
    // The references of an array with several (a page tree node's kids, a
    // page's annotations) live in blocks of up to kReferenceBlock, each
    // reference held through its block's count: 24 bytes a reference
    // instead of an allocation of 40 and its header. Each is still an object
    // of its own, shared like any other; a block goes when the last of its
    // references does. A reference waits on References, its item an empty
    // slot, until its block is made.
    size_t filled = 0;
    bool blocks = false;
    const auto makeBlock = [&] {
        const size_t count = references.size();
        const std::shared_ptr<PdfRef[]> block = std::make_shared<PdfRef[]>(count);
        auto next = references.begin();
        PdfRef* ref = block.get();
        for (auto item = items.begin() + static_cast<std::ptrdiff_t>(filled); ref != block.get() + count; ++item) {
            if (*item) continue;
            ref->ObjectNumber = next->first;
            ref->Generation = next->second;
            *item = PdfObjPtr(block, ref);
            ++ref;
            ++next;
            filled = static_cast<size_t>(item - items.begin()) + 1;
        }
        references.Clear();
        blocks = true;
    };
    for (;;) {
        int32_t save = Tokenizer.Position;
        PdfTokenView token = Tokenizer.NextView();
        if (token.Type == PdfTokenType::ArrayEnd) break;
        if (token.Type == PdfTokenType::Eof) {
            Tokenizer.Position = save;
            break;
        }
        if (token.Type == PdfTokenType::Integer) {
            const int64_t value = Int64Value(token.Value);
            int32_t generation = 0;
            if (ReferenceFollows(generation)) {
                stacks_.References.emplace_back(Wrap::Low32(value), generation);
                stacks_.Items.emplace_back();
                if (references.size() == kReferenceBlock) makeBlock();
            } else {
                stacks_.Items.push_back(MakeObj<PdfInt>(value));
            }
            continue;
        }
        PdfObjPtr item = ParseObject(token);
        stacks_.Items.push_back(std::move(item));
    }
    if (references.size() == 1 && !blocks) {
        for (auto item = items.begin(); item != items.end(); ++item)
            if (!*item) *item = MakeObj<PdfRef>(references.begin()->first, references.begin()->second);
    } else if (references.size() > 0) {
        makeBlock();
    }
    auto array = MakeObj<PdfArray>();
    array->Items.assign(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    return array;
}

std::shared_ptr<PdfDict> PdfParser::ParseDict() {
    DepthGuard guard(*this);
    StackMark entries(stacks_.Entries);
    for (;;) {
        int32_t save = Tokenizer.Position;
        PdfTokenView key = Tokenizer.NextView();
        if (key.Type == PdfTokenType::DictEnd) break;
        if (key.Type == PdfTokenType::Eof) {
            Tokenizer.Position = save;
            break;
        }
        if (key.Type != PdfTokenType::Name) ThrowToken("Expected name key in dict, got: ", key);
        // Kept before the value is read: the key may view the scratch buffer.
        // The value's own entries go above it, so it is found by index.
        const size_t at = stacks_.Entries.size();
        stacks_.Entries.emplace_back(std::piecewise_construct, std::forward_as_tuple(key.Value), std::tuple<>());
        PdfObjPtr value = ParseObject(Tokenizer.NextView());
        stacks_.Entries[at].second = std::move(value);
    }
    auto dict = MakeObj<PdfDict>();
    dict->Entries.Reserve(entries.size());
    for (auto& [key, value] : entries) dict->Set(std::move(key), std::move(value));
    return dict;
}

PdfObjPtr PdfParser::ParseIndirectObject() {
    PdfObjPtr obj = ParseObject(Tokenizer.NextView());
    Tokenizer.SkipWhitespaceAndComments();
    int32_t save = Tokenizer.Position;
    PdfTokenView next = Tokenizer.NextView();
    if (next.Is(PdfTokenType::Keyword, "stream") && File) return WindowStream(obj);
    if (next.Is(PdfTokenType::Keyword, "stream")) {
        const auto data = Tokenizer.Data;
        const int64_t end = Tokenizer.Length();
        int64_t start = Tokenizer.Position;
        if (start < end && data[start] == '\r') ++start;
        if (start < end && data[start] == '\n') ++start;
        auto dict = As<PdfDict>(obj);
        if (!dict) throw InvalidOperationException("Stream object must have a dictionary");
        auto length = As<PdfInt>(dict->Get("Length"));
        // A length outside 1 .. 2^31 - 1 is unusable (never narrowed): the
        // data then ends at "endstream".
        // A length after which "endstream" does not follow is wrong too: the
        // data then runs to the "endstream" the scan finds (the declared
        // length stands when there is none).
        const int64_t n = length ? length->Value : 0;
        const bool usable = n > 0 && n <= INT32_MAX && n <= end - start;
        int64_t stop = end;
        if (usable && EndstreamFollows(data, start + n)) {
            stop = start + n;
        } else if (usable) {
            std::optional<int64_t> found = FindEndstreamEnd(static_cast<int32_t>(start));
            stop = found ? *found : start + n;
        } else {
            std::optional<int64_t> found = FindEndstreamEnd(static_cast<int32_t>(start));
            if (start > end) start = end;
            stop = found ? *found : end;
        }
        const std::span<const uint8_t> bytes = data.subspan(static_cast<size_t>(start), static_cast<size_t>(stop - start));
        // Continue after the data, so that "endstream" inside data the scan
        // passed over is not taken for the end.
        Tokenizer.Position = static_cast<int32_t>(stop);
        Tokenizer.SkipPast(kEndstream);
        StreamData stored = Owner ? StreamData::Borrow(bytes, Owner) : StreamData(Bytes(bytes.begin(), bytes.end()));
        return MakeObj<PdfStream>(std::move(dict), std::move(stored), static_cast<int32_t>(start));
    }
    if (!next.Is(PdfTokenType::Keyword, "endobj")) Tokenizer.Position = save;
    return obj;
}

// The stream after "stream" read from a window: as above, over the file.
PdfObjPtr PdfParser::WindowStream(const PdfObjPtr& obj) {
    const InputBytes& file = *File;
    const int64_t end = std::min<int64_t>(static_cast<int64_t>(file.size()), INT32_MAX);
    // The window's bytes answer where they reach; the file is read beyond.
    const int64_t windowEnd = Base + Tokenizer.Length();
    int64_t start = Base + Tokenizer.Position;
    uint8_t eol[2] = {0, 0};
    size_t got = 0;
    if (start + 2 <= windowEnd) {
        std::memcpy(eol, Tokenizer.Data.data() + (start - Base), 2);
        got = 2;
    } else if (start < end) {
        got = file.Read(static_cast<size_t>(start), eol, static_cast<size_t>(std::min<int64_t>(2, end - start)));
    }
    if (got > 0 && eol[0] == '\r') {
        ++start;
        if (got > 1 && eol[1] == '\n') ++start;
    } else if (got > 0 && eol[0] == '\n') {
        ++start;
    }
    auto dict = As<PdfDict>(obj);
    if (!dict) throw InvalidOperationException("Stream object must have a dictionary");
    auto length = As<PdfInt>(dict->Get("Length"));
    const int64_t n = length ? length->Value : 0;
    const bool usable = n > 0 && n <= INT32_MAX && n <= end - start;
    const std::span<const uint8_t> data = file.Span().first(static_cast<size_t>(end));
    int64_t stop = end;
    // "endstream" found in the window stands; else the file is read.
    const bool follows = usable && ((start + n < windowEnd && EndstreamFollows(Tokenizer.Data, start + n - Base)) ||
                                    EndstreamFollows(file, start + n));
    if (follows) {
        stop = start + n;
    } else if (usable) {
        std::optional<int64_t> found = FindEndstreamEnd(data, start);
        stop = found ? *found : start + n;
    } else {
        std::optional<int64_t> found = FindEndstreamEnd(data, start);
        if (start > end) start = end;
        stop = found ? *found : end;
    }
    const std::span<const uint8_t> bytes = data.subspan(static_cast<size_t>(start), static_cast<size_t>(stop - start));
    // Nothing after the data is read: the window holds no more of this object.
    Tokenizer.Position = Tokenizer.Length();
    // Data the window holds already is copied from it (small streams: reading
    // them through the mapping would fault in the pages around them).
    StreamData stored;
    if (stop <= windowEnd)
        stored = StreamData(Bytes(Tokenizer.Data.begin() + (start - Base), Tokenizer.Data.begin() + (stop - Base)));
    else
        stored = Owner ? StreamData::Borrow(bytes, Owner) : StreamData(FileIO::CopyOut(bytes));
    return MakeObj<PdfStream>(std::move(dict), std::move(stored), static_cast<int32_t>(start));
}

bool PdfParser::EndstreamFollows(const InputBytes& input, int64_t pos) {
    if (pos < 0) return false;
    uint8_t chunk[64];
    for (;;) {
        const size_t got = input.Read(static_cast<size_t>(pos), chunk, sizeof chunk);
        size_t i = 0;
        while (i < got && PdfTokenizer::IsWhitespace(chunk[i])) ++i;
        if (i == got && got == sizeof chunk) {
            pos += static_cast<int64_t>(got);
            continue;
        }
        if (i + kEndstream.size() <= got) return std::memcmp(chunk + i, kEndstream.data(), kEndstream.size()) == 0;
        // The keyword may run past this chunk: read again from it.
        if (i == 0) return false;
        pos += static_cast<int64_t>(i);
    }
}

bool PdfParser::EndstreamFollows(std::span<const uint8_t> data, int64_t pos) {
    const int64_t end = static_cast<int64_t>(data.size());
    if (pos < 0) return false;
    while (pos < end && PdfTokenizer::IsWhitespace(data[pos])) ++pos;
    return pos + static_cast<int64_t>(kEndstream.size()) <= end &&
           std::memcmp(data.data() + pos, kEndstream.data(), kEndstream.size()) == 0;
}

Bytes PdfParser::FindEndstream(int32_t start) const {
    const auto data = Tokenizer.Data;
    const int64_t end = Tokenizer.Length();
    int64_t s = start < 0 ? 0 : start;
    if (s > end) s = end;
    std::optional<int64_t> stop = FindEndstreamEnd(start);
    return Bytes(data.begin() + s, data.begin() + (stop ? *stop : end));
}

std::optional<int64_t> PdfParser::FindEndstreamEnd(int32_t start) const { return FindEndstreamEnd(Tokenizer.Data, start); }

std::optional<int64_t> PdfParser::FindEndstreamEnd(std::span<const uint8_t> data, int64_t start) {
    const int64_t end = std::min<int64_t>(static_cast<int64_t>(data.size()), INT32_MAX);
    int64_t s = start < 0 ? 0 : start;
    if (s > end) s = end;
    const int64_t k = static_cast<int64_t>(kEndstream.size());
    const int64_t e = static_cast<int64_t>(kEndobj.size());
    int64_t i = s;
    while (i + k <= end) {
        const void* hit = memmem(data.data() + i, static_cast<size_t>(end - i), kEndstream.data(), kEndstream.size());
        if (!hit) break;
        int64_t at = static_cast<const uint8_t*>(hit) - data.data();
        int64_t j = at + k;
        while (j < end && (data[j] == '\t' || data[j] == '\n' || data[j] == '\r' || data[j] == ' ')) ++j;
        if (j + e > end || std::memcmp(data.data() + j, kEndobj.data(), kEndobj.size()) == 0) {
            int64_t stop = at;
            while (stop > s && (data[stop - 1] == '\r' || data[stop - 1] == '\n')) --stop;
            return stop;
        }
        i = at + 1;
    }
    return std::nullopt;
}

}  // namespace Vorn::Pagewright::Engine
