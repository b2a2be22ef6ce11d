// TJ arrays rebuilt for replaced text: unchanged characters stay in their
// strings, the changed middle goes where the change begins, and a narrower
// result gets one compensating number before the unchanged tail.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "content/fonts/FontDecoder.h"
#include "content/fonts/GlyphCoverage.h"
#include "content/fonts/FontHex.h"
#include "content/fonts/StringBytes.h"
#include "core/support/Unicode.h"
#include "core/support/Wrap.h"

namespace Vorn::Pagewright::Engine {

namespace {

using Encoder = std::function<std::shared_ptr<PdfStr>(std::u16string_view text, bool hex)>;

// The change from old text O to new text N: common prefix p, common suffix q
// (at most min(|O|, |N|) - p) and the new middle M.
struct Change {
    size_t p = 0;
    size_t q = 0;
    std::u16string middle;

    // maxPrefix bounds the common prefix (an edit's new text stays in the
    // string of its old last character).
    Change(std::u16string_view o, std::u16string_view n, size_t maxPrefix = SIZE_MAX) {
        const size_t shorter = std::min(o.size(), n.size());
        while (p < shorter && p < maxPrefix && o[p] == n[p]) ++p;
        while (q < shorter - p && o[o.size() - 1 - q] == n[n.size() - 1 - q]) ++q;
        if (p < n.size() - q) middle = std::u16string(n.substr(p, n.size() - q - p));
    }
};

std::shared_ptr<PdfStr> HexString(const Bytes& bytes) {
    return std::make_shared<PdfStr>(FontHex::FromBytes(bytes), true);
}

void Append(Bytes& out, const Bytes& bytes, size_t from, size_t count) {
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(from),
               bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// Index in `items` of the k-th string, or items.size().
size_t NthString(const std::vector<PdfObjPtr>& items, size_t k) {
    for (size_t i = 0; i < items.size(); ++i)
        if (Is<PdfStr>(items[i]) && k-- == 0) return i;
    return items.size();
}

// One compensating number (the negative width change) so that the text after
// the change stays where it was.
void AdjustTjKerning(PdfArray& result, const PdfArray& old, const FontInfo* font, const std::vector<size_t>& counts,
                     std::u16string_view o, std::u16string_view n, const std::vector<std::u16string>* texts,
                     const Encoder& encode, size_t maxPrefix) {
    if (!font || !font->HasWidths) return;
    const Change change(o, n, maxPrefix);
    if (change.q == 0) return;
    const size_t s = o.size() - change.q;
    std::optional<size_t> straddling, firstSuffix;
    size_t suffixChars = 0;
    size_t m = 0;
    for (size_t k = 0; k < counts.size(); ++k) {
        const size_t c = counts[k];
        if (!straddling && m < s && m + c > s) {
            straddling = k;
            suffixChars = m + c - s;
        }
        if (!firstSuffix && m >= s) firstSuffix = k;
        m += c;
    }
    const int32_t oldWidth = FontDecoder::GetTjArrayWidth(font, old);
    const int32_t newWidth = FontDecoder::GetTjArrayWidth(font, result);
    if (oldWidth == -1 || newWidth == -1) return;
    const int32_t diff = Wrap::Sub32(newWidth, oldWidth);
    if (diff >= 0) return;

    auto& items = result.Items;
    if (straddling && texts && *straddling < texts->size()) {
        const size_t at = NthString(items, *straddling);
        if (at == items.size()) return;
        const std::u16string& t = (*texts)[*straddling];
        const size_t cut = t.size() > suffixChars ? t.size() - suffixChars : 0;
        const bool hex = As<PdfStr>(items[at])->IsHex;
        std::vector<PdfObjPtr> parts;
        if (cut > 0) parts.push_back(encode(std::u16string_view(t).substr(0, cut), hex));
        parts.push_back(MakeObj<PdfReal>(static_cast<double>(diff)));
        parts.push_back(encode(std::u16string_view(t).substr(cut), hex));
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(at));
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), parts.begin(), parts.end());
        return;
    }
    if (firstSuffix && *firstSuffix > 0) {
        const size_t at = NthString(items, *firstSuffix);
        if (at == items.size()) return;
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), MakeObj<PdfReal>(static_cast<double>(diff)));
    }
}

// The bytes of the new middle: with a middle of the old length, characters
// equal to the old ones keep their old codes and each run of changed
// characters is encoded; otherwise the middle is encoded whole.
Bytes EncodeChangedMiddle(std::u16string_view o, const Change& change, size_t e, const Bytes& oldBytes, bool hex,
                          const Encoder& encode) {
    const std::u16string& mid = change.middle;
    if (e - change.p != mid.size()) return encode(mid, hex)->GetBytes();
    Bytes out;
    size_t j = 0;
    while (j < mid.size()) {
        const size_t pos = change.p + j;
        if (mid[j] == o[pos]) {
            Append(out, oldBytes, 2 * pos, 2);
            ++j;
            continue;
        }
        const size_t start = j;
        while (j < mid.size() && mid[j] != o[change.p + j]) ++j;
        Bytes run = encode(std::u16string_view(mid).substr(start, j - start), hex)->GetBytes();
        out.insert(out.end(), run.begin(), run.end());
    }
    return out;
}

// Composite fonts whose strings hold exactly one two-byte code per character.
std::shared_ptr<PdfArray> ReplaceTjArrayTextTwoByte(FontInfo* font, const PdfArray& array, std::u16string_view n,
                                                    bool noCompensation, const Encoder& encode, size_t maxPrefix) {
    if (!font || !font->IsType0) return nullptr;
    std::u16string o;
    Bytes oldBytes;
    std::vector<size_t> charCounts;
    size_t lastString = array.Items.size();
    for (size_t i = 0; i < array.Items.size(); ++i) {
        auto s = As<PdfStr>(array.Items[i]);
        if (!s) continue;
        const std::u16string text = FontDecoder::DecodeText(font, *s);
        const Bytes bytes = s->GetBytes();
        if (bytes.size() != 2 * text.size()) return nullptr;
        // A codespace of several lengths: every code here two bytes.
        for (size_t at = 0, n = 2; font->CodeLengths && at < bytes.size(); at += n) {
            n = FontDecoder::CodeLength(font, bytes.data() + at, bytes.size() - at);
            if (n != 2) return nullptr;
        }
        o += text;
        oldBytes.insert(oldBytes.end(), bytes.begin(), bytes.end());
        charCounts.push_back(text.size());
        lastString = i;
    }
    if (o.empty()) return nullptr;

    const Change change(o, n, maxPrefix);
    const size_t p = change.p;
    const size_t e = o.size() - change.q;
    std::optional<Bytes> middleBytes;
    bool placed = false;
    auto placeMiddle = [&](Bytes& buffer, bool hex) {
        if (placed || change.middle.empty()) return;
        if (!middleBytes) middleBytes = EncodeChangedMiddle(o, change, e, oldBytes, hex, encode);
        buffer.insert(buffer.end(), middleBytes->begin(), middleBytes->end());
        placed = true;
    };

    auto result = MakeObj<PdfArray>();
    std::vector<size_t> covered;
    size_t m = 0;
    size_t stringIndex = 0;
    for (size_t idx = 0; idx < array.Items.size(); ++idx) {
        const PdfObjPtr& item = array.Items[idx];
        auto s = As<PdfStr>(item);
        if (!s) {
            if (!(p < m && m < e)) result->Add(item);
            continue;
        }
        const size_t c = charCounts[stringIndex++];
        const bool split = m < e && e < m + c;
        size_t splitAt = 0;
        Bytes buffer;
        for (size_t i = 0; i < c; ++i) {
            const size_t pos = m + i;
            if (split && pos == e) {
                result->Add(HexString(buffer));
                covered.push_back(i);
                buffer.clear();
                splitAt = i;
            }
            if (pos < p) {
                Append(buffer, oldBytes, 2 * pos, 2);
            } else if (pos < e) {
                placeMiddle(buffer, s->IsHex);
            } else {
                placeMiddle(buffer, s->IsHex);
                Append(buffer, oldBytes, 2 * pos, 2);
            }
        }
        if (idx == lastString) placeMiddle(buffer, s->IsHex);
        result->Add(HexString(buffer));
        covered.push_back(split ? c - splitAt : c);
        m += c;
    }
    if (!noCompensation) AdjustTjKerning(*result, array, font, covered, o, n, nullptr, encode, maxPrefix);
    return result;
}

// A number of at least this (thousandths of an em, as a displacement to the
// right) between two strings is a word gap, as the text layout reads one.
constexpr double kWordGap = 150;

// Whether the new text can take the old characters' places one for one: as
// long as the old, white space where white space was, and no word gap drawn
// by a number inside the changed part (a word would move to the other side
// of it).
bool OneForOne(const PdfArray& array, const std::vector<size_t>& counts, std::u16string_view o,
               std::u16string_view n, size_t maxPrefix) {
    if (o.size() != n.size()) return false;
    for (size_t i = 0; i < o.size(); ++i)
        if (Unicode::IsWhiteSpace(o[i]) != Unicode::IsWhiteSpace(n[i])) return false;
    const Change change(o, n, maxPrefix);
    const size_t end = o.size() - change.q;
    size_t m = 0, k = 0;
    for (const PdfObjPtr& item : array.Items) {
        if (As<PdfStr>(item)) {
            m += k < counts.size() ? counts[k++] : 0;
            continue;
        }
        double v = 0;
        if (const PdfInt* i = As<PdfInt>(item.get())) v = static_cast<double>(i->Value);
        else if (const PdfReal* r = As<PdfReal>(item.get())) v = r->Value;
        if (m > change.p && m < end && -v >= kWordGap) return false;
    }
    return true;
}

// The new text of each old string: unchanged characters stay, the middle
// lands in the string where the replaced region begins. With oneForOne the
// new text takes the old characters' places one for one, so that the
// numbers between them (a shaper's per-glyph placement) stay between the
// same glyphs rather than pile up after the middle.
std::vector<std::u16string> DistributeText(const std::vector<size_t>& counts, std::u16string_view o,
                                           std::u16string_view n, size_t maxPrefix, bool oneForOne) {
    std::vector<std::u16string> texts(counts.size());
    if (oneForOne) {
        size_t pos = 0;
        for (size_t k = 0; k < counts.size(); ++k) {
            texts[k] = n.substr(pos, counts[k]);
            pos += counts[k];
        }
        return texts;
    }
    const Change change(o, n, maxPrefix);
    bool placed = false;
    size_t pos = 0;
    for (size_t k = 0; k < counts.size(); ++k) {
        std::u16string& t = texts[k];
        for (size_t i = 0; i < counts[k]; ++i, ++pos) {
            if (pos < change.p) {
                t += n[pos];
            } else if (pos >= o.size() - change.q) {
                if (!placed && !change.middle.empty()) {
                    t += change.middle;
                    placed = true;
                }
                const int64_t at = static_cast<int64_t>(pos) + static_cast<int64_t>(n.size()) -
                                   static_cast<int64_t>(o.size());
                if (at >= 0 && at < static_cast<int64_t>(n.size())) t += n[static_cast<size_t>(at)];
            } else if (!placed) {
                t += change.middle;
                placed = true;
            }
        }
        if (k + 1 == counts.size() && !placed && !change.middle.empty()) {
            t += change.middle;
            placed = true;
        }
    }
    return texts;
}

double TjNumber(const PdfObjPtr& item) {
    if (const PdfInt* i = As<PdfInt>(item.get())) return static_cast<double>(i->Value);
    if (const PdfReal* r = As<PdfReal>(item.get())) return r->Value;
    return 0;
}

// The middle of a change that spans several strings lands in the first of
// them, and the numbers that stood between its old characters would pile up
// after it, inside whatever word it ends in. Those numbers placed the old
// glyphs: a word gap drawn by a number (a justified line's) belongs to the
// gap, and goes after the same run of blanks of the new middle (the k-th gap
// after the k-th run); the others (a shaper's placement of each old glyph)
// go with their glyphs, and are dropped. Null when no word gap was drawn by
// a number inside the change (the numbers then stay after the middle), or
// the middle has fewer word gaps than the old had gaps drawn by numbers.
std::shared_ptr<PdfArray> WordGapsIntoMiddle(const PdfArray& array, const std::vector<size_t>& counts,
                                             const std::vector<std::u16string>& olds,
                                             const std::vector<std::u16string>& texts, std::u16string_view o,
                                             std::u16string_view n, size_t maxPrefix, const Encoder& encode,
                                             bool noCompensation, FontInfo* font) {
    const Change change(o, n, maxPrefix);
    const size_t p = change.p, e = o.size() - change.q;
    const std::u16string& middle = change.middle;
    if (middle.empty() || p >= e) return nullptr;
    // The numbers strictly between two changed characters.
    std::vector<double> gaps;
    bool inside = false;
    {
        size_t m = 0, k = 0;
        for (const PdfObjPtr& item : array.Items) {
            if (Is<PdfStr>(item)) {
                m += k < counts.size() ? counts[k++] : 0;
                continue;
            }
            if (!(m > p && m < e)) continue;
            inside = true;
            const double v = TjNumber(item);
            if (-v >= kWordGap) gaps.push_back(v);
        }
    }
    if (!inside || gaps.empty()) return nullptr;
    // Where each run of blanks of the middle ends.
    std::vector<size_t> runEnds;
    for (size_t i = 0; i < middle.size(); ++i)
        if (Unicode::IsWhiteSpace(middle[i]) && (i + 1 == middle.size() || !Unicode::IsWhiteSpace(middle[i + 1])))
            runEnds.push_back(i + 1);
    if (gaps.size() > runEnds.size()) return nullptr;
    // The string that holds the middle: the one with the first changed
    // character, after its own kept characters.
    size_t home = counts.size(), start = 0;
    for (size_t k = 0, m = 0; k < counts.size(); m += counts[k++])
        if (m + counts[k] > p) {
            home = k, start = m;
            break;
        }
    if (home == counts.size() || start + counts[home] >= e) return nullptr;
    const size_t off = p - start;
    if (off > texts[home].size() || texts[home].compare(off, middle.size(), middle) != 0) return nullptr;

    // The pieces of the home string, with the gaps after them.
    std::vector<std::u16string> pieces;
    size_t from = 0;
    for (size_t g = 0; g < gaps.size(); ++g) {
        pieces.push_back(texts[home].substr(from, off + runEnds[g] - from));
        from = off + runEnds[g];
    }
    pieces.push_back(texts[home].substr(from));
    auto result = MakeObj<PdfArray>();
    size_t m = 0, k = 0;
    for (const PdfObjPtr& item : array.Items) {
        const auto s = As<PdfStr>(item);
        if (!s) {
            if (!(m > p && m < e)) result->Add(item);
            continue;
        }
        if (k == home) {
            for (size_t g = 0; g < pieces.size(); ++g) {
                if (!pieces[g].empty()) result->Add(encode(pieces[g], s->IsHex));
                if (g < gaps.size()) result->Add(MakeObj<PdfReal>(gaps[g]));
            }
        } else {
            result->Add(texts[k] == olds[k] ? item : encode(texts[k], s->IsHex));
        }
        m += counts[k++];
    }
    if (!noCompensation) {
        // The compensation reads the strings as the old ones: the home
        // string's pieces past the first hold no old character.
        std::vector<size_t> splitCounts(counts);
        std::vector<std::u16string> splitTexts(texts);
        size_t added = 0;
        for (const std::u16string& piece : pieces) added += piece.empty() ? 0 : 1;
        splitTexts.erase(splitTexts.begin() + static_cast<std::ptrdiff_t>(home));
        size_t at = home;
        for (const std::u16string& piece : pieces)
            if (!piece.empty()) splitTexts.insert(splitTexts.begin() + static_cast<std::ptrdiff_t>(at++), piece);
        if (added > 1) splitCounts.insert(splitCounts.begin() + static_cast<std::ptrdiff_t>(home) + 1, added - 1, 0);
        if (added == 0) return nullptr;
        AdjustTjKerning(*result, array, font, splitCounts, o, n, &splitTexts, encode, maxPrefix);
    }
    return result;
}

std::shared_ptr<PdfArray> ReplaceTjArray(FontInfo* font, const PdfArray& array, std::u16string_view n,
                                         bool noCompensation, const Encoder& encode, size_t maxPrefix = SIZE_MAX) {
    if (auto twoByte = ReplaceTjArrayTextTwoByte(font, array, n, noCompensation, encode, maxPrefix)) return twoByte;

    std::u16string o;
    std::vector<size_t> counts;
    std::vector<std::u16string> olds;
    for (const PdfObjPtr& item : array.Items) {
        if (auto s = As<PdfStr>(item)) {
            std::u16string text = FontDecoder::DecodeText(font, *s);
            counts.push_back(text.size());
            o += text;
            olds.push_back(std::move(text));
        }
    }
    auto result = MakeObj<PdfArray>();
    if (o.empty()) {
        result->Add(encode(n, font && font->IsType0));
        return result;
    }
    const bool oneForOne = OneForOne(array, counts, o, n, maxPrefix);
    const std::vector<std::u16string> texts = DistributeText(counts, o, n, maxPrefix, oneForOne);
    if (!oneForOne)
        if (auto gapped = WordGapsIntoMiddle(array, counts, olds, texts, o, n, maxPrefix, encode, noCompensation, font))
            return gapped;
    // A string whose text stays keeps its codes (a ligature glyph too).
    size_t k = 0;
    for (const PdfObjPtr& item : array.Items) {
        if (auto s = As<PdfStr>(item)) {
            result->Add(texts[k] == olds[k] ? item : encode(texts[k], s->IsHex));
            ++k;
        } else {
            result->Add(item);
        }
    }
    if (!noCompensation) AdjustTjKerning(*result, array, font, counts, o, n, &texts, encode, maxPrefix);
    return result;
}

std::u16string ArrayText(FontInfo* font, const PdfArray& array) {
    std::u16string text;
    for (const PdfObjPtr& item : array.Items)
        if (auto s = As<PdfStr>(item)) text += FontDecoder::DecodeText(font, *s);
    return text;
}

// A number of at least this (thousandths of an em) between two strings is a
// gap between cells, not a word space: it may take up an edit's width change
// as long as at least kGapLeft of it stays.
constexpr double kCellGap = 1000;
constexpr double kGapLeft = 250;

// The width change `diff` of the edit ending at text position `end` taken
// up by the first cell gap after it, before text position `limit`.
void AbsorbInGap(FontInfo* font, PdfArray& array, size_t end, size_t limit, int32_t diff) {
    if (diff == 0) return;
    size_t seen = 0;
    for (PdfObjPtr& item : array.Items) {
        if (auto s = As<PdfStr>(item)) {
            seen += FontDecoder::DecodeText(font, *s).size();
            if (seen > limit) return;
            continue;
        }
        double n = 0;
        if (const PdfInt* i = As<PdfInt>(item.get()))
            n = static_cast<double>(i->Value);
        else if (const PdfReal* r = As<PdfReal>(item.get()))
            n = r->Value;
        else
            continue;
        if (seen < end) continue;
        const double taken = n + diff;
        if (-n >= kCellGap && -taken >= kGapLeft) item = MakeObj<PdfReal>(taken);
        return;
    }
}

// Edits applied from the last to the first, so that the positions of the
// earlier ones still hold in the array rebuilt so far.
std::shared_ptr<PdfArray> ReplaceTjArrayEdits(FontInfo* font, const PdfArray& array,
                                              const std::vector<FontDecoder::TjTextEdit>& edits, bool noCompensation,
                                              const Encoder& encode) {
    const size_t oldSize = ArrayText(font, array).size();
    for (size_t k = 0; k < edits.size(); ++k) {
        if (edits[k].Start > edits[k].End || edits[k].End > oldSize) return nullptr;
        if (k > 0 && edits[k].Start < edits[k - 1].End) return nullptr;
    }
    std::shared_ptr<PdfArray> current;
    size_t nextStart = SIZE_MAX;  // where the edit after this one begins, in the rebuilt text
    for (size_t k = edits.size(); k-- > 0;) {
        const FontDecoder::TjTextEdit& edit = edits[k];
        const PdfArray& from = current ? *current : array;
        const std::u16string text = ArrayText(font, from);
        if (edit.End > text.size()) return nullptr;
        std::u16string n = text.substr(0, edit.Start);
        n += edit.Text;
        n += std::u16string_view(text).substr(edit.End);
        const bool last = k + 1 == edits.size();
        auto next = ReplaceTjArray(font, from, n, last ? noCompensation : true, encode,
                                   edit.End > edit.Start ? edit.End - 1 : edit.Start);
        if (!next) return nullptr;
        if (!last && font && font->HasWidths) {
            const int32_t w0 = FontDecoder::GetTjArrayWidth(font, from);
            const int32_t w1 = FontDecoder::GetTjArrayWidth(font, *next);
            const size_t shift = edit.Text.size() - (edit.End - edit.Start);
            if (w0 >= 0 && w1 >= 0)
                AbsorbInGap(font, *next, edit.Start + edit.Text.size(),
                            nextStart == SIZE_MAX ? SIZE_MAX : nextStart + shift, Wrap::Sub32(w1, w0));
        }
        nextStart = edit.Start;
        current = std::move(next);
    }
    return current;
}

std::shared_ptr<PdfArray> Replace(FontInfo* font, const PdfArray& array, std::u16string_view n, bool noCompensation,
                                  const std::vector<FontDecoder::TjTextEdit>* edits, const Encoder& encode) {
    if (edits && edits->size() >= 2)
        if (auto rebuilt = ReplaceTjArrayEdits(font, array, *edits, noCompensation, encode)) {
            if (ArrayText(font, *rebuilt).size() == n.size()) return rebuilt;
        }
    return ReplaceTjArray(font, array, n, noCompensation, encode);
}

}  // namespace

std::shared_ptr<PdfArray> FontDecoder::ReplaceTjArrayText(FontInfo* font, const PdfArray& array,
                                                          std::u16string_view newText, bool noCompensation,
                                                          const std::vector<TjTextEdit>* edits) {
    Encoder encode = [font](std::u16string_view text, bool hex) { return EncodeTextMapped(font, text, hex); };
    return Replace(font, array, newText, noCompensation, edits, encode);
}

std::shared_ptr<PdfArray> FontDecoder::ReplaceTjArrayTextAddingGlyphs(FontInfo* font, const PdfArray& array,
                                                                      std::u16string_view newText, PdfDocument* doc,
                                                                      bool noCompensation,
                                                                      const std::vector<TjTextEdit>* edits) {
    // A character the font shows by several codes keeps the one the array uses.
    std::vector<int32_t> running;
    if (font)
        for (const PdfObjPtr& item : array.Items)
            if (const PdfStr* s = As<PdfStr>(item.get())) {
                const StringBytes bytes(*s);
                const std::vector<int32_t> codes = GlyphCoverage::CodesOf(*font, bytes.Span());
                running.insert(running.end(), codes.begin(), codes.end());
            }
    Encoder encode = [font, doc, &running](std::u16string_view text, bool hex) {
        return EncodeText(font, text, hex, doc, running);
    };
    return Replace(font, array, newText, noCompensation, edits, encode);
}

}  // namespace Vorn::Pagewright::Engine
