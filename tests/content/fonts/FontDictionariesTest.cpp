/*
 * Builds small PDF documents in memory, lets the decoder turn their font dictionaries into
 * FontInfo records, and checks the widths, encodings, style flags, text maps and embedded programs
 * found there. Most tests hand LoadFonts the text of a /Font dictionary and a list of object
 * bodies, which are numbered from 4 in list order, so a reference such as 5 0 R means the second
 * body. The resulting Loaded is indexed by resource name, and FontDecoder calls then run on that
 * record, with the document passed along where references must be followed. InheritedResources
 * builds a whole page tree instead, and the TeX test reads PDF files from disk. The tests share no
 * state; each builds or opens its own documents.
 */
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "content/fallback/FallbackFontNames.h"
#include "content/fonts/FontTestUtil.h"
#include "content/truetype/SfntBuilder.h"
#include "core/support/Numbers.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

namespace {

// Gives the widths as "code:width" pairs in the map's own iteration order, so one string
// comparison checks the codes, the values, the order and the absence of extra entries. A font
// without entries gives an empty string.
std::string WidthsText(const FontInfo& f) {
    std::string out;
    for (const auto& [code, w] : f.Widths)
        out += (out.empty() ? "" : " ") + Numbers::FormatInt(code) + ":" + Numbers::FormatInt(w);
    return out;
}

std::string ArimoStream() {
    // The string is made from the iterator range, so zero bytes inside the font file are kept;
    // building it from a C string would stop at the first one.
    Bytes face = BuiltInFace("Arimo-Regular.ttf");
    return StreamBody(std::string(face.begin(), face.end()));
}

}  // namespace

TEST(FontsDictionaries, ResourcesAndEntries) {
    // A reference that does not resolve, a direct font, a non-dictionary and
    // a referenced font, in /Font order.
    Loaded l = LoadFonts("<< /F2 4 0 R /Missing 99 0 R /F1 << /Subtype /Type1 /BaseFont /Helvetica >> /N 5 0 R >>",
                         {Simple("/Subtype /TrueType /BaseFont /Arial"), "42"});
    // The keys come back in the order of the dictionary, not sorted, and the two entries that
    // yield no font are left out rather than stored empty. /N fails because object 5 is the number
    // 42.
    EXPECT_EQ(l.fonts.Keys(), (std::vector<std::string>{"F2", "F1"}));
    EXPECT_EQ(l["F2"].Name, "F2");
    ASSERT_TRUE(l["F2"].FontRef.has_value());
    EXPECT_EQ(l["F2"].FontRef->ObjectNumber, 4);
    EXPECT_EQ(l["F2"].Subtype, "TrueType");
    // Only a font reached through a reference has a FontRef; one written in place has no object
    // number to keep.
    EXPECT_FALSE(l["F1"].FontRef.has_value());
    EXPECT_EQ(l["F1"].Subtype, "Type1");

    // Null resources and resources without a /Font entry both give an empty map, not an error.
    EXPECT_TRUE(FontDecoder::GetFonts(l.doc.get(), nullptr).empty());
    EXPECT_TRUE(FontDecoder::GetFonts(l.doc.get(), std::make_shared<PdfDict>()).empty());
}

TEST(FontsDictionaries, InheritedResources) {
    // Here the list is the whole document, so numbering starts at 1 and the font is object 5. The
    // page has no /Resources of its own; F9 can be found only by going up through /Parent to the
    // page tree node.
    auto doc = LoadPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                        "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources 4 0 R >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
                        "<< /Font << /F9 5 0 R >> >>", Simple("/Subtype /Type1 /BaseFont /Times-Bold")});
    ASSERT_EQ(doc->PageCount(), 1);
    auto fonts = FontDecoder::GetPageFonts(*doc, doc->Pages[0]);
    ASSERT_EQ(fonts.Keys(), std::vector<std::string>{"F9"});
    // Find gives a pointer to the stored font handle, hence the double dereference. The ASSERT on
    // the keys above keeps it from being null. Both flags follow from the name Times-Bold alone.
    EXPECT_TRUE((*fonts.Find("F9"))->IsBold);
    EXPECT_TRUE((*fonts.Find("F9"))->IsSerif);
}

TEST(FontsDictionaries, EncodingAndDifferences) {
    Loaded l = LoadFonts(
        "<< /Mac 4 0 R /Diff 5 0 R /Ref 6 0 R >>",
        {Simple("/Subtype /Type1 /Encoding /MacRomanEncoding"),
         Simple("/Subtype /Type1 /Encoding << /BaseEncoding /StandardEncoding "
                "/Differences [/lost 32 /space /A 65 /B /.notdef /uni0041 300 /C 255 /D /E 40.9 /F 7 0 R /G] >>"),
         Simple("/Subtype /Type1 /Encoding 7 0 R"), "<< /Differences [-5 /A 0 /Z] >>"});
    FontInfo& mac = l["Mac"];
    EXPECT_EQ(mac.Encoding, "MacRomanEncoding");
    EXPECT_TRUE(mac.DifferencesMap.empty());
    // 0x80 and 0x8A are A and a with diaeresis in MacRoman but the euro sign and S with caron in
    // WinAnsi, so these two bytes show which table was used.
    EXPECT_EQ(FontDecoder::DecodeText(&mac, Lit("\x80\x8A")), u"\u00C4\u00E4");  // through MacRoman

    FontInfo& diff = l["Diff"];
    EXPECT_EQ(diff.Encoding, "StandardEncoding");
    // A number sets the code and each following name takes the next one: 32 gives /space and 33
    // /A, 65 gives /B, 66 /.notdef and 67 /uni0041, which reads as A. /lost stands before the
    // first number and leaves no entry. 255 takes /D, which pushes /E to 256. The text shows
    // insertion order, which is why 40 and 41 come after 255.
    std::string entries;
    for (const auto& [code, text] : diff.DifferencesMap)
        entries += (entries.empty() ? "" : " ") + Numbers::FormatInt(code) + "=" + Utf8(text);
    // 66 (.notdef) gets nothing; 300 and 256 are not stored; the real sets 40;
    // the reference is ignored and /G follows /F.
    EXPECT_EQ(entries, "32=  33=A 65=B 67=A 255=D 40=F 41=G");
    // Both 33 and 67 decode to A, but a character can have one code here: the first one stored,
    // 33, is kept and 67 does not replace it.
    std::string reverse;
    for (const auto& [c, code] : diff.ReverseDifferencesMap)
        reverse += (reverse.empty() ? "" : " ") + Utf8(std::u16string(1, c)) + "=" + Numbers::FormatInt(code);
    EXPECT_EQ(reverse, " =32 A=33 B=65 D=255 F=40 G=41");
    // Codes with an entry use it, so 33 reads A, 65 reads B and 67 reads A. Code 66 has none and
    // falls back to the base encoding's B. 0x80 is undefined in StandardEncoding, yet still reads
    // as the euro sign, as it does in WinAnsi.
    EXPECT_EQ(FontDecoder::DecodeText(&diff, Lit(" !ABC\x80")), u" ABBA\u20AC");

    // An encoding dictionary by reference; negative codes store nothing.
    FontInfo& ref = l["Ref"];
    // A dictionary without /BaseEncoding is recorded as WinAnsiEncoding for this font.
    EXPECT_EQ(ref.Encoding, "WinAnsiEncoding");
    EXPECT_EQ(ref.DifferencesMap.size(), 1u);
    // /A falls on code -5 and is dropped; the number 0 then restarts the count, so /Z is the
    // single entry, at code 0.
    EXPECT_EQ(*ref.DifferencesMap.Find(0), u"Z");
}

TEST(FontsDictionaries, SimpleWidths) {
    Loaded l = LoadFonts("<< /A 4 0 R /B 5 0 R /C 6 0 R /D 7 0 R >>",
                         {Simple("/Subtype /Type1 /FirstChar 32 /Widths [250 333.7 -12.9 /x 9 0 R]"),
                          Simple("/Subtype /Type3 /FirstChar 32.0 /Widths 8 0 R /FontMatrix [0.001 0 0 0.001 0 0]"),
                          Simple("/Subtype /Type1 /Widths []"), Simple("/Subtype /Type1 /FirstChar 1"),
                          "[1000 2000]"});
    // Reals are cut toward zero, so 333.7 gives 333 and -12.9 gives -12. The name and the
    // reference to an absent object count as 0 but still take up a code; skipping them would shift
    // every later width.
    EXPECT_EQ(WidthsText(l["A"]), "32:250 33:333 34:-12 35:0 36:0");
    EXPECT_TRUE(l["A"].HasWidths);
    EXPECT_EQ(l["A"].DefaultWidth, 0);
    EXPECT_EQ(WidthsText(l["B"]), "0:1000 1:2000");  // a real /FirstChar counts as 0; Type3 unscaled
    // An empty /Widths counts the same as none at all, so a /FirstChar alone does not make
    // HasWidths true either.
    EXPECT_FALSE(l["C"].HasWidths);
    EXPECT_FALSE(l["D"].HasWidths);
    // A font that has neither widths nor a font name to take metrics from reports -1, which
    // callers must tell apart from a real width of 0.
    EXPECT_EQ(FontDecoder::GetStringWidth(&l["D"], Lit("A")), -1);
}

// A standard font drawn without a program of its own takes, for the codes
// its /Widths leave out, the descriptor's /MissingWidth, else the standard
// metrics: readers draw it with the standard font, so a space before
// /FirstChar 33 still moves the pen (a redaction that takes out the word
// before it keeps the words after it where they stood).
TEST(FontsDictionaries, StandardFontWidthGaps) {
    // /Widths covers codes 33 and 34 only, so the space (32) and the letter A (65) fall on either
    // side of it. With an embedded program the gaps stay open even though the name is Helvetica,
    // and the /FontFile2 entry alone decides this: it points to object 9, which the document does
    // not have.
    struct Case {
        const char* label;
        std::string entries;
        int32_t space;  // -1: no width for the space
        int32_t letterA;
    } cases[] = {
        {"standard metrics", "/BaseFont /Helvetica", 278, 667},
        {"subset prefix and an alternative name", "/BaseFont /ABCDEF+Arial", 278, 667},
        {"Courier", "/BaseFont /Courier", 600, 600},
        {"/MissingWidth", "/BaseFont /Helvetica /FontDescriptor << /MissingWidth 500 >>", 500, 500},
        {"an embedded program", "/BaseFont /Helvetica /FontDescriptor << /FontFile2 9 0 R >>", -1, -1},
        {"not a standard font", "/BaseFont /Frutiger", -1, -1},
    };
    for (const Case& c : cases) {
        Loaded l = LoadFonts("<< /F 4 0 R >>",
                             {Simple("/Subtype /Type1 " + c.entries + " /FirstChar 33 /LastChar 34 /Widths [278 355]")});
        const FontInfo& f = l["F"];
        // The filled-in widths are looked up in the Widths map itself, so for a standard font they
        // are stored entries, just like those written in the file.
        const int32_t* space = f.Widths.Find(32);
        const int32_t* a = f.Widths.Find(65);
        EXPECT_EQ(space ? *space : -1, c.space) << c.label;
        EXPECT_EQ(a ? *a : -1, c.letterA) << c.label;
        const int32_t* written = f.Widths.Find(34);
        // Stops before the dereference below if the written entry is absent. Code 34 is the second
        // one, 33 + 1, so its width is 355.
        ASSERT_TRUE(written) << c.label;
        EXPECT_EQ(*written, 355) << c.label;  // /Widths as written
    }
}

// Any other simple font (embedded or not, of any subtype) measures a code
// its /Widths leave out at the descriptor's /MissingWidth, 0 without one;
// such a code still tells of no glyph of the program.
TEST(FontsDictionaries, SimpleFontMissingWidth) {
    // Each expected number is twice the missing width, since neither A (65) nor B (66) lies in the
    // written range 32 to 33. The cut to an integer comes before the sum: 250.9 becomes 250 and
    // gives 500, not 501. A /MissingWidth that is not a number counts as 0, so the result is 0 and
    // not -1.
    struct Case {
        const char* label;
        std::string entries;
        int32_t missing;  // the width of 'AB' (two codes left out)
    } cases[] = {
        {"no descriptor", "/Subtype /Type1 /BaseFont /Frutiger", 0},
        {"a descriptor without /MissingWidth", "/Subtype /Type1 /BaseFont /Frutiger /FontDescriptor << >>", 0},
        {"/MissingWidth", "/Subtype /Type1 /BaseFont /Frutiger /FontDescriptor << /MissingWidth 400 >>", 800},
        {"a real, truncated", "/Subtype /TrueType /BaseFont /Frutiger /FontDescriptor << /MissingWidth 250.9 >>", 500},
        {"by reference", "/Subtype /TrueType /BaseFont /Frutiger /FontDescriptor 6 0 R", 600},
        {"a descriptor by reference, its entry too", "/Subtype /TrueType /BaseFont /X /FontDescriptor 7 0 R", 200},
        {"not a number", "/Subtype /Type1 /BaseFont /Frutiger /FontDescriptor << /MissingWidth /Wide >>", 0},
        {"an embedded program", "/Subtype /TrueType /BaseFont /ABCDEF+Arimo /FontDescriptor << /MissingWidth 300 "
                                "/FontFile2 5 0 R >>", 600},
        {"an embedded standard font", "/Subtype /Type1 /BaseFont /Helvetica /FontDescriptor << /MissingWidth 350 "
                                      "/FontFile3 5 0 R >>", 700},
        {"Type 3", "/Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << >> /FontDescriptor "
                   "<< /MissingWidth 450 >>", 900},
    };
    for (const Case& c : cases) {
        // The font is object 4, the Arimo program 5, and the two shared descriptors 6 and 7.
        // Descriptor 7 takes its /MissingWidth from object 8, so that case follows two references
        // to reach 100, and two codes give 200.
        Loaded l = LoadFonts("<< /F 4 0 R >>",
                             {Simple(c.entries + " /FirstChar 32 /LastChar 33 /Widths [278 355]"), ArimoStream(),
                              "<< /MissingWidth 300 >>", "<< /MissingWidth 8 0 R >>", "100"});
        FontInfo& f = l["F"];
        EXPECT_EQ(FontDecoder::GetStringWidth(&f, Lit("AB")), c.missing) << c.label;
        EXPECT_EQ(FontDecoder::GetStringWidth(&f, Lit(" !")), 278 + 355) << c.label;  // /Widths as written
        // The missing width is applied while measuring and is not written into Widths, unlike the
        // gaps of a standard font. Storing it would make the code look like one the font really
        // shows.
        EXPECT_EQ(f.Widths.Find(65), nullptr) << c.label;
    }
    // The Arimo program holds an A, but its code has no /Widths entry: it
    // counts as a glyph the font does not show, /MissingWidth or not.
    Loaded l = LoadFonts("<< /F 4 0 R >>",
                         {Simple("/Subtype /TrueType /BaseFont /ABCDEF+Arimo /FirstChar 32 /LastChar 33 "
                                 "/Widths [278 355] /FontDescriptor << /MissingWidth 300 /FontFile2 5 0 R >>"),
                          ArimoStream()});
    // The result lists positions in the text, not codes: the space at 0 has a width entry, the A
    // at 1 has none, so the list is {1}.
    const auto missing = FontDecoder::FindMissingChars(&l["F"], u" A", l.doc.get());
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, std::vector<int32_t>{1});
}

TEST(FontsDictionaries, CompositeWidths) {
    // Puts the descendant into /DescendantFonts as given, either a dictionary written in place or
    // a reference.
    auto type0 = [](const std::string& descendant) {
        return Simple("/Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [" + descendant + "]");
    };
    struct Case {
        const char* label;
        std::string descendant;
        // With no /W, this is true only if /DW is there. A /W array makes it true unless it is
        // empty and /DW is absent; an array holding nothing usable, such as [1 2], still counts. A
        // /W of another type makes it false even beside a /DW.
        bool hasWidths;
        // Without /DW the default is 1000, where a simple font has 0. A given /DW is kept even
        // when HasWidths is false, as in the wrong-type case with 400.
        int32_t defaultWidth;
        // /W mixes two forms: "1 [500 600]" lists widths from code 1 on, and "10 12 700" gives one
        // width to codes 10 through 12. Reading ends at "20 /Bad", so the well-formed "30 [1]"
        // after it is lost. In the items case 1.9 becomes 1, a name becomes 0, the backward range
        // 7 to 6 stores nothing, 2.5 becomes 2, and the lone 9 at the end is ignored.
        const char* widths;
    } cases[] = {
        {"/DW only", "<< /Subtype /CIDFontType2 /DW 500 >>", true, 500, ""},
        {"neither", "<< /Subtype /CIDFontType2 >>", false, 1000, ""},
        {"empty /W with /DW", "<< /DW 400 /W [] >>", true, 400, ""},
        {"empty /W without /DW", "<< /W [] >>", false, 1000, ""},
        {"/W of a wrong type", "<< /DW 400 /W 5 >>", false, 400, ""},
        {"/W stops at the first misfit", "<< /W [1 [500 600] 10 12 700 20 /Bad 30 [1]] >>", true, 1000,
         "1:500 2:600 10:700 11:700 12:700"},
        {"/W items", "<< /W [5 [1.9 /n] 7 6 300 8 8 2.5 9] >>", true, 1000, "5:1 6:0 8:2"},
        {"later entry replaces", "<< /W [1 3 100 2 [200]] >>", true, 1000, "1:100 2:200 3:100"},
        {"/W by reference", "<< /W 9 0 R >>", true, 1000, "4:444"},
        {"descendant by reference", "8 0 R", true, 250, "3:30"},
        {"range missing its width", "<< /W [1 2] >>", true, 1000, ""},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("case " + std::to_string(i) + " " + cases[i].label);
        // The three nulls only fill objects 5 to 7, so that the descendant is object 8 and the
        // separate /W array object 9, as the cases refer to them.
        Loaded l = LoadFonts("<< /F 4 0 R >>", {type0(cases[i].descendant), "null", "null", "null",
                                               "<< /DW 250 /W [3 [30]] >>", "[4 [444]]"});
        FontInfo& f = l["F"];
        EXPECT_EQ(f.HasWidths, cases[i].hasWidths);
        EXPECT_EQ(f.DefaultWidth, cases[i].defaultWidth);
        EXPECT_EQ(WidthsText(f), cases[i].widths);
    }
}

TEST(FontsDictionaries, HostileWidthRangesAreBounded) {
    std::string w = "[0 2147483647 500";
    // Each of the 20 ranges holds 65536 codes and starts 100000 after the one before, so none
    // overlap. With the first range cut to 65536 they would come to 21 * 65536 = 1376256 entries,
    // more than the total allowed.
    for (int k = 1; k <= 20; ++k) w += " " + Numbers::FormatInt(k * 100000) + " " + Numbers::FormatInt(k * 100000 + 65535) + " 1";
    // The distance between these two ends does not fit a signed 64-bit integer, so a plain last
    // minus first would overflow.
    w += " -9223372036854775807 9223372036854775807 7]";
    Loaded one = LoadFonts("<< /F 4 0 R >>",
                           {Simple("/Subtype /Type0 /DescendantFonts [<< /W [0 2147483647 500] >>]")});
    // A single range is cut to 65536 entries, however far its end lies.
    EXPECT_EQ(one["F"].Widths.size(), 65536u);
    Loaded many = LoadFonts("<< /F 4 0 R >>", {Simple("/Subtype /Type0 /DescendantFonts [<< /W " + w + " >>]")});
    // The total is held to a million on top of the limit for one range. More than 900000 must
    // remain, which also shows that codes above 65535 are kept: the first range alone can supply
    // only 65536 entries at or below that code.
    EXPECT_LE(many["F"].Widths.size(), 1000000u);
    EXPECT_GT(many["F"].Widths.size(), 900000u);
}

TEST(FontsDictionaries, StyleFlags) {
    // The descriptor's /Flags are sums of bits: 1 is fixed pitch, 2 serif, 4 symbolic, 64 italic
    // and 262144 force bold. So 262211 = 262144 + 64 + 2 + 1 sets all four styles on a font whose
    // name says nothing, and 70 = 64 + 4 + 2 asks for italic and serif, which the name
    // LMSans10-Regular overrules.
    struct Case {
        const char* label;
        std::string font;
        // A name yields serif or monospace but not both, so DejaVuSerifMono is monospace alone.
        // Flags are read bit by bit, so the "flags" case can have both set.
        bool bold, italic, serif, mono;
    } cases[] = {
        {"semibold is not bold", Simple("/BaseFont /Helvetica-SemiBold"), false, false, false, false},
        {"demi-bold", Simple("/BaseFont /Foo-Demi-Bold"), false, false, false, false},
        {"bold italic", Simple("/BaseFont /Arial-BoldItalic"), true, true, false, false},
        {"oblique, lower case", Simple("/BaseFont /helvetica-oblique"), false, true, false, false},
        {"courier is monospace, not serif", Simple("/BaseFont /CourierNew"), false, false, false, true},
        {"mono before serif", Simple("/BaseFont /DejaVuSerifMono"), false, false, false, true},
        {"sans serif", Simple("/BaseFont /MS-Sans-Serif"), false, false, false, false},
        {"serif", Simple("/BaseFont /NotoSerif"), false, false, true, false},
        {"times", Simple("/BaseFont /ABCDEF+TimesNewRoman"), false, false, true, false},
        // The name is trusted before the descriptor, the descriptor before
        // the program.
        {"a bold name outweighs weight 400", Simple("/BaseFont /Arial-Bold /FontDescriptor << /FontWeight 400 >>"),
         true, false, false, false},
        {"weight 400 clears the force-bold flag",
         Simple("/BaseFont /Arial /FontDescriptor << /FontWeight 400 /Flags 262144 >>"), false, false, false, false},
        {"TeX name without the serif flag", Simple("/BaseFont /ABCDEF+CMBX12 /FontDescriptor << /Flags 4 >>"), true,
         false, true, false},
        {"TeX slanted name, upright angle",
         Simple("/BaseFont /ABCDEF+CMSL10 /FontDescriptor << /Flags 4 /ItalicAngle 0 >>"), false, true, true, false},
        {"TeX typewriter", Simple("/BaseFont /ABCDEF+CMTT10 /FontDescriptor << /Flags 4 >>"), false, false, false,
         true},
        {"a sans name outweighs the serif flag",
         Simple("/BaseFont /ABCDEF+LMSans10-Regular-Identity-H /FontDescriptor << /Flags 70 /ItalicAngle -12 >>"),
         false, false, false, false},
        {"URW short style words", Simple("/BaseFont /ABCDEF+NimbusRomNo9L-MediItal"), true, true, true, false},
        {"an unstyled name: the italic angle",
         Simple("/BaseFont /ABCDEF+LinLibertineOI /FontDescriptor << /Flags 6 /ItalicAngle -12.0 >>"), false, true,
         true, false},
        {"an unstyled name: the force-bold flag",
         Simple("/BaseFont /ABCDEF+LinLibertineOZ /FontDescriptor << /Flags 262150 /ItalicAngle 0 >>"), true, false,
         true, false},
        {"weight 700 sets bold", Simple("/BaseFont /Arial /FontDescriptor 5 0 R"), true, false, false, false},
        {"flags", Simple("/BaseFont /X /FontDescriptor << /Flags 262211 >>"), true, true, true, true},
        {"weight as real is ignored", Simple("/BaseFont /X-Bold /FontDescriptor << /FontWeight 300.0 >>"), true,
         false, false, false},
        {"Type0 descriptor from the descendant",
         Simple("/Subtype /Type0 /BaseFont /X /DescendantFonts [6 0 R] /FontDescriptor << /Flags 64 >>"), false,
         false, true, false},
        {"Type0 with a direct descendant uses its own",
         Simple("/Subtype /Type0 /BaseFont /X /DescendantFonts [<< /FontDescriptor << /Flags 2 >> >>] "
                "/FontDescriptor << /Flags 64 >>"),
         false, true, false, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("case " + std::to_string(i) + " " + cases[i].label);
        // Object 5 is the descriptor with weight 700, and 6 a descendant whose descriptor has the
        // serif flag. In the Type0 cases the font's own descriptor has the italic flag, so the
        // outcome tells which was read: the descendant's when it is a reference, the font's own
        // when the descendant is written in place.
        Loaded l = LoadFonts("<< /F 4 0 R >>",
                             {cases[i].font, "<< /FontWeight 700 >>", "<< /FontDescriptor << /Flags 2 >> >>"});
        FontInfo& f = l["F"];
        EXPECT_EQ(f.IsBold, cases[i].bold);
        EXPECT_EQ(f.IsItalic, cases[i].italic);
        EXPECT_EQ(f.IsSerif, cases[i].serif);
        EXPECT_EQ(f.IsMonospace, cases[i].mono);
    }
}

TEST(FontsDictionaries, StyleFromTheProgramsOwnNames) {
    // A name and a descriptor that say nothing of the family or the weight:
    // the Type1 program's cleartext names and weight say it.
    const std::string cleartext = "%!PS-AdobeFont-1.0: Utopia-BoldItalic 001.001\n"
                                  "/FullName (Utopia Bold Italic) readonly def\n/FamilyName (Utopia) readonly def\n"
                                  "/Weight (Bold) readonly def\n/ItalicAngle -13 def\n/isFixedPitch false def\n"
                                  "currentfile eexec\n";
    // Each style is settled on its own by the first source that speaks to it. In the first case
    // /ItalicAngle 0 already answers for italic, so the program's -13 is not used, while bold and
    // serif still come from the program. The second case has no angle, so italic does come from
    // the program.
    const struct {
        const char* label;
        std::string descriptor;
        bool bold, italic, serif, mono;
    } cases[] = {
        {"the program says all it is asked", "<< /Flags 4 /ItalicAngle 0 /FontFile 6 0 R >>", true, false, true,
         false},
        {"the descriptor's weight before the program's", "<< /Flags 4 /FontWeight 400 /FontFile 6 0 R >>", false,
         true, true, false},
        {"the descriptor's fixed-pitch flag before the program's family", "<< /Flags 1 /FontFile 6 0 R >>", true,
         true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The BaseFont F15 gives no style away. The descriptor is object 5 and the program 6,
        // whose /Length1 covers the entire stream because nothing follows the eexec line.
        Loaded l = LoadFonts("<< /F 4 0 R >>", {Simple("/Subtype /Type1 /BaseFont /ABCDEF+F15 /FontDescriptor 5 0 R"),
                                                c.descriptor,
                                                StreamBody(cleartext, "/Length1 " + std::to_string(cleartext.size()))});
        FontInfo& f = l["F"];
        EXPECT_EQ(f.IsBold, c.bold);
        EXPECT_EQ(f.IsItalic, c.italic);
        EXPECT_EQ(f.IsSerif, c.serif);
        EXPECT_EQ(f.IsMonospace, c.mono);
    }
}

TEST(FontsDictionaries, ToUnicodeStreams) {
    const std::string cmap = "begincodespacerange <00> <FF> endcodespacerange beginbfchar <01> <0041> endbfchar";
    // The five fonts are objects 4 to 8 and their /ToUnicode targets 9 to 12. Good and Type0 share
    // stream 9, so the same map is read once with one-byte codes and once with two-byte codes.
    Loaded l = LoadFonts("<< /Good 4 0 R /Filter 5 0 R /Type0 6 0 R /Bad 7 0 R /Direct 8 0 R >>",
                         {Simple("/Subtype /TrueType /ToUnicode 9 0 R"), Simple("/Subtype /TrueType /ToUnicode 10 0 R"),
                          Simple("/Subtype /Type0 /Encoding /Identity-H /ToUnicode 9 0 R"),
                          Simple("/Subtype /Type0 /ToUnicode 11 0 R"),
                          Simple("/Subtype /TrueType /ToUnicode 12 0 R"), StreamBody(cmap),
                          StreamBody("xyz", "/Filter /JBIG2Decode /DecodeParms << >> /Filter /Unknown"),
                          StreamBody("beginbfchar <01> <0042> endbfchar beginbfrange <02> <02> <00660069> endbfrange"),
                          "<< /NotAStream true >>"});
    EXPECT_TRUE(l["Good"].HasToUnicode);
    EXPECT_EQ(l["Good"].ToUnicodeRef->ObjectNumber, 9);
    // Code 1 is mapped to A. Code 2 lies in the codespace but has no mapping, and comes out as the
    // character with its own value instead of being dropped.
    EXPECT_EQ(FontDecoder::DecodeText(&l["Good"], Lit("\x01\x02")), u"A\u0002");

    // When the stream yields no map, HasToUnicode stays false but the reference is still recorded,
    // so ToUnicodeRef being set does not mean that a map exists.
    EXPECT_FALSE(l["Filter"].HasToUnicode);
    ASSERT_TRUE(l["Filter"].ToUnicodeRef.has_value());
    EXPECT_EQ(l["Filter"].ToUnicodeRef->ObjectNumber, 10);

    // Identity-H codes are two bytes whatever the ToUnicode's codespace says.
    EXPECT_TRUE(l["Type0"].HasToUnicode);
    EXPECT_TRUE(l["Type0"].IsType0);
    EXPECT_EQ(FontDecoder::DecodeText(&l["Type0"], Hex("0001")), u"A");

    // A ligature range destination maps its code to the ligature text; the map is kept.
    EXPECT_TRUE(l["Bad"].HasToUnicode);
    EXPECT_EQ(l["Bad"].ToUnicodeMap.size(), 2u);
    EXPECT_TRUE(l["Bad"].IsType0);
    // The four bytes are read as codes 0001 and 0002 although the font names no /Encoding: the
    // first gives B, the second the two characters of 0066 0069, "fi".
    EXPECT_EQ(FontDecoder::DecodeText(&l["Bad"], Hex("00010002")), u"Bfi");

    // Object 12 is a plain dictionary and not a stream, so it gives no map either, with the
    // reference kept as before.
    EXPECT_FALSE(l["Direct"].HasToUnicode);
    EXPECT_TRUE(l["Direct"].ToUnicodeRef.has_value());
}

TEST(FontsDictionaries, IdentityHProgram) {
    const std::string descendant = "<< /Subtype /CIDFontType2 /FontDescriptor 6 0 R /DW 1000 >>";
    // None of these fonts has a /ToUnicode, so any text must come from the embedded program's own
    // character table. The descendant text is used twice, as object 5 and written in place inside
    // object 7; both reach the descriptor in object 6 and the program in object 9.
    Loaded l = LoadFonts(
        "<< /Ref 4 0 R /Direct 7 0 R /WithCMap 8 0 R >>",
        {Simple("/Subtype /Type0 /BaseFont /Arimo /Encoding /Identity-H /DescendantFonts [5 0 R]"), descendant,
         "<< /Type /FontDescriptor /FontFile2 9 0 R >>",
         Simple("/Subtype /Type0 /Encoding /Identity-H /DescendantFonts [" + descendant + "]"),
         Simple("/Subtype /Type0 /Encoding /Identity-V /DescendantFonts [5 0 R]"), ArimoStream()});
    FontInfo& ref = l["Ref"];
    EXPECT_TRUE(ref.ProgramLoadTried);
    ASSERT_NE(ref.EmbeddedProgram, nullptr);
    EXPECT_TRUE(ref.HasToUnicode);
    // 220 characters on 218 glyphs (a glyph keeps its first character).
    EXPECT_EQ(ref.ToUnicodeMap.size(), 218u);
    // The reverse map keeps all 220 characters, so two more characters can be encoded than glyphs
    // can be decoded; those share a glyph whose code reads back as another character.
    EXPECT_EQ(ref.ReverseToUnicodeMap.size(), 220u);
    EXPECT_EQ(*ref.ToUnicodeMap.Find(36), u"A");
    EXPECT_EQ(*ref.ReverseToUnicodeMap.Find(u'A'), 36);
    // The codes are two bytes each and equal the glyph numbers: 0x0024 is 36, the glyph of A, and
    // 0x0025 is 37, that of B.
    EXPECT_EQ(FontDecoder::DecodeText(&ref, Hex("00240025")), u"AB");
    ASSERT_TRUE(ref.DescendantFontRef.has_value());
    EXPECT_EQ(ref.DescendantFontRef->ObjectNumber, 5);

    // A descendant written in place: its descriptor is found there too.
    FontInfo& direct = l["Direct"];
    EXPECT_TRUE(direct.ProgramLoadTried);
    ASSERT_NE(direct.EmbeddedProgram, nullptr);
    EXPECT_TRUE(direct.HasToUnicode);
    // No object number exists for a descendant written in place, so code that needs it must look
    // in the font dictionary when this is empty.
    EXPECT_FALSE(direct.DescendantFontRef.has_value());
    EXPECT_EQ(FontDecoder::DecodeText(&direct, Hex("00240025")), u"AB");

    // Identity-V codes are CIDs as well: loaded at reading time, once.
    FontInfo& other = l["WithCMap"];
    EXPECT_EQ(other.Encoding, "Identity-V");
    EXPECT_TRUE(other.ProgramLoadTried);
    auto program = other.EmbeddedProgram;
    ASSERT_NE(program, nullptr);
    // A repeated call reports success and leaves the same program object in place; the pointer
    // comparison below would fail if the font were parsed again.
    EXPECT_TRUE(FontDecoder::LoadEmbeddedProgram(l.doc.get(), other));
    EXPECT_EQ(other.EmbeddedProgram, program);
    EXPECT_EQ(FontDecoder::DecodeText(&other, Hex("0024")), u"A");
}

TEST(FontsDictionaries, EmbeddedProgramFailures) {
    struct Case {
        const char* label;
        std::string font;
        std::vector<std::string> extra;
    } cases[] = {
        {"no descriptor", Simple("/Subtype /TrueType"), {}},
        {"descriptor not a dictionary", Simple("/Subtype /TrueType /FontDescriptor 5"), {}},
        {"no FontFile2", Simple("/Subtype /TrueType /FontDescriptor << /FontFile 5 0 R >>"), {"null"}},
        {"FontFile2 not a stream", Simple("/Subtype /TrueType /FontDescriptor << /FontFile2 5 0 R >>"),
         {"<< /Length 3 >>"}},
        {"not a font program", Simple("/Subtype /TrueType /FontDescriptor << /FontFile2 5 0 R >>"),
         {StreamBody("not a font")}},
        {"undecodable program", Simple("/Subtype /TrueType /FontDescriptor << /FontFile2 5 0 R >>"),
         {StreamBody("xyz", "/Filter /NoSuchFilter")}},
        {"descendant not a dictionary", Simple("/Subtype /Type0 /Encoding /Identity-H /DescendantFonts [5 0 R]"),
         {"[1 2]"}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("case " + std::to_string(i) + " " + cases[i].label);
        // The font must come first to be object 4, which the resource dictionary names; the case's
        // own bodies then start at 5, the number its references use.
        std::vector<std::string> extra{cases[i].font};
        extra.insert(extra.end(), cases[i].extra.begin(), cases[i].extra.end());
        Loaded l = LoadFonts("<< /F 4 0 R >>", extra);
        FontInfo& f = l["F"];
        EXPECT_FALSE(FontDecoder::LoadEmbeddedProgram(l.doc.get(), f));
        // A failed attempt is recorded as well. The flag thus means "tried" and not "loaded", and
        // EmbeddedProgram has to be checked for null separately.
        EXPECT_TRUE(f.ProgramLoadTried);
        EXPECT_EQ(f.EmbeddedProgram, nullptr);
    }
    // A direct simple font has no descriptor to follow.
    Loaded direct = LoadFonts("<< /F << /Subtype /TrueType /FontDescriptor << /FontFile2 4 0 R >> >> >>",
                              {ArimoStream()});
    // Object 4 is a usable Arimo program, so the failure comes from the font being written in
    // place and not from its data.
    EXPECT_FALSE(FontDecoder::LoadEmbeddedProgram(direct.doc.get(), direct["F"]));
}

TEST(FontsDictionaries, FallbackFacesOfTeXDocuments) {
    // pdfTeX, XeTeX and LuaTeX documents (make_style_fixtures.sh): every
    // font's style chooses the fallback face of the text it continues:
    // Tinos for the roman faces, Cousine for typewriter, Arimo for sans.
    const std::map<std::string, std::string> expected = {
        {"CMR10", "__FBT"},
        {"CMBX10", "__FBTB"},
        {"CMTI10", "__FBTI"},
        {"CMTT10", "__FBC"},
        {"NimbusRomNo9L-MediItal", "__FBTBI"},
        {"NimbusSanL-Regu", "__FB"},
        {"LMRoman10-Regular", "__FBT"},
        {"LMRoman10-Bold", "__FBTB"},
        {"LMRoman10-Italic", "__FBTI"},
        {"LMRomanSlant10-Regular", "__FBTI"},
        {"LMRoman10-BoldItalic", "__FBTBI"},
        {"LMMono10-Regular", "__FBC"},
        {"LMSans10-Regular", "__FB"},
    };
    for (const char* file : {"pdftex-styles.pdf", "xetex-styles.pdf", "luatex-styles.pdf"}) {
        SCOPED_TRACE(file);
        auto doc = std::make_unique<PdfDocument>(
            ReadFile(SourcePath(std::string("tests/content/fonts/fixtures/style/") + file)));
        doc->Load();
        const FontDecoder::FontMap fonts = FontDecoder::GetPageFonts(*doc, doc->Pages.at(0));
        size_t seen = 0;
        for (const auto& [name, font] : fonts) {
            auto dict = As<PdfDict>(doc->ResolveObject(*font->FontRef));
            std::string base = dict->GetName("BaseFont").value_or("");
            // Cuts off a subset prefix such as ABCDEF+. Without a plus sign, find returns npos,
            // and npos + 1 wraps to 0, so the whole name is kept.
            base = base.substr(base.find('+') + 1);
            // The suffix is exactly 11 characters long, so a change to one of the two must be made
            // to the other.
            if (base.ends_with("-Identity-H")) base.resize(base.size() - 11);
            SCOPED_TRACE(base);
            const auto want = expected.find(base);
            // A font not listed above ends the entire test here, because going on would
            // dereference the end iterator.
            ASSERT_NE(want, expected.end());
            EXPECT_EQ(FallbackFontNames::GetResourceName(font.get()), want->second);
            ++seen;
        }
        // Without this count, a file whose fonts were not found would pass, since the loop body
        // would never run.
        EXPECT_EQ(seen, 7u);
    }
}

TEST(FontsDictionaries, TrueTypeWithoutEncodingOfAStandardFace) {
    // No /Encoding and no program: the standard face the name says shows
    // its built-in encoding (0xF1 ae, 0xF9 oslash in StandardEncoding); an
    // embedded program, another name or a named encoding keep WinAnsi.
    const struct {
        const char* label;
        std::string font;
        // The third byte, 0x27, also tells the tables apart: it is the curly right quote U+2019 in
        // StandardEncoding and the straight apostrophe in WinAnsi, where 0xF1 and 0xF9 are n with
        // tilde and u with grave.
        std::u16string text;
    } cases[] = {
        {"ArialMT, not embedded", Simple("/Subtype /TrueType /BaseFont /ArialMT /FontDescriptor << /Flags 32 >>"),
         u"\u00E6\u00F8\u2019"},
        {"Times New Roman, no descriptor", Simple("/Subtype /TrueType /BaseFont /TimesNewRomanPSMT"),
         u"\u00E6\u00F8\u2019"},
        {"embedded", Simple("/Subtype /TrueType /BaseFont /ArialMT /FontDescriptor << /Flags 32 /FontFile2 5 0 R >>"),
         u"\u00F1\u00F9'"},
        {"not a standard face", Simple("/Subtype /TrueType /BaseFont /Verdana"), u"\u00F1\u00F9'"},
        {"WinAnsi named", Simple("/Subtype /TrueType /BaseFont /ArialMT /Encoding /WinAnsiEncoding"), u"\u00F1\u00F9'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Object 5 is not a usable font, yet the "embedded" case still gets WinAnsi: having a
        // /FontFile2 decides the encoding, whether or not the program can be read.
        Loaded l = LoadFonts("<< /F 4 0 R >>", {c.font, StreamBody("not a font")});
        EXPECT_EQ(FontDecoder::DecodeText(&l["F"], Lit("\xF1\xF9'")), c.text);
    }
}
