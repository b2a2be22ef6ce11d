/*
 * Rebuilds a glyf-outline font with a reduced glyph set. SourceFont checks the source tables and
 * reads their key numbers, CloseOverComponents extends the requested glyphs by the parts that
 * composites draw, and one of two builders writes new glyf, loca and hmtx data. Finish patches the
 * counts in head, hhea and maxp to match, and Assemble lays out the file. The two builders differ
 * in numbering: BuildSubset assigns new ids and rewrites component references, BuildKeepingIds
 * leaves ids alone and fills the gaps with empty glyphs. Problems found on the way are thrown and
 * become nullopt at the two public subsetters.
 */
#include "content/subset/TrueTypeSubsetBuilder.h"

#include <algorithm>
#include <cstdint>
#include <exception>

#include "content/truetype/TrueTypeTableDirectory.h"
#include "core/support/BigEndianReader.h"
#include "core/support/Exceptions.h"

namespace Vorn::Pagewright::Engine {

namespace {

// Component record flags of composite glyphs.
constexpr uint8_t kArg1And2AreWords = 0x01;
// The three scale flags tell how many transform bytes follow a component's arguments: 2 for one
// scale, 4 for separate x and y scales, 8 for a 2x2 matrix.
constexpr uint8_t kWeHaveAScale = 0x08;
constexpr uint8_t kMoreComponents = 0x20;
constexpr uint8_t kWeHaveAnXAndYScale = 0x40;
constexpr uint8_t kWeHaveATwoByTwo = 0x80;

// Tables copied unchanged when present, in this order.
constexpr const char* kExtraTables[] = {"cvt ", "fpgm", "prep", "OS/2"};

// Writes the low 16 bits, high byte first; higher bits of v are dropped, which PutU32 relies on
// for neither half because it splits the value first.
void PutU16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
void PutU32(Bytes& b, uint32_t v) {
    PutU16(b, v >> 16);
    PutU16(b, v & 0xFFFF);
}
// Overwrites two existing bytes without a bounds check, so the caller must know that at + 1 lies
// inside b. The length checks in SourceFont's constructor guarantee this for the fields Finish
// patches.
void SetU16(Bytes& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}
void SetU32(Bytes& b, size_t at, uint32_t v) {
    SetU16(b, at, v >> 16);
    SetU16(b, at + 2, v & 0xFFFF);
}
// Pads relative to the start of b, so offsets into b are file-aligned only if b itself is placed
// on a 4-byte boundary.
void PadTo4(Bytes& b) {
    while (b.size() % 4 != 0) b.push_back(0);
}

// The text does not reach users of the public subsetters, which turn the exception into nullopt.
[[noreturn]] void Unusable(const char* why) { throw InvalidDataException(why); }

// The parts of the source font both subsetters read. Construction raises
// (caught by the public entry points) for anything unusable.
class SourceFont {
public:
    // The order matters: the table records come first, then the minimum lengths that later reads
    // and patches depend on, then the glyph count that sizes the loca array.
    SourceFont(std::span<const uint8_t> data, int32_t faceIndex) : r(data) {
        auto dir = TrueTypeTableDirectory::Read(data, faceIndex);
        if (!dir) Unusable("No table directory.");
        if (dir->Tables.Contains("CFF ")) Unusable("PostScript outlines.");
        glyf = Require(*dir, "glyf");
        loca = Require(*dir, "loca");
        head = Require(*dir, "head");
        maxp = Require(*dir, "maxp");
        hhea = Require(*dir, "hhea");
        hmtx = Require(*dir, "hmtx");
        // 54 bytes cover the head fields Finish overwrites at 8 and 50; 6 bytes cover numGlyphs at
        // offset 4 of maxp.
        if (head.Length < 54 || maxp.Length < 6) Unusable("Short head or maxp.");
        for (const char* tag : kExtraTables)
            if (const TrueTypeTable* t = dir->Tables.Find(tag)) extras.emplace_back(tag, *t);

        const int32_t unitsPerEm = r.U16(int64_t{head.Offset} + 18);
        UnitsPerEm = unitsPerEm == 0 ? 1000 : unitsPerEm;
        const bool longLoca = r.I16(int64_t{head.Offset} + 50) != 0;
        NumGlyphs = r.U16(int64_t{maxp.Offset} + 4);
        if (NumGlyphs == 0) Unusable("No glyphs.");

        // Glyph g runs from entry g to entry g + 1, so one more entry than glyphs is needed: 3
        // glyphs take 4 entries, 16 bytes in the long form or 8 in the short one.
        const int64_t count = int64_t{NumGlyphs} + 1;
        if (!r.Has(loca.Offset, (longLoca ? 4 : 2) * count)) Unusable("Truncated loca.");
        offsets_.resize(static_cast<size_t>(count));
        // Short entries hold half the byte offset, so a stored 0x0010 means byte 32. After this
        // loop both forms are plain byte offsets from the start of glyf.
        for (int64_t i = 0; i < count; ++i)
            offsets_[static_cast<size_t>(i)] =
                longLoca ? int64_t{r.U32(loca.Offset + 4 * i)} : int64_t{r.U16(loca.Offset + 2 * i)} * 2;

        // 36 bytes reach just past numberOfHMetrics at offset 34, which is read here and
        // overwritten in Finish.
        if (hhea.Length < 36) Unusable("Short hhea.");
        NumberOfHMetrics = r.U16(int64_t{hhea.Offset} + 34);
        // Glyph data of a sound font does not overlap, and each kept glyph is
        // walked once for components and copied once, so the bytes read never
        // add up to more than twice the file.
        budget_ = 2 * r.Size();
    }

    // The glyph's data [start, start + length) when not empty and inside the
    // file; false otherwise.
    bool GlyphSpan(int32_t glyph, int64_t& start, int64_t& length) const {
        // The glyph must be in 0..NumGlyphs-1, since offsets_ is indexed without a check.
        // Decreasing offsets give a negative length and count as no data.
        start = int64_t{glyf.Offset} + offsets_[static_cast<size_t>(glyph)];
        const int64_t end = int64_t{glyf.Offset} + offsets_[static_cast<size_t>(glyph) + 1];
        length = end - start;
        return length > 0 && r.Has(start, length);
    }

    // Charges the glyph's data against the budget; a font that exceeds it is
    // refused.
    void Spend(int64_t length) {
        budget_ -= length;
        if (budget_ < 0) Unusable("Overlapping glyph data.");
    }

    // The table's bytes; its record must lie inside the file.
    Bytes Copy(const TrueTypeTable& t) const {
        if (t.Length < 0 || !r.Has(t.Offset, t.Length)) Unusable("Table outside the file.");
        auto span = r.Data().subspan(static_cast<size_t>(t.Offset), static_cast<size_t>(t.Length));
        return Bytes(span.begin(), span.end());
    }

    // Advance and left side bearing of a glyph: the long record min(n - 1,
    // glyph), and for glyphs past the long records the leftSideBearing array.
    void Metrics(int32_t glyph, uint16_t& advance, uint16_t& lsb) const {
        // With 3 long records, glyph 5 takes its advance from record 2 at byte 8 and its bearing
        // from byte 12 + 2 * (5 - 3) = 16. Values that cannot be read stay 0, or stay at the last
        // long record's bearing.
        advance = 0;
        lsb = 0;
        const int64_t n = NumberOfHMetrics;
        if (n == 0) return;
        const int64_t rec = int64_t{hmtx.Offset} + 4 * std::min<int64_t>(n - 1, glyph);
        if (r.Has(rec, 4)) {
            advance = r.U16(rec);
            lsb = r.U16(rec + 2);
        }
        if (glyph >= n) {
            const int64_t at = int64_t{hmtx.Offset} + 4 * n + 2 * (glyph - n);
            if (r.Has(at, 2)) lsb = r.U16(at);
        }
    }

    // A view of the caller's font bytes, which must outlive this object.
    BigEndianReader r;
    // Offsets in these records are used as positions from the start of the whole data, not of the
    // chosen face.
    TrueTypeTable glyf, loca, head, maxp, hhea, hmtx;
    std::vector<std::pair<std::string, TrueTypeTable>> extras;
    int32_t UnitsPerEm = 1000;
    int32_t NumGlyphs = 0;
    int32_t NumberOfHMetrics = 0;

private:
    static TrueTypeTable Require(const TrueTypeTableDirectory& dir, const char* tag) {
        const TrueTypeTable* t = dir.Tables.Find(tag);
        if (!t) Unusable("Missing table.");
        return *t;
    }

    // Byte offsets into glyf, NumGlyphs + 1 of them.
    std::vector<int64_t> offsets_;
    // Glyph bytes that may still be read before the font is refused; lowered by Spend in both the
    // component walk and the copy.
    int64_t budget_ = 0;
};

// Calls visit(position of the glyphIndex field, component id) for each
// component record of the glyph data [start, start + length) read through
// `r`; nothing for a simple glyph or one shorter than its header.
template <class Visit>
void ForEachComponent(const BigEndianReader& r, int64_t start, int64_t length, Visit visit) {
    // The 10-byte header starts with the contour count, and a negative count marks a composite
    // glyph. Component records follow directly after the header.
    if (length < 10 || r.I16(start) >= 0) return;
    for (int64_t p = 10; p + 4 <= length;) {
        // The flags tested here all sit in the low byte of the 16-bit field.
        const uint8_t flags = static_cast<uint8_t>(r.U16(start + p) & 0xFF);
        visit(start + p + 2, static_cast<int32_t>(r.U16(start + p + 2)));
        if ((flags & kMoreComponents) == 0) break;
        // Flags and glyph index take 4 bytes, the arguments 4 or 2, then the transform. Word
        // arguments with a 2x2 matrix give 4 + 4 + 8 = 16 bytes; byte arguments without a scale
        // give 6.
        int64_t size = 4 + ((flags & kArg1And2AreWords) ? 4 : 2);
        if (flags & kWeHaveAScale) size += 2;
        else if (flags & kWeHaveAnXAndYScale) size += 4;
        else if (flags & kWeHaveATwoByTwo) size += 8;
        p += size;
    }
}

// Appends to `walk` (and marks) every component of walk's glyphs, walking
// entries appended on the way, from position `from`.
void CloseOverComponents(SourceFont& src, std::vector<int32_t>& walk, size_t from, std::vector<bool>& kept) {
    // Indexes rather than iterators, because push_back in the visitor may reallocate walk. Marking
    // in kept before appending means a glyph enters once, so components that refer to each other
    // still end: {0, 5} with 5 using 9 and 9 using 5 becomes {0, 5, 9}.
    for (size_t i = from; i < walk.size(); ++i) {
        int64_t start, length;
        if (!src.GlyphSpan(walk[i], start, length)) continue;
        src.Spend(length);
        ForEachComponent(src.r, start, length, [&](int64_t, int32_t component) {
            // Component 0 needs no entry because both builders keep glyph 0 from the start; ids
            // past the last glyph are ignored.
            if (component >= 1 && component < src.NumGlyphs && !kept[static_cast<size_t>(component)]) {
                kept[static_cast<size_t>(component)] = true;
                walk.push_back(component);
            }
        });
    }
}

// Version 3.0 is the 32-byte header alone, with no glyph names; the remaining fields stay zero.
Bytes PostFormat3() {
    Bytes post(32, 0);
    SetU32(post, 0, 0x00030000);
    return post;
}

// head, hhea, maxp, hmtx, loca, glyf, post and the extra tables, assembled.
Bytes Finish(const SourceFont& src, int32_t glyphCount, Bytes hmtx, const std::vector<uint32_t>& locaOffsets,
             Bytes glyf) {
    // The loca offsets were already narrowed to 32 bits while glyf grew, so this check must come
    // before they are used.
    if (glyf.size() > UINT32_MAX) Unusable("Glyph data too large for 32-bit offsets.");
    Bytes head = src.Copy(src.head);
    // checkSumAdjustment is cleared here and computed by Assemble once the whole file exists.
    SetU32(head, 8, 0);
    // indexToLocFormat 1 announces the 32-bit entries written below, whichever form the source
    // used.
    SetU16(head, 50, 1);
    Bytes hhea = src.Copy(src.hhea);
    // AppendMetrics writes a full 4-byte record for each glyph, so the number of long records
    // equals the glyph count and no separate bearing array follows.
    SetU16(hhea, 34, static_cast<uint32_t>(glyphCount));
    Bytes maxp = src.Copy(src.maxp);
    SetU16(maxp, 4, static_cast<uint32_t>(glyphCount));
    Bytes loca;
    loca.reserve(locaOffsets.size() * 4);
    for (uint32_t o : locaOffsets) PutU32(loca, o);

    TrueTypeSubsetBuilder::TableList tables;
    tables.emplace_back("head", std::move(head));
    tables.emplace_back("hhea", std::move(hhea));
    tables.emplace_back("maxp", std::move(maxp));
    tables.emplace_back("hmtx", std::move(hmtx));
    tables.emplace_back("loca", std::move(loca));
    tables.emplace_back("glyf", std::move(glyf));
    tables.emplace_back("post", PostFormat3());
    // An extra table whose record points outside the file makes Copy throw, which refuses the
    // subset as a whole.
    for (const auto& [tag, table] : src.extras) tables.emplace_back(tag, src.Copy(table));
    return TrueTypeSubsetBuilder::Assemble(tables);
}

void AppendMetrics(const SourceFont& src, int32_t glyph, Bytes& hmtx) {
    uint16_t advance, lsb;
    src.Metrics(glyph, advance, lsb);
    PutU16(hmtx, advance);
    PutU16(hmtx, lsb);
}

// A glyph's position in order is its new id. Requesting {7, 3, 7}, where 3 draws 9, gives order
// {0, 7, 3, 9}, so 9 becomes 3 and loca gets 5 entries.
TrueTypeSubsetResult BuildSubset(std::span<const uint8_t> font, std::span<const int32_t> glyphIds,
                                 int32_t faceIndex) {
    SourceFont src(font, faceIndex);
    std::vector<bool> kept(static_cast<size_t>(src.NumGlyphs), false);
    std::vector<int32_t> order{0};
    kept[0] = true;
    for (int32_t id : glyphIds) {
        if (id >= 1 && id < src.NumGlyphs && !kept[static_cast<size_t>(id)]) {
            kept[static_cast<size_t>(id)] = true;
            order.push_back(id);
        }
    }
    CloseOverComponents(src, order, 0, kept);

    std::vector<int32_t> newId(static_cast<size_t>(src.NumGlyphs), -1);
    for (size_t i = 0; i < order.size(); ++i) newId[static_cast<size_t>(order[i])] = static_cast<int32_t>(i);

    Bytes glyf;
    glyf.reserve(4096);
    std::vector<uint32_t> locaOffsets;
    locaOffsets.reserve(order.size() + 1);
    Bytes hmtx;
    hmtx.reserve(order.size() * 4);
    for (int32_t old : order) {
        // Pushed before the data is added, so a glyph without an outline gets the same offset as
        // its successor, which is how loca expresses an empty glyph.
        locaOffsets.push_back(static_cast<uint32_t>(glyf.size()));
        int64_t start, length;
        if (src.GlyphSpan(old, start, length)) {
            src.Spend(length);
            auto data = src.r.Data().subspan(static_cast<size_t>(start), static_cast<size_t>(length));
            Bytes glyph(data.begin(), data.end());
            // Reads the private copy, so positions are relative to the glyph. The new ids are
            // collected during the walk and written after it; they fill the same 16-bit fields, so
            // the length does not change.
            BigEndianReader copy(glyph);
            std::vector<std::pair<int64_t, int32_t>> rewrites;
            ForEachComponent(copy, 0, length, [&](int64_t at, int32_t component) {
                const int32_t mapped =
                    component < src.NumGlyphs ? newId[static_cast<size_t>(component)] : -1;
                rewrites.emplace_back(at, mapped < 0 ? 0 : mapped);  // a component not kept becomes 0
            });
            for (const auto& [at, id] : rewrites) SetU16(glyph, static_cast<size_t>(at), static_cast<uint32_t>(id));
            glyf.insert(glyf.end(), glyph.begin(), glyph.end());
            // A 13-byte glyph occupies 16 bytes, and the zeros fall inside its loca range.
            PadTo4(glyf);
        }
        AppendMetrics(src, old, hmtx);
    }
    // The closing entry gives the last glyph its end.
    locaOffsets.push_back(static_cast<uint32_t>(glyf.size()));

    TrueTypeSubsetResult result;
    const int32_t count = static_cast<int32_t>(order.size());
    result.FontBytes = Finish(src, count, std::move(hmtx), locaOffsets, std::move(glyf));
    for (size_t i = 0; i < order.size(); ++i) result.GlyphMap.Set(order[i], static_cast<int32_t>(i));
    result.UnitsPerEm = src.UnitsPerEm;
    return result;
}

// Ids keep their meaning, so component references are copied untouched. Requesting {5}, where 5
// draws 8, gives 9 glyphs and 10 loca entries; ids such as 6 get metrics but no outline.
Bytes BuildKeepingIds(std::span<const uint8_t> font, std::span<const int32_t> glyphIds, int32_t faceIndex) {
    SourceFont src(font, faceIndex);
    std::vector<bool> kept(static_cast<size_t>(src.NumGlyphs), false);
    kept[0] = true;
    std::vector<int32_t> walk;
    for (int32_t id : glyphIds) {
        if (id >= 1 && id < src.NumGlyphs && !kept[static_cast<size_t>(id)]) {
            kept[static_cast<size_t>(id)] = true;
            walk.push_back(id);
        }
    }
    CloseOverComponents(src, walk, 0, kept);

    // Starts at 0 so that a request with no usable id still yields a font holding glyph 0.
    int32_t highest = 0;
    for (int32_t id : walk) highest = std::max(highest, id);
    const int32_t count = highest + 1;

    Bytes glyf;
    glyf.reserve(4096);
    std::vector<uint32_t> locaOffsets;
    locaOffsets.reserve(static_cast<size_t>(count) + 1);
    Bytes hmtx;
    hmtx.reserve(static_cast<size_t>(count) * 4);
    for (int32_t id = 0; id < count; ++id) {
        locaOffsets.push_back(static_cast<uint32_t>(glyf.size()));
        int64_t start, length;
        if (kept[static_cast<size_t>(id)] && src.GlyphSpan(id, start, length)) {
            src.Spend(length);
            auto data = src.r.Data().subspan(static_cast<size_t>(start), static_cast<size_t>(length));
            glyf.insert(glyf.end(), data.begin(), data.end());
            PadTo4(glyf);
        }
        AppendMetrics(src, id, hmtx);
    }
    locaOffsets.push_back(static_cast<uint32_t>(glyf.size()));
    return Finish(src, count, std::move(hmtx), locaOffsets, std::move(glyf));
}

}  // namespace

std::optional<TrueTypeSubsetResult> TrueTypeSubsetBuilder::Subset(std::span<const uint8_t> font,
                                                                  std::span<const int32_t> glyphIds,
                                                                  int32_t faceIndex) {
    if (font.empty() || glyphIds.empty()) return std::nullopt;
    // Catching std::exception also covers a failed allocation, not just unusable font data.
    try {
        return BuildSubset(font, glyphIds, faceIndex);
    } catch (const std::exception&) {
        return std::nullopt;  // unusable font: not subset
    }
}

std::optional<Bytes> TrueTypeSubsetBuilder::SubsetKeepingGlyphIds(std::span<const uint8_t> font,
                                                                  std::span<const int32_t> glyphIds,
                                                                  int32_t faceIndex) {
    if (font.empty() || glyphIds.empty()) return std::nullopt;
    try {
        return BuildKeepingIds(font, glyphIds, faceIndex);
    } catch (const std::exception&) {
        return std::nullopt;  // unusable font: not subset
    }
}

// Unsigned arithmetic supplies the modulo. The bytes 00 00 00 01 02 sum to 0x00000001 + 0x02000000
// = 0x02000001.
uint32_t TrueTypeSubsetBuilder::TableChecksum(std::span<const uint8_t> data) {
    uint32_t sum = 0;
    size_t i = 0;
    for (; i + 4 <= data.size(); i += 4)
        sum += static_cast<uint32_t>(data[i]) << 24 | static_cast<uint32_t>(data[i + 1]) << 16 |
               static_cast<uint32_t>(data[i + 2]) << 8 | static_cast<uint32_t>(data[i + 3]);
    if (i < data.size()) {
        uint32_t last = 0;
        for (size_t k = 0; k < 4; ++k) last = last << 8 | (i + k < data.size() ? data[i + k] : 0u);
        sum += last;
    }
    return sum;
}

Bytes TrueTypeSubsetBuilder::Assemble(const TableList& tables) {
    // Pointers into the caller's list, valid because tables is not changed during the call. Tags
    // compare by byte value, so "OS/2" sorts before "cvt ".
    std::vector<const std::pair<std::string, Bytes>*> sorted;
    sorted.reserve(tables.size());
    for (const auto& t : tables) sorted.push_back(&t);
    std::stable_sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });

    const uint32_t numTables = static_cast<uint32_t>(sorted.size());
    // power is the largest power of two not above numTables. For 11 tables it is 8 with exponent
    // 3, so searchRange is 128 and the last header field is 176 - 128 = 48.
    uint32_t power = 0, exponent = 0;
    if (numTables > 0) {
        power = 1;
        while (power * 2 <= numTables) {
            power *= 2;
            ++exponent;
        }
    }
    const uint32_t searchRange = 16 * power;

    Bytes out;
    PutU32(out, 0x00010000);
    PutU16(out, numTables);
    PutU16(out, searchRange);
    PutU16(out, exponent);
    PutU16(out, 16 * numTables - searchRange);

    // head's checksum is that of the table with checkSumAdjustment zero.
    std::vector<Bytes> data;
    // Copies, parallel to sorted, because head is altered before its checksum is taken.
    data.reserve(sorted.size());
    size_t total = 12 + 16 * sorted.size();
    for (auto* t : sorted) {
        data.push_back(t->second);
        if (t->first == "head" && data.back().size() >= 12) SetU32(data.back(), 8, 0);
        total += (data.back().size() + 3) & ~size_t{3};
    }
    out.reserve(total);

    // The first table starts right after the directory: with 11 tables, at 12 + 176 = 188.
    uint32_t offset = static_cast<uint32_t>(12 + 16 * sorted.size());
    int64_t headOffset = -1;
    for (size_t i = 0; i < sorted.size(); ++i) {
        std::string tag = sorted[i]->first;
        tag.resize(4, ' ');
        for (char c : tag) out.push_back(static_cast<uint8_t>(c));
        PutU32(out, TableChecksum(data[i]));
        PutU32(out, offset);
        // The record holds the unpadded length, while offset advances by the padded one: a 54-byte
        // head is listed as 54 and moves the next table by 56.
        PutU32(out, static_cast<uint32_t>(data[i].size()));
        if (sorted[i]->first == "head" && data[i].size() >= 12) headOffset = offset;
        offset += static_cast<uint32_t>((data[i].size() + 3) & ~size_t{3});
    }
    // The directory's size is a multiple of 4, so padding out itself lands each table at the
    // offset recorded above.
    for (const Bytes& d : data) {
        out.insert(out.end(), d.begin(), d.end());
        PadTo4(out);
    }
    // Must run last, over the finished file with the field still zero. The field is one aligned
    // word of the sum, so adding the difference brings the total to the constant.
    if (headOffset >= 0)
        SetU32(out, static_cast<size_t>(headOffset) + 8, 0xB1B0AFBAu - TableChecksum(out));
    return out;
}

}  // namespace Vorn::Pagewright::Engine
