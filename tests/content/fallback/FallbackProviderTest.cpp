// The built-in fallback faces: the table of 24 faces as loaded (metrics
// checked against the faces' own tables), widths of
// WinAnsi codes, the cache (names the table lacks, shared faces, remembered
// failures, loading under the lock) and the test hooks.

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <optional>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "content/fallback/FallbackFontProvider.h"
#include "content/fonts/WinAnsiCodec.h"
#include "core/support/Bytes.h"
#include "resources/Resources.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;

namespace {

// Restores the provider's hooks and empties its cache around a test.
class FallbackProviderHooked : public ::testing::Test {
protected:
    // Cleaning up before a test as well as after it means the test does not depend on hooks or
    // cached faces left by anything that ran earlier in the process, where this state is shared.
    void SetUp() override { Restore(); }
    void TearDown() override { Restore(); }
    static void Restore() {
        // Null puts the built-in behaviour back for both hooks.
        FallbackFontTestHooks::SetProvider(nullptr);
        FallbackFontTestHooks::SetFaceSource(nullptr);
        // Removing the face source does not drop what it caused: a failure it produced stays
        // cached until the cache is cleared, so both steps are needed.
        FallbackFontTestHooks::ClearCache();
    }
};

// The provider's classification of each face; the metrics are read from the
// face's own tables below.
struct Row {
    const char* name;
    const char* file;
    const char* baseFont;
    // The values follow a pattern that a new row should keep. stemV is 80, or 140 for a bold face.
    // flags start at 32 and gain 64 for italic, 2 for Tinos and 1 for Cousine, so Cousine-Italic
    // has 32 + 64 + 1 = 97.
    int32_t stemV, flags;
};

// The rows stand in the order in which Variants() is iterated, because the table test pairs them
// by index. The names with a U after "__FB" load the "-Ext" files but share base font, stem width
// and flags with their plain counterparts, so only the file and its metrics tell such a pair
// apart.
const Row kRows[] = {
    {"__FB", "Arimo-Regular.ttf", "Arimo", 80, 32},
    {"__FBB", "Arimo-Bold.ttf", "Arimo-Bold", 140, 32},
    {"__FBI", "Arimo-Italic.ttf", "Arimo-Italic", 80, 96},
    {"__FBBI", "Arimo-BoldItalic.ttf", "Arimo-BoldItalic", 140, 96},
    {"__FBT", "Tinos-Regular.ttf", "Tinos", 80, 34},
    {"__FBTB", "Tinos-Bold.ttf", "Tinos-Bold", 140, 34},
    {"__FBTI", "Tinos-Italic.ttf", "Tinos-Italic", 80, 98},
    {"__FBTBI", "Tinos-BoldItalic.ttf", "Tinos-BoldItalic", 140, 98},
    {"__FBC", "Cousine-Regular.ttf", "Cousine", 80, 33},
    {"__FBCB", "Cousine-Bold.ttf", "Cousine-Bold", 140, 33},
    {"__FBCI", "Cousine-Italic.ttf", "Cousine-Italic", 80, 97},
    {"__FBCBI", "Cousine-BoldItalic.ttf", "Cousine-BoldItalic", 140, 97},
    {"__FBU", "Arimo-Regular-Ext.ttf", "Arimo", 80, 32},
    {"__FBUB", "Arimo-Bold-Ext.ttf", "Arimo-Bold", 140, 32},
    {"__FBUI", "Arimo-Italic-Ext.ttf", "Arimo-Italic", 80, 96},
    {"__FBUBI", "Arimo-BoldItalic-Ext.ttf", "Arimo-BoldItalic", 140, 96},
    {"__FBUT", "Tinos-Regular-Ext.ttf", "Tinos", 80, 34},
    {"__FBUTB", "Tinos-Bold-Ext.ttf", "Tinos-Bold", 140, 34},
    {"__FBUTI", "Tinos-Italic-Ext.ttf", "Tinos-Italic", 80, 98},
    {"__FBUTBI", "Tinos-BoldItalic-Ext.ttf", "Tinos-BoldItalic", 140, 98},
    {"__FBUC", "Cousine-Regular-Ext.ttf", "Cousine", 80, 33},
    {"__FBUCB", "Cousine-Bold-Ext.ttf", "Cousine-Bold", 140, 33},
    {"__FBUCI", "Cousine-Italic-Ext.ttf", "Cousine-Italic", 80, 97},
    {"__FBUCBI", "Cousine-BoldItalic-Ext.ttf", "Cousine-BoldItalic", 140, 97},
};

// A face's metrics from its head, hhea, OS/2 and post tables, in thousandths
// of the em: the box, the italic angle to two decimals, the cap height and
// the ascent and descent (the OS/2 typographic pair for Tinos, whose hhea
// pair spans its accents, the hhea pair otherwise).
struct Metrics {
    // Left, bottom, right and top, in the order the head table stores them.
    std::array<int32_t, 4> bbox{};
    double angle = 0;
    int32_t ascent = 0, descent = 0, capHeight = 0;
};

// Parses the font file by hand, so the expected metrics do not come from the loader under test. A
// missing table is reported and then read at offset 0, which yields meaningless numbers but no
// read outside the buffer.
Metrics ReadMetrics(const Bytes& ttf, bool typographic) {
    // Font files are big-endian: bytes 08 00 give 2048. A read that would cross the end gives 0.
    auto u16 = [&](size_t at) -> uint32_t { return at + 2 <= ttf.size() ? uint32_t{ttf[at]} << 8 | ttf[at + 1] : 0; };
    // The cast restores the sign, so 0xFFFF reads as -1; descents and box edges are often
    // negative.
    auto s16 = [&](size_t at) { return static_cast<int16_t>(u16(at)); };
    auto u32 = [&](size_t at) { return u16(at) << 16 | u16(at + 2); };
    // The table count is at offset 4 and the 16-byte directory records start at 12, so record 2 is
    // at 12 + 32 = 44. A record holds the tag in its first four bytes and the table's file offset
    // at byte 8.
    auto table = [&](const char* tag) -> size_t {
        for (uint32_t i = 0; i < u16(4); ++i) {
            const size_t record = 12 + 16 * size_t{i};
            // The whole record must fit before the tag is compared, since std::equal does no
            // bounds check of its own.
            if (record + 16 <= ttf.size() && std::equal(tag, tag + 4, ttf.begin() + static_cast<std::ptrdiff_t>(record)))
                return u32(record + 8);
        }
        // ASSERT_ macros return without a value and cannot be used in a lambda that returns an
        // offset, so this records a failure and carries on.
        ADD_FAILURE() << "no " << tag << " table";
        return 0;
    };
    const size_t head = table("head"), hhea = table("hhea"), os2 = table("OS/2"), post = table("post");
    // Held as a double so that scaling divides without truncating.
    const double upm = u16(head + 18);
    // Rounds to the nearest whole number, halves away from zero: 1229 units of 2048 become 600.1
    // and then 600.
    auto scale = [&](int16_t v) { return static_cast<int32_t>(std::lround(v * 1000.0 / upm)); };
    Metrics m;
    for (size_t k = 0; k < 4; ++k) m.bbox[k] = scale(s16(head + 36 + 2 * k));
    // The angle is a signed 16.16 fixed-point number, hence the cast before dividing by 65536.
    // Rounding to two decimals gives the same double as a literal such as -16.33, which lets the
    // tests compare angles exactly.
    m.angle = std::round(static_cast<int32_t>(u32(post + 4)) / 65536.0 * 100) / 100;
    m.ascent = scale(s16(typographic ? os2 + 68 : hhea + 4));
    m.descent = scale(s16(typographic ? os2 + 70 : hhea + 6));
    m.capHeight = scale(s16(os2 + 88));
    return m;
}

}  // namespace

// Walks the provider's table and kRows side by side, loading each face and comparing it with its
// row, its font file and its own glyph widths.
TEST_F(FallbackProviderHooked, AllFacesLoadWithTheirTableRows) {
    const auto& variants = FallbackFontProvider::Variants();
    // Fatal on a mismatch, because the loop indexes kRows by the position in variants and would
    // run past its end.
    ASSERT_EQ(variants.size(), std::size(kRows));
    size_t i = 0;
    for (const auto& [name, def] : variants) {
        const Row& row = kRows[i];
        SCOPED_TRACE(std::string("case ") + std::to_string(i) + " " + row.name);
        EXPECT_EQ(name, row.name);
        EXPECT_EQ(def.FileName, row.file);

        std::shared_ptr<const FallbackFontData> face;
        ASSERT_TRUE(FallbackFontProvider::TryGet(row.name, face));
        ASSERT_NE(face, nullptr);
        const Resources::Resource* program =
            Resources::FindBySuffix(std::string("Vorn.Pagewright.Resources.Fonts.") + row.file, false);
        ASSERT_NE(program, nullptr);
        // The prefix also matches the Tinos "-Ext" files, so these take the typographic pair too.
        const Metrics metrics = ReadMetrics(Resources::ToBytes(*program), std::string_view(row.file).starts_with("Tinos"));
        EXPECT_EQ(face->BaseFont, row.baseFont);
        EXPECT_EQ(face->BBox, metrics.bbox);
        EXPECT_EQ(face->ItalicAngle, metrics.angle);
        EXPECT_EQ(face->Ascent, metrics.ascent);
        EXPECT_EQ(face->Descent, metrics.descent);
        EXPECT_EQ(face->CapHeight, metrics.capHeight);
        EXPECT_EQ(face->StemV, row.stemV);
        EXPECT_EQ(face->Flags, row.flags);
        ASSERT_NE(face->Program, nullptr);
        EXPECT_EQ(face->Program->UnitsPerEm, 2048);

        // The bytes are the resource named ".Fonts.<file>" exactly, not a
        // face whose file name merely ends the same way.
        const Resources::Resource* resource =
            Resources::FindBySuffix(std::string("Vorn.Pagewright.Resources.Fonts.") + row.file, false);
        ASSERT_NE(resource, nullptr);
        EXPECT_EQ(face->FontBytes, Resources::ToBytes(*resource));

        // Every WinAnsi code the face maps has a positive width; the rest 0.
        for (int code = 32; code <= 255; ++code) {
            // TryGetGlyph fills both, but only the width is compared. For an unmapped code the
            // expected width is 0 whatever the call left here.
            int32_t glyph = 0, width = 0;
            const bool mapped = face->Program->TryGetGlyph(WinAnsiCodec::DecodeByte(static_cast<uint8_t>(code)),
                                                           glyph, width);
            // Widths starts at code 32, so the space is at index 0 and code 255 at index 223.
            EXPECT_EQ(face->Widths[static_cast<size_t>(code - 32)], mapped ? width : 0) << "code " << code;
            if (mapped) {
                EXPECT_GT(width, 0) << "code " << code;
            }
        }
        ++i;
    }
}

// Fixed numbers, where the table test takes its expected widths from the loaded program itself; an
// error in reading the program would go unnoticed there but shows here.
TEST_F(FallbackProviderHooked, KnownWidths) {
    struct Case {
        const char* name;
        int code;
        int32_t width;
    } cases[] = {
        {"__FB", 0x20, 278},    // space: 569 * 1000 / 2048
        {"__FB", 0x81, 0},      // U+0081 has no glyph
        {"__FB", 0x41, 667},    // A
        {"__FB", 0x80, 556},    // Euro sign through the WinAnsi table
        {"__FBC", 0x20, 600},   // monospaced: 1229 * 1000 / 2048 = 600.1
        {"__FBC", 0xE9, 600},   // eacute, past the trimmed hmtx records
        {"__FBUC", 0x57, 600},  // W in the extended face
        {"__FBT", 0x20, 250},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::shared_ptr<const FallbackFontData> face;
        ASSERT_TRUE(FallbackFontProvider::TryGet(cases[i].name, face)) << "case " << i;
        EXPECT_EQ(face->Widths[static_cast<size_t>(cases[i].code - 32)], cases[i].width) << "case " << i;
    }
}

TEST_F(FallbackProviderHooked, NamesTheTableLacksLoadNothing) {
    std::shared_ptr<const FallbackFontData> face;
    // One real face is cached first, so the later comparison can notice both an added name and a
    // lost one.
    ASSERT_TRUE(FallbackFontProvider::TryGet("__FBB", face));
    const std::vector<std::string> before = FallbackFontTestHooks::CachedNames();
    ASSERT_EQ(before, std::vector<std::string>{"__FBB"});
    // Near misses in case, length and trailing white space: a name has to match exactly, and a
    // file name is no substitute for it.
    for (const char* name : {"", "__FB ", "__fb", "__FBX", "__FBUU", "FB", "__FBB\n", "Arimo-Regular.ttf"}) {
        // A non-null pointer goes in, so null afterwards shows that TryGet reset it on failure.
        face = std::make_shared<FallbackFontData>();
        EXPECT_FALSE(FallbackFontProvider::TryGet(name, face)) << "'" << name << "'";
        EXPECT_EQ(face, nullptr) << "'" << name << "'";
    }
    // Unlike a face that fails to load, an unknown name is not remembered, so arbitrary names
    // cannot make the cache grow.
    EXPECT_EQ(FallbackFontTestHooks::CachedNames(), before);
}

TEST_F(FallbackProviderHooked, ASecondRequestReturnsTheSameFace) {
    std::shared_ptr<const FallbackFontData> first, second, other;
    ASSERT_TRUE(FallbackFontProvider::TryGet("__FBUTBI", first));
    ASSERT_TRUE(FallbackFontProvider::TryGet("__FBUTBI", second));
    // The plain and extended faces have the same base font name, so they are told apart by pointer
    // and by the size of their bytes.
    ASSERT_TRUE(FallbackFontProvider::TryGet("__FBTBI", other));
    EXPECT_EQ(first.get(), second.get());
    EXPECT_NE(first.get(), other.get());
    EXPECT_EQ(first->BaseFont, "Tinos-BoldItalic");
    EXPECT_EQ(first->ItalicAngle, -16.33);
    EXPECT_EQ(first->Flags, 98);
    EXPECT_GT(first->FontBytes.size(), other->FontBytes.size());
}

TEST_F(FallbackProviderHooked, FailuresAreRememberedAndNeverRetried) {
    struct Case {
        const char* label;
        std::optional<Bytes> bytes;
    } cases[] = {
        {"missing resource", std::nullopt},
        {"not a font", Bytes(64, 0x20)},
        {"empty", Bytes{}},
        {"truncated face", Bytes(Resources::FindBySuffix(".Arimo-Regular.ttf", true)->begin,
                                 Resources::FindBySuffix(".Arimo-Regular.ttf", true)->begin + 400)},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // All cases ask for the same name. Without this the failure remembered from the previous
        // case would answer, and the source would be called 0 times instead of once.
        FallbackFontTestHooks::ClearCache();
        int calls = 0;
        std::string asked;
        // The source captures this iteration's locals by reference, so it has to be removed before
        // they go out of scope.
        FallbackFontTestHooks::SetFaceSource([&](const std::string& file) {
            ++calls;
            asked = file;
            return cases[i].bytes;
        });
        std::shared_ptr<const FallbackFontData> face;
        EXPECT_FALSE(FallbackFontProvider::TryGet("__FBUCI", face)) << "case " << i << " " << cases[i].label;
        EXPECT_FALSE(FallbackFontProvider::TryGet("__FBUCI", face)) << "case " << i;
        // Two requests but one call: the second was answered from the cache.
        EXPECT_EQ(calls, 1) << "case " << i;
        EXPECT_EQ(asked, "Cousine-Italic-Ext.ttf") << "case " << i;
        // The failure stays cached even once the real resources are back.
        FallbackFontTestHooks::SetFaceSource(nullptr);
        EXPECT_FALSE(FallbackFontProvider::TryGet("__FBUCI", face)) << "case " << i;
        EXPECT_EQ(face, nullptr) << "case " << i;
        // A failed face is listed by its name just like a loaded one.
        EXPECT_EQ(FallbackFontTestHooks::CachedNames(), std::vector<std::string>{"__FBUCI"}) << "case " << i;
    }
    // Clearing the cache is what allows another attempt, which now succeeds from the real
    // resources.
    FallbackFontTestHooks::ClearCache();
    std::shared_ptr<const FallbackFontData> face;
    EXPECT_TRUE(FallbackFontProvider::TryGet("__FBUCI", face));
}

TEST_F(FallbackProviderHooked, ConcurrentRequestsLoadOnce) {
    // Atomic because the source would run on several threads at once if the provider did not hold
    // its lock while loading.
    std::atomic<int> calls{0};
    FallbackFontTestHooks::SetFaceSource([&](const std::string& file) -> std::optional<Bytes> {
        ++calls;
        const Resources::Resource* r = Resources::FindBySuffix("." + file, true);
        // Keeps the first load going long enough for the other threads to arrive while the face is
        // not yet cached.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return Resources::ToBytes(*r);
    });
    // Sized before any thread starts, so each thread writes to its own slot and no growth moves
    // the slots.
    std::vector<std::shared_ptr<const FallbackFontData>> faces(8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < faces.size(); ++t)
        threads.emplace_back([&faces, t] { FallbackFontProvider::TryGet("__FBI", faces[t]); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(calls.load(), 1);
    for (const auto& f : faces) {
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f.get(), faces[0].get());
    }
}

TEST_F(FallbackProviderHooked, ProviderHookReplacesTheProvider) {
    auto fake = std::make_shared<FallbackFontData>();
    fake->BaseFont = "Fake";
    std::vector<std::string> asked;
    FallbackFontTestHooks::SetProvider([&](std::string_view name, std::shared_ptr<const FallbackFontData>& data) {
        // Copied into a string, since a view is not known to outlive the call.
        asked.emplace_back(name);
        data = name == "__FB" ? fake : nullptr;
        return data != nullptr;
    });
    std::shared_ptr<const FallbackFontData> face;
    EXPECT_TRUE(FallbackFontProvider::TryGet("__FB", face));
    EXPECT_EQ(face.get(), fake.get());
    EXPECT_FALSE(FallbackFontProvider::TryGet("__FBB", face));
    EXPECT_EQ(asked, (std::vector<std::string>{"__FB", "__FBB"}));
    // The hook answers ahead of the cache and stores nothing there, so the fake cannot turn up
    // once the hook is gone.
    EXPECT_TRUE(FallbackFontTestHooks::CachedNames().empty());

    FallbackFontTestHooks::SetProvider(nullptr);
    EXPECT_TRUE(FallbackFontProvider::TryGet("__FB", face));
    EXPECT_EQ(face->BaseFont, "Arimo");
}
