// Font objects for replacement text: the two ToUnicode programs byte for
// byte, the objects written for each kind of fallback name, their numbers and
// key orders, and the page resources that receive them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DriverTestUtil.h"
#include "content/fallback/FallbackFontProvider.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Numbers.h"
#include "text/driver/FontEmbedding.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

namespace {

// The fixed opening of both ToUnicode programs. The expected texts below put the codespace range
// and the mappings between this and kTrailer, so a change to either constant affects each full
// comparison.
const std::string kHeader =
    "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
    "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
    "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n";
const std::string kTrailer = "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";

std::string AsText(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Keys come out in the order the dictionary holds them, separated by spaces, so a comparison pins
// their order as well as their presence. A stream is read through its dictionary; an object that
// is neither gives an empty string.
std::string KeysOf(const PdfObjPtr& obj) {
    std::shared_ptr<PdfDict> d = As<PdfDict>(obj);
    if (auto s = As<PdfStream>(obj)) d = s->Dict;
    std::string out;
    if (!d) return out;
    for (const auto& key : d->Entries.Keys()) out += (out.empty() ? "" : " ") + key;
    return out;
}

// The object's PDF text on one line, dictionaries as "<< /A 1 /B 2 >>".
std::string PdfText(const PdfObjPtr& obj) {
    // A null object leaves this empty and the result is "", so a missing entry shows up as a
    // failed comparison and not as a crash.
    std::string raw;
    if (obj) obj->AppendPdf(raw);
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
        // Each match also skips the characters it used up. For example, "<</A 1", a newline, "/B
        // 2", a newline and ">>" become "<< /A 1 /B 2 >>": the opening gains a space, the newline
        // between entries turns into one, and the last newline merges with the closing brackets.
        if (raw.compare(i, 2, "<<") == 0) {
            out += "<< ";
            ++i;
        } else if (raw.compare(i, 3, "\n>>") == 0) {
            out += " >>";
            i += 2;
        } else {
            out += raw[i] == '\n' ? ' ' : raw[i];
        }
    }
    return out;
}

// One page (object 3) drawing with /F1, objects up to 41; the page's
// resources are its own or, with inherited, the page tree's.
std::unique_ptr<PdfDocument> FortyOneObjects(bool inherited) {
    const std::string resources = "/Resources << /Font << /F1 4 0 R >> >>";
    // Numbers 6 to 40 are left out on purpose for the tests: object 41 is empty and unused, and
    // only raises the highest number. New objects must then start at 42, not fill the gap from 6.
    return LoadBytes(BuildFile({
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, std::string("<< /Type /Pages /Kids [3 0 R] /Count 1 ") + (inherited ? resources : "") + " >>"},
        {3, std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] ") + (inherited ? "" : resources) +
                " /Contents 5 0 R >>"},
        {4, kHelvetica},
        {5, StreamObject("BT /F1 12 Tf (x) Tj ET")},
        {41, "<< >>"},
    }));
}

// Marks page 1 as modified, the state EmbedFallbackFonts needs before it writes anything. The key
// is the page number from 1, while Pages is indexed from 0.
TextReplacerResult PageResult(PdfDocument& doc) {
    TextReplacerResult result;
    result.ModifiedPageObjects.Set(1, ModifiedPageObject{doc.Pages[0].Ref, doc.Pages[0].Dict});
    return result;
}

// The pointer leads into the caller's vector and is valid only until that vector changes. Null
// means that no object has this number.
const ObjectModification* Numbered(const std::vector<ObjectModification>& objects, int32_t number) {
    for (const auto& o : objects)
        if (o.ObjectNumber == number) return &o;
    return nullptr;
}

// Looks only at the page's own dictionary, object 3, and not at its parent. Fonts that stay in the
// page tree therefore do not show here, which is what gives the inherited case below its force.
std::string PageFonts(const std::vector<ObjectModification>& objects) {
    const ObjectModification* page = Numbered(objects, 3);
    if (!page) return "";
    auto resources = As<PdfDict>(As<PdfDict>(page->Object)->Get("Resources"));
    return resources ? PdfText(resources->Get("Font")) : "";
}

}  // namespace

TEST(FontEmbedding, ToUnicodeProgramsByteForByte) {
    // The 27 single mappings cover 80 to 9F, where WinAnsi codes differ from Unicode. Of those 32
    // codes, 81, 8D, 8F, 90 and 9D have no entry, which leaves 27. The two ranges map codes to
    // equal Unicode values.
    EXPECT_EQ(AsText(FontEmbedding::BuildToUnicodeCMapSimple()),
              kHeader +
                  "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n"
                  "2 beginbfrange\n<20> <7E> <0020>\n<A0> <FF> <00A0>\nendbfrange\n"
                  "27 beginbfchar\n"
                  "<80> <20AC>\n<82> <201A>\n<83> <0192>\n<84> <201E>\n<85> <2026>\n<86> <2020>\n<87> <2021>\n"
                  "<88> <02C6>\n<89> <2030>\n<8A> <0160>\n<8B> <2039>\n<8C> <0152>\n<8E> <017D>\n<91> <2018>\n"
                  "<92> <2019>\n<93> <201C>\n<94> <201D>\n<95> <2022>\n<96> <2013>\n<97> <2014>\n<98> <02DC>\n"
                  "<99> <2122>\n<9A> <0161>\n<9B> <203A>\n<9C> <0153>\n<9E> <017E>\n<9F> <0178>\n"
                  "endbfchar\n" +
                  kTrailer);

    InsertionOrderedMap<int32_t, char16_t> two;
    // The larger code goes in first, yet <0005> is expected before <012C>: the program must sort
    // by code and not follow the map's insertion order.
    two.Set(0x12C, u'b');
    two.Set(5, u'\u05D0');
    EXPECT_EQ(AsText(FontEmbedding::BuildToUnicodeCMapIdentity(two)),
              kHeader + "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n" +
                  "2 beginbfchar\n<0005> <05D0>\n<012C> <0062>\nendbfchar\n" + kTrailer);

    // Blocks of at most 100 entries; an empty map has none.
    InsertionOrderedMap<int32_t, char16_t> many;
    // 101 entries, again inserted in descending order, are one more than a block holds. Codes 1 to
    // 100 fill the first block, and code 101, hex 0065, needs a second block with a count of 1.
    for (int32_t code = 101; code >= 1; --code) many.Set(code, u'a');
    const std::string text = AsText(FontEmbedding::BuildToUnicodeCMapIdentity(many));
    const size_t first = text.find("100 beginbfchar\n<0001> <0061>\n");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(text.find("endbfchar\n1 beginbfchar\n<0065> <0061>\nendbfchar\nendcmap"), std::string::npos);
    EXPECT_EQ(AsText(FontEmbedding::BuildToUnicodeCMapIdentity({})),
              kHeader + "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n" + kTrailer);
}

TEST(FontEmbedding, SanitizedFontNames) {
    EXPECT_EQ(FontEmbedding::SanitizeFontName("DroidSansFallbackFull"), "DroidSansFallbackFull");
    // Spaces, hyphens, underscores and dots are dropped, not replaced, while letters and digits
    // keep their order.
    EXPECT_EQ(FontEmbedding::SanitizeFontName("Noto Sans-CJK_sc.2"), "NotoSansCJKsc2");
    // Three bytes outside ASCII and two punctuation marks leave nothing, so the fixed name steps
    // in, as it does for an empty name.
    EXPECT_EQ(FontEmbedding::SanitizeFontName("\xE5\xAE\x8B-_"), "CJKFont");
    EXPECT_EQ(FontEmbedding::SanitizeFontName(""), "CJKFont");
}

TEST(FontEmbedding, NumberingAndKeyOrders) {
    std::shared_ptr<const FallbackFontData> face;
    ASSERT_TRUE(FallbackFontProvider::TryGet("__FBU", face));
    int32_t omega = 0, width = 0;
    // The glyph id and width are looked up in the face itself, so the expectations below need no
    // numbers tied to one font build.
    ASSERT_TRUE(face->Program->TryGetGlyph(u'\u03A9', omega, width));

    auto doc = FortyOneObjects(false);
    TextReplacerResult result = PageResult(*doc);
    result.UsedFallbackFonts.TryAdd("__FB", {});
    result.UsedFallbackFonts.TryAdd("__FBU", {});
    // The entry must exist before the next line, which dereferences what Find returns.
    result.FallbackGlyphUsage.Set("__FBU", {});
    result.FallbackGlyphUsage.Find("__FBU")->Set(omega, u'\u03A9');
    std::vector<ObjectModification> objects;
    FontEmbedding::EmbedFallbackFonts(*doc, result, true, objects);

    std::vector<int32_t> numbers;
    for (const auto& o : objects) numbers.push_back(o.ObjectNumber);
    // Numbering starts after 41. Object 42 is the one-byte CMap, 43 to 45 are the simple font, its
    // descriptor and its program, and 46 to 50 are the composite font, its descendant, descriptor,
    // program and own CMap. The page comes last and keeps number 3, since it replaces an existing
    // object.
    EXPECT_EQ(numbers, (std::vector<int32_t>{42, 43, 44, 45, 46, 47, 48, 49, 50, 3}));
    const struct {
        int32_t number;
        const char* keys;
    } expected[] = {
        {42, "Length"},
        {43, "Type Subtype BaseFont Encoding FirstChar LastChar Widths FontDescriptor ToUnicode"},
        {44, "Type FontName Flags FontBBox ItalicAngle Ascent Descent CapHeight StemV FontFile2"},
        {45, "Filter Length1 Length"},
        {46, "Type Subtype BaseFont Encoding DescendantFonts ToUnicode"},
        {47, "Type Subtype BaseFont CIDSystemInfo FontDescriptor CIDToGIDMap DW W"},
        {48, "Type FontName Flags FontBBox ItalicAngle Ascent Descent CapHeight StemV FontFile2"},
        {49, "Filter Length1 Length"},
        {50, "Length"},
    };
    // The assertion on the pointer stops the test before a missing object is dereferenced. Key
    // order is part of the comparison, so reordering the writer's entries fails here.
    for (const auto& e : expected) {
        const ObjectModification* o = Numbered(objects, e.number);
        ASSERT_TRUE(o) << e.number;
        EXPECT_EQ(KeysOf(o->Object), e.keys) << e.number;
    }
    auto simple = As<PdfDict>(Numbered(objects, 43)->Object);
    EXPECT_EQ(PdfText(simple->Get("ToUnicode")), "42 0 R");
    std::shared_ptr<const FallbackFontData> simpleFace;
    ASSERT_TRUE(FallbackFontProvider::TryGet("__FB", simpleFace));
    EXPECT_EQ(simple->GetName("BaseFont").value_or(""), simpleFace->BaseFont);
    auto type0 = As<PdfDict>(Numbered(objects, 46)->Object);
    // The composite font carries a prefix before the face's name, whereas the simple font above
    // uses the bare name.
    EXPECT_EQ(type0->GetName("BaseFont").value_or(""), "VORNFB+" + face->BaseFont);
    EXPECT_EQ(PdfText(type0->Get("DescendantFonts")), "[47 0 R]");
    auto cid = As<PdfDict>(Numbered(objects, 47)->Object);
    EXPECT_EQ(PdfText(cid->Get("CIDSystemInfo")), "<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>");
    EXPECT_EQ(PdfText(cid->Get("DW")), "500");
    // Only the glyph recorded as used gets a width, in the form "[id [width]]"; other glyphs fall
    // back to DW.
    EXPECT_EQ(PdfText(cid->Get("W")), "[" + std::to_string(omega) + " [" + std::to_string(width) + "]]");
    auto descriptor = As<PdfDict>(Numbered(objects, 48)->Object);
    EXPECT_TRUE(Is<PdfReal>(descriptor->Get("ItalicAngle")));
    EXPECT_EQ(PdfText(descriptor->Get("FontFile2")), "49 0 R");
    // The CMap runs from glyph id to character, because the two-byte codes are the glyph ids
    // themselves. The id is padded to four hex digits, matching the codespace <0000> to <FFFF>.
    EXPECT_NE(AsText(As<PdfStream>(Numbered(objects, 50)->Object)->Data)
                  .find("1 beginbfchar\n<" + Numbers::FormatHex(static_cast<uint32_t>(omega), 4) + "> <03A9>\n"),
              std::string::npos);
    // The subset keeps glyph ids but drops the other outlines.
    auto program = As<PdfStream>(Numbered(objects, 49)->Object);
    // Length1 is the size of the font program before compression. Comparing it with the full face
    // therefore shows that outlines were dropped, which the compressed Length could not prove.
    int64_t length1 = 0;
    ASSERT_TRUE(program->Dict->TryGetInt("Length1", length1));
    EXPECT_LT(length1, static_cast<int64_t>(face->FontBytes.size()));

    // The page's own font stays first and the new names follow in the order they were registered,
    // each pointing to its font object and not to a descriptor or descendant.
    EXPECT_EQ(PageFonts(objects), "<< /F1 4 0 R /__FB 43 0 R /__FBU 46 0 R >>");
}

TEST(FontEmbedding, StandardFontsWhenNotEmbeddingAndInheritedResources) {
    for (bool inherited : {false, true}) {
        SCOPED_TRACE(inherited ? "inherited resources" : "own resources");
        auto doc = FortyOneObjects(inherited);
        TextReplacerResult result = PageResult(*doc);
        result.UsedFallbackFonts.TryAdd("__FBTB", {});
        std::vector<ObjectModification> objects;
        FontEmbedding::EmbedFallbackFonts(*doc, result, false, objects);
        // Without embedding there is no descriptor or font program: just the CMap, a Type1 font
        // that names a standard face, and the page.
        ASSERT_EQ(objects.size(), 3u);
        EXPECT_EQ(objects[0].ObjectNumber, 42);
        EXPECT_EQ(AsText(As<PdfStream>(objects[0].Object)->Data), AsText(FontEmbedding::BuildToUnicodeCMapSimple()));
        EXPECT_EQ(objects[1].ObjectNumber, 43);
        EXPECT_EQ(PdfText(objects[1].Object),
                  "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Bold /Encoding /WinAnsiEncoding "
                  "/ToUnicode 42 0 R >>");
        // The same result is required in both rounds. A page's own Resources hide the inherited
        // ones entirely, so when the page first gets its own, /F1 must be copied in; with only the
        // new font there, the existing text would lose its font.
        EXPECT_EQ(PageFonts(objects), "<< /F1 4 0 R /__FBTB 43 0 R >>");
    }

    // A fresh name stands for its reserved one.
    auto doc = FortyOneObjects(false);
    TextReplacerResult result = PageResult(*doc);
    result.UsedFallbackFonts.TryAdd("__FBTB1", {});
    // The alias decides which face is used, here Times-Bold, while the page resources must keep
    // the name __FBTB1, under which the fallback was registered.
    result.FallbackNameAliases.Set("__FBTB1", "__FBTB");
    std::vector<ObjectModification> objects;
    FontEmbedding::EmbedFallbackFonts(*doc, result, false, objects);
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(As<PdfDict>(objects[1].Object)->GetName("BaseFont").value_or(""), "Times-Bold");
    EXPECT_EQ(PageFonts(objects), "<< /F1 4 0 R /__FBTB1 43 0 R >>");
}

TEST(FontEmbedding, NothingWithoutPagesOrNames) {
    auto doc = FortyOneObjects(false);
    // No modified page is recorded here, so the registered name alone must produce no objects, not
    // even the shared CMap.
    TextReplacerResult result;
    result.UsedFallbackFonts.TryAdd("__FB", {});
    std::vector<ObjectModification> objects;
    FontEmbedding::EmbedFallbackFonts(*doc, result, true, objects);
    EXPECT_TRUE(objects.empty());

    // Only extended and CJK names: no shared one-byte CMap. A CJK name
    // without glyphs and an extended face that does not load end as
    // Helvetica, with a warning naming the page.
    result = PageResult(*doc);
    // The objects vector is reused and is still empty after the first call, so the count of 3
    // below comes from the second call alone: two fonts and the page.
    result.UsedFallbackFonts.TryAdd("__FBUZS", {});
    result.UsedFallbackFonts.TryAdd("__FBUXX", {});
    FontEmbedding::EmbedFallbackFonts(*doc, result, true, objects);
    ASSERT_EQ(objects.size(), 3u);
    // With no CMap ahead of it, the first font itself takes number 42. Its dictionary has no
    // ToUnicode entry either.
    EXPECT_EQ(objects[0].ObjectNumber, 42);
    EXPECT_EQ(PdfText(objects[0].Object), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    EXPECT_EQ(objects[1].ObjectNumber, 43);
    ASSERT_EQ(result.Warnings.size(), 2u);
    // A reverse search limited to position 0 can match only at the start, so this tests that the
    // warning begins with the page number.
    EXPECT_EQ(result.Warnings[0].rfind(u"Page 1: ", 0), 0u);
}
