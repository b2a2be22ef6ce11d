#pragma once

// Finds a usable CJK font on the system for replacement text that neither the
// page fonts nor the fallback faces can show: the user's font first (given
// by the caller, one per find/replace run), then well-known font files of
// Windows and Linux systems.
// Usable means TrueType glyf outlines (PostScript "CFF " outlines are
// refused: the subsetter cannot cut them) and a non-empty character map.
//
//   CjkScript script = CjkFontLocator::DetectScript(text);
//   if (auto font = CjkFontLocator::ResolveFont(script, userFont)) ... font->Program ...
//
// One lock guards the cache of loaded fonts; files are read
// and parsed outside it. The cache only grows: failures are remembered under
// their key (path "#" face, letter case ignored) and never retried.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/truetype/TrueTypeFontProgram.h"
#include "core/support/Bytes.h"

namespace Vorn::Pagewright::Engine {

enum class CjkScript : int32_t {
    None = 0,
    HanSimplified = 1,
    HanTraditional = 2,
    Japanese = 3,
    Korean = 4,
};

struct CjkFont {
    // The font file's path, as given.
    std::string Path;
    // The whole file.
    Bytes FontBytes;
    // The program of face FaceIndex.
    std::shared_ptr<TrueTypeFontProgram> Program;
    // Index in a collection; 0 for a single font.
    int32_t FaceIndex = 0;
};

// One place to look: a font file and the face to use in it.
struct CjkFontCandidate {
    std::string Path;
    int32_t FaceIndex = 0;
    bool operator==(const CjkFontCandidate&) const = default;
};

class CjkFontLocator {
public:
    // Any kana: Japanese; else any hangul: Korean; else any Han ideograph:
    // HanSimplified; else None. HanTraditional is never detected.
    static CjkScript DetectScript(std::u16string_view text);

    // The user's font when it loads (whatever the script), else the first
    // candidate of the script that loads; none for CjkScript::None or when
    // nothing loads. No user font, or one with an empty path, goes straight
    // to the candidates.
    static std::shared_ptr<const CjkFont> ResolveFont(CjkScript script,
                                                      const std::optional<CjkFontCandidate>& userFont = std::nullopt);

    // The font at path (face faceIndex) when usable, else none; cached.
    static std::shared_ptr<const CjkFont> TryLoadFont(const std::string& path, int32_t faceIndex);

    // Where to look for a font of the script, in order: the Windows font
    // folder's files (when the platform reports a Windows folder), then the
    // Linux font folders' Noto CJK and Droid fallback files.
    static std::vector<CjkFontCandidate> GetCandidateFontPaths(CjkScript script);
};

// The platform's Windows system folder; none on this platform.
std::optional<std::string> QueryWindowsFolder();

// Test seams: internal hooks, not for product code.
namespace CjkFontLocatorTestHooks {

// Replaces the Linux font folders searched (none restores the standard list).
void SetFontFolders(std::optional<std::vector<std::string>> folders);
// Replaces the Windows system-folder query (an empty function restores it).
void SetWindowsFolderQuery(std::function<std::optional<std::string>()> query);
// Forgets every cached font.
void Reset();

}  // namespace CjkFontLocatorTestHooks

}  // namespace Vorn::Pagewright::Engine
