#pragma once

// Helpers of the security tests: hex text, hand-built encrypted files and
// loading of the committed fixtures.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/document/PdfDocument.h"
#include "core/security/EntryDocument.h"
#include "core/support/Bytes.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "core/syntax/PdfParser.h"
#include "core/syntax/PdfTokenizer.h"
#include "support/ByteText.h"
#include "support/PdfBuilder.h"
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

// A small file written object by object over the shared PdfBuilder, with a
// classic table (or a cross-reference stream over the rows given) and the
// startxref pointer.
class FileBuilder : public PdfBuilder {
public:
    void Stream(int32_t number, const std::string& entries, const Bytes& data, int32_t generation = 0,
                std::optional<int32_t> as = {}) {
        PdfBuilder::Stream(number, entries, Text::BytesToString(data), generation, as);
    }
    // The table over objects 0 .. highest, then the trailer and startxref.
    Bytes Finish(const std::string& trailerEntries) { return FinishClassic(trailerEntries); }
    // A cross-reference stream object `number` listing `order` (object
    // numbers, in that order, each a subsection of one row), then startxref.
    Bytes FinishWithXrefStream(int32_t number, const std::vector<int32_t>& order, const std::string& trailerEntries) {
        return FinishXrefStream(number, trailerEntries, {.widths = {1, 4, 1}, .order = order});
    }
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
