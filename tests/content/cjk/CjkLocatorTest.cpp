// The CJK font locator: script detection, the candidate order (with an
// injected Windows folder), loading and refusing fonts, the cache and its
// key, and resolution through the user font, the candidates and none.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "content/cjk/CjkFontLocator.h"
#include "core/support/FileIO.h"
#include "resources/Resources.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

namespace {

const std::string kDroid = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";

std::string Fixture(const std::string& name) { return SourcePath("tests/fixtures/fonts/" + name); }

// Resets the locator and its hooks around a test.
class CjkLocatorHooked : public ::testing::Test {
protected:
    void SetUp() override { Restore(); }
    void TearDown() override { Restore(); }
    static void Restore() {
        CjkFontLocatorTestHooks::Reset();
        CjkFontLocatorTestHooks::SetFontFolders(std::nullopt);
        CjkFontLocatorTestHooks::SetWindowsFolderQuery(nullptr);
    }
    // A temporary copy of a fixture.
    static std::string Copy(const std::string& fixture, const std::string& dir, const std::string& name) {
        const std::string path = dir + "/" + name;
        WriteFile(path, ReadFile(Fixture(fixture)));
        return path;
    }
};

}  // namespace

TEST(CjkLocatorScript, DetectScript) {
    struct Case {
        std::u16string text;
        CjkScript script;
    } cases[] = {
        {u"", CjkScript::None},
        {u"Latin text 123", CjkScript::None},
        {u"\u6F22\u5B57", CjkScript::HanSimplified},              // kanji / hanzi alone
        {u"\u6F22\u5B57\u3042", CjkScript::Japanese},             // one hiragana
        {u"\u6F22\u5B57\uD55C", CjkScript::Korean},               // one hangul syllable
        {u"\uD55C\u30A2", CjkScript::Japanese},                   // kana wins over hangul
        {u"a\u31F0", CjkScript::Japanese},                        // katakana extension
        {u"\u1100", CjkScript::Korean},                           // jamo
        {u"\u3131", CjkScript::Korean},                           // compatibility jamo
        {u"\u3400", CjkScript::HanSimplified},                    // extension A
        {u"\uF900", CjkScript::HanSimplified},                    // compatibility ideograph
        {u"\u9FFF\u4E00", CjkScript::HanSimplified},
        {u"\u3000\u3001\u303F", CjkScript::None},                 // CJK punctuation only
        {u"\u30FF\u3040", CjkScript::Japanese},
        {u"\uD7AF", CjkScript::Korean},
        {u"\uD7B0\u4DC0\uFB00", CjkScript::None},                 // just outside the ranges
        {std::u16string(u"\xD840\xDC00"), CjkScript::None},       // a supplementary ideograph's surrogates
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(CjkFontLocator::DetectScript(cases[i].text), cases[i].script) << "case " << i;
}

TEST_F(CjkLocatorHooked, CandidateOrderWithoutWindows) {
    const std::vector<std::string> folders = {"/usr/share/fonts/opentype/noto", "/usr/share/fonts/truetype/noto",
                                              "/usr/share/fonts/noto-cjk", "/usr/share/fonts/truetype/droid",
                                              "/usr/share/fonts", "/usr/local/share/fonts"};
    struct Case {
        CjkScript script;
        int32_t notoFace;
    } cases[] = {{CjkScript::Japanese, 0},       {CjkScript::Korean, 1}, {CjkScript::HanTraditional, 3},
                 {CjkScript::HanSimplified, 2}, {CjkScript::None, 2}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::vector<CjkFontCandidate> expected;
        for (const std::string& folder : folders) {
            expected.push_back({folder + "/NotoSansCJK-Regular.ttc", cases[i].notoFace});
            expected.push_back({folder + "/NotoSansCJKsc-Regular.otf", 0});
            expected.push_back({folder + "/DroidSansFallbackFull.ttf", 0});
            expected.push_back({folder + "/DroidSansFallback.ttf", 0});
        }
        EXPECT_EQ(CjkFontLocator::GetCandidateFontPaths(cases[i].script), expected) << "case " << i;
    }
}

TEST_F(CjkLocatorHooked, CandidateOrderWithAWindowsFolder) {
    CjkFontLocatorTestHooks::SetWindowsFolderQuery([] { return std::optional<std::string>("/win"); });
    CjkFontLocatorTestHooks::SetFontFolders(std::vector<std::string>{"/fonts/"});
    struct Case {
        CjkScript script;
        std::vector<std::string> windowsFiles;
        int32_t notoFace;
    } cases[] = {
        {CjkScript::HanTraditional, {"msjh.ttc", "mingliub.ttc", "msyh.ttc", "simsun.ttc"}, 3},
        {CjkScript::Japanese, {"YuGothM.ttc", "msgothic.ttc", "meiryo.ttc", "msmincho.ttc"}, 0},
        {CjkScript::Korean, {"malgun.ttf", "gulim.ttc", "batang.ttc"}, 1},
        {CjkScript::HanSimplified, {"msyh.ttc", "simsun.ttc", "simhei.ttf", "msjh.ttc"}, 2},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::vector<CjkFontCandidate> expected;
        for (const std::string& file : cases[i].windowsFiles) expected.push_back({"/win/Fonts/" + file, 0});
        expected.push_back({"/fonts/NotoSansCJK-Regular.ttc", cases[i].notoFace});
        expected.push_back({"/fonts/NotoSansCJKsc-Regular.otf", 0});
        expected.push_back({"/fonts/DroidSansFallbackFull.ttf", 0});
        expected.push_back({"/fonts/DroidSansFallback.ttf", 0});
        EXPECT_EQ(CjkFontLocator::GetCandidateFontPaths(cases[i].script), expected) << "case " << i;
    }
    // An empty answer counts as no Windows folder.
    CjkFontLocatorTestHooks::SetWindowsFolderQuery([] { return std::optional<std::string>(""); });
    EXPECT_EQ(CjkFontLocator::GetCandidateFontPaths(CjkScript::Korean).size(), 4u);
}

TEST(CjkLocatorPlatform, NoWindowsFolderHere) { EXPECT_FALSE(QueryWindowsFolder().has_value()); }

TEST_F(CjkLocatorHooked, LoadsGlyfFontsAndRefusesOthers) {
    const std::string dir = TempDir();
    Bytes cff = ReadFile(Fixture("cff-outlines.otf"));
    // The CFF fixture parses as a program: its refusal is for the outlines.
    ASSERT_NE(TrueTypeFontProgram::Parse(cff, 0), nullptr);
    Bytes noGlyf = cff;  // the same font with its "CFF " table renamed
    for (size_t i = 12; i + 4 <= noGlyf.size(); i += 16)
        if (std::string(noGlyf.begin() + i, noGlyf.begin() + i + 4) == "CFF ") noGlyf[i + 3] = 'X';
    WriteFile(dir + "/no-glyf.otf", noGlyf);
    WriteFile(dir + "/garbage.ttf", Bytes(300, 0x5A));
    WriteFile(dir + "/empty.ttf", Bytes{});
    FileIO::CreateDirectory(dir + "/folder.ttf");

    struct Case {
        std::string path;
        int32_t face;
        bool usable;
    } cases[] = {
        {Fixture("tiny-cjk.ttf"), 0, true},
        {Fixture("two-faces.ttc"), 0, true},
        {Fixture("two-faces.ttc"), 1, true},
        {Fixture("two-faces.ttc"), 2, false},
        {Fixture("two-faces.ttc"), -1, false},
        {Fixture("cff-outlines.otf"), 0, false},
        {dir + "/no-glyf.otf", 0, false},
        {dir + "/garbage.ttf", 0, false},
        {dir + "/empty.ttf", 0, false},
        {dir + "/folder.ttf", 0, false},
        {dir + "/absent.ttf", 0, false},
        {"", 0, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto font = CjkFontLocator::TryLoadFont(cases[i].path, cases[i].face);
        ASSERT_EQ(font != nullptr, cases[i].usable) << "case " << i << " " << cases[i].path;
        if (!font) continue;
        EXPECT_EQ(font->Path, cases[i].path) << "case " << i;
        EXPECT_EQ(font->FaceIndex, cases[i].face) << "case " << i;
        EXPECT_EQ(font->FontBytes, ReadFile(cases[i].path)) << "case " << i;
        ASSERT_NE(font->Program, nullptr) << "case " << i;
        EXPECT_FALSE(font->Program->CharToGlyph.empty()) << "case " << i;
    }
    // The collection's faces are different fonts: Cousine's A is 600 wide.
    int32_t glyph, width0, width1;
    ASSERT_TRUE(CjkFontLocator::TryLoadFont(Fixture("two-faces.ttc"), 0)->Program->TryGetGlyph(u'A', glyph, width0));
    ASSERT_TRUE(CjkFontLocator::TryLoadFont(Fixture("two-faces.ttc"), 1)->Program->TryGetGlyph(u'A', glyph, width1));
    EXPECT_EQ(width0, 667);
    EXPECT_EQ(width1, 600);
}

TEST_F(CjkLocatorHooked, RefusalsAndAbsencesAreCachedUnderTheirKey) {
    const std::string dir = TempDir();
    const std::string path = Copy("cff-outlines.otf", dir, "user.otf");
    EXPECT_EQ(CjkFontLocator::TryLoadFont(path, 0), nullptr);
    // A usable font in its place is not seen: the refusal is remembered.
    WriteFile(path, ReadFile(Fixture("tiny-cjk.ttf")));
    EXPECT_EQ(CjkFontLocator::TryLoadFont(path, 0), nullptr);
    // Another face is another key (a single font ignores the face index).
    EXPECT_NE(CjkFontLocator::TryLoadFont(path, 1), nullptr);
    const std::string late = dir + "/late.ttf";
    EXPECT_EQ(CjkFontLocator::TryLoadFont(late, 0), nullptr);
    WriteFile(late, ReadFile(Fixture("tiny-cjk.ttf")));
    EXPECT_EQ(CjkFontLocator::TryLoadFont(late, 0), nullptr);

    CjkFontLocatorTestHooks::Reset();
    EXPECT_NE(CjkFontLocator::TryLoadFont(path, 0), nullptr);
    EXPECT_NE(CjkFontLocator::TryLoadFont(late, 0), nullptr);
}

TEST_F(CjkLocatorHooked, CacheKeyIgnoresCaseAndSeparatesFaces) {
    const std::string dir = TempDir();
    const std::string path = Copy("two-faces.ttc", dir, "Fonts.ttc");
    auto face0 = CjkFontLocator::TryLoadFont(path, 0);
    ASSERT_NE(face0, nullptr);
    // The same file asked in other letter case shares the entry (the path in
    // upper case does not exist on this file system).
    std::string upper = path;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    ASSERT_FALSE(FileIO::FileExists(upper));
    EXPECT_EQ(CjkFontLocator::TryLoadFont(upper, 0).get(), face0.get());
    // Face 1 is its own entry with its own program.
    auto face1 = CjkFontLocator::TryLoadFont(path, 1);
    ASSERT_NE(face1, nullptr);
    EXPECT_NE(face1.get(), face0.get());
    EXPECT_EQ(CjkFontLocator::TryLoadFont(upper, 1).get(), face1.get());
    EXPECT_EQ(CjkFontLocator::TryLoadFont(path, 10), nullptr);
    // A path that is not UTF-8 has an entry of its own.
    EXPECT_EQ(CjkFontLocator::TryLoadFont(dir + "/\xFF.ttc", 0), nullptr);
    EXPECT_EQ(CjkFontLocator::TryLoadFont(dir + "/\xFE.ttc", 0), nullptr);
}

TEST_F(CjkLocatorHooked, ResolveThroughUserFontCandidatesAndNone) {
    const std::string empty = TempDir();
    CjkFontLocatorTestHooks::SetFontFolders(std::vector<std::string>{empty});
    const CjkScript scripts[] = {CjkScript::HanSimplified, CjkScript::HanTraditional, CjkScript::Japanese,
                                 CjkScript::Korean};
    // No user font and no candidate on disk: none.
    for (CjkScript s : scripts) EXPECT_EQ(CjkFontLocator::ResolveFont(s), nullptr) << static_cast<int>(s);
    EXPECT_EQ(CjkFontLocator::ResolveFont(CjkScript::None), nullptr);

    // A user font that loads answers every script.
    const CjkFontCandidate tiny{Fixture("tiny-cjk.ttf"), 0};
    for (CjkScript s : scripts) {
        auto font = CjkFontLocator::ResolveFont(s, tiny);
        ASSERT_NE(font, nullptr) << static_cast<int>(s);
        EXPECT_EQ(font->Path, Fixture("tiny-cjk.ttf"));
    }
    EXPECT_EQ(CjkFontLocator::ResolveFont(CjkScript::None, tiny), nullptr);

    // A CFF user font is refused and the candidates are tried next.
    const std::string folder = TempDir();
    Copy("tiny-cjk.ttf", folder, "DroidSansFallback.ttf");
    CjkFontLocatorTestHooks::SetFontFolders(std::vector<std::string>{empty, folder});
    auto font = CjkFontLocator::ResolveFont(CjkScript::Korean, CjkFontCandidate{Fixture("cff-outlines.otf"), 0});
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->Path, folder + "/DroidSansFallback.ttf");

    // No user font ("" or none): the candidates.
    for (std::optional<CjkFontCandidate> user :
         {std::optional<CjkFontCandidate>(CjkFontCandidate{"", 3}), std::optional<CjkFontCandidate>()}) {
        font = CjkFontLocator::ResolveFont(CjkScript::Japanese, user);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->Path, folder + "/DroidSansFallback.ttf");
    }
}

TEST_F(CjkLocatorHooked, SystemDroidFallbackResolvesEveryScript) {
    if (!FileIO::FileExists(kDroid)) GTEST_SKIP() << "fonts-droid-fallback not installed";
    // The Droid fallback font covers Han and kana, but of hangul only the
    // jamo: Korean text resolves to it all the same (the locator does not
    // test coverage).
    struct Case {
        std::u16string text;
        CjkScript script;
        bool covered;
    } cases[] = {
        {u"\u4E2D\u6587\u6D4B\u8BD5", CjkScript::HanSimplified, true},  // Chinese
        {u"\u65E5\u672C\u8A9E\u306E\u30C6\u30B9\u30C8", CjkScript::Japanese, true},
        {u"\uD55C\uAD6D\uC5B4 \uD14C\uC2A4\uD2B8", CjkScript::Korean, false},
        {u"\u3131\u314F\u3134", CjkScript::Korean, true},  // compatibility jamo
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const CjkScript script = CjkFontLocator::DetectScript(cases[i].text);
        ASSERT_EQ(script, cases[i].script) << "case " << i;
        auto font = CjkFontLocator::ResolveFont(script);
        ASSERT_NE(font, nullptr) << "case " << i;
        EXPECT_EQ(font->FaceIndex, 0) << "case " << i;
        for (char16_t c : cases[i].text) {
            if (c == u' ' || !cases[i].covered) continue;
            int32_t glyph = 0, width = 0;
            EXPECT_TRUE(font->Program->TryGetGlyph(c, glyph, width)) << "case " << i << " U+" << int(c);
            EXPECT_GT(width, 0) << "case " << i;
        }
    }
    // With the folders replaced, the same texts find nothing.
    CjkFontLocatorTestHooks::Reset();
    CjkFontLocatorTestHooks::SetFontFolders(std::vector<std::string>{TempDir()});
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(CjkFontLocator::ResolveFont(CjkFontLocator::DetectScript(cases[i].text)), nullptr) << "case " << i;
}

TEST_F(CjkLocatorHooked, OnlyDroidOnTheSystemAnswersEveryScriptWithIt) {
    if (!FileIO::FileExists(kDroid)) GTEST_SKIP() << "fonts-droid-fallback not installed";
    const std::string dir = TempDir();
    Copy("cff-outlines.otf", dir, "NotoSansCJK-Regular.ttc");  // a CFF candidate first: refused
    CjkFontLocatorTestHooks::SetFontFolders(std::vector<std::string>{dir, "/usr/share/fonts/truetype/droid"});
    for (CjkScript s : {CjkScript::HanSimplified, CjkScript::HanTraditional, CjkScript::Japanese, CjkScript::Korean}) {
        auto font = CjkFontLocator::ResolveFont(s);
        ASSERT_NE(font, nullptr) << static_cast<int>(s);
        EXPECT_EQ(font->Path, kDroid);
        EXPECT_EQ(font->FaceIndex, 0);
    }
}
