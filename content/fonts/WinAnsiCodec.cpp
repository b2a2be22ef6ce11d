#include "content/fonts/WinAnsiCodec.h"

#include "content/fonts/FontHex.h"

namespace Vorn::Pagewright::Engine {

namespace {

// Codes 0x80..0x9F; the five codes Windows-1252 leaves undefined keep their value.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
};

constexpr std::array<char16_t, 256> MakeTable() {
    std::array<char16_t, 256> t{};
    // Every code starts as its own value; the next loop then replaces 0x80 to 0x9F, the only range
    // where the two can differ.
    for (int i = 0; i < 256; ++i) t[i] = static_cast<char16_t>(i);
    for (int i = 0; i < 32; ++i) t[0x80 + i] = kHighControls[i];
    return t;
}

constexpr std::array<char16_t, 256> kTable = MakeTable();

}  // namespace

const std::array<char16_t, 256>& WinAnsiCodec::Table() { return kTable; }

bool WinAnsiCodec::TryGetCode(char16_t c, uint8_t& code) {
    if (IsOwnCode(c)) {
        code = static_cast<uint8_t>(c);
        return true;
    }
    // U+20AC is entry 0 and gives 0x80. U+0080 is in no entry and fails here, though TryGetByte
    // still writes it as 0x80, which decodes to U+20AC.
    for (int i = 0; i < 32; ++i) {
        if (kHighControls[i] == c) {
            code = static_cast<uint8_t>(0x80 + i);
            return true;
        }
    }
    return false;
}

std::u16string WinAnsiCodec::Decode(std::span<const uint8_t> bytes) {
    std::u16string out(bytes.size(), u'\0');
    for (size_t i = 0; i < bytes.size(); ++i) out[i] = kTable[bytes[i]];
    return out;
}

namespace {

uint8_t EncodeChar(char16_t c) {
    if (c < 0x80) return static_cast<uint8_t>(c);
    uint8_t code;
    return WinAnsiCodec::TryGetByte(c, code) ? code : static_cast<uint8_t>('?');
}

}  // namespace

Bytes WinAnsiCodec::Encode(std::u16string_view text) {
    Bytes out(text.size());
    for (size_t i = 0; i < text.size(); ++i) out[i] = EncodeChar(text[i]);
    return out;
}

std::shared_ptr<PdfStr> WinAnsiCodec::ToPdfStr(std::u16string_view text, bool hex) {
    if (hex) {
        const Bytes bytes = Encode(text);
        return std::make_shared<PdfStr>(FontHex::FromBytes(bytes), true);
    }
    // The bytes go in raw, with no escaping of parentheses or backslashes here.
    std::string literal(text.size(), '\0');
    for (size_t i = 0; i < text.size(); ++i) literal[i] = static_cast<char>(EncodeChar(text[i]));
    return std::make_shared<PdfStr>(std::move(literal), false);
}

}  // namespace Vorn::Pagewright::Engine
