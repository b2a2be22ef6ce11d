#pragma once

// Lookup tables of a simple font's one-byte codes and of the characters
// below 256, derived from its FontInfo maps so that decoding, measuring and
// encoding read one array entry per byte or character instead of a map
// lookup. FontDecoder::ByteTables builds them on first use and rebuilds them
// when the font has changed since.

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Vorn::Pagewright::Engine {

class TrueTypeFontProgram;

// What the tables were built from: a table whose source differs from the
// font's present one is stale. Entries added to a map change its size;
// an entry overwritten in place does not, so code that overwrites one
// after the font was used calls FontInfo::InvalidateTables().
struct ByteTableSource {
    size_t Widths = 0;
    size_t ToUnicode = 0;
    size_t Differences = 0;
    size_t Encoding = 0;
    size_t ReverseToUnicode = 0;
    const TrueTypeFontProgram* Program = nullptr;
    int32_t DefaultWidth = 0;
    bool HasToUnicode = false;

    bool operator==(const ByteTableSource&) const = default;
};

struct ByteCodeTables {
    ByteTableSource Source;
    // Advance of each code: its Widths entry, else DefaultWidth.
    std::array<int32_t, 256> Widths{};
    // The same in ems (each width / 1000), for measuring without a division
    // per glyph.
    std::array<double, 256> Ems{};
    // The text each code decodes to (ToUnicode, /Differences, the base
    // encoding, WinAnsi, the first that has the code): Units when every
    // text is one unit long (SingleUnits), else Texts, 256 entries.
    std::array<char16_t, 256> Units{};
    bool SingleUnits = false;
    std::vector<std::u16string> Texts;
    // Characters 0..255: the ReverseToUnicodeMap code when HasCode, and
    // whether the embedded program has a glyph for the character.
    std::array<int32_t, 256> Codes{};
    std::bitset<256> HasCode;
    std::bitset<256> ProgramGlyphs;
    // Each code's advance in text space for one way of measuring (font size,
    // character and word spacing, horizontal scale, as the bit patterns in
    // Key), kept for the next string measured the same way. Filled by the
    // measuring code; cleared whenever the tables are rebuilt.
    struct ScaledAdvances {
        bool Valid = false;
        std::array<uint64_t, 4> Key{};
        std::array<double, 256> Advance{};
    };
    mutable ScaledAdvances Scaled;
};

// Holds a font's tables. Copying a FontInfo does not copy them: the copy
// builds its own on first use.
class ByteTablesSlot {
public:
    ByteTablesSlot() = default;
    ByteTablesSlot(const ByteTablesSlot&) {}
    ByteTablesSlot& operator=(const ByteTablesSlot&) {
        tables_.reset();
        return *this;
    }
    ByteTablesSlot(ByteTablesSlot&&) noexcept = default;
    ByteTablesSlot& operator=(ByteTablesSlot&&) noexcept = default;

    const ByteCodeTables* Get() const { return tables_.get(); }
    ByteCodeTables& Emplace() {
        if (!tables_) tables_ = std::make_unique<ByteCodeTables>();
        return *tables_;
    }
    void Reset() { tables_.reset(); }

private:
    std::unique_ptr<ByteCodeTables> tables_;
};

}  // namespace Vorn::Pagewright::Engine
