#pragma once

// The character each CID of the four Adobe character collections (Japan1,
// GB1, CNS1, Korea1) stands for, read at run time from the installed
// cidToUnicode tables (one hexadecimal code point a line, the line number
// the CID) when present. Loaded once per collection per process, under a
// lock; a collection whose table is absent or unreadable has none.
//
//   if (auto table = CidToUnicode::Find("Adobe", "Japan1")) text = table->Text(cid);

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Vorn::Pagewright::Engine {

class CidToUnicode {
public:
    // Where the tables are installed (Debian's poppler-data).
    static constexpr std::string_view kDirectory = "/usr/share/poppler/cidToUnicode";
    // Bound on the CIDs read from one table.
    static constexpr size_t kMaxCids = 65536;

    // CID -> code point, 0 for none. The no-break space a table gives the
    // collections' space CID reads as a space, as readers show it.
    std::vector<char32_t> CodePoints;
    // Code point -> the lowest CID showing it.
    std::unordered_map<char32_t, int32_t> FirstCid;

    // The table of an Adobe collection ("Adobe", "Japan1"), or null for any
    // other registry or ordering and when the table cannot be read.
    static std::shared_ptr<const CidToUnicode> Find(std::string_view registry, std::string_view ordering);
    // Reads table text; exposed for tests.
    static std::shared_ptr<const CidToUnicode> Parse(std::string_view text);

    // The text of a CID (one or two UTF-16 units), empty for none.
    std::u16string Text(int32_t cid) const;
    // The CID of a character (a single UTF-16 unit), or -1.
    int32_t CidOf(char16_t c) const;
};

}  // namespace Vorn::Pagewright::Engine
