/*
 * Picks a CJK font by guessing the script from the text, listing candidate files for it and
 * loading them in turn until one is usable. TryLoadFont sits between the search and the disk and
 * caches successes and failures alike. The cache and the two test overrides live in one
 * process-wide state behind one mutex, which is released before fonts are loaded or the folder
 * query runs.
 */
#include "content/cjk/CjkFontLocator.h"

#include <exception>
#include <mutex>

#include "content/truetype/TrueTypeTableDirectory.h"
#include "core/support/FileIO.h"
#include "core/support/InsertionOrderedMap.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "core/support/Unicode.h"

namespace Vorn::Pagewright::Engine {

namespace {

const std::vector<std::string>& StandardFontFolders() {
    static const std::vector<std::string> folders = {
        "/usr/share/fonts/opentype/noto", "/usr/share/fonts/truetype/noto", "/usr/share/fonts/noto-cjk",
        "/usr/share/fonts/truetype/droid", "/usr/share/fonts", "/usr/local/share/fonts",
    };
    return folders;
}

// The lock covers all three other fields; take it before touching any of them.
struct LocatorState {
    std::mutex lock;
    // Key (see CacheKey) -> font; nullptr for a refused or missing font.
    InsertionOrderedMap<std::u16string, std::shared_ptr<const CjkFont>> cache;
    std::optional<std::vector<std::string>> folders;
    std::function<std::optional<std::string>()> windowsQuery;
};

LocatorState& State() {
    static LocatorState state;
    return state;
}

// path "#" face, compared ignoring case: the text in invariant upper case. A
// path that is not valid UTF-8 keeps its bytes (one character each) under a
// different first character, so it never shares an entry with another path.
std::u16string CacheKey(const std::string& path, int32_t faceIndex) {
    const std::string key = path + "#" + Numbers::FormatInt(faceIndex);
    std::u16string text = Text::Utf8Decode(key);
    // Decoding and encoding again gives the same bytes only for valid UTF-8, which is how the two
    // kinds of path are told apart. For "/a/F.ttc" and face 2 the key is "U/A/F.TTC#2".
    if (Text::Utf8Encode(text) == key) return std::u16string(u"U").append(Unicode::ToUpperInvariant(text));
    return std::u16string(u"B").append(Text::Latin1ToU16(key));
}

// Goes from cheap checks to costly ones: existence, then the table directory, then the full parse.
// Each failure, exceptions included, gives null, so the caller can move on to the next candidate.
std::shared_ptr<const CjkFont> LoadFont(const std::string& path, int32_t faceIndex) {
    try {
        if (!FileIO::FileExists(path)) return nullptr;
        Bytes bytes = FileIO::ReadAllBytes(path);
        auto dir = TrueTypeTableDirectory::Read(bytes, faceIndex);
        // The directory is checked first so that a font with "CFF " outlines, or without "glyf",
        // is refused before it is parsed.
        if (!dir || dir->Tables.Contains("CFF ") || !dir->Tables.Contains("glyf")) return nullptr;
        auto program = TrueTypeFontProgram::Parse(bytes, faceIndex);
        if (!program || program->CharToGlyph.empty()) return nullptr;
        auto font = std::make_shared<CjkFont>();
        font->Path = path;
        // Moved only now, since both the directory read and the parse above need the bytes.
        font->FontBytes = std::move(bytes);
        font->Program = std::move(program);
        font->FaceIndex = faceIndex;
        return font;
    } catch (const std::exception&) {
        return nullptr;  // unreadable font file: none
    }
}

// Both ends are included.
bool InRange(char16_t c, char16_t low, char16_t high) { return c >= low && c <= high; }

}  // namespace

// With no value here, the Windows file list is built only when a test sets its own query.
std::optional<std::string> QueryWindowsFolder() {
    // Only Windows has a system folder with a "Fonts" subfolder.
    return std::nullopt;
}

CjkScript CjkFontLocator::DetectScript(std::u16string_view text) {
    bool kana = false, hangul = false, han = false;
    // Looks at single UTF-16 units, so the halves of a surrogate pair match no range.
    for (char16_t c : text) {
        if (InRange(c, 0x3040, 0x30FF) || InRange(c, 0x31F0, 0x31FF))
            kana = true;
        else if (InRange(c, 0xAC00, 0xD7AF) || InRange(c, 0x1100, 0x11FF) || InRange(c, 0x3130, 0x318F))
            hangul = true;
        else if (InRange(c, 0x4E00, 0x9FFF) || InRange(c, 0x3400, 0x4DBF) || InRange(c, 0xF900, 0xFAFF))
            han = true;
    }
    // Kana is tested first because Japanese text mixes it with Han ideographs: U+65E5 followed by
    // U+306E sets both han and kana and must come out as Japanese.
    if (kana) return CjkScript::Japanese;
    if (hangul) return CjkScript::Korean;
    if (han) return CjkScript::HanSimplified;
    return CjkScript::None;
}

std::shared_ptr<const CjkFont> CjkFontLocator::ResolveFont(CjkScript script,
                                                           const std::optional<CjkFontCandidate>& userFont) {
    // Comes before the user font, so that font is not tried either when the script is None.
    if (script == CjkScript::None) return nullptr;
    // A user font that fails to load is not an error; the search goes on with the candidates.
    if (userFont && !userFont->Path.empty())
        if (auto font = TryLoadFont(userFont->Path, userFont->FaceIndex)) return font;
    for (const CjkFontCandidate& candidate : GetCandidateFontPaths(script))
        if (auto font = TryLoadFont(candidate.Path, candidate.FaceIndex)) return font;
    return nullptr;
}

std::shared_ptr<const CjkFont> CjkFontLocator::TryLoadFont(const std::string& path, int32_t faceIndex) {
    const std::u16string key = CacheKey(path, faceIndex);
    LocatorState& state = State();
    {
        std::lock_guard<std::mutex> guard(state.lock);
        // A hit may hold a null font, which is a remembered failure and is returned as such.
        // Testing the font instead of the pointer would load it again each time.
        if (const auto* cached = state.cache.Find(key)) return *cached;
    }
    // Runs without the lock so that a slow read does not hold up other threads. Two threads that
    // miss together may both load the file, and each returns its own copy.
    std::shared_ptr<const CjkFont> font = LoadFont(path, faceIndex);
    std::lock_guard<std::mutex> guard(state.lock);
    state.cache.Set(key, font);
    return font;
}

std::vector<CjkFontCandidate> CjkFontLocator::GetCandidateFontPaths(CjkScript script) {
    std::vector<std::string> folders;
    std::function<std::optional<std::string>()> windowsQuery;
    {
        // The settings are copied out so the query below runs unlocked; a query that called one of
        // the hooks under this non-recursive mutex would deadlock.
        std::lock_guard<std::mutex> guard(State().lock);
        folders = State().folders ? *State().folders : StandardFontFolders();
        windowsQuery = State().windowsQuery;
    }

    std::vector<CjkFontCandidate> candidates;
    const std::optional<std::string> windows = windowsQuery ? windowsQuery() : QueryWindowsFolder();
    if (windows && !windows->empty()) {
        std::vector<const char*> files;
        switch (script) {
            case CjkScript::HanTraditional: files = {"msjh.ttc", "mingliub.ttc", "msyh.ttc", "simsun.ttc"}; break;
            case CjkScript::Japanese: files = {"YuGothM.ttc", "msgothic.ttc", "meiryo.ttc", "msmincho.ttc"}; break;
            case CjkScript::Korean: files = {"malgun.ttf", "gulim.ttc", "batang.ttc"}; break;
            // Covers HanSimplified, and None if a caller passes it.
            default: files = {"msyh.ttc", "simsun.ttc", "simhei.ttf", "msjh.ttc"}; break;
        }
        const std::string fonts = FileIO::CombinePath(*windows, "Fonts");
        for (const char* file : files) candidates.push_back({FileIO::CombinePath(fonts, file), 0});
    }

    // Face of NotoSansCJK-Regular.ttc to use: 2 unless the script is one of the three below. These
    // numbers are not the CjkScript values (Korean is 4 there but face 1 here), so the enum cannot
    // be cast.
    int32_t notoFace = 2;
    if (script == CjkScript::Japanese) notoFace = 0;
    else if (script == CjkScript::Korean) notoFace = 1;
    else if (script == CjkScript::HanTraditional) notoFace = 3;
    // All four files of one folder come before the next folder, so folder order outranks file
    // order. The six standard folders give 24 candidates.
    for (const std::string& folder : folders) {
        candidates.push_back({FileIO::CombinePath(folder, "NotoSansCJK-Regular.ttc"), notoFace});
        // The remaining files are looked up as single fonts, so they take face 0 whatever the
        // script.
        candidates.push_back({FileIO::CombinePath(folder, "NotoSansCJKsc-Regular.otf"), 0});
        candidates.push_back({FileIO::CombinePath(folder, "DroidSansFallbackFull.ttf"), 0});
        candidates.push_back({FileIO::CombinePath(folder, "DroidSansFallback.ttf"), 0});
    }
    return candidates;
}

namespace CjkFontLocatorTestHooks {

// Changes only where later searches look. Cached results stay, so a file that failed earlier
// remains refused until Reset.
void SetFontFolders(std::optional<std::vector<std::string>> folders) {
    std::lock_guard<std::mutex> guard(State().lock);
    State().folders = std::move(folders);
}

void SetWindowsFolderQuery(std::function<std::optional<std::string>()> query) {
    std::lock_guard<std::mutex> guard(State().lock);
    State().windowsQuery = std::move(query);
}

// Clears the cache alone; overridden folders and query stay in force until set again. Fonts
// already handed out live on through their shared pointers.
void Reset() {
    std::lock_guard<std::mutex> guard(State().lock);
    State().cache.Clear();
}

}  // namespace CjkFontLocatorTestHooks

}  // namespace Vorn::Pagewright::Engine
