/*
 * Turns a token into readable text; PdfTokenText builds on PdfTokenTypeName, and the parser's
 * ThrowToken puts the result in its error messages.
 */
#include "core/syntax/PdfToken.h"

#include "core/support/Numbers.h"

namespace Vorn::Pagewright::Engine {

const char* PdfTokenTypeName(PdfTokenType type) {
    switch (type) {
        case PdfTokenType::Integer: return "Integer";
        case PdfTokenType::Real: return "Real";
        case PdfTokenType::Name: return "Name";
        case PdfTokenType::String: return "String";
        case PdfTokenType::HexString: return "HexString";
        case PdfTokenType::Boolean: return "Boolean";
        case PdfTokenType::Null: return "Null";
        case PdfTokenType::ArrayStart: return "ArrayStart";
        case PdfTokenType::ArrayEnd: return "ArrayEnd";
        case PdfTokenType::DictStart: return "DictStart";
        case PdfTokenType::DictEnd: return "DictEnd";
        case PdfTokenType::Keyword: return "Keyword";
        case PdfTokenType::Eof: return "Eof";
    }
    // Reached only by a value outside the enumerators; without a default label, compilers can warn
    // when a new enumerator has no case.
    return "Unknown";
}

std::string PdfTokenText(PdfTokenType type, std::string_view value, int64_t position) {
    std::string out = PdfTokenTypeName(type);
    out += '(';
    // Copied byte for byte: parentheses and control bytes in the value are not escaped.
    out += value;
    out += ")@";
    Numbers::AppendInt(out, position);
    return out;
}

}  // namespace Vorn::Pagewright::Engine
