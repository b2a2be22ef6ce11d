#pragma once

// Helpers of the security tests: hex text, hand-built encrypted files and
// loading of the committed fixtures.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/document/PdfDocument.h"
#include "core/security/DocumentOpening.h"
#include "core/syntax/PdfParser.h"
#include "core/syntax/PdfTokenizer.h"
#include "core/support/Bytes.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "support/ByteText.h"
#include "support/TestSupport.h"

namespace Vorn::Pagewright::Testing::Security {

// The shared byte helpers; Hex reads hex digits, blanks skipped.
using Testing::B;
using Testing::ToHex;
inline Bytes Hex(const std::string& text) { return HexBytes(text); }

// A literal string's syntax for arbitrary bytes.
inline std::string Literal(const Bytes& data) {
    std::string out = "(";
    for (uint8_t b : data) {
        if (b == '(' || b == ')' || b == '\\') {
            out += '\\';
            out += static_cast<char>(b);
        } else if (b < 32 || b > 126) {
            out += '\\';
            out += static_cast<char>('0' + (b >> 6));
            out += static_cast<char>('0' + ((b >> 3) & 7));
            out += static_cast<char>('0' + (b & 7));
        } else {
            out += static_cast<char>(b);
        }
    }
    return out + ")";
}

inline std::string HexString(const Bytes& data) { return "<" + ToHex(data) + ">"; }

// A small file written object by object, with a classic table (or a
// cross-reference stream over the rows given) and the startxref pointer.
class FileBuilder {
public:
    void Object(int32_t number, const std::string& body, int32_t generation = 0, std::optional<int32_t> as = {}) {
        rows_[as.value_or(number)] = {static_cast<int64_t>(text_.size()), generation};
        text_ += Numbers::FormatInt(number) + " " + Numbers::FormatInt(generation) + " obj\n" + body + "\nendobj\n";
    }
    void Stream(int32_t number, const std::string& entries, const Bytes& data, int32_t generation = 0,
                std::optional<int32_t> as = {}) {
        Object(number,
               "<< /Length " + Numbers::FormatInt(static_cast<int64_t>(data.size())) + " " + entries +
                   " >>\nstream\n" + Text::BytesToString(data) + "\nendstream",
               generation, as);
    }
    // Table row `row` points where row `of` points.
    void Alias(int32_t row, int32_t of) { rows_[row] = rows_.at(of); }
    // The table over objects 0 .. highest, then the trailer and startxref.
    Bytes Finish(const std::string& trailerEntries) {
        int64_t at = static_cast<int64_t>(text_.size());
        int32_t highest = rows_.empty() ? 0 : rows_.rbegin()->first;
        text_ += "xref\n0 " + Numbers::FormatInt(highest + 1) + "\n";
        for (int32_t n = 0; n <= highest; ++n) {
            auto it = rows_.find(n);
            if (n == 0 || it == rows_.end())
                text_ += "0000000000 65535 f \n";
            else
                text_ += Numbers::FormatIntPadded(it->second.first, 10) + " " +
                         Numbers::FormatIntPadded(it->second.second, 5) + " n \n";
        }
        text_ += "trailer\n<< /Size " + Numbers::FormatInt(highest + 1) + " " + trailerEntries + " >>\n";
        text_ += "startxref\n" + Numbers::FormatInt(at) + "\n%%EOF\n";
        return B(text_);
    }
    // A cross-reference stream object `number` listing `order` (object
    // numbers, in that order, each a subsection of one row), then startxref.
    Bytes FinishWithXrefStream(int32_t number, const std::vector<int32_t>& order, const std::string& trailerEntries) {
        int64_t at = static_cast<int64_t>(text_.size());
        rows_[number] = {at, 0};
        std::string index, rows;
        for (int32_t n : order) {
            index += Numbers::FormatInt(n) + " 1 ";
            auto it = rows_.find(n);
            uint64_t offset = it == rows_.end() ? 0 : static_cast<uint64_t>(it->second.first);
            rows += static_cast<char>(it == rows_.end() ? 0 : 1);
            for (int b = 3; b >= 0; --b) rows += static_cast<char>((offset >> (8 * b)) & 0xFF);
            rows += static_cast<char>(0);
        }
        text_ += Numbers::FormatInt(number) + " 0 obj\n<< /Type /XRef /W [1 4 1] /Index [" + index + "] /Size " +
                 Numbers::FormatInt(number + 1) + " /Length " + Numbers::FormatInt(static_cast<int64_t>(rows.size())) +
                 " " + trailerEntries + " >>\nstream\n" + rows + "\nendstream\nendobj\n";
        text_ += "startxref\n" + Numbers::FormatInt(at) + "\n%%EOF\n";
        return B(text_);
    }
    std::string text_ = "%PDF-1.7\n";

private:
    std::map<int32_t, std::pair<int64_t, int32_t>> rows_;
};

inline std::unique_ptr<Engine::PdfDocument> LoadBytes(Bytes data,
                                                      const std::optional<std::u16string>& password = std::nullopt) {
    auto doc = std::make_unique<Engine::PdfDocument>(std::move(data));
    Engine::LoadWithPassword(*doc, password);
    return doc;
}

// One object parsed from PDF text.
inline Engine::PdfObjPtr ParseText(const std::string& text) {
    Bytes data = B(text);
    Engine::PdfTokenizer tokenizer(data);
    Engine::PdfParser parser(tokenizer);
    return parser.ParseObject(tokenizer.NextToken());
}

inline std::shared_ptr<Engine::PdfDict> ParseDict(const std::string& text) {
    return Engine::As<Engine::PdfDict>(ParseText(text));
}

inline std::string FixturePath(const std::string& name) { return SourcePath("tests/fixtures/security/" + name); }

inline std::unique_ptr<Engine::PdfDocument> LoadFixture(const std::string& name,
                                                        const std::optional<std::u16string>& password = std::nullopt) {
    return LoadBytes(ReadFile(FixturePath(name)), password);
}

}  // namespace Vorn::Pagewright::Testing::Security
