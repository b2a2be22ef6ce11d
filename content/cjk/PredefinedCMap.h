#pragma once

// The CIDs the predefined CMaps of the Adobe character collections give
// two-byte codes (UniJIS-UCS2-H, UniGB-UTF16-H, H, V, ...), read at run time
// from the installed CMap files (Debian's poppler-data: one folder per
// collection, a file per CMap, "usecmap" naming another), and the CMap
// streams fonts embed. Loaded once per CMap per process, under a lock.
// Codes of one to four bytes are read (the RKSJ and EUC CMaps mix one and
// two, UTF-8 ones one to four); a name that is not a plain CMap name has
// none.
//
//   if (auto cmap = PredefinedCMap::Find("Japan1", "UniJIS-UCS2-H")) cid = cmap->CidOf(0x65E5);

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "content/fonts/CodeSpace.h"

namespace Vorn::Pagewright::Engine {

class PredefinedCMap {
public:
    // Where the collections' folders are installed.
    static constexpr std::string_view kDirectory = "/usr/share/poppler/cMap";
    // Files followed through "usecmap", and the size of one file read.
    static constexpr int kMaxUseDepth = 4;
    static constexpr size_t kMaxFileBytes = 4 * 1024 * 1024;

    // Code -> CID for every code of one or two bytes (its bytes' value), 0
    // for none.
    std::vector<uint16_t> Cids = std::vector<uint16_t>(65536, 0);
    // (code, CID) of the longer codes, by code.
    std::vector<std::pair<uint32_t, uint16_t>> LongCids;
    // The codespace when its codes are not all two bytes; null otherwise.
    std::shared_ptr<const CodeSpace> Space;
    // (CID, code) for every mapped code, ordered by CID then code.
    std::vector<std::pair<uint16_t, uint32_t>> CodesByCid;

    // The CMap of an Adobe collection ("Japan1", "GB1", "CNS1", "Korea1"),
    // or null when it is not installed or maps nothing.
    static std::shared_ptr<const PredefinedCMap> Find(std::string_view ordering, std::string_view name);
    // The codespace of the CMap of that name in any of the collections,
    // when its codes are not all two bytes (the RKSJ, EUC and UTF-8 ones);
    // null when they are or it is not installed.
    static std::shared_ptr<const CodeSpace> CodeSpaceOf(std::string_view name);
    // Reads CMap text; `use` answers the text of a CMap named by usecmap
    // (empty for none). Exposed for tests.
    using UseReader = std::string (*)(std::string_view ordering, std::string_view name);
    static std::shared_ptr<const PredefinedCMap> Parse(std::string_view text, std::string_view ordering,
                                                       UseReader use);

    // The CID of a code (the value of its bytes, as FontDecoder::CodeValue
    // gives it: four-byte codes from 80 00 00 00 on are negative), 0 for none.
    int32_t CidOf(int32_t code) const {
        if (code >= 0 && code < 65536) return Cids[static_cast<size_t>(code)];
        return LongCids.empty() ? 0 : CidOfLong(static_cast<uint32_t>(code));
    }
    // The lowest code of a CID, or -1 (also when that code is a four-byte
    // one from 80 00 00 00 on).
    int32_t CodeOf(int32_t cid) const;

private:
    int32_t CidOfLong(uint32_t code) const;
};

}  // namespace Vorn::Pagewright::Engine
