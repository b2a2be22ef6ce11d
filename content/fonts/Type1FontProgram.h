#pragma once

// The glyph names a Type1 font program (a /FontFile) holds: the /CharStrings
// entries of its eexec-encrypted part, binary or hexadecimal.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>

namespace Vorn::Pagewright::Engine::Type1FontProgram {

// The names of the program's /CharStrings, or none when the encrypted part
// cannot be read. `cleartextLength` is the /Length1 of the stream (the
// encrypted part starts there, or after "eexec" when it does not fit).
std::optional<std::unordered_set<std::string>> ReadGlyphNames(std::span<const uint8_t> program,
                                                              int64_t cleartextLength);

}  // namespace Vorn::Pagewright::Engine::Type1FontProgram
