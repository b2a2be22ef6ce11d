/*
 * Reads the tables of a TrueType face into a TrueTypeFontProgram and answers character lookups
 * from it. ParseProgram finds the tables, fills the advances, picks one cmap subtable for
 * CharToGlyph, and then adds optional data: byte-code maps, empty-outline marks, glyph tops and
 * names. The missing essentials it tests for give null, and reads outside the data throw, which
 * Parse also turns into null. ReadEmptyOutlines has to run before ReadGlyphTops, which relies on
 * its checks. TryGetGlyph later combines CharToGlyph, GlyphAdvances and UnitsPerEm.
 */
#include "content/truetype/TrueTypeFontProgram.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>

#include "content/truetype/TrueTypeTableDirectory.h"
#include "core/support/BigEndianReader.h"
#include "core/support/Numbers.h"

namespace Vorn::Pagewright::Engine {

namespace {

// Ranks a cmap record: Windows full Unicode, then Windows BMP, then the Unicode platform. Others
// get 0, which still beats the initial -1 in ParseProgram, so such a subtable serves as a last
// resort.
int CmapPriority(uint16_t platform, uint16_t encoding) {
    if (platform == 3 && encoding == 10) return 3;
    if (platform == 3 && encoding == 1) return 2;
    if (platform == 0) return 1;
    return 0;
}

// The 258 glyph names a version 2 post table numbers below 258.
constexpr const char* kMacGlyphNames[258] = {
    ".notdef", ".null", "nonmarkingreturn", "space", "exclam", "quotedbl", "numbersign", "dollar", "percent",
    "ampersand", "quotesingle", "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period",
    "slash", "zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "colon",
    "semicolon", "less", "equal", "greater", "question", "at", "A", "B", "C", "D", "E", "F", "G", "H", "I",
    "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "bracketleft",
    "backslash", "bracketright", "asciicircum", "underscore", "grave", "a", "b", "c", "d", "e", "f", "g", "h",
    "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "braceleft",
    "bar", "braceright", "asciitilde", "Adieresis", "Aring", "Ccedilla", "Eacute", "Ntilde", "Odieresis",
    "Udieresis", "aacute", "agrave", "acircumflex", "adieresis", "atilde", "aring", "ccedilla", "eacute",
    "egrave", "ecircumflex", "edieresis", "iacute", "igrave", "icircumflex", "idieresis", "ntilde", "oacute",
    "ograve", "ocircumflex", "odieresis", "otilde", "uacute", "ugrave", "ucircumflex", "udieresis", "dagger",
    "degree", "cent", "sterling", "section", "bullet", "paragraph", "germandbls", "registered", "copyright",
    "trademark", "acute", "dieresis", "notequal", "AE", "Oslash", "infinity", "plusminus", "lessequal",
    "greaterequal", "yen", "mu", "partialdiff", "summation", "product", "pi", "integral", "ordfeminine",
    "ordmasculine", "Omega", "ae", "oslash", "questiondown", "exclamdown", "logicalnot", "radical", "florin",
    "approxequal", "Delta", "guillemotleft", "guillemotright", "ellipsis", "nonbreakingspace", "Agrave",
    "Atilde", "Otilde", "OE", "oe", "endash", "emdash", "quotedblleft", "quotedblright", "quoteleft",
    "quoteright", "divide", "lozenge", "ydieresis", "Ydieresis", "fraction", "currency", "guilsinglleft",
    "guilsinglright", "fi", "fl", "daggerdbl", "periodcentered", "quotesinglbase", "quotedblbase",
    "perthousand", "Acircumflex", "Ecircumflex", "Aacute", "Edieresis", "Egrave", "Iacute", "Icircumflex",
    "Idieresis", "Igrave", "Oacute", "Ocircumflex", "apple", "Ograve", "Uacute", "Ucircumflex", "Ugrave",
    "dotlessi", "circumflex", "tilde", "macron", "breve", "dotaccent", "ring", "cedilla", "hungarumlaut",
    "ogonek", "caron", "Lslash", "lslash", "Scaron", "scaron", "Zcaron", "zcaron", "brokenbar", "Eth", "eth",
    "Yacute", "yacute", "Thorn", "thorn", "minus", "multiply", "onesuperior", "twosuperior", "threesuperior",
    "onehalf", "onequarter", "threequarters", "franc", "Gbreve", "gbreve", "Idotaccent", "Scedilla",
    "scedilla", "Cacute", "cacute", "Ccaron", "ccaron", "dcroat",
};

// Each (code, glyph) of a format 4 subtable, glyph 0 left out.
template <class Sink>
void ReadFormat4(const BigEndianReader& r, int64_t s, Sink&& sink) {
    if (!r.Has(s, 14)) return;
    // The field at offset 6 is twice the segment count, which is also the byte size of each of the
    // four parallel arrays.
    const int64_t segX2 = r.U16(s + 6);
    const int64_t segCount = segX2 / 2;
    const int64_t endCodes = s + 14;
    // The extra 2 bytes skip the padding word between the end codes and the start codes. With 3
    // segments the arrays begin at s + 14, s + 22, s + 28 and s + 34, and the last ends at s + 40,
    // the size checked below.
    const int64_t startCodes = endCodes + segX2 + 2;
    const int64_t deltas = startCodes + segX2;
    const int64_t rangeOffsets = deltas + segX2;
    if (!r.Has(s, 16 + 4 * segX2)) return;
    // Counts codes across all segments, so overlapping ranges cannot make the walk arbitrarily
    // long. Codes already passed to sink stay there when the limit ends the walk.
    int64_t steps = 0;
    for (int64_t i = 0; i < segCount; ++i) {
        const uint32_t start = r.U16(startCodes + 2 * i);
        // A segment starting at 0xFFFF is the table's end marker.
        if (start == 0xFFFF) break;
        const uint32_t end = r.U16(endCodes + 2 * i);
        const uint32_t delta = r.U16(deltas + 2 * i);
        const int64_t rangePos = rangeOffsets + 2 * i;
        const uint32_t rangeOffset = r.U16(rangePos);
        // c is wider than 16 bits, so a segment ending at 0xFFFF terminates instead of wrapping to
        // 0.
        for (uint32_t c = start; c <= end; ++c) {
            if (++steps > TrueTypeFontProgram::kMaxCmapSteps) return;
            uint32_t glyph;
            if (rangeOffset == 0) {
                // The delta works modulo 65536: code 0x41 with delta 0xFFC3 gives 0x10004, hence
                // glyph 4.
                glyph = (c + delta) & 0xFFFF;
            } else {
                // The range offset counts from the position of its own entry, which is why
                // rangePos is part of the address. An address outside the data counts as glyph 0.
                int64_t at = rangePos + rangeOffset + 2 * static_cast<int64_t>(c - start);
                glyph = r.Has(at, 2) ? r.U16(at) : 0;
                // Glyph 0 means no glyph here and must not be shifted by the delta into a real id.
                if (glyph != 0) glyph = (glyph + delta) & 0xFFFF;
            }
            if (glyph != 0) sink(c, glyph);
        }
    }
}

// Chosen over the template when a program is passed, since a non-template wins between equal
// matches. Codes come from 16-bit fields, so the cast to char16_t loses nothing.
void ReadFormat4(const BigEndianReader& r, int64_t s, TrueTypeFontProgram& program) {
    ReadFormat4(r, s, [&](uint32_t c, uint32_t glyph) {
        program.CharToGlyph.Set(static_cast<char16_t>(c), static_cast<int32_t>(glyph));
    });
}

// A byte-code subtable (format 0, 4 or 6) as 256 glyph ids; format 4 codes
// at 0xF000-0xF0FF count as their low byte where the code itself has none.
std::vector<uint16_t> ReadByteCodes(const BigEndianReader& r, int64_t s) {
    // An empty result means the subtable was unusable, which lets ParseProgram try a later record;
    // a usable one gives 256 entries with 0 for unmapped codes.
    std::vector<uint16_t> codes(256, 0);
    const uint16_t format = r.U16(s);
    if (format == 0) {
        // Format 0 is a 6-byte header followed by one glyph byte for each code.
        if (!r.Has(s + 6, 256)) return {};
        for (int64_t c = 0; c < 256; ++c) codes[static_cast<size_t>(c)] = r.U8(s + 6 + c);
    } else if (format == 6) {
        if (!r.Has(s, 10)) return {};
        const uint32_t first = r.U16(s + 6);
        const uint32_t count = r.U16(s + 8);
        // Codes above 255 are cut off: first 250 with count 10 fills 250 to 255. Entries past the
        // data stay 0.
        for (uint32_t i = 0; i < count && first + i < 256; ++i)
            if (r.Has(s + 10 + 2 * i, 2)) codes[first + i] = r.U16(s + 10 + 2 * static_cast<int64_t>(i));
    } else if (format == 4) {
        // Held apart until the walk is over, so the result does not depend on segment order. If
        // 0x41 maps to 5 and 0xF041 to 9, codes[0x41] ends as 9.
        std::vector<uint16_t> high(256, 0);
        ReadFormat4(r, s, [&](uint32_t c, uint32_t glyph) {
            if (c < 256) codes[c] = static_cast<uint16_t>(glyph);
            else if (c >= 0xF000 && c <= 0xF0FF) high[c - 0xF000] = static_cast<uint16_t>(glyph);
        });
        // The symbol area first, as readers look there first.
        for (size_t c = 0; c < 256; ++c)
            if (high[c] != 0) codes[c] = high[c];
    } else {
        return {};
    }
    return codes;
}

// Glyph id -> the yMax of its glyf header (kUnknownTop for a glyph without
// an outline or a header past the data); empty without outlines.
std::vector<int16_t> ReadGlyphTops(const BigEndianReader& r, int64_t head, int64_t loca, int64_t glyf,
                                   const std::vector<bool>& empty) {
    // A non-empty vector shows that ReadEmptyOutlines has already checked head and the full loca
    // array, so the reads below need no checks of their own.
    if (empty.empty()) return {};
    const bool longOffsets = r.I16(head + 50) != 0;
    std::vector<int16_t> tops(empty.size(), TrueTypeFontProgram::kUnknownTop);
    for (size_t g = 0; g < empty.size(); ++g) {
        if (empty[g]) continue;
        const int64_t at = glyf + static_cast<int64_t>(longOffsets ? r.U32(loca + 4 * static_cast<int64_t>(g))
                                                                    : 2ull * r.U16(loca + 2 * static_cast<int64_t>(g)));
        // The header is 10 bytes and yMax is its last field, at offset 8.
        if (r.Has(at, 10)) tops[g] = r.I16(at + 8);
    }
    return tops;
}

// Glyph id -> its loca range is empty; empty when the tables cannot be read.
std::vector<bool> ReadEmptyOutlines(const BigEndianReader& r, int64_t head, std::optional<int64_t> loca,
                                    int64_t locaLength, int32_t numGlyphs) {
    // 52 bytes reach past indexToLocFormat at offset 50.
    if (!loca || !r.Has(head, 52) || numGlyphs <= 0) return {};
    const bool longOffsets = r.I16(head + 50) != 0;
    const int64_t entry = longOffsets ? 4 : 2;
    // The array needs one entry more than there are glyphs, and must fit both the declared table
    // length and the file.
    if (locaLength < entry * (numGlyphs + 1) || !r.Has(*loca, entry * (numGlyphs + 1))) return {};
    std::vector<bool> empty(static_cast<size_t>(numGlyphs), false);
    auto at = [&](int64_t g) -> uint64_t {
        return longOffsets ? r.U32(*loca + 4 * g) : 2ull * r.U16(*loca + 2 * g);
    };
    uint64_t previous = at(0);
    for (int64_t g = 0; g < numGlyphs; ++g) {
        const uint64_t next = at(g + 1);
        // Offsets 0, 0, 40 make glyph 0 empty and glyph 1 not. A decreasing offset counts as empty
        // too.
        empty[static_cast<size_t>(g)] = next <= previous;
        previous = next;
    }
    return empty;
}

// The glyph names of a version 2 post table; empty for any other version or
// a table that does not fit.
std::vector<std::string> ReadPostNames(const BigEndianReader& r, int64_t post, int64_t length) {
    // 34 bytes are the 32-byte header plus the glyph count that follows it.
    if (!r.Has(post, 34) || r.U32(post) != 0x00020000) return {};
    // The declared length is limited to the file; a negative one counts as 0, so the size check
    // below then returns no names.
    const int64_t end = std::min(r.Size(), post + std::max<int64_t>(length, 0));
    const int64_t count = r.U16(post + 32);
    if (!r.Has(post + 34, 2 * count) || post + 34 + 2 * count > end) return {};
    std::vector<std::string> extra;
    // The custom names are stored one after another, each behind a length byte. A name running
    // past the end stops the list, and those read before it are kept.
    for (int64_t at = post + 34 + 2 * count; at < end && extra.size() < 65536;) {
        const int64_t n = r.U8(at);
        if (at + 1 + n > end) break;
        std::string name(static_cast<size_t>(n), '\0');
        for (int64_t i = 0; i < n; ++i) name[static_cast<size_t>(i)] = static_cast<char>(r.U8(at + 1 + i));
        extra.push_back(std::move(name));
        at += 1 + n;
    }
    std::vector<std::string> names(static_cast<size_t>(count));
    for (int64_t g = 0; g < count; ++g) {
        // Indexes from 258 on select a custom name: 260 means extra[2]. An index beyond the names
        // read leaves the glyph's name empty.
        const uint32_t index = r.U16(post + 34 + 2 * g);
        if (index < 258)
            names[static_cast<size_t>(g)] = kMacGlyphNames[index];
        else if (index - 258 < extra.size())
            names[static_cast<size_t>(g)] = extra[index - 258];
    }
    return names;
}

void ReadFormat12(const BigEndianReader& r, int64_t s, TrueTypeFontProgram& program) {
    if (!r.Has(s, 16)) return;
    const uint32_t groups = r.U32(s + 12);
    int64_t steps = 0;
    // Groups are 12 bytes each after a 16-byte header. The loop ends at the first group that does
    // not fit, so a large declared count costs nothing.
    for (int64_t g = 0; g < groups; ++g) {
        const int64_t at = s + 16 + 12 * g;
        if (!r.Has(at, 12)) break;
        const uint64_t first = r.U32(at);
        // CharToGlyph is keyed by char16_t, so codes above 0xFFFF are cut. A group 0xFFFE to
        // 0x10005 starting at glyph 10 adds 0xFFFE as 10 and 0xFFFF as 11; one that begins above
        // 0xFFFF adds nothing.
        const uint64_t last = std::min<uint64_t>(r.U32(at + 4), 0xFFFF);
        const uint32_t startGlyph = r.U32(at + 8);
        for (uint64_t c = first; c <= last; ++c) {
            if (++steps > TrueTypeFontProgram::kMaxCmapSteps) return;
            uint32_t glyph = startGlyph + static_cast<uint32_t>(c - first);
            if (glyph != 0) program.CharToGlyph.Set(static_cast<char16_t>(c), static_cast<int32_t>(glyph));
        }
    }
}

std::shared_ptr<TrueTypeFontProgram> ParseProgram(std::span<const uint8_t> data, int32_t faceIndex, bool byteCodes) {
    int64_t start = 0;
    int32_t count = 0;
    if (!TrueTypeDetail::LocateOffsetTable(data, faceIndex, start, count)) return nullptr;
    BigEndianReader r(data);

    std::optional<int64_t> head, maxp, hhea, cmap, hmtx, loca, glyf, post;
    int64_t hmtxLength = 0, locaLength = 0, postLength = 0;
    // If a tag occurs twice, the later record wins. Offsets are used from the start of the data
    // even when the face's directory starts elsewhere.
    for (int32_t i = 0; i < count; ++i) {
        const int64_t rec = start + 12 + 16 * static_cast<int64_t>(i);
        const std::string tag = r.Tag(rec);
        const int64_t offset = r.I32(rec + 8);
        const int64_t length = r.I32(rec + 12);
        if (tag == "head") head = offset;
        else if (tag == "maxp") maxp = offset;
        else if (tag == "hhea") hhea = offset;
        else if (tag == "cmap") cmap = offset;
        else if (tag == "hmtx") {
            hmtx = offset;
            hmtxLength = length;
        } else if (tag == "loca") {
            loca = offset;
            locaLength = length;
        } else if (tag == "glyf") {
            glyf = offset;
        } else if (tag == "post") {
            post = offset;
            postLength = length;
        }
    }
    // loca, glyf and post may be absent; the data drawn from them then stays empty.
    if (!head || !maxp || !hhea || !cmap || !hmtx) return nullptr;
    // These lengths cover unitsPerEm at 18, numGlyphs at 4 and numberOfHMetrics at 34.
    if (!r.Has(*head, 20) || !r.Has(*maxp, 6) || !r.Has(*hhea, 36)) return nullptr;

    auto program = std::make_shared<TrueTypeFontProgram>();
    const int32_t unitsPerEm = r.U16(*head + 18);
    program->UnitsPerEm = unitsPerEm == 0 ? 1000 : unitsPerEm;
    const int32_t numGlyphs = r.U16(*maxp + 4);
    const int32_t numberOfHMetrics = r.U16(*hhea + 34);

    // Advances: records up to the table's end (or the file's), then the last
    // advance repeated.
    const int64_t hmtxEnd = hmtxLength > 0 && *hmtx + hmtxLength <= r.Size() ? *hmtx + hmtxLength : r.Size();
    // Sized for the larger count, so glyphs without a record of their own still get an entry.
    program->GlyphAdvances.assign(static_cast<size_t>(std::max(numberOfHMetrics, numGlyphs)), 0);
    int32_t last = 0;
    int32_t read = 0;
    // Needs just the two advance bytes of a record, not its bearing. With advances 500 and 600 for
    // 5 glyphs the result is 500, 600, 600, 600, 600.
    for (; read < numberOfHMetrics && *hmtx + 4 * static_cast<int64_t>(read) + 2 <= hmtxEnd; ++read) {
        last = r.U16(*hmtx + 4 * static_cast<int64_t>(read));
        program->GlyphAdvances[static_cast<size_t>(read)] = last;
    }
    for (size_t g = static_cast<size_t>(read); g < program->GlyphAdvances.size(); ++g) program->GlyphAdvances[g] = last;

    // Character map: the best Unicode subtable of format 4 or 12.
    if (!r.Has(*cmap, 4)) return nullptr;
    const int64_t records = r.U16(*cmap + 2);
    // -1 means no usable subtable yet, which is distinct from priority 0.
    int best = -1;
    int64_t chosen = 0;
    uint16_t chosenFormat = 0;
    for (int64_t i = 0; i < records; ++i) {
        const int64_t rec = *cmap + 4 + 8 * i;
        if (!r.Has(rec, 8)) break;
        const uint16_t platform = r.U16(rec), encoding = r.U16(rec + 2);
        const int priority = CmapPriority(platform, encoding);
        // Subtable offsets count from the start of cmap.
        const int64_t sub = *cmap + r.I32(rec + 4);
        if (!r.Has(sub, 2)) continue;
        // Both byte-code maps are read before the priority test, because that test skips the rest
        // of the body once a better subtable has been chosen. The first record that yields a map
        // is kept.
        if (platform == 3 && encoding == 0 && program->SymbolCodes.empty()) program->SymbolCodes = ReadByteCodes(r, sub);
        if (platform == 1 && encoding == 0 && program->MacCodes.empty()) program->MacCodes = ReadByteCodes(r, sub);
        // Equal priority does not replace, so the earlier record wins. best rises only after the
        // format test, so a subtable in another format cannot block a lower-ranked one that is
        // readable.
        if (priority <= best) continue;
        const uint16_t format = r.U16(sub);
        if (format != 4 && format != 12) continue;
        best = priority;
        chosen = sub;
        chosenFormat = format;
    }
    // With byteCodes set, a byte-code map is enough for success, even if no character map was
    // chosen or it came out empty.
    const bool codesOnly = byteCodes && (!program->SymbolCodes.empty() || !program->MacCodes.empty());
    if (best < 0 && !codesOnly) return nullptr;
    // False for a map taken from a priority 0 subtable, whose codes are not known to be Unicode.
    program->UnicodeCmap = best >= 1;
    if (best >= 0 && chosenFormat == 4)
        ReadFormat4(r, chosen, *program);
    else if (best >= 0)
        ReadFormat12(r, chosen, *program);
    if (program->CharToGlyph.empty() && !codesOnly) return nullptr;
    if (glyf) {
        // EmptyOutline is passed on to ReadGlyphTops, both as proof of the checks and to skip
        // glyphs without a header.
        program->EmptyOutline = ReadEmptyOutlines(r, *head, loca, locaLength, numGlyphs);
        if (loca) program->GlyphTops = ReadGlyphTops(r, *head, *loca, *glyf, program->EmptyOutline);
    }
    if (post) program->GlyphNames = ReadPostNames(r, *post, postLength);
    return program;
}

}  // namespace

std::shared_ptr<TrueTypeFontProgram> TrueTypeFontProgram::Parse(std::span<const uint8_t> data, int32_t faceIndex,
                                                                 bool byteCodes) {
    // Single point where out-of-bounds reads and failed allocations in the readers become null.
    try {
        return ParseProgram(data, faceIndex, byteCodes);
    } catch (const std::exception&) {
        return nullptr;  // unreadable font data: no program
    }
}

bool TrueTypeFontProgram::TryGetGlyph(char16_t c, int32_t& glyphId, int32_t& width) const {
    // Cleared first, so a failed lookup leaves both outputs at 0.
    glyphId = 0;
    width = 0;
    const int32_t* glyph = CharToGlyph.Find(c);
    if (!glyph || *glyph == 0) return false;
    int64_t advance = 0;
    if (*glyph >= 0 && static_cast<size_t>(*glyph) < GlyphAdvances.size()) advance = GlyphAdvances[*glyph];
    // An advance of 0 counts as missing and is replaced by half an em, so the width comes out near
    // 500.
    if (advance <= 0) advance = UnitsPerEm > 0 ? UnitsPerEm / 2 : 500;
    glyphId = *glyph;
    // Widths are in thousandths of an em: an advance of 1229 at 2048 units per em is about 600.1
    // and gives 600.
    if (UnitsPerEm > 0)
        width = Numbers::SaturateToInt32(
            Numbers::RoundHalfEven(static_cast<double>(advance) * 1000.0 / static_cast<double>(UnitsPerEm), 0));
    else
        width = Numbers::SaturateToInt32(advance);
    return true;
}

}  // namespace Vorn::Pagewright::Engine
