#pragma once

// The built-in fallback faces (Arimo, Tinos, Cousine in four styles, each as
// a base file for WinAnsi text and an "-Ext.ttf" file for wider coverage),
// handed out by their reserved resource names ("__FB", "__FBB", ...,
// "__FBU", ..., "__FBUCBI") with what embedding needs for the font
// dictionary and descriptor.
//
//   std::shared_ptr<const FallbackFontData> face;
//   if (FallbackFontProvider::TryGet("__FBT", face)) ... face->Widths[c - 32] ...
//
// Each face loads once per process, on first request, under the provider's
// lock; a face that fails to load is remembered as none and never retried.
// Loaded faces are shared and never changed.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/truetype/TrueTypeFontProgram.h"
#include "core/support/Bytes.h"
#include "core/support/InsertionOrderedMap.h"

namespace Vorn::Pagewright::Engine {

// One loaded face.
struct FallbackFontData {
    // The /BaseFont and /FontName of the embedded font; "" until loaded.
    std::string BaseFont;
    // The whole font file.
    Bytes FontBytes;
    // Width in thousandths of an em of WinAnsi codes 32..255, at index
    // code - 32; 0 for codes the face has no glyph for.
    std::array<int32_t, 224> Widths{};
    // /FontBBox.
    std::array<int32_t, 4> BBox{};
    std::shared_ptr<TrueTypeFontProgram> Program;
    double ItalicAngle = 0;
    int32_t Ascent = 0;
    int32_t Descent = 0;
    int32_t CapHeight = 0;
    int32_t StemV = 0;
    // Descriptor /Flags: 32 nonsymbolic, plus 64 italic, 2 serif, 1 fixed pitch.
    int32_t Flags = 0;
};

class FallbackFontProvider {
public:
    // One face's fixed description.
    struct VariantDef {
        std::string FileName;  // resource file name, "Arimo-Regular.ttf"
        std::string BaseFont;
        std::array<int32_t, 4> BBox{};
        double ItalicAngle = 0;
        int32_t Ascent = 0;
        int32_t Descent = 0;
        int32_t CapHeight = 0;
        int32_t StemV = 0;
        int32_t Flags = 0;
    };

    // The loaded face of a reserved name. False (and none) for a name the
    // table lacks, without loading anything, and for a face whose resource
    // is missing or does not parse. Never raises.
    static bool TryGet(std::string_view name, std::shared_ptr<const FallbackFontData>& data);

    // The table of the 24 faces by resource name: the twelve base faces, then
    // their extended twins in the same order. Built once; read-only.
    static const InsertionOrderedMap<std::string, VariantDef>& Variants();
};

// Test seams: internal hooks, not for product code.
namespace FallbackFontTestHooks {

// Replaces FallbackFontProvider::TryGet wholesale while set; an empty
// function restores the built-in provider.
using Provider = std::function<bool(std::string_view name, std::shared_ptr<const FallbackFontData>& data)>;
void SetProvider(Provider provider);

// Replaces where a face's bytes come from (file name -> bytes, none when
// missing) for faces loaded while set; an empty function restores the
// built-in resources.
using FaceSource = std::function<std::optional<Bytes>(const std::string& fileName)>;
void SetFaceSource(FaceSource source);

// The names in the cache of loaded faces, failures included, in the order
// they were first requested.
std::vector<std::string> CachedNames();
// Forgets every loaded face.
void ClearCache();

}  // namespace FallbackFontTestHooks

}  // namespace Vorn::Pagewright::Engine
