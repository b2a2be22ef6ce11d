/*
 * Loads the fallback faces from the program's resources on demand and shares them through one
 * process-wide cache. BuildTable expands twelve rows into the 24 definitions that TryGet searches
 * by name; on a face's first request LoadFace parses its bytes and works out its widths. The
 * cache, its mutex and the two test hooks live in a single ProviderState. Setting a hook leaves
 * the cache as it is, so a test that changes the face source has to call ClearCache before faces
 * already requested are loaded from it.
 */
#include "content/fallback/FallbackFontProvider.h"

#include <exception>
#include <mutex>

#include "content/fonts/WinAnsiCodec.h"
#include "resources/Resources.h"

namespace Vorn::Pagewright::Engine {

namespace {

// Plain literals, so the rows can be constexpr; VariantDef holds strings and is filled from them
// at run time.
struct BaseRow {
    const char* name;
    const char* file;
    const char* baseFont;
    std::array<int32_t, 4> bbox;
    double italicAngle;
    // The flags are sums of descriptor bits: 34 is 32 + 2 for upright Tinos, 97 is 32 + 64 + 1 for
    // slanted Cousine.
    int32_t ascent, descent, capHeight, stemV, flags;
};

// The base faces; each has an extended twin "__FBU..." over "<file>-Ext.ttf".
// Boxes and vertical metrics are the croscore files' values in thousandths
// of an em.
constexpr BaseRow kBaseRows[] = {
    {"__FB", "Arimo-Regular.ttf", "Arimo", {-544, -389, 2797, 1043}, 0, 905, -212, 688, 80, 32},
    {"__FBB", "Arimo-Bold.ttf", "Arimo-Bold", {-482, -389, 2797, 1043}, 0, 905, -212, 688, 140, 32},
    {"__FBI", "Arimo-Italic.ttf", "Arimo-Italic", {-664, -389, 2797, 1043}, -12, 905, -212, 688, 80, 96},
    {"__FBBI", "Arimo-BoldItalic.ttf", "Arimo-BoldItalic", {-477, -389, 2797, 1043}, -12, 905, -212, 688, 140, 96},
    {"__FBT", "Tinos-Regular.ttf", "Tinos", {-544, -389, 2797, 1010}, 0, 693, -216, 655, 80, 34},
    {"__FBTB", "Tinos-Bold.ttf", "Tinos-Bold", {-544, -389, 2797, 1010}, 0, 677, -216, 655, 140, 34},
    {"__FBTI", "Tinos-Italic.ttf", "Tinos-Italic", {-544, -389, 2797, 1010}, -16.33, 694, -216, 655, 80, 98},
    {"__FBTBI", "Tinos-BoldItalic.ttf", "Tinos-BoldItalic", {-544, -389, 2797, 1010}, -16.33, 677, -216, 655, 140,
     98},
    {"__FBC", "Cousine-Regular.ttf", "Cousine", {-482, -300, 743, 981}, 0, 833, -300, 659, 80, 33},
    {"__FBCB", "Cousine-Bold.ttf", "Cousine-Bold", {-482, -376, 697, 988}, 0, 833, -300, 659, 140, 33},
    {"__FBCI", "Cousine-Italic.ttf", "Cousine-Italic", {-482, -300, 824, 981}, -12, 833, -300, 659, 80, 97},
    {"__FBCBI", "Cousine-BoldItalic.ttf", "Cousine-BoldItalic", {-482, -376, 791, 988}, -12, 833, -300, 659, 140,
     97},
};

InsertionOrderedMap<std::string, FallbackFontProvider::VariantDef> BuildTable() {
    InsertionOrderedMap<std::string, FallbackFontProvider::VariantDef> table;
    // The outer loop runs over the two forms, so all base names precede the extended ones in the
    // table's order.
    for (bool extended : {false, true}) {
        for (const BaseRow& row : kBaseRows) {
            FallbackFontProvider::VariantDef def;
            std::string file = row.file;
            std::string name = row.name;
            if (extended) {
                // Replaces the four characters of ".ttf": "Arimo-Bold.ttf" becomes
                // "Arimo-Bold-Ext.ttf". A row's file name must therefore end in ".ttf".
                file = file.substr(0, file.size() - 4) + "-Ext.ttf";
                // Must cut the name as FallbackFontNames::GetUnicodeResourceName does, or extended
                // lookups would miss.
                name = "__FBU" + name.substr(4);
            }
            def.FileName = file;
            // The twin takes over the base font name and all metrics unchanged; only the file and
            // the key differ.
            def.BaseFont = row.baseFont;
            def.BBox = row.bbox;
            def.ItalicAngle = row.italicAngle;
            def.Ascent = row.ascent;
            def.Descent = row.descent;
            def.CapHeight = row.capHeight;
            def.StemV = row.stemV;
            def.Flags = row.flags;
            table.Set(name, std::move(def));
        }
    }
    return table;
}

// The lock guards every other member. An empty provider or source means the built-in behaviour.
struct ProviderState {
    std::mutex lock;
    // Resource name -> loaded face; nullptr for a face that failed.
    InsertionOrderedMap<std::string, std::shared_ptr<const FallbackFontData>> cache;
    FallbackFontTestHooks::Provider provider;
    FallbackFontTestHooks::FaceSource source;
};

ProviderState& State() {
    // Created on first use, which C++ makes thread-safe, so it does not depend on the order in
    // which static objects are initialised.
    static ProviderState state;
    return state;
}

std::optional<Bytes> BuiltInFace(const std::string& fileName) {
    // The dot in front makes the match start at a name boundary, so a longer file name with the
    // same ending is not taken.
    const Resources::Resource* resource = Resources::FindBySuffix("." + fileName, true);
    if (!resource) return std::nullopt;
    return Resources::ToBytes(*resource);
}

std::shared_ptr<const FallbackFontData> LoadFace(const FallbackFontProvider::VariantDef& def,
                                                 const FallbackFontTestHooks::FaceSource& source) {
    try {
        std::optional<Bytes> bytes = source ? source(def.FileName) : BuiltInFace(def.FileName);
        if (!bytes) return nullptr;
        auto face = std::make_shared<FallbackFontData>();
        face->FontBytes = std::move(*bytes);
        // Has to read the face's own bytes, because `bytes` has been moved from by now.
        face->Program = TrueTypeFontProgram::Parse(face->FontBytes, 0);
        if (!face->Program) return nullptr;
        // Glyphs are looked up by character, so each code is decoded first: 0x80 is the euro sign
        // U+20AC, stored at index 96. Codes without a glyph keep the 0 they start with, which
        // MeasureTextWidth replaces by an estimate.
        for (int code = 32; code <= 255; ++code) {
            int32_t glyph = 0, width = 0;
            if (face->Program->TryGetGlyph(WinAnsiCodec::DecodeByte(static_cast<uint8_t>(code)), glyph, width))
                face->Widths[static_cast<size_t>(code - 32)] = width;
        }
        face->BaseFont = def.BaseFont;
        face->BBox = def.BBox;
        face->ItalicAngle = def.ItalicAngle;
        face->Ascent = def.Ascent;
        face->Descent = def.Descent;
        face->CapHeight = def.CapHeight;
        face->StemV = def.StemV;
        face->Flags = def.Flags;
        return face;
    } catch (const std::exception&) {
        return nullptr;  // an unreadable face is none
    }
}

}  // namespace

const InsertionOrderedMap<std::string, FallbackFontProvider::VariantDef>& FallbackFontProvider::Variants() {
    static const InsertionOrderedMap<std::string, VariantDef> table = BuildTable();
    return table;
}

bool FallbackFontProvider::TryGet(std::string_view name, std::shared_ptr<const FallbackFontData>& data) {
    // Cleared first, so an unknown name does not leave the caller's previous face in place.
    data = nullptr;
    ProviderState& state = State();
    FallbackFontTestHooks::Provider replacement;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        // Copied under the lock but called outside it, so a replacement may itself use the hooks
        // without blocking on the mutex.
        replacement = state.provider;
    }
    if (replacement) return replacement(name, data);

    const std::string key(name);
    const VariantDef* def = Variants().Find(key);
    // Returns before the cache is touched, so unknown names do not show up in CachedNames.
    if (!def) return false;
    // Held while loading, so simultaneous requests load a face once and the others wait. A face
    // source runs under this lock and must not call TryGet or the hooks, since the mutex is not
    // recursive.
    std::lock_guard<std::mutex> guard(state.lock);
    // Find tells a missing entry from a stored null, and a stored null is the remembered failure.
    if (const auto* cached = state.cache.Find(key)) {
        data = *cached;
    } else {
        data = LoadFace(*def, state.source);
        state.cache.Set(key, data);
    }
    return data != nullptr;
}

namespace FallbackFontTestHooks {

void SetProvider(Provider provider) {
    std::lock_guard<std::mutex> guard(State().lock);
    // A TryGet that has already copied the old provider still finishes with it.
    State().provider = std::move(provider);
}

void SetFaceSource(FaceSource source) {
    std::lock_guard<std::mutex> guard(State().lock);
    State().source = std::move(source);
}

std::vector<std::string> CachedNames() {
    std::lock_guard<std::mutex> guard(State().lock);
    return State().cache.Keys();
}

void ClearCache() {
    std::lock_guard<std::mutex> guard(State().lock);
    // Faces already handed out live on through their shared pointers. Failures are forgotten too,
    // so the next request tries them again; the hooks stay set.
    State().cache.Clear();
}

}  // namespace FallbackFontTestHooks

}  // namespace Vorn::Pagewright::Engine
