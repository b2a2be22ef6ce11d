/*
 * Turns CMap text into lookup tables from character codes to CIDs and back. Find reads an
 * installed file and hands it to Parse, which runs the ReadInto tokenizer, recursing through
 * usecmap, and then sorts the results for binary search. CodeSpaceOf ignores the mappings and
 * follows usecmap by plain text search until a file yields a codespace. Both keep their results in
 * a per-process map under a mutex, null ones included, so a CMap missing at its first lookup stays
 * missing until the process ends.
 */
#include "content/cjk/PredefinedCMap.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

#include "content/fonts/FontHex.h"
#include "core/support/Limits.h"

namespace Vorn::Pagewright::Engine {

namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A CMap or collection name is a file name of its folder: letters, digits
// and hyphens only (never a path).
bool IsPlainName(std::string_view name) {
    // An empty name would make ReadInstalled open the collection's folder itself.
    if (name.empty() || name.size() > 64) return false;
    // Without dots and slashes a name cannot climb out of its folder.
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    return true;
}

bool IsCollection(std::string_view ordering) {
    return ordering == "Japan1" || ordering == "GB1" || ordering == "CNS1" || ordering == "Korea1";
}

// The value of a <hex> token of a code of one to four bytes (two to eight
// digits), or -1; `digits` gets its length.
int64_t CodeToken(std::string_view token, size_t& digits) {
    // The sizes include the two angle brackets: "<8140>" is 6 characters long and holds 4 digits,
    // a two-byte code.
    if (token.size() < 4 || token.size() > 10 || token.size() % 2 != 0 || token.front() != '<' || token.back() != '>')
        return -1;
    digits = token.size() - 2;
    int64_t v = 0;
    for (char c : token.substr(1, digits)) {
        const int d = FontHex::DigitValue(c);
        if (d < 0) return -1;
        // Eight digits fill 32 bits, so the 64-bit value never turns negative and -1 stays free to
        // mean failure.
        v = v << 4 | d;
    }
    return v;
}

// A decimal CID token, or -1.
int32_t CidToken(std::string_view token) {
    // Five digits reach 99999 at most, so the sum cannot overflow; the final test then turns
    // values such as 70000 into -1.
    if (token.empty() || token.size() > 5) return -1;
    int32_t v = 0;
    for (char c : token) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v <= 65535 ? v : -1;
}

// The codes a CMap maps: codes of one and two bytes by value in `Short`,
// longer ones (three and four bytes: UTF-8, UTF-16 surrogate pairs) in
// `Long` as read, later entries winning.
struct CidTables {
    // Refers to the Cids of the PredefinedCMap being built, so entries land in the result
    // directly.
    std::vector<uint16_t>& Short;
    // Kept in reading order with duplicates; Parse depends on that order to find the latest entry
    // of a code.
    std::vector<std::pair<uint32_t, uint16_t>> Long;
    // Counts stored entries, overwritten ones too, over the whole usecmap chain, because each
    // nested call shares this object.
    int64_t Stored = 0;
};

// Reads one CMap's text into the tables (later entries win) and its
// codespace; false when it has no codespace of its own or through usecmap.
bool ReadInto(std::string_view text, std::string_view ordering, PredefinedCMap::UseReader use, int depth,
              CidTables& cids, CodeSpace& space) {
    enum class Section { None, Codespace, CidRange, CidChar };
    Section section = Section::None;
    // Operands of the entry being read, as views into `text`.
    std::vector<std::string_view> pending;
    std::string_view previous;
    size_t i = 0;
    while (i < text.size()) {
        if (IsSpace(text[i])) {
            ++i;
            continue;
        }
        if (text[i] == '%') {
            while (i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
            continue;
        }
        // A hex token runs through its closing '>', while other tokens also stop before '<' or
        // '%'. So "<8140><817e>633" gives three tokens without any spaces.
        size_t end = i + 1;
        if (text[i] == '<') {
            while (end < text.size() && text[end - 1] != '>') ++end;
        } else {
            while (end < text.size() && !IsSpace(text[end]) && text[end] != '<' && text[end] != '%') ++end;
        }
        const std::string_view token = text.substr(i, end - i);
        i = end;
        // Clearing drops the operands of an unfinished entry, which would otherwise shift those of
        // the new section. The count written before the keyword is not used.
        if (token == "begincodespacerange") section = Section::Codespace, pending.clear();
        else if (token == "begincidrange") section = Section::CidRange, pending.clear();
        else if (token == "begincidchar") section = Section::CidChar, pending.clear();
        else if (token.starts_with("end") && section != Section::None) section = Section::None;
        else if (token == "usecmap") {
            // The depth starts at 0, so up to four files can be nested below the first; a CMap
            // that uses itself ends here as a failure instead of recursing without end.
            if (previous.size() < 2 || previous[0] != '/' || depth >= PredefinedCMap::kMaxUseDepth || !use) return false;
            const std::string used = use(ordering, previous.substr(1));
            // The used CMap is read in full at this point, into the same tables, so entries that
            // follow in this text override its entries. This is how a vertical CMap replaces a few
            // codes of the horizontal one.
            if (used.empty() || !ReadInto(used, ordering, use, depth + 1, cids, space)) return false;
        } else if (section == Section::Codespace) {
            if (token.front() != '<' || token.size() < 2) continue;
            const size_t digits = token.size() - 2;
            // A codespace bound of the wrong length fails the whole CMap, whereas a malformed
            // mapping entry further down is just skipped.
            if (digits == 0 || digits > 8 || digits % 2 != 0) return false;
            pending.push_back(token);
            if (pending.size() < 2) continue;
            space.Add(pending[0].substr(1, pending[0].size() - 2), pending[1].substr(1, pending[1].size() - 2));
            pending.clear();
        } else if (section == Section::CidRange || section == Section::CidChar) {
            pending.push_back(token);
            // A range entry is first code, last code and CID; a char entry is code and CID.
            const size_t need = section == Section::CidRange ? 3 : 2;
            if (pending.size() < need) continue;
            size_t digits = 0, lastDigits = 0;
            const int64_t first = CodeToken(pending[0], digits);
            const int64_t last = section == Section::CidRange ? CodeToken(pending[1], lastDigits) : first;
            const int32_t cid = CidToken(pending[need - 1]);
            // Cleared before the checks, so a rejected entry takes all its tokens with it and the
            // next one starts aligned.
            pending.clear();
            if (first < 0 || last < first || cid < 0) continue;
            if (section == Section::CidRange && lastDigits != digits) continue;
            // Codes are stored by value: in a CMap with shorter codes, a
            // code whose value fits in fewer bytes would take a shorter
            // code's place.
            size_t shortest = digits / 2;
            for (const CodeSpace::Range& range : space.Ranges()) shortest = std::min(shortest, range.Length);
            // With a one-byte range in the codespace, <0041> has the value 65, below 1 << 8, and
            // is skipped because it would overwrite the one-byte code 41; <8140> passes.
            if (shortest < digits / 2 && first < (int64_t(1) << (8 * (digits / 2 - 1)))) continue;
            // Stops at the range's end, at the limit of codes per range, or where the CID would
            // pass 65535: a range starting at CID 65530 maps six codes at most.
            const int64_t stop = std::min({last, first + Limits::kMaxRangeCodes - 1, first + (65535 - cid)});
            for (int64_t code = first; code <= stop && cids.Stored < Limits::kMaxCMapEntries; ++code, ++cids.Stored) {
                const auto value = static_cast<uint16_t>(cid + (code - first));
                // The value decides the table, not the written length; CidOf splits at the same
                // point.
                if (code <= 0xFFFF)
                    cids.Short[static_cast<size_t>(code)] = value;
                else
                    cids.Long.emplace_back(static_cast<uint32_t>(code), value);
            }
        }
        // usecmap follows its operand, as in "/H usecmap", so the name has to be remembered from
        // the token before.
        previous = token;
    }
    return true;
}

std::string ReadInstalled(std::string_view ordering, std::string_view name) {
    // Repeated here because names found after usecmap arrive straight from file text, unchecked by
    // Find or CodeSpaceOf.
    if (!IsCollection(ordering) || !IsPlainName(name)) return {};
    try {
        std::ifstream in(std::string(PredefinedCMap::kDirectory) + "/Adobe-" + std::string(ordering) + "/" +
                             std::string(name),
                         std::ios::binary);
        if (!in) return {};
        // Reads at most kMaxFileBytes; a longer file is cut there, and a shorter one shrinks the
        // buffer to what was read.
        std::string text(PredefinedCMap::kMaxFileBytes, '\0');
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        text.resize(static_cast<size_t>(in.gcount()));
        return text;
    } catch (const std::exception&) {
        return {};  // an unreadable file: none
    }
}

}  // namespace

std::shared_ptr<const PredefinedCMap> PredefinedCMap::Parse(std::string_view text, std::string_view ordering,
                                                            UseReader use) {
    auto cmap = std::make_shared<PredefinedCMap>();
    CodeSpace space;
    CidTables cids{cmap->Cids, {}, 0};
    // Null for text that fails to read or that leaves the codespace empty.
    if (!ReadInto(text, ordering, use, 0, cids, space) || space.Empty()) return nullptr;
    if (!space.AllTwoByte()) cmap->Space = std::make_shared<const CodeSpace>(std::move(space));
    // Long codes by value, the entry read last for each.
    std::stable_sort(cids.Long.begin(), cids.Long.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // The stable sort keeps equal codes in reading order, so the last of each run is the latest.
    // Zero CIDs are dropped only after that choice, which lets a later mapping to 0 cancel an
    // earlier one.
    for (size_t k = 0; k < cids.Long.size(); ++k) {
        if (k + 1 < cids.Long.size() && cids.Long[k + 1].first == cids.Long[k].first) continue;
        if (cids.Long[k].second != 0) cmap->LongCids.push_back(cids.Long[k]);
    }
    for (size_t code = 0; code < cmap->Cids.size(); ++code)
        if (cmap->Cids[code] != 0) cmap->CodesByCid.emplace_back(cmap->Cids[code], static_cast<uint32_t>(code));
    for (const auto& [code, cid] : cmap->LongCids) cmap->CodesByCid.emplace_back(cid, code);
    if (cmap->CodesByCid.empty()) return nullptr;
    // Ordering by CID, then code, puts the lowest code of a CID first, where CodeOf's search
    // lands.
    std::sort(cmap->CodesByCid.begin(), cmap->CodesByCid.end());
    return cmap;
}

std::shared_ptr<const PredefinedCMap> PredefinedCMap::Find(std::string_view ordering, std::string_view name) {
    if (!IsCollection(ordering) || !IsPlainName(name)) return nullptr;
    static std::mutex lock;
    static std::map<std::string, std::shared_ptr<const PredefinedCMap>, std::less<>> loaded;
    const std::string key = std::string(ordering) + "/" + std::string(name);
    {
        std::lock_guard<std::mutex> guard(lock);
        // A stored null counts as found, so failures are not read again.
        if (auto found = loaded.find(key); found != loaded.end()) return found->second;
    }
    // Read outside the lock; a second reader of the same CMap keeps the
    // first table stored.
    const std::string text = ReadInstalled(ordering, name);
    // ReadInstalled also serves usecmap, with the same ordering, so a used CMap is looked for in
    // the same collection.
    std::shared_ptr<const PredefinedCMap> cmap = text.empty() ? nullptr : Parse(text, ordering, ReadInstalled);
    std::lock_guard<std::mutex> guard(lock);
    return loaded.emplace(key, cmap).first->second;
}

std::shared_ptr<const CodeSpace> PredefinedCMap::CodeSpaceOf(std::string_view name) {
    if (!IsPlainName(name)) return nullptr;
    static std::mutex lock;
    static std::map<std::string, std::shared_ptr<const CodeSpace>, std::less<>> loaded;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (auto found = loaded.find(name); found != loaded.end()) return found->second;
    }
    CodeSpace space;
    for (std::string_view ordering : {"Japan1", "GB1", "CNS1", "Korea1"}) {
        std::string text = ReadInstalled(ordering, name);
        // A CMap without a codespace of its own takes the one it uses.
        for (int depth = 0; !text.empty() && depth <= kMaxUseDepth; ++depth) {
            space = CodeSpace::Read(text);
            if (!space.Empty()) break;
            // Takes the name between the last '/' before the first "usecmap" and the next space:
            // "/H usecmap" gives "H".
            const size_t use = text.find("usecmap");
            const size_t slash = use == std::string::npos ? std::string::npos : text.rfind('/', use);
            if (slash == std::string::npos) break;
            size_t end = slash + 1;
            while (end < use && !IsSpace(text[end])) ++end;
            // The view points into `text` itself, which is replaced only once the call has
            // returned its new string.
            text = ReadInstalled(ordering, std::string_view(text).substr(slash + 1, end - slash - 1));
        }
        // A missing file, or a usecmap naming one, leaves `text` empty and sends the search on to
        // the next collection.
        if (!text.empty()) break;
    }
    std::shared_ptr<const CodeSpace> result;
    if (!space.Empty() && !space.AllTwoByte()) result = std::make_shared<const CodeSpace>(std::move(space));
    std::lock_guard<std::mutex> guard(lock);
    return loaded.emplace(std::string(name), result).first->second;
}

int32_t PredefinedCMap::CidOfLong(uint32_t code) const {
    // CID 0 sorts before any stored entry of this code, so the search lands on the entry if there
    // is one.
    auto at = std::lower_bound(LongCids.begin(), LongCids.end(), std::pair<uint32_t, uint16_t>(code, 0));
    return at != LongCids.end() && at->first == code ? at->second : 0;
}

int32_t PredefinedCMap::CodeOf(int32_t cid) const {
    // Tested before the CID is narrowed to 16 bits, where 65537 would become 1.
    if (cid <= 0 || cid > 65535) return -1;
    auto at = std::lower_bound(CodesByCid.begin(), CodesByCid.end(), std::pair<uint16_t, uint32_t>(cid, 0));
    // The code found is the lowest of its CID, so if it does not fit a non-negative int32_t, no
    // other one does.
    if (at == CodesByCid.end() || at->first != cid || at->second > 0x7FFFFFFF) return -1;
    return static_cast<int32_t>(at->second);
}

}  // namespace Vorn::Pagewright::Engine
