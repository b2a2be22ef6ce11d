// CFF data read as far as glyph names, the built-in encoding and glyph
// bounds: header, Name, Top DICT and String INDEXes, the charset and the
// encoding, and the charstrings with their subroutines.

#include "content/fonts/CffFontProgram.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <string>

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
// Two-byte operators, an escape byte 12 and then a second byte, are kept as 0x0C00 | second, so 12
// 1 becomes 0x0C01 and cannot collide with a one-byte operator.
constexpr int kOpFixedPitch = 0x0C01;
constexpr int kOpItalicAngle = 0x0C02;

// Where the parts of an INDEX lie in the data. OffsetsAt is the start of Count + 1 offsets of
// OffSize bytes each. For an empty INDEX just Count and End are set, so the other fields must not
// be used before Count has been checked.
struct CffIndex {
    int64_t Count = 0;
    int64_t DataStart = 0;  // offsets count from DataStart - 1
    int64_t OffSize = 0;
    int64_t OffsetsAt = 0;
    int64_t End = 0;  // first byte after the INDEX
};

// Locates an INDEX without reading its elements. With at = 4, a count of 1 and 1-byte offsets, the
// offsets start at 7 and the data at 7 + 2 * 1 = 9; a last offset of 6 gives End = 9 - 1 + 6 = 14,
// so the element data is bytes 9 to 13. The structures that follow one another in the font are
// found by passing one End as the next start.
CffIndex ReadIndex(const BigEndianReader& r, int64_t at) {
    CffIndex index;
    index.Count = r.U16(at);
    // An empty INDEX is just its two count bytes: no offset size and no offsets follow, so reading
    // on would take bytes of the next structure.
    if (index.Count == 0) {
        index.End = at + 2;
        return index;
    }
    index.OffSize = r.U8(at + 2);
    // Offsets are one to four bytes wide. The check comes before OffSize is used to compute any
    // position.
    if (index.OffSize < 1 || index.OffSize > 4) throw InvalidDataException("CFF INDEX offset size");
    index.OffsetsAt = at + 3;
    index.DataStart = index.OffsetsAt + (index.Count + 1) * index.OffSize;
    // The last of the Count + 1 offsets points one past the last element, which is also where the
    // INDEX ends. Offsets start at 1, hence the - 1.
    index.End = index.DataStart - 1 + static_cast<int64_t>(r.UInt(index.OffsetsAt + index.Count * index.OffSize, index.OffSize));
    // A last offset of 0 would put End before the data. Offset 1 is the smallest allowed and means
    // that the elements are empty.
    if (index.End < index.DataStart || index.End > r.Size()) throw InvalidDataException("CFF INDEX past the data");
    return index;
}

// [begin, end) of element i.
void IndexElement(const BigEndianReader& r, const CffIndex& index, int64_t i, int64_t& begin, int64_t& end) {
    // An element ends where the next one begins, so its length comes from two neighbouring
    // offsets. The caller keeps i within 0 to Count - 1; the extra offset at the end serves the
    // last element.
    begin = index.DataStart - 1 + static_cast<int64_t>(r.UInt(index.OffsetsAt + i * index.OffSize, index.OffSize));
    end = index.DataStart - 1 + static_cast<int64_t>(r.UInt(index.OffsetsAt + (i + 1) * index.OffSize, index.OffSize));
    // Offsets need not be ordered in a damaged font. After this check begin <= end holds and both
    // lie inside the INDEX, which the callers' loops over the bytes rely on. An empty element
    // passes.
    if (begin < index.DataStart || end < begin || end > index.End) throw InvalidDataException("CFF INDEX element");
}

// The integer operands of the Top DICT operators charset, Encoding,
// CharStrings and ROS (0 for reals).
struct TopDict {
    // The zero defaults of Charset and Encoding are meaningful: they select the predefined
    // ISOAdobe charset and StandardEncoding when the DICT leaves the operators out. CharStrings
    // has no such default, so -1 marks it missing and callers refuse values <= 0.
    int64_t Charset = 0;
    int64_t Encoding = 0;
    int64_t CharStrings = -1;
    bool CidKeyed = false;
    // String ids of the names (-1: none), and the style numbers.
    int64_t FullName = -1, FamilyName = -1, Weight = -1;
    bool FixedPitch = false, Slanted = false;
};

// Walks the DICT's bytes, where operands come before their operator. Only the latest operand is
// remembered, which is enough for the one-number operators taken here; operators that need several
// operands are read through ReadDictEntries instead.
TopDict ReadTopDict(const BigEndianReader& r, int64_t begin, int64_t end) {
    TopDict dict;
    int64_t last = 0;
    int64_t i = begin;
    while (i < end) {
        const int b0 = r.U8(i);
        // Bytes 0 to 21 are operators; the higher values start an operand, and the first byte
        // tells how many more belong to it.
        if (b0 <= 21) {
            int op = b0;
            ++i;
            // The escape's second byte must be consumed here, or it would be taken for an operator
            // or number of its own. 12 followed by 30 gives 0x0C1E, the kOpRos value.
            if (b0 == 12) op = 0x0C00 | r.U8(i++);
            if (op == kOpCharset) dict.Charset = last;
            if (op == kOpEncoding) dict.Encoding = last;
            if (op == kOpCharStrings) dict.CharStrings = last;
            // The presence of the operator is what counts; its operands are not kept.
            if (op == kOpRos) dict.CidKeyed = true;
            if (op == kOpFullName) dict.FullName = last;
            if (op == kOpFamilyName) dict.FamilyName = last;
            if (op == kOpWeight) dict.Weight = last;
            if (op == kOpFixedPitch) dict.FixedPitch = last != 0;
            // An angle is reduced to slanted or not, so its sign and size do not matter, and the 0
            // or 1 that stands for a real is sufficient.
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
            // Digits after an exponent mark do not make a number nonzero: 0E5 is still zero, while
            // 0.05 is not. The point and minus nibbles change neither flag.
            bool nonZero = false, exponent = false;
            // Two nibbles come from each byte, and the end nibble may be the first of them. The
            // second is then padding and is passed over, but i already stands after the whole
            // byte.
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
            // One-byte integers cover -107 to 107: byte 32 gives -107, 139 gives 0 and 246 gives
            // 107.
            last = b0 - 139;
            ++i;
        } else if (b0 >= 247 && b0 <= 250) {
            // Two-byte positives continue where the one-byte form stops: bytes 247 0 give 108 and
            // 250 255 give 3 * 256 + 255 + 108 = 1131.
            last = (b0 - 247) * 256 + r.U8(i + 1) + 108;
            i += 2;
        } else if (b0 >= 251 && b0 <= 254) {
            // The negative mirror of the form above: 251 0 gives -108 and 254 255 gives -768 - 255
            // - 108 = -1131.
            last = -(b0 - 251) * 256 - r.U8(i + 1) - 108;
            i += 2;
        } else {
            // Bytes 22 to 27, 31 and 255 are left over. Their length is unknown, so the rest of
            // the DICT could not be followed.
            throw InvalidDataException("CFF DICT operand");
        }
    }
    return dict;
}

// Turns string ids into text. Ids below the size of the standard table are answered from it, and
// higher ones count on into the font's own String INDEX. With a standard table of 391 strings, id
// 391 is element 0 of the INDEX.
class StringTable {
public:
    StringTable(const BigEndianReader& r, const CffIndex& strings) : r_(r), strings_(strings) {}
    std::string Name(int64_t sid) const {
        const auto standard = Resources::FontTables::CffStandardStrings();
        if (sid >= 0 && static_cast<size_t>(sid) < standard.size()) return standard[static_cast<size_t>(sid)];
        const int64_t i = sid - static_cast<int64_t>(standard.size());
        // An id outside both tables, negative ones included, gives an empty name and not an error,
        // so one bad id does not cost the whole font.
        if (i < 0 || i >= strings_.Count) return "";
        int64_t begin, end;
        IndexElement(r_, strings_, i, begin, end);
        std::string name;
        for (int64_t k = begin; k < end; ++k) name += static_cast<char>(r_.U8(k));
        return name;
    }

private:
    // Held by reference: the reader has to outlive the table. The INDEX description is a copy.
    const BigEndianReader& r_;
    const CffIndex strings_;
};

// Glyph names by glyph id through the charset; false for the predefined
// Expert charsets.
bool ReadCharset(const BigEndianReader& r, int64_t at, int64_t glyphs, const StringTable& strings,
                 std::vector<std::string>& names) {
    // The list is at its full size from the start, so glyph ids index it directly and a glyph
    // without a name keeps an empty string. Glyph 0 is not stored in a charset, which is why it is
    // named here and the reading starts at glyph 1.
    names.assign(static_cast<size_t>(glyphs), std::string());
    if (glyphs > 0) names[0] = ".notdef";
    if (at == 0) {
        // ISOAdobe: glyph i is SID i.
        for (int64_t gid = 1; gid < glyphs && gid <= 228; ++gid) names[static_cast<size_t>(gid)] = strings.Name(gid);
        return true;
    }
    // Values 1 and 2 are not offsets but stand for the predefined Expert charsets. Without this
    // test they would be followed as positions inside the font's header.
    if (at == 1 || at == 2) return false;
    const int format = r.U8(at);
    int64_t pos = at + 1;
    int64_t gid = 1;
    while (gid < glyphs) {
        // Format 0 lists one string id per glyph.
        if (format == 0) {
            names[static_cast<size_t>(gid++)] = strings.Name(r.U16(pos));
            pos += 2;
        } else if (format == 1 || format == 2) {
            // A range names its first string id and how many more follow it. First 34 with left 2
            // covers ids 34, 35 and 36, so three glyphs, hence the <= in the loop. Format 2
            // differs from format 1 in having a two-byte count.
            const int64_t first = r.U16(pos);
            const int64_t left = format == 1 ? r.U8(pos + 2) : r.U16(pos + 2);
            pos += format == 1 ? 3 : 4;
            // The glyph test is needed inside the range too, since the last range may run past the
            // glyph count and names has no room beyond it.
            for (int64_t k = 0; k <= left && gid < glyphs; ++k) names[static_cast<size_t>(gid++)] = strings.Name(first + k);
        } else {
            // An unknown format gives no entry length. Names filled so far stay in the list, so
            // the caller must drop it on false.
            return false;
        }
    }
    return true;
}

// The built-in encoding by glyph name; false for the Expert encoding.
bool ReadEncoding(const BigEndianReader& r, int64_t at, const std::vector<std::string>& glyphNames,
                  const StringTable& strings, std::vector<std::string>& encoding) {
    // One entry per character code, empty where the code has no glyph. Later writes are indexed by
    // a byte or bounded by 256, so they stay inside.
    encoding.assign(256, std::string());
    if (at == 0) {
        const auto* standard = Resources::FontTables::FindEncoding("StandardEncoding");
        // Codes without a glyph are null in the table and cannot be assigned to a string as they
        // are.
        for (size_t code = 0; code < 256; ++code) encoding[code] = (*standard)[code] ? (*standard)[code] : "";
        return true;
    }
    if (at == 1) return false;
    const int format = r.U8(at);
    int64_t pos = at + 1;
    const int64_t glyphs = static_cast<int64_t>(glyphNames.size());
    // An encoding may cover more glyphs than the font holds; those codes get an empty name.
    auto name = [&](int64_t gid) { return gid < glyphs ? glyphNames[static_cast<size_t>(gid)] : std::string(); };
    // The low seven bits are the format and the top bit tells whether supplements follow, so
    // format byte 0x81 is format 1 with supplements.
    if ((format & 0x7F) == 0) {
        const int64_t codes = r.U8(pos++);
        // The codes are listed in glyph order from glyph 1, as .notdef is not encoded. The first
        // code listed gets glyph 1, the second glyph 2.
        for (int64_t k = 0; k < codes; ++k) encoding[r.U8(pos++)] = name(k + 1);
    } else if ((format & 0x7F) == 1) {
        const int64_t ranges = r.U8(pos++);
        // The glyph id runs on across the ranges. First 65 with left 25 gives codes 65 to 90 to
        // glyphs 1 to 26, and the next range goes on at glyph 27.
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
    // Supplements give further codes to glyphs that already have one, naming the glyph by string
    // id and not by glyph id. They come directly after the main part, so pos must stand exactly at
    // its end, and they overwrite an entry set there.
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
    // Kept for its End as well as for the font's name: each INDEX in the front starts where the
    // one before it ends. The String INDEX is then read by callers at Top.End.
    CffIndex Names;
    CffIndex Top;
    TopDict Dict;
};
std::optional<CffFront> ReadFront(const BigEndianReader& r) {
    // Byte 0 is the major version. Nothing after it is interpreted for another version, as the
    // layout may differ.
    if (r.U8(0) != 1) return std::nullopt;
    CffFront front;
    // Byte 2 is the header's size. The Name INDEX is looked for there and not at a fixed offset,
    // so a longer header is skipped correctly.
    front.Names = ReadIndex(r, r.U8(2));
    front.Top = ReadIndex(r, front.Names.End);
    if (front.Top.Count < 1) return std::nullopt;
    int64_t begin, end;
    // Element 0 exists because of the count test above; an empty INDEX has no offsets to read.
    IndexElement(r, front.Top, 0, begin, end);
    front.Dict = ReadTopDict(r, begin, end);
    return front;
}

// Whether a Type 2 charstring draws nothing: before endchar (or its end) it
// only gives numbers and stem hints. A moveto, any path operator, a
// subroutine call, a hint mask (its length needs the stems counted) or an
// endchar with the four operands of an accented glyph may draw.
bool DrawsNothing(const BigEndianReader& r, int64_t begin, int64_t end) {
    // Counts the numbers since the last hint operator. Their values are skipped, as just the count
    // matters when endchar is reached.
    int operands = 0;
    for (int64_t p = begin; p < end;) {
        const int b = r.U8(p);
        if (b >= 32 || b == 28) {
            ++operands;
            // The size of each number form: three bytes after 28, five for the fixed-point form
            // after 255, two for 247 to 254 and one for 32 to 246. A wrong size would make number
            // bytes look like operators.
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
                // With fewer than four operands there is at most a width and the glyph is blank.
                // Four or five mean an accented glyph, which does draw.
                return operands < 4;
            default:
                // Every doubtful operator counts as drawing, so an inked glyph is not reported
                // blank merely because it was not followed; a blank one may go unreported.
                return false;
        }
    }
    return true;
}


// ---- Glyph bounds: Type 2 charstrings interpreted far enough to trace the
// outline's points ----

// A DICT's entries with all their operands (reals read in full).
struct DictEntry {
    // Encoded as in ReadTopDict: two-byte operators are 0x0C00 | second byte.
    int Op;
    std::vector<double> Args;
};

// Rebuilds the number as text, one nibble per character, and parses that. Bytes E2 A2 5F give
// "-2.25". On entry i stands after the byte 30, on return after the byte with the end nibble.
double ReadReal(const BigEndianReader& r, int64_t& i) {
    std::string text;
    for (bool end = false; !end;) {
        const int b = r.U8(i++);
        for (const int nibble : {b >> 4, b & 0x0F}) {
            if (end) break;
            if (nibble <= 9) text += static_cast<char>('0' + nibble);
            else if (nibble == 0x0A) text += '.';
            else if (nibble == 0x0B) text += 'E';
            else if (nibble == 0x0C) text += "E-";
            else if (nibble == 0x0E) text += '-';
            else if (nibble == 0x0F) end = true;
        }
        // Bounds the text when no end nibble comes. The check runs once per byte.
        if (text.size() > 64) throw InvalidDataException("CFF DICT real");
    }
    try {
        // stod throws for text without a number and for values out of a double's range. Such a
        // real counts as 0, and the rest of the DICT is still read.
        return std::stod(text);
    } catch (const std::exception&) {
        return 0;
    }
}

// Like ReadTopDict, but keeps the operands in full, for operators such as Private with two
// operands or FontMatrix with six. Numbers after the last operator belong to none and are dropped.
std::vector<DictEntry> ReadDictEntries(const BigEndianReader& r, int64_t begin, int64_t end) {
    std::vector<DictEntry> entries;
    std::vector<double> args;
    for (int64_t i = begin; i < end;) {
        const int b0 = r.U8(i);
        if (b0 <= 21) {
            int op = b0;
            ++i;
            if (b0 == 12) op = 0x0C00 | r.U8(i++);
            entries.push_back({op, std::move(args)});
            // A moved-from vector is valid but its content is unspecified, so it is cleared before
            // it collects the next operator's operands.
            args.clear();
        } else if (b0 == 28) {
            args.push_back(r.I16(i + 1));
            i += 3;
        } else if (b0 == 29) {
            args.push_back(r.I32(i + 1));
            i += 5;
        } else if (b0 == 30) {
            ++i;
            args.push_back(ReadReal(r, i));
        } else if (b0 >= 32 && b0 <= 246) {
            args.push_back(b0 - 139);
            ++i;
        } else if (b0 >= 247 && b0 <= 250) {
            args.push_back((b0 - 247) * 256 + r.U8(i + 1) + 108);
            i += 2;
        } else if (b0 >= 251 && b0 <= 254) {
            args.push_back(-(b0 - 251) * 256 - r.U8(i + 1) - 108);
            i += 2;
        } else {
            throw InvalidDataException("CFF DICT operand");
        }
        // Stops a run of numbers without an operator from growing the list without limit.
        if (args.size() > 48) throw InvalidDataException("CFF DICT operands");
    }
    return entries;
}

// The first entry with this operator decides, even when a later one has more operands. A result
// has at least count values, so callers index it without further checks. It points into dict and
// is valid while dict lives unchanged.
const std::vector<double>* DictArgs(const std::vector<DictEntry>& dict, int op, size_t count) {
    for (const DictEntry& e : dict)
        if (e.Op == op) return e.Args.size() >= count ? &e.Args : nullptr;
    return nullptr;
}

// Private gives the size and offset of a Private DICT. Subrs is an operator of that Private DICT,
// so 19 must be looked up there and not in the Top DICT.
constexpr int kOpPrivate = 18;
constexpr int kOpSubrs = 19;
constexpr int kOpFontMatrix = 0x0C07;
constexpr int kOpCharstringType = 0x0C06;
constexpr int kOpFdArray = 0x0C24;
constexpr int kOpFdSelect = 0x0C25;

// A subroutine INDEX and its bias (the number a charstring's index is
// offset by, from the INDEX's count).
struct Subrs {
    CffIndex Index;
    int64_t Bias = 0;
    // Stays false when a font has no such subroutines; a charstring that calls one then fails.
    bool Present = false;
};

Subrs SubrsAt(const BigEndianReader& r, int64_t at) {
    Subrs s;
    s.Index = ReadIndex(r, at);
    s.Present = true;
    // The bias lets short numbers, negative ones too, reach the subroutines. With 1000 subroutines
    // it is 107: operand -107 calls number 0 and operand 5 calls number 112.
    s.Bias = s.Index.Count < 1240 ? 107 : s.Index.Count < 33900 ? 1131 : 32768;
    return s;
}

// A Private DICT's local subroutines; none when it names none.
Subrs LocalSubrs(const BigEndianReader& r, const std::vector<DictEntry>& fontDict) {
    // Private's operands are size first, then offset from the start of the font data.
    const std::vector<double>* priv = DictArgs(fontDict, kOpPrivate, 2);
    if (!priv) return {};
    const int64_t size = static_cast<int64_t>((*priv)[0]), offset = static_cast<int64_t>((*priv)[1]);
    // A Private DICT that is empty or does not fit in the data is treated as having no
    // subroutines, so glyphs that call none can still be measured.
    if (size <= 0 || offset <= 0 || !r.Has(offset, size)) return {};
    const std::vector<DictEntry> dict = ReadDictEntries(r, offset, offset + size);
    const std::vector<double>* subrs = DictArgs(dict, kOpSubrs, 1);
    if (!subrs || (*subrs)[0] <= 0) return {};
    // The Subrs offset counts from the start of the Private DICT: a DICT at 2000 with Subrs 50 has
    // its INDEX at 2050.
    return SubrsAt(r, offset + static_cast<int64_t>((*subrs)[0]));
}

// The yy scale of a FontMatrix entry, when the DICT has one.
std::optional<double> MatrixScale(const std::vector<DictEntry>& dict) {
    const std::vector<double>* m = DictArgs(dict, kOpFontMatrix, 6);
    if (!m) return std::nullopt;
    // The matrix is written xx, yx, xy, yy, x, y, so element 3 is yy. For 0.001 0 0 0.001 0 0 that
    // is 0.001. ReadBounds uses this one value for both axes.
    return (*m)[3];
}

// One glyph's charstring run: the operand stack, the hint count the masks
// need, the current point and the bounds of every point a path operator
// passes through (on-curve points and curve control points).
class CharstringRun {
public:
    // Keeps references, so the reader, both subroutine sets and the budget must outlive the run.
    // The stack, the point and the bounds are never reset, so an object serves for one glyph. The
    // budget is counted down in the caller's variable and can be read there even after an
    // exception.
    CharstringRun(const BigEndianReader& r, const Subrs& global, const Subrs& local, int64_t& budget)
        : r_(r), global_(global), local_(local), budget_(budget) {}

    CffFontProgram::GlyphBounds Run(int64_t begin, int64_t end) {
        CffFontProgram::GlyphBounds out;
        // A charstring may end without endchar (a subset's left-out glyph
        // is empty): its path so far is the glyph.
        if (!Exec(begin, end, 0)) return out;
        // A glyph that was followed to its end without drawing is Known but not Drawn, which
        // differs from a charstring that could not be followed. The bounds are filled in only when
        // there is a point to take them from.
        out.Known = true;
        out.Drawn = drawn_;
        if (drawn_) {
            out.XMin = xMin_;
            out.YMin = yMin_;
            out.XMax = xMax_;
            out.YMax = yMax_;
        }
        return out;
    }

private:
    // Type 2's own limits for the operand stack and for nested subroutine calls. The second also
    // ends the recursion of a subroutine that calls itself.
    static constexpr int kMaxStack = 48;
    static constexpr int kMaxDepth = 10;

    // False when the charstring cannot be followed.
    bool Exec(int64_t begin, int64_t end, int depth) {
        // ended_ is tested as well as the position: an endchar inside a subroutine has to stop the
        // charstrings that called it too.
        for (int64_t p = begin; p < end && !ended_;) {
            // Each number or operator costs one step, in subroutines too, as the budget is shared
            // by the nested calls. Depth alone would not bound the work, since a subroutine can
            // call another many times at each level.
            if (--budget_ < 0) return false;
            const int b = r_.U8(p);
            if (b >= 32 || b == 28) {
                double v;
                if (b == 28) {
                    // The operand bytes must lie within this charstring, not just within the font,
                    // or bytes of the next element would be read as part of the number.
                    if (p + 3 > end) return false;
                    v = r_.I16(p + 1);
                    p += 3;
                } else if (b <= 246) {
                    v = b - 139;
                    p += 1;
                } else if (b <= 254) {
                    if (p + 2 > end) return false;
                    const int b1 = r_.U8(p + 1);
                    v = b <= 250 ? (b - 247) * 256 + b1 + 108 : -(b - 251) * 256 - b1 - 108;
                    p += 2;
                } else {
                    if (p + 5 > end) return false;
                    // A 16.16 fixed-point number: 0x00018000 is 98304, and 98304 / 65536 = 1.5.
                    v = r_.I32(p + 1) / 65536.0;
                    p += 5;
                }
                // The bound of stack_. This and the test in dup guard the two places where the
                // stack grows.
                if (sp_ >= kMaxStack) return false;
                stack_[sp_++] = v;
                continue;
            }
            ++p;
            int op = b;
            if (b == 12) {
                if (p >= end) return false;
                op = 0x0C00 | r_.U8(p++);
            }
            switch (op) {
                case 1:   // hstem
                case 3:   // vstem
                case 18:  // hstemhm
                case 23:  // vstemhm
                    // Stem operands come in pairs, so an odd count shows a leading width. Five
                    // operands on the first operator are a width and two stems. Width must run
                    // before the count is halved.
                    Width(sp_ % 2 != 0);
                    stems_ += sp_ / 2;
                    sp_ = 0;
                    break;
                case 19:  // hintmask
                case 20:  // cntrmask
                {
                    // Operands before a mask are vertical stems.
                    Width(sp_ % 2 != 0);
                    // These stems have to be counted before the mask size is computed, otherwise
                    // the mask would come out too short.
                    stems_ += sp_ / 2;
                    sp_ = 0;
                    // The mask has one bit per stem declared so far, rounded up to whole bytes: 8
                    // stems take 1 byte and 9 take 2. It must be skipped exactly, since its bytes
                    // would otherwise run as operators.
                    const int64_t bytes = (stems_ + 7) / 8;
                    if (p + bytes > end) return false;
                    p += bytes;
                    break;
                }
                case 21:  // rmoveto
                    // A moveto takes two operands, so a third one is the width: 500 10 20 moves by
                    // 10, 20. The count is tested after the width has been taken off.
                    Width(sp_ > 2);
                    if (sp_ < 2) return false;
                    MoveBy(stack_[0], stack_[1]);
                    sp_ = 0;
                    break;
                case 22:  // hmoveto
                case 4:   // vmoveto
                    Width(sp_ > 1);
                    if (sp_ < 1) return false;
                    // The single operand moves along one axis: x for hmoveto (22), y for vmoveto
                    // (4).
                    MoveBy(op == 22 ? stack_[0] : 0, op == 22 ? 0 : stack_[0]);
                    sp_ = 0;
                    break;
                case 5:  // rlineto
                    if (sp_ < 2) return false;
                    // One line per pair of operands, each relative to the end of the one before.
                    for (int i = 0; i + 1 < sp_; i += 2) LineBy(stack_[i], stack_[i + 1]);
                    sp_ = 0;
                    break;
                case 6:  // hlineto
                case 7:  // vlineto
                {
                    if (sp_ < 1) return false;
                    // The lines alternate between the axes, and the operator just sets which comes
                    // first: hlineto with 10 20 30 goes 10 in x, 20 in y, 30 in x.
                    bool horizontal = op == 6;
                    for (int i = 0; i < sp_; ++i, horizontal = !horizontal)
                        LineBy(horizontal ? stack_[i] : 0, horizontal ? 0 : stack_[i]);
                    sp_ = 0;
                    break;
                }
                case 8:  // rrcurveto
                    if (sp_ < 6) return false;
                    // Six operands per curve: the offsets of two control points and the end point.
                    for (int i = 0; i + 5 < sp_; i += 6) CurveAt(i);
                    sp_ = 0;
                    break;
                case 24:  // rcurveline
                {
                    if (sp_ < 8) return false;
                    int i = 0;
                    // Curves are taken while eight operands are left, so two always remain for the
                    // closing line. With 14 operands the curves start at 0 and 6 and the line uses
                    // 12 and 13.
                    for (; i + 7 < sp_; i += 6) CurveAt(i);
                    LineBy(stack_[i], stack_[i + 1]);
                    sp_ = 0;
                    break;
                }
                case 25:  // rlinecurve
                {
                    if (sp_ < 8) return false;
                    int i = 0;
                    // The reverse split: lines are taken while eight operands are left, which
                    // keeps six for the curve. With 10 operands the lines start at 0 and 2 and the
                    // curve at 4.
                    for (; i + 7 < sp_; i += 2) LineBy(stack_[i], stack_[i + 1]);
                    CurveAt(i);
                    sp_ = 0;
                    break;
                }
                case 26:  // vvcurveto
                case 27:  // hhcurveto
                {
                    int i = 0;
                    double lead = 0;
                    // Four operands per curve, and one extra in front when the count leaves a
                    // remainder of 1. The extra is the first curve's start offset across the main
                    // direction: dy1 for hhcurveto, dx1 for vvcurveto.
                    if (sp_ % 4 == 1) lead = stack_[i++];
                    if (sp_ - i < 4) return false;
                    for (; i + 3 < sp_; i += 4) {
                        if (op == 27)
                            Curve(stack_[i], lead, stack_[i + 1], stack_[i + 2], stack_[i + 3], 0);
                        else
                            Curve(lead, stack_[i], stack_[i + 1], stack_[i + 2], 0, stack_[i + 3]);
                        // The extra operand belongs to the first curve alone; the following ones
                        // start exactly along the axis.
                        lead = 0;
                    }
                    sp_ = 0;
                    break;
                }
                case 30:  // vhcurveto
                case 31:  // hvcurveto
                {
                    if (sp_ < 4) return false;
                    bool horizontal = op == 31;
                    // The curves alternate between starting horizontal and ending vertical, and
                    // the reverse. With 9 operands they start at 0 and 4, and the second takes
                    // operand 8 as its off-axis end, as 4 + 5 == 9.
                    for (int i = 0; i + 3 < sp_; i += 4, horizontal = !horizontal) {
                        // The last curve may end off its axis by a fifth operand.
                        const double last = i + 5 == sp_ ? stack_[i + 4] : 0;
                        if (horizontal)
                            Curve(stack_[i], 0, stack_[i + 1], stack_[i + 2], last, stack_[i + 3]);
                        else
                            Curve(0, stack_[i], stack_[i + 1], stack_[i + 2], stack_[i + 3], last);
                    }
                    sp_ = 0;
                    break;
                }
                case 0x0C23:  // flex
                    // Twelve operands are two full curves. The flex depth that follows them
                    // affects rendering at small sizes, not the outline's points, so it is left
                    // unread.
                    if (sp_ < 12) return false;
                    CurveAt(0);
                    CurveAt(6);
                    sp_ = 0;
                    break;
                case 0x0C22:  // hflex
                {
                    if (sp_ < 7) return false;
                    const double* s = stack_;
                    // The seven operands are dx1 dx2 dy2 dx3 dx4 dx5 dx6. The second curve undoes
                    // dy2, which brings the end back to the starting height.
                    Curve(s[0], 0, s[1], s[2], s[3], 0);
                    Curve(s[4], 0, s[5], -s[2], s[6], 0);
                    sp_ = 0;
                    break;
                }
                case 0x0C24:  // hflex1
                {
                    if (sp_ < 9) return false;
                    const double* s = stack_;
                    Curve(s[0], s[1], s[2], s[3], s[4], 0);
                    // The last dy is not stored. It is the negated sum of dy1, dy2 and dy5, so
                    // that the flex ends at the height it started from.
                    Curve(s[5], 0, s[6], s[7], s[8], -(s[1] + s[3] + s[7]));
                    sp_ = 0;
                    break;
                }
                case 0x0C25:  // flex1
                {
                    if (sp_ < 11) return false;
                    const double* s = stack_;
                    double dx = 0, dy = 0;
                    // Sums the first five offsets to see along which axis the flex mainly runs.
                    for (int i = 0; i < 10; i += 2) {
                        dx += s[i];
                        dy += s[i + 1];
                    }
                    Curve(s[0], s[1], s[2], s[3], s[4], s[5]);
                    // The eleventh operand is the last offset along the longer axis; on the other
                    // axis the end returns to the start. With sums dx = 50 and dy = 3, the last
                    // point moves by s[10] in x and by -3 in y.
                    if (std::abs(dx) > std::abs(dy))
                        Curve(s[6], s[7], s[8], s[9], s[10], -dy);
                    else
                        Curve(s[6], s[7], s[8], s[9], -dx, s[10]);
                    sp_ = 0;
                    break;
                }
                case 10:  // callsubr
                case 29:  // callgsubr
                {
                    const Subrs& subrs = op == 10 ? local_ : global_;
                    if (sp_ < 1 || !subrs.Present || depth >= kMaxDepth) return false;
                    const double v = stack_[--sp_];
                    // Written as a negated range so that NaN fails too. The conversion to an
                    // integer below is defined only for values that fit.
                    if (!(v >= -65536 && v <= 65536)) return false;
                    const int64_t index = static_cast<int64_t>(v) + subrs.Bias;
                    if (index < 0 || index >= subrs.Index.Count) return false;
                    int64_t from, to;
                    IndexElement(r_, subrs.Index, index, from, to);
                    // The operand stack, current point and stem count are members, so the
                    // subroutine works on the caller's operands and leaves its own results for it.
                    // p stays local to each level, and the caller goes on after the call.
                    if (!Exec(from, to, depth + 1)) return false;
                    break;
                }
                case 11:  // return
                    // Ends this level successfully. A return outside a subroutine has nothing to
                    // go back to and makes the glyph unreadable.
                    return depth > 0;
                case 14:  // endchar
                    // Four operands (after the width) make an accented
                    // glyph of two standard characters: not followed.
                    if (sp_ >= 4) return false;
                    // One operand left at endchar is the width of a glyph that had no earlier
                    // operator to carry it, such as a space.
                    Width(sp_ == 1);
                    sp_ = 0;
                    ended_ = true;
                    return true;
                case 0x0C00:  // dotsection (obsolete)
                    sp_ = 0;
                    break;
                default:
                    // The arithmetic operators leave their results on the stack, so sp_ is not
                    // cleared after them as it is after the path operators.
                    if (!Arithmetic(op)) return false;
            }
        }
        // A subroutine may end without return.
        return true;
    }

    // The operators that compute on the stack; false for any other
    // (storage and random numbers are not followed).
    bool Arithmetic(int op) {
        auto need = [&](int n) { return sp_ >= n; };
        switch (op) {
            case 0x0C03:  // and
                if (!need(2)) return false;
                // Truth values are stored as the numbers 1 and 0.
                stack_[sp_ - 2] = stack_[sp_ - 2] != 0 && stack_[sp_ - 1] != 0;
                --sp_;
                return true;
            case 0x0C04:  // or
                if (!need(2)) return false;
                stack_[sp_ - 2] = stack_[sp_ - 2] != 0 || stack_[sp_ - 1] != 0;
                --sp_;
                return true;
            case 0x0C05:  // not
                if (!need(1)) return false;
                stack_[sp_ - 1] = stack_[sp_ - 1] == 0;
                return true;
            case 0x0C09:  // abs
                if (!need(1)) return false;
                stack_[sp_ - 1] = std::abs(stack_[sp_ - 1]);
                return true;
            case 0x0C0A:  // add
            case 0x0C0B:  // sub
            case 0x0C0C:  // div
            case 0x0C18:  // mul
            case 0x0C0F:  // eq
            {
                if (!need(2)) return false;
                const double a = stack_[sp_ - 2], b = stack_[sp_ - 1];
                // Division is left at 0 here and computed below, after its divisor has been
                // tested.
                double v = op == 0x0C0A ? a + b : op == 0x0C0B ? a - b : op == 0x0C18 ? a * b : op == 0x0C0F ? (a == b) : 0;
                if (op == 0x0C0C) {
                    if (b == 0) return false;
                    v = a / b;
                }
                // An overflow to infinity would spread into the current point and spoil the
                // bounds, so the run fails instead.
                if (!std::isfinite(v)) return false;
                stack_[sp_ - 2] = v;
                --sp_;
                return true;
            }
            case 0x0C0E:  // neg
                if (!need(1)) return false;
                stack_[sp_ - 1] = -stack_[sp_ - 1];
                return true;
            case 0x0C12:  // drop
                if (!need(1)) return false;
                --sp_;
                return true;
            case 0x0C1A:  // sqrt
                if (!need(1) || stack_[sp_ - 1] < 0) return false;
                stack_[sp_ - 1] = std::sqrt(stack_[sp_ - 1]);
                return true;
            case 0x0C1B:  // dup
                if (!need(1) || sp_ >= kMaxStack) return false;
                stack_[sp_] = stack_[sp_ - 1];
                ++sp_;
                return true;
            case 0x0C1C:  // exch
                if (!need(2)) return false;
                std::swap(stack_[sp_ - 1], stack_[sp_ - 2]);
                return true;
            case 0x0C1D:  // index
            {
                if (!need(1)) return false;
                double i = stack_[sp_ - 1];
                // A negative index means the top element, the same as 0.
                if (i < 0) i = 0;
                if (i >= sp_ - 1) return false;
                // The index operand is replaced by a copy of the element it selects, counted down
                // from just below it. With 10 20 30 1 on the stack, sp_ is 4 and the element at 4
                // - 2 - 1 = 1 is copied, giving 10 20 30 20.
                stack_[sp_ - 1] = stack_[sp_ - 2 - static_cast<int>(i)];
                return true;
            }
            case 0x0C1E:  // roll
            {
                if (!need(2)) return false;
                const double nd = stack_[sp_ - 2], jd = stack_[sp_ - 1];
                // n may not reach below the stack once the two operands are gone. Both tests are
                // negated ranges, so NaN fails as well, and the conversions to int stay in range.
                if (!(nd >= 0 && nd <= sp_ - 2) || !(jd >= -1000 && jd <= 1000)) return false;
                const int n = static_cast<int>(nd);
                int j = static_cast<int>(jd);
                sp_ -= 2;
                if (n > 0) {
                    // Brings j into 0 to n - 1, as % keeps the sign of a negative number: j = -1
                    // with n = 3 becomes 2.
                    j = ((j % n) + n) % n;
                    // A positive j moves elements towards the top, and those pushed over it come
                    // in at the bottom of the group: a b c with n = 3 and j = 1 becomes c a b.
                    std::rotate(stack_ + sp_ - n, stack_ + sp_ - j, stack_ + sp_);
                }
                return true;
            }
            case 0x0C16:  // ifelse
            {
                if (!need(4)) return false;
                const double s1 = stack_[sp_ - 4], s2 = stack_[sp_ - 3], v1 = stack_[sp_ - 2], v2 = stack_[sp_ - 1];
                // The result goes into the lowest of the four places, so dropping three leaves it
                // on top.
                stack_[sp_ - 4] = v1 <= v2 ? s1 : s2;
                sp_ -= 3;
                return true;
            }
            default:
                return false;
        }
    }

    // The first stack-clearing operator may carry the advance width first.
    void Width(bool hasWidth) {
        // The remaining operands are shifted down so that the operators can read theirs from index
        // 0. The width itself is not needed for the bounds.
        if (!widthSeen_ && hasWidth && sp_ > 0) {
            std::copy(stack_ + 1, stack_ + sp_, stack_);
            --sp_;
        }
        // Set even when no width was found: a later operator with an extra operand must not lose
        // its first one.
        widthSeen_ = true;
    }

    // The first point sets all four bounds. Starting from 0, 0 instead would pull the origin into
    // the box of a glyph that does not touch it.
    void Include(double x, double y) {
        if (!drawn_) {
            xMin_ = xMax_ = x;
            yMin_ = yMax_ = y;
            drawn_ = true;
            return;
        }
        xMin_ = std::min(xMin_, x);
        xMax_ = std::max(xMax_, x);
        yMin_ = std::min(yMin_, y);
        yMax_ = std::max(yMax_, y);
    }
    // A move adds no point to the bounds. Its target counts once a line or curve starts from it,
    // so a trailing moveto does not widen the box.
    void MoveBy(double dx, double dy) {
        x_ += dx;
        y_ += dy;
    }
    void LineBy(double dx, double dy) {
        Include(x_, y_);
        x_ += dx;
        y_ += dy;
        Include(x_, y_);
    }
    // The offsets are chained, each relative to the previous point. A Bézier curve lies within the
    // hull of its four points, so the box encloses it, though control points may make it larger
    // than the ink.
    void Curve(double dx1, double dy1, double dx2, double dy2, double dx3, double dy3) {
        Include(x_, y_);
        x_ += dx1;
        y_ += dy1;
        Include(x_, y_);
        x_ += dx2;
        y_ += dy2;
        Include(x_, y_);
        x_ += dx3;
        y_ += dy3;
        Include(x_, y_);
    }
    void CurveAt(int i) {
        Curve(stack_[i], stack_[i + 1], stack_[i + 2], stack_[i + 3], stack_[i + 4], stack_[i + 5]);
    }

    const BigEndianReader& r_;
    const Subrs& global_;
    const Subrs& local_;
    // The caller's counter, not a copy: ReadBounds subtracts what was used from the font's total.
    int64_t& budget_;
    double stack_[kMaxStack] = {};
    int sp_ = 0;
    // Stems declared so far in the glyph, subroutines included; it fixes the length of the hint
    // masks.
    int64_t stems_ = 0;
    bool widthSeen_ = false;
    bool ended_ = false;
    bool drawn_ = false;
    double x_ = 0, y_ = 0;
    double xMin_ = 0, yMin_ = 0, xMax_ = 0, yMax_ = 0;
};

// The FDSelect of a CID-keyed font: the Font DICT of each glyph (-1 when
// the table does not say).
std::vector<int> ReadFdSelect(const BigEndianReader& r, int64_t at, int64_t glyphs) {
    std::vector<int> fds(static_cast<size_t>(glyphs), -1);
    const int format = r.U8(at);
    if (format == 0) {
        // Format 0 has one byte per glyph, directly after the format byte.
        for (int64_t gid = 0; gid < glyphs; ++gid) fds[static_cast<size_t>(gid)] = r.U8(at + 1 + gid);
    } else if (format == 3) {
        const int64_t ranges = r.U16(at + 1);
        for (int64_t k = 0; k < ranges; ++k) {
            const int64_t first = r.U16(at + 3 + 3 * k);
            const int fd = r.U8(at + 5 + 3 * k);
            // A range ends where the next begins, and after the last range an extra glyph id
            // closes it, so this read is valid for the last one too. Ranges starting at 0 and 100
            // with a closing 250 cover glyphs 0 to 99 and 100 to 249.
            const int64_t next = r.U16(at + 6 + 3 * k);
            for (int64_t gid = first; gid < next && gid < glyphs; ++gid) fds[static_cast<size_t>(gid)] = fd;
        }
    }
    return fds;
}

// Work bounds on hostile programs: charstring steps (numbers and
// operators, subroutines included) per glyph and per font.
constexpr int64_t kMaxGlyphSteps = 20000;
// Enough for 1000 glyphs that use up their whole allowance of 20000 steps.
constexpr int64_t kMaxFontSteps = 20000000;

}  // namespace

// The CID of each glyph, indexed by glyph id, and on request which glyphs draw nothing. Failure
// gives nullopt, but blank may already have been filled by then, so it should be used only
// together with a result.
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
            // A separate try, so that trouble in the charstrings costs just the blank flags and
            // the CIDs are still read. One failure resets the flags of all glyphs, those already
            // examined too.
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
        // Charset 0 is also the value when the operator is missing, so a CID-keyed font without a
        // charset ends here with CID equal to glyph id.
        if (!dict.CidKeyed || dict.Charset == 0) return cids;
        if (dict.Charset == 1 || dict.Charset == 2) return std::nullopt;
        const int format = r.U8(dict.Charset);
        int64_t pos = dict.Charset + 1;
        // Follows the same formats as ReadCharset, but the numbers in a CID-keyed font's charset
        // are CIDs and not string ids, so they are stored as they are. Glyph 0 is not listed and
        // keeps CID 0.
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

// Needs neither charset nor charstrings, so it also answers for CID-keyed fonts and for fonts
// whose glyph data cannot be read.
std::optional<CffFontProgram::Names> CffFontProgram::ReadNames(std::span<const uint8_t> data) {
    try {
        BigEndianReader r(data);
        const std::optional<CffFront> front = ReadFront(r);
        if (!front) return std::nullopt;
        const TopDict& dict = front->Dict;
        const CffIndex strings = ReadIndex(r, front->Top.End);
        const StringTable table(r, strings);
        Names out;
        // The font's own name is stored as bytes in the Name INDEX, while the other names are
        // string ids to be looked up. Element 0 belongs to the same font as the Top DICT that
        // ReadFront takes.
        if (front->Names.Count > 0) {
            int64_t begin, end;
            IndexElement(r, front->Names, 0, begin, end);
            for (int64_t k = begin; k < end; ++k) out.FontName += static_cast<char>(r.U8(k));
        }
        // Ids below 0 mean that the operator was absent; the name then keeps its initial value.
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
        // A CID-keyed font's charset holds CIDs, which would give meaningless names if looked up
        // as strings.
        if (dict.CidKeyed || dict.CharStrings <= 0) return std::nullopt;
        const int64_t glyphs = ReadIndex(r, dict.CharStrings).Count;
        const StringTable table(r, strings);
        CffFontProgram program;
        // The charset has to come before the encoding, which finds its names through GlyphNames.
        if (!ReadCharset(r, dict.Charset, glyphs, table, program.GlyphNames)) return std::nullopt;
        // An encoding that is predefined as Expert or has an unknown format leaves Encoding empty,
        // and the glyph names are still returned. Data that throws while it is read loses both.
        if (!ReadEncoding(r, dict.Encoding, program.GlyphNames, table, program.Encoding)) program.Encoding.clear();
        return program;
    } catch (const std::exception&) {
        // Truncated or malformed data.
        return std::nullopt;
    }
}

// Bounds for each glyph, indexed by glyph id. Font-level damage gives nullopt, while a glyph that
// cannot be measured keeps a default entry, so the indexes of the others do not shift.
std::optional<std::vector<CffFontProgram::GlyphBounds>> CffFontProgram::ReadBounds(std::span<const uint8_t> data) {
    try {
        BigEndianReader r(data);
        const std::optional<CffFront> front = ReadFront(r);
        if (!front) return std::nullopt;
        int64_t begin, end;
        // The Top DICT is read a second time because ReadFront kept single integers; the matrix
        // needs all its operands and real values.
        IndexElement(r, front->Top, 0, begin, end);
        const std::vector<DictEntry> top = ReadDictEntries(r, begin, end);
        // Type 2 is the default when the operator is missing. Other types use different operators
        // and cannot be run here.
        if (const std::vector<double>* type = DictArgs(top, kOpCharstringType, 1); type && (*type)[0] != 2)
            return std::nullopt;
        const std::vector<double>* charStringsAt = DictArgs(top, kOpCharStrings, 1);
        if (!charStringsAt || (*charStringsAt)[0] <= 0) return std::nullopt;
        const CffIndex charStrings = ReadIndex(r, static_cast<int64_t>((*charStringsAt)[0]));
        const CffIndex strings = ReadIndex(r, front->Top.End);
        // The global subroutines have no offset in the DICT; their INDEX directly follows the
        // String INDEX.
        const Subrs global = SubrsAt(r, strings.End);
        const int64_t glyphs = std::min<int64_t>(charStrings.Count, 65536);

        // Glyph space to thousandths of text space: the FontMatrix (a
        // CID-keyed font's Font DICT matrix follows the Top DICT's when
        // both are written).
        const std::optional<double> topScale = MatrixScale(top);
        // locals and scales run in parallel, one entry per Font DICT, and fdOfGlyph holds the
        // index into both. A font without an FDArray is brought into the same form with a single
        // entry.
        std::vector<Subrs> locals;
        std::vector<double> scales;
        std::vector<int> fdOfGlyph;
        if (const std::vector<double>* fdArrayAt = DictArgs(top, kOpFdArray, 1)) {
            const CffIndex fdArray = ReadIndex(r, static_cast<int64_t>((*fdArrayAt)[0]));
            // A glyph's Font DICT number is a single byte in the FDSelect formats read here, so
            // entries past 256 could not be selected.
            for (int64_t fd = 0; fd < std::min<int64_t>(fdArray.Count, 256); ++fd) {
                int64_t from, to;
                IndexElement(r, fdArray, fd, from, to);
                const std::vector<DictEntry> fontDict = ReadDictEntries(r, from, to);
                locals.push_back(LocalSubrs(r, fontDict));
                const std::optional<double> fdScale = MatrixScale(fontDict);
                // When both matrices are present their scales multiply: 0.001 in the Top DICT and
                // 1 in the Font DICT give 0.001. With one present that one counts, and with
                // neither the CFF default of 0.001.
                scales.push_back(fdScale ? (topScale ? *topScale * *fdScale : *fdScale) : topScale.value_or(0.001));
            }
            if (const std::vector<double>* fdSelectAt = DictArgs(top, kOpFdSelect, 1))
                fdOfGlyph = ReadFdSelect(r, static_cast<int64_t>((*fdSelectAt)[0]), glyphs);
            else
                fdOfGlyph.assign(static_cast<size_t>(glyphs), 0);
        } else {
            locals.push_back(LocalSubrs(r, top));
            scales.push_back(topScale.value_or(0.001));
            fdOfGlyph.assign(static_cast<size_t>(glyphs), 0);
        }

        std::vector<GlyphBounds> out(static_cast<size_t>(glyphs));
        int64_t left = kMaxFontSteps;
        // Once the font's steps are used up, the remaining glyphs keep their default entries, and
        // the bounds found so far are still returned.
        for (int64_t gid = 0; gid < glyphs && left > 0; ++gid) {
            const int fd = fdOfGlyph[static_cast<size_t>(gid)];
            // Glyphs that FDSelect leaves out, or assigns to a Font DICT that does not exist, have
            // neither subroutines nor a scale to use.
            if (fd < 0 || static_cast<size_t>(fd) >= locals.size()) continue;
            // A scale of 0.001 gives 1, so coordinates stay as they are. With 2048 units to the em
            // it is about 0.488, and a height of 1434 becomes about 700.
            const double scale = scales[static_cast<size_t>(fd)] * 1000;
            // A matrix that flips or crushes glyphs: not measured.
            if (!(scale > 0.01 && scale < 100)) continue;
            // The last glyphs may get less than the full allowance, so that the font's total is
            // kept.
            int64_t budget = std::min(kMaxGlyphSteps, left);
            const int64_t given = budget;
            GlyphBounds b;
            // Caught per glyph: a damaged charstring or subroutine loses its own glyph and not the
            // whole font.
            try {
                int64_t from, to;
                IndexElement(r, charStrings, gid, from, to);
                CharstringRun run(r, global, locals[static_cast<size_t>(fd)], budget);
                b = run.Run(from, to);
            } catch (const std::exception&) {
                b = GlyphBounds();
            }
            // The budget stands at -1 when a run was stopped for using it up, and the clamp keeps
            // that from being charged as an extra step. Runs that failed or threw are charged too,
            // as budget was counted down by reference.
            left -= given - std::max<int64_t>(budget, 0);
            // The scale is positive here, so minimum and maximum keep their order.
            b.XMin *= scale;
            b.XMax *= scale;
            b.YMin *= scale;
            b.YMax *= scale;
            out[static_cast<size_t>(gid)] = b;
        }
        return out;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace Vorn::Pagewright::Engine
