// CFF data read as far as glyph names and the built-in encoding: header,
// Name, Top DICT and String INDEXes, the charset and the encoding.

#include "content/fonts/CffFontProgram.h"

#include <algorithm>
#include <cstdint>
#include <exception>

#include "core/support/BigEndianReader.h"
#include "resources/FontTables.h"

namespace Vorn::Pagewright::Engine {

namespace {

// Top DICT operators read here.
constexpr int kOpCharset = 15;
constexpr int kOpEncoding = 16;
constexpr int kOpCharStrings = 17;
constexpr int kOpRos = 0x0C1E;  // 12 30: a CID-keyed font
constexpr int kOpFullName = 2;
constexpr int kOpFamilyName = 3;
constexpr int kOpWeight = 4;
constexpr int kOpFixedPitch = 0x0C01;
constexpr int kOpItalicAngle = 0x0C02;

struct CffIndex {
    int64_t Count = 0;
    int64_t DataStart = 0;  // offsets count from DataStart - 1
    int64_t OffSize = 0;
    int64_t OffsetsAt = 0;
    int64_t End = 0;  // first byte after the INDEX
};

CffIndex ReadIndex(const BigEndianReader& r, int64_t at) {
    CffIndex index;
    index.Count = r.U16(at);
    if (index.Count == 0) {
        index.End = at + 2;
        return index;
    }
    index.OffSize = r.U8(at + 2);
    if (index.OffSize < 1 || index.OffSize > 4) throw InvalidDataException("CFF INDEX offset size");
    index.OffsetsAt = at + 3;
    index.DataStart = index.OffsetsAt + (index.Count + 1) * index.OffSize;
    index.End = index.DataStart - 1 + static_cast<int64_t>(r.UInt(index.OffsetsAt + index.Count * index.OffSize, index.OffSize));
    if (index.End < index.DataStart || index.End > r.Size()) throw InvalidDataException("CFF INDEX past the data");
    return index;
}

// [begin, end) of element i.
void IndexElement(const BigEndianReader& r, const CffIndex& index, int64_t i, int64_t& begin, int64_t& end) {
    begin = index.DataStart - 1 + static_cast<int64_t>(r.UInt(index.OffsetsAt + i * index.OffSize, index.OffSize));
    end = index.DataStart - 1 + static_cast<int64_t>(r.UInt(index.OffsetsAt + (i + 1) * index.OffSize, index.OffSize));
    if (begin < index.DataStart || end < begin || end > index.End) throw InvalidDataException("CFF INDEX element");
}

// The integer operands of the Top DICT operators charset, Encoding,
// CharStrings and ROS (0 for reals).
struct TopDict {
    int64_t Charset = 0;
    int64_t Encoding = 0;
    int64_t CharStrings = -1;
    bool CidKeyed = false;
    // String ids of the names (-1: none), and the style numbers.
    int64_t FullName = -1, FamilyName = -1, Weight = -1;
    bool FixedPitch = false, Slanted = false;
};

TopDict ReadTopDict(const BigEndianReader& r, int64_t begin, int64_t end) {
    TopDict dict;
    int64_t last = 0;
    int64_t i = begin;
    while (i < end) {
        const int b0 = r.U8(i);
        if (b0 <= 21) {
            int op = b0;
            ++i;
            if (b0 == 12) op = 0x0C00 | r.U8(i++);
            if (op == kOpCharset) dict.Charset = last;
            if (op == kOpEncoding) dict.Encoding = last;
            if (op == kOpCharStrings) dict.CharStrings = last;
            if (op == kOpRos) dict.CidKeyed = true;
            if (op == kOpFullName) dict.FullName = last;
            if (op == kOpFamilyName) dict.FamilyName = last;
            if (op == kOpWeight) dict.Weight = last;
            if (op == kOpFixedPitch) dict.FixedPitch = last != 0;
            if (op == kOpItalicAngle) dict.Slanted = last != 0;
        } else if (b0 == 28) {
            last = r.I16(i + 1);
            i += 3;
        } else if (b0 == 29) {
            last = r.I32(i + 1);
            i += 5;
        } else if (b0 == 30) {
            // A real: nibbles up to the end nibble 0xF; read only as zero
            // or not (1).
            ++i;
            bool nonZero = false, exponent = false;
            for (bool end = false; !end;) {
                const int b = r.U8(i++);
                for (const int nibble : {b >> 4, b & 0x0F}) {
                    if (end) break;
                    if (nibble == 0x0F) end = true;
                    else if (nibble == 0x0B || nibble == 0x0C) exponent = true;
                    else if (nibble >= 1 && nibble <= 9 && !exponent) nonZero = true;
                }
            }
            last = nonZero ? 1 : 0;
        } else if (b0 >= 32 && b0 <= 246) {
            last = b0 - 139;
            ++i;
        } else if (b0 >= 247 && b0 <= 250) {
            last = (b0 - 247) * 256 + r.U8(i + 1) + 108;
            i += 2;
        } else if (b0 >= 251 && b0 <= 254) {
            last = -(b0 - 251) * 256 - r.U8(i + 1) - 108;
            i += 2;
        } else {
            throw InvalidDataException("CFF DICT operand");
        }
    }
    return dict;
}

class StringTable {
public:
    StringTable(const BigEndianReader& r, const CffIndex& strings) : r_(r), strings_(strings) {}
    std::string Name(int64_t sid) const {
        const auto standard = Resources::FontTables::CffStandardStrings();
        if (sid >= 0 && static_cast<size_t>(sid) < standard.size()) return standard[static_cast<size_t>(sid)];
        const int64_t i = sid - static_cast<int64_t>(standard.size());
        if (i < 0 || i >= strings_.Count) return "";
        int64_t begin, end;
        IndexElement(r_, strings_, i, begin, end);
        std::string name;
        for (int64_t k = begin; k < end; ++k) name += static_cast<char>(r_.U8(k));
        return name;
    }

private:
    const BigEndianReader& r_;
    const CffIndex strings_;
};

// Glyph names by glyph id through the charset; false for the predefined
// Expert charsets.
bool ReadCharset(const BigEndianReader& r, int64_t at, int64_t glyphs, const StringTable& strings,
                 std::vector<std::string>& names) {
    names.assign(static_cast<size_t>(glyphs), std::string());
    if (glyphs > 0) names[0] = ".notdef";
    if (at == 0) {
        // ISOAdobe: glyph i is SID i.
        for (int64_t gid = 1; gid < glyphs && gid <= 228; ++gid) names[static_cast<size_t>(gid)] = strings.Name(gid);
        return true;
    }
    if (at == 1 || at == 2) return false;
    const int format = r.U8(at);
    int64_t pos = at + 1;
    int64_t gid = 1;
    while (gid < glyphs) {
        if (format == 0) {
            names[static_cast<size_t>(gid++)] = strings.Name(r.U16(pos));
            pos += 2;
        } else if (format == 1 || format == 2) {
            const int64_t first = r.U16(pos);
            const int64_t left = format == 1 ? r.U8(pos + 2) : r.U16(pos + 2);
            pos += format == 1 ? 3 : 4;
            for (int64_t k = 0; k <= left && gid < glyphs; ++k) names[static_cast<size_t>(gid++)] = strings.Name(first + k);
        } else {
            return false;
        }
    }
    return true;
}

// The built-in encoding by glyph name; false for the Expert encoding.
bool ReadEncoding(const BigEndianReader& r, int64_t at, const std::vector<std::string>& glyphNames,
                  const StringTable& strings, std::vector<std::string>& encoding) {
    encoding.assign(256, std::string());
    if (at == 0) {
        const auto* standard = Resources::FontTables::FindEncoding("StandardEncoding");
        for (size_t code = 0; code < 256; ++code) encoding[code] = (*standard)[code] ? (*standard)[code] : "";
        return true;
    }
    if (at == 1) return false;
    const int format = r.U8(at);
    int64_t pos = at + 1;
    const int64_t glyphs = static_cast<int64_t>(glyphNames.size());
    auto name = [&](int64_t gid) { return gid < glyphs ? glyphNames[static_cast<size_t>(gid)] : std::string(); };
    if ((format & 0x7F) == 0) {
        const int64_t codes = r.U8(pos++);
        for (int64_t k = 0; k < codes; ++k) encoding[r.U8(pos++)] = name(k + 1);
    } else if ((format & 0x7F) == 1) {
        const int64_t ranges = r.U8(pos++);
        int64_t gid = 1;
        for (int64_t k = 0; k < ranges; ++k) {
            const int64_t first = r.U8(pos);
            const int64_t left = r.U8(pos + 1);
            pos += 2;
            for (int64_t c = first; c <= first + left && c < 256; ++c) encoding[static_cast<size_t>(c)] = name(gid++);
        }
    } else {
        return false;
    }
    if (format & 0x80) {
        const int64_t supplements = r.U8(pos++);
        for (int64_t k = 0; k < supplements; ++k) {
            encoding[r.U8(pos)] = strings.Name(r.U16(pos + 1));
            pos += 3;
        }
    }
    return true;
}

// The front of a CFF font: its header, Name INDEX and Top DICT INDEX, and
// the first font's Top DICT. Null when the header is not version 1 or the
// font set is empty.
struct CffFront {
    CffIndex Names;
    CffIndex Top;
    TopDict Dict;
};
std::optional<CffFront> ReadFront(const BigEndianReader& r) {
    if (r.U8(0) != 1) return std::nullopt;
    CffFront front;
    front.Names = ReadIndex(r, r.U8(2));
    front.Top = ReadIndex(r, front.Names.End);
    if (front.Top.Count < 1) return std::nullopt;
    int64_t begin, end;
    IndexElement(r, front.Top, 0, begin, end);
    front.Dict = ReadTopDict(r, begin, end);
    return front;
}

// Whether a Type 2 charstring draws nothing: before endchar (or its end) it
// only gives numbers and stem hints. A moveto, any path operator, a
// subroutine call, a hint mask (its length needs the stems counted) or an
// endchar with the four operands of an accented glyph may draw.
bool DrawsNothing(const BigEndianReader& r, int64_t begin, int64_t end) {
    int operands = 0;
    for (int64_t p = begin; p < end;) {
        const int b = r.U8(p);
        if (b >= 32 || b == 28) {
            ++operands;
            p += b == 28 ? 3 : b == 255 ? 5 : b >= 247 ? 2 : 1;
            continue;
        }
        switch (b) {
            case 1:   // hstem
            case 3:   // vstem
            case 18:  // hstemhm
            case 23:  // vstemhm
                operands = 0;
                ++p;
                break;
            case 14:  // endchar
                return operands < 4;
            default:
                return false;
        }
    }
    return true;
}

}  // namespace

std::optional<std::vector<uint16_t>> CffFontProgram::ReadCids(std::span<const uint8_t> data,
                                                              std::vector<bool>* blank) {
    try {
        BigEndianReader r(data);
        const std::optional<CffFront> front = ReadFront(r);
        if (!front) return std::nullopt;
        const TopDict& dict = front->Dict;
        if (dict.CharStrings <= 0) return std::nullopt;
        const CffIndex charStrings = ReadIndex(r, dict.CharStrings);
        const int64_t glyphs = std::min<int64_t>(charStrings.Count, 65536);
        if (blank) {
            // Charstrings that cannot be read are taken to draw.
            blank->assign(static_cast<size_t>(glyphs), false);
            try {
                for (int64_t gid = 0; gid < glyphs; ++gid) {
                    int64_t from, to;
                    IndexElement(r, charStrings, gid, from, to);
                    (*blank)[static_cast<size_t>(gid)] = DrawsNothing(r, from, to);
                }
            } catch (const std::exception&) {
                blank->assign(static_cast<size_t>(glyphs), false);
            }
        }
        std::vector<uint16_t> cids(static_cast<size_t>(glyphs));
        // A name-keyed font, or a CID-keyed one with the identity charset:
        // the CID is the glyph id.
        for (int64_t gid = 0; gid < glyphs; ++gid) cids[static_cast<size_t>(gid)] = static_cast<uint16_t>(gid);
        if (!dict.CidKeyed || dict.Charset == 0) return cids;
        if (dict.Charset == 1 || dict.Charset == 2) return std::nullopt;
        const int format = r.U8(dict.Charset);
        int64_t pos = dict.Charset + 1;
        int64_t gid = 1;
        while (gid < glyphs) {
            if (format == 0) {
                cids[static_cast<size_t>(gid++)] = static_cast<uint16_t>(r.U16(pos));
                pos += 2;
            } else if (format == 1 || format == 2) {
                const int64_t first = r.U16(pos);
                const int64_t left = format == 1 ? r.U8(pos + 2) : r.U16(pos + 2);
                pos += format == 1 ? 3 : 4;
                for (int64_t k = 0; k <= left && gid < glyphs; ++k)
                    cids[static_cast<size_t>(gid++)] = static_cast<uint16_t>((first + k) & 0xFFFF);
            } else {
                return std::nullopt;
            }
        }
        return cids;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<CffFontProgram::Names> CffFontProgram::ReadNames(std::span<const uint8_t> data) {
    try {
        BigEndianReader r(data);
        const std::optional<CffFront> front = ReadFront(r);
        if (!front) return std::nullopt;
        const TopDict& dict = front->Dict;
        const CffIndex strings = ReadIndex(r, front->Top.End);
        const StringTable table(r, strings);
        Names out;
        if (front->Names.Count > 0) {
            int64_t begin, end;
            IndexElement(r, front->Names, 0, begin, end);
            for (int64_t k = begin; k < end; ++k) out.FontName += static_cast<char>(r.U8(k));
        }
        if (dict.FullName >= 0) out.FullName = table.Name(dict.FullName);
        if (dict.FamilyName >= 0) out.FamilyName = table.Name(dict.FamilyName);
        if (dict.Weight >= 0) out.Weight = table.Name(dict.Weight);
        out.FixedPitch = dict.FixedPitch;
        out.Slanted = dict.Slanted;
        return out;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<CffFontProgram> CffFontProgram::Read(std::span<const uint8_t> data) {
    try {
        BigEndianReader r(data);
        const std::optional<CffFront> front = ReadFront(r);
        if (!front) return std::nullopt;
        const TopDict& dict = front->Dict;
        const CffIndex strings = ReadIndex(r, front->Top.End);
        if (dict.CidKeyed || dict.CharStrings <= 0) return std::nullopt;
        const int64_t glyphs = ReadIndex(r, dict.CharStrings).Count;
        const StringTable table(r, strings);
        CffFontProgram program;
        if (!ReadCharset(r, dict.Charset, glyphs, table, program.GlyphNames)) return std::nullopt;
        if (!ReadEncoding(r, dict.Encoding, program.GlyphNames, table, program.Encoding)) program.Encoding.clear();
        return program;
    } catch (const std::exception&) {
        // Truncated or malformed data.
        return std::nullopt;
    }
}

}  // namespace Vorn::Pagewright::Engine
