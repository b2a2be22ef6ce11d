/*
 * Turns JSON text into a tree of values by recursive descent over one read position. Parse() reads
 * a single value and insists that nothing but blanks follows it; Value() looks at the next
 * character to choose a branch and calls itself for array items and object members. The helpers
 * move the shared position forward and do not step back, and failures the reader detects leave
 * through Fail() as exceptions, so no partial tree is returned.
 */
#pragma once

// A small JSON reader for test manifests (objects, arrays, strings with the
// common escapes, numbers, true/false/null). Malformed input throws
// std::runtime_error.

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/Numbers.h"

namespace Vorn::Pagewright::Testing {

// `type` tells which of the other fields counts; the rest keep their defaults. A default-made
// value is null.
struct JsonValue {
    enum class Type { Null, Bool, Number, String, Array, Object } type = Type::Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> members;

    bool IsNull() const { return type == Type::Null; }
    // A missing key gives a shared null value instead of an error, and so does a value that is not
    // an object, since its members are empty. Lookups can therefore be chained, as in v["a"]["b"],
    // and tested once with IsNull().
    const JsonValue& operator[](const std::string& key) const {
        static const JsonValue kNull;
        auto it = members.find(key);
        return it == members.end() ? kNull : it->second;
    }
};

class MiniJsonReader {
public:
    // The reader keeps a view and no copy, so the text must outlive it.
    explicit MiniJsonReader(std::string_view text) : s_(text) {}

    // Good for one call: the position is not reset, so a second call after a success fails with
    // "unexpected end".
    JsonValue Parse() {
        JsonValue v = Value();
        Blank();
        if (p_ != s_.size()) Fail("trailing text");
        return v;
    }

private:
    [[noreturn]] void Fail(const char* what) { throw std::runtime_error(std::string("JSON: ") + what); }
    void Blank() {
        while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\n' || s_[p_] == '\r' || s_[p_] == '\t')) ++p_;
    }
    // Skips blanks even when the character does not match, so on false the position is at the next
    // non-blank character or at the end.
    bool Eat(char c) {
        Blank();
        if (p_ < s_.size() && s_[p_] == c) {
            ++p_;
            return true;
        }
        return false;
    }
    bool Word(std::string_view w) {
        if (s_.substr(p_, w.size()) != w) return false;
        p_ += w.size();
        return true;
    }
    std::string String() {
        if (!Eat('"')) Fail("expected string");
        std::string out;
        while (p_ < s_.size() && s_[p_] != '"') {
            char c = s_[p_++];
            if (c != '\\') {
                out += c;
                continue;
            }
            if (p_ >= s_.size()) Fail("bad escape");
            char e = s_[p_++];
            switch (e) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'u': {
                    if (p_ + 4 > s_.size()) Fail("bad escape");
                    unsigned v = 0;
                    for (int k = 0; k < 4; ++k) {
                        char h = s_[p_++];
                        // Setting bit 0x20 turns an upper-case letter into lower case, so 'A' and
                        // 'a' both give 10.
                        v = v * 16 + static_cast<unsigned>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
                    }
                    // UTF-8 for the basic plane (surrogates are not expected here).
                    if (v < 0x80) {
                        out += static_cast<char>(v);
                    } else if (v < 0x800) {
                        out += static_cast<char>(0xC0 | (v >> 6));
                        out += static_cast<char>(0x80 | (v & 0x3F));
                    } else {
                        out += static_cast<char>(0xE0 | (v >> 12));
                        out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
                        out += static_cast<char>(0x80 | (v & 0x3F));
                    }
                    break;
                }
                // Covers the escapes that stand for themselves: quote, backslash and slash.
                default: out += e; break;
            }
        }
        if (p_ >= s_.size()) Fail("unterminated string");
        ++p_;
        return out;
    }
    JsonValue Value() {
        Blank();
        if (p_ >= s_.size()) Fail("unexpected end");
        JsonValue v;
        // Only looked at, not consumed: String() expects to find the opening quote itself, while
        // the branches for brackets step past theirs.
        char c = s_[p_];
        if (c == '{') {
            ++p_;
            v.type = JsonValue::Type::Object;
            // The empty object is handled first because the loop below demands a member on each
            // round. A comma before the closing brace therefore fails with "expected string".
            if (Eat('}')) return v;
            do {
                std::string key = String();
                if (!Eat(':')) Fail("expected ':'");
                // If a key is repeated, the later value replaces the earlier one.
                v.members[key] = Value();
            } while (Eat(','));
            if (!Eat('}')) Fail("expected '}'");
        } else if (c == '[') {
            ++p_;
            v.type = JsonValue::Type::Array;
            if (Eat(']')) return v;
            do v.items.push_back(Value());
            while (Eat(','));
            if (!Eat(']')) Fail("expected ']'");
        } else if (c == '"') {
            v.type = JsonValue::Type::String;
            v.text = String();
        } else if (Word("true")) {
            v.type = JsonValue::Type::Bool;
            v.boolean = true;
        } else if (Word("false")) {
            v.type = JsonValue::Type::Bool;
        } else if (Word("null")) {
        } else {
            // Takes the longest run of characters that can occur in a number and leaves its
            // conversion to ParseDouble; in "1.5e3," the run stops at the comma. An empty run
            // means that the character starts no value.
            size_t start = p_;
            while (p_ < s_.size() && (std::string_view("+-0123456789.eE").find(s_[p_]) != std::string_view::npos)) ++p_;
            if (start == p_) Fail("unexpected character");
            v.type = JsonValue::Type::Number;
            v.number = Numbers::ParseDouble(s_.substr(start, p_ - start));
        }
        return v;
    }

    std::string_view s_;
    size_t p_ = 0;
};

}  // namespace Vorn::Pagewright::Testing
