/*
 * Reads outlines of PDF files, splits files at their bookmarks and checks how the parts are named.
 * Inputs are fixtures or small files made with AssemblySource and AddFlatOutline, and BookmarkList
 * and SegmentList fold a whole result into one line, so one comparison covers titles, levels,
 * pages and order. The error cases also pin down which check comes first. The last test calls the
 * naming functions directly, with a UsedNames object that carries the names already given from
 * call to call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/objects/PdfObjects.h"
#include "core/support/Text.h"
#include "operations/assembly/OutlineReader.h"
#include "operations/assembly/PdfSplitter.h"
#include "operations/assembly/AssemblyTestUtil.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;
using namespace Vorn::Pagewright::Testing::AssemblyTesting;

namespace {

// "title@level:page" per bookmark (UTF-8), space-separated.
std::string BookmarkList(const std::vector<PdfBookmark>& bookmarks) {
    // Page 0 marks a bookmark that leads to no page, as in "URI@1:0".
    std::string out;
    for (const PdfBookmark& b : bookmarks)
        out += (out.empty() ? "" : " ") + Text::Utf8Encode(b.Title) + "@" + std::to_string(b.Level) + ":" +
               std::to_string(b.StartPage);
    return out;
}

// "title:start-end=file" per segment.
std::string SegmentList(const std::vector<PdfBookmarkSegment>& segments) {
    std::string out;
    for (const PdfBookmarkSegment& s : segments)
        out += (out.empty() ? "" : " ") + Text::Utf8Encode(s.Title) + ":" + std::to_string(s.StartPage) + "-" +
               std::to_string(s.EndPage) + "=" + Text::Utf8Encode(s.FileName);
    return out;
}

// A ten-page file with top-level items (title, 1-based page).
std::string TenPages(const std::vector<std::pair<std::string, int>>& marks) {
    // Writes to the same ten.pdf on every call, so a path returned earlier then refers to the new
    // content.
    AssemblySource file;
    file.pages = 10;
    std::vector<std::pair<std::string, std::string>> items;
    // The pages are objects 3 to 12, so page p is object 2 + p. Page 11 therefore points to object
    // 13, which does not exist; the error test uses this for a bookmark without a page.
    for (const auto& [title, page] : marks) items.push_back({"(" + title + ")", "[" + std::to_string(2 + page) + " 0 R /Fit]"});
    AddFlatOutline(file, items);
    return WriteAssemblyTemp(file.Build(), "ten.pdf");
}

}  // namespace

TEST(OperationsAssemblyBookmarks, DestinationKinds) {
    EXPECT_EQ(BookmarkList(PdfSplitter::GetBookmarks(AssemblyFixture("hand_tree.pdf"))),
              "Explicit@1:3 Child@2:2 GoTo@1:3 Named@1:3 NamedString@1:2 Integer@1:1 URI@1:0 Hello \xC4\x8D@1:2");
    EXPECT_EQ(BookmarkList(PdfSplitter::GetBookmarks(AssemblyFixture("outline_objstm.pdf"))),
              "Intro@1:1 Methods@1:4 Setup@2:5 \xCE\xA9 R\xC3\xA9sultats@2:6 intro@1:9");

    // Integers out of range, a missing name, a loop of named destinations,
    // a destination dictionary, and a name-tree definition that comes after
    // a /Dests one of the same key.
    AssemblySource file;
    file.pages = 10;
    // Has to be set before AddFlatOutline, which appends its /Outlines entry to this string; a
    // later assignment would wipe that out.
    file.catalogExtra = "/Dests << /Loop /Loop /Dup [4 0 R /Fit] >> /Names << /Dests << /Names [(Dup) [5 0 R] "
                        "(Dict) << /D [6 0 R] >>] >> >>";
    AddFlatOutline(file, {{"(A)", "[99 /Fit]"}, {"(B)", "[-1]"}, {"(C)", "/Nowhere"}, {"(D)", "/Loop"},
                          {"(E)", "(Dict)"}, {"(F)", "/Dup"}, {"(G)", "[]"}, {"(H)", "[(x)]"}, {"(I)", "[9 /Fit]"}});
    // Entries without a page stay in the list with 0. Integers count pages from zero, so 9 is page
    // 10 while 99 and -1 are out of range. /Dict leads through its /D to object 6, page 4. /Dup is
    // object 4, page 2, because the /Dests entry wins over object 5 in the name tree.
    EXPECT_EQ(BookmarkList(PdfSplitter::GetBookmarks(WriteAssemblyTemp(file.Build(), "kinds.pdf"))),
              "A@1:0 B@1:0 C@1:0 D@1:0 E@1:4 F@1:2 G@1:0 H@1:0 I@1:10");

    EXPECT_EQ((PdfBookmark{u"Intro", 1, 3}).ToString(), u"[L1 p3] Intro");
}

TEST(OperationsAssemblyBookmarks, DeepAndLoopingOutlinesEnd) {
    // 60 nested levels: 50 are read. The deepest item's /First leads back
    // to the top, which ends there.
    AssemblySource file;
    file.catalogExtra = "/Outlines 199 0 R";
    file.objects.push_back({199, "<< /First 200 0 R >>"});
    // Item i is object 200 + i and the sole child of the one before it, so its level is i + 1. The
    // last one, 259, points back to 200.
    for (int i = 0; i < 60; ++i)
        file.objects.push_back({200 + i, "<< /Title (L" + std::to_string(i + 1) + ") /First " +
                                             std::to_string(i == 59 ? 200 : 201 + i) + " 0 R /Dest [3 0 R] >>"});
    auto doc = LoadAssembled(file.Build());
    const std::vector<OutlineEntry> entries = OutlineReader::ReadOutline(*doc);
    // Reading stops at level 50, object 249, so it ends before it would come to the loop at the
    // bottom.
    ASSERT_EQ(entries.size(), 50u);
    EXPECT_EQ(entries.back().Level, 50);

    // A catalog without /Outlines gives an empty list, not an error.
    AssemblySource none;
    auto plain = LoadAssembled(none.Build());
    EXPECT_TRUE(OutlineReader::ReadOutline(*plain).empty());
}

TEST(OperationsAssemblyBookmarks, Segments) {
    // Left at its defaults for the cases below, so the file names come from the titles.
    PdfSplitByBookmarksOptions options;
    struct Case {
        std::vector<std::pair<std::string, int>> marks;
        std::string segments;
    } cases[] = {
        {{{"One", 1}, {"Four", 4}, {"Nine", 9}}, "One:1-3=One.pdf Four:4-8=Four.pdf Nine:9-10=Nine.pdf"},
        // Pages before the first bookmark join the first segment; entries
        // sorted by page, equal pages in outline order, both kept.
        {{{"Late", 7}, {"Three", 3}, {"Same", 7}}, "Three:1-6=Three.pdf Late:7-7=Late.pdf Same:7-10=Same.pdf"},
        {{{"Intro", 1}, {"intro", 5}, {"A/B.", 6}, {"", 8}, {" . ", 9}},
         "Intro:1-4=Intro.pdf intro:5-5=intro_2.pdf A/B.:6-7=A_B.pdf :8-8=section_04.pdf  . :9-10=section_05.pdf"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // A segment ends on the page before the next one starts, but not before its own start:
        // Late and Same both start on page 7, so Late is 7-7 and Same runs to the end. In the
        // third case "intro" differs from "Intro" by case alone and gets _2. The empty title and "
        // . " leave nothing to name a file after, so they get their position in the list, 04 and
        // 05, though the segment keeps the title as it was.
        const std::vector<PdfBookmarkSegment> segments = PdfSplitter::SplitByBookmarks(TenPages(cases[i].marks), options);
        EXPECT_EQ(SegmentList(segments), cases[i].segments) << "case " << i;
        for (const PdfBookmarkSegment& s : segments) {
            auto doc = LoadAssembled(s.Data);
            // The page numbers in a segment are a claim about the source; this checks that its
            // data holds as many pages.
            EXPECT_EQ(doc->PageCount(), s.EndPage - s.StartPage + 1) << "case " << i;
        }
    }

    options.Prefix = u"x-";
    options.Suffix = u"-y";
    // Without titles the names are numbered from 01. Prefix and suffix go around that base, inside
    // the extension.
    options.UseTitlesInFileNames = false;
    EXPECT_EQ(SegmentList(PdfSplitter::SplitByBookmarks(TenPages({{"a", 1}, {"b", 2}, {"c", 3}}), options)),
              "a:1-1=x-section_01-y.pdf b:2-2=x-section_02-y.pdf c:3-10=x-section_03-y.pdf");
}

TEST(OperationsAssemblyBookmarks, SplitErrors) {
    PdfSplitByBookmarksOptions deep0;
    // An invalid value, paired below with other bad input to show which complaint comes first.
    deep0.MaxDepth = 0;
    AssemblySource plain;
    const std::string noOutline = WriteAssemblyTemp(plain.Build(), "plain.pdf");
    // The messages show the order of the checks. An empty path is reported even with a bad
    // MaxDepth, and a bad MaxDepth even for an encrypted file, so path comes first, then options,
    // then encryption.
    struct Case {
        std::function<void()> call;
        std::string error;
    } cases[] = {
        {[&] { PdfSplitter::SplitByBookmarks(AssemblyCoreFixture("qpdf_encrypted_rc4.pdf"), deep0); },
         "ArgumentException: MaxDepth must be at least 1. (Parameter 'options')"},
        {[&] { PdfSplitter::SplitByBookmarks(AssemblyCoreFixture("qpdf_encrypted_rc4.pdf"), std::nullopt); },
         "NotSupportedException: Cannot split encrypted PDF files. Remove password protection first."},
        {[&] { PdfSplitter::GetBookmarks(AssemblyCoreFixture("qpdf_encrypted_rc4.pdf")); },
         "NotSupportedException: Cannot read bookmarks from encrypted PDF files. Remove password protection first."},
        {[&] { PdfSplitter::SplitByBookmarks("", deep0); }, "ArgumentNullException: Value cannot be null. (Parameter 'inputPath')"},
        {[&] { PdfSplitter::GetBookmarks(""); }, "ArgumentNullException: Value cannot be null. (Parameter 'inputPath')"},
        {[&] { PdfSplitter::SplitByBookmarks(noOutline, std::nullopt); },
         "InvalidOperationException: The PDF has no usable bookmarks (table of contents) to split on. Either it "
         "contains no outline, or no bookmark destinations could be resolved to pages."},
        // Only entries leading to a page count.
        {[&] { PdfSplitter::SplitByBookmarks(TenPages({{"x", 11}}), std::nullopt); },
         "InvalidOperationException: The PDF has no usable bookmarks (table of contents) to split on. Either it "
         "contains no outline, or no bookmark destinations could be resolved to pages."},
    };
    // The last case rewrites ten.pdf, so the file for the name checks below has to be made after
    // this loop.
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(AssemblyError(cases[i].call), cases[i].error) << "case " << i;
    // Reading the bookmarks of a file without an outline is fine and gives an empty list;
    // splitting on them is the error.
    EXPECT_TRUE(PdfSplitter::GetBookmarks(noOutline).empty());

    // A prefix or suffix never takes a part out of the output folder.
    const std::string outline = TenPages({{"x", 1}});
    // Both kinds of slash count as separators, and two dots in a row are refused anywhere, even
    // inside "-..-". Single dots as in "v1.2-" are accepted, as are spaces and accented letters.
    const struct {
        const char16_t* prefix;
        const char16_t* suffix;
        const char* which;  // nullptr: accepted
    } names[] = {
        {u"../esc-", u"", "prefix"}, {u"a/b", u"", "prefix"},   {u"", u"/..", "suffix"},
        {u"x\\y", u"", "prefix"},   {u"..", u"", "prefix"},    {u"", u"-..-", "suffix"},
        {u"v1.2-", u".final", nullptr}, {u"Été ", u" (copy)", nullptr},
    };
    for (const auto& n : names) {
        PdfSplitByBookmarksOptions options;
        options.Prefix = n.prefix;
        options.Suffix = n.suffix;
        const std::string outcome = AssemblyError([&] { PdfSplitter::SplitByBookmarks(outline, options); });
        // `which` goes into the message, so a refusal that blames the suffix for a bad prefix
        // fails too.
        if (n.which)
            EXPECT_EQ(outcome, std::string("ArgumentException: The file name ") + n.which +
                                   " may not hold a path separator or \"..\". (Parameter 'options')");
        else
            EXPECT_EQ(outcome, "");
    }
}

TEST(OperationsAssemblyBookmarks, FileNames) {
    // Separators and control characters become underscores, and spaces, including U+00A0 and
    // U+3000, are trimmed from both ends, dots from the end. Then the name is cut to 120 units and
    // spaces are trimmed again: 119 letters, two spaces and a "b" end at the first space, which
    // leaves 119.
    struct Case {
        std::u16string in;
        std::u16string out;
    } sanitize[] = {
        {u"", u""},
        {u"A/B.", u"A_B"},
        {u"  tab\there. . ", u"tab_here"},
        {u"a\u0001b\u001Fc", u"a_b_c"},
        {u"\u00A0x\u3000", u"x"},
        {u"...", u""},
        {std::u16string(119, u'a') + u"  b", std::u16string(119, u'a')},
        {std::u16string(130, u'z'), std::u16string(120, u'z')},
        {std::u16string(119, u'q') + u"..", std::u16string(119, u'q')},
        // Cut at 120 and trimmed again, but trailing dots stay.
        {std::u16string(119, u'r') + u".x", std::u16string(119, u'r') + u"."},
    };
    for (size_t i = 0; i < std::size(sanitize); ++i)
        EXPECT_EQ(PdfSplitter::SanitizeFileName(sanitize[i].in), sanitize[i].out) << "case " << i;

    PdfSplitByBookmarksOptions options;
    // Shared by the calls below, so each result depends on the ones before it and their order
    // cannot be changed. Names are compared without regard to case but keep their own spelling.
    // "intro_2" runs into INTRO_2 and becomes intro_2_2; the later "intro" finds both intro and
    // intro_2 taken and becomes intro_3.
    PdfSplitter::UsedNames used;
    EXPECT_EQ(PdfSplitter::BuildSegmentFileName(u"Intro", 0, options, used), u"Intro.pdf");
    EXPECT_EQ(PdfSplitter::BuildSegmentFileName(u"INTRO", 1, options, used), u"INTRO_2.pdf");
    EXPECT_EQ(PdfSplitter::BuildSegmentFileName(u"intro_2", 2, options, used), u"intro_2_2.pdf");
    EXPECT_EQ(PdfSplitter::BuildSegmentFileName(u"intro", 3, options, used), u"intro_3.pdf");
    // The index counts from zero, the name from one, and the number simply grows past two digits.
    EXPECT_EQ(PdfSplitter::BuildSegmentFileName(u"", 99, options, used), u"section_100.pdf");
    EXPECT_EQ(PdfSplitter::BuildSegmentFileName(u"\u00C9t\u00E9", 5, options, used), u"\u00C9t\u00E9.pdf");
    // Ignoring case also works beyond ASCII: É and é count as the same letter.
    EXPECT_EQ(PdfSplitter::BuildSegmentFileName(u"\u00E9T\u00C9", 6, options, used), u"\u00E9T\u00C9_2.pdf");

    // Whole names stay within 255 bytes of UTF-8, cut at a character and
    // still unique: 84 CJK characters are 252 bytes, an astral one 4.
    const std::u16string cjk(100, u'\u6F22');
    std::u16string astral;
    // This character takes two UTF-16 units and four bytes of UTF-8, so a cut between the two
    // units would break it.
    for (int i = 0; i < 70; ++i) astral += u"\U0001F600";
    // ".pdf" leaves 251 of the 255 bytes. At 3 bytes a character that is 83 CJK characters, or 82
    // once "p-" and "-s" take 4 more bytes. After a prefix of 30 bytes, 221 remain for 55 astral
    // characters, which are 110 units.
    struct Long {
        const char* label;
        std::u16string prefix, title, suffix;
        size_t count;         // names made from the same title
        size_t baseUnits;     // UTF-16 units kept of the title in the first name
    } longs[] = {
        {"CJK title", u"", cjk, u"", 3, 83},
        {"CJK with prefix and suffix", u"p-", cjk, u"-s", 2, 82},
        {"astral title after a long prefix", std::u16string(30, u'p'), astral, u"", 2, 110},
        {"short title", u"", u"Intro", u"", 1, 5},
    };
    for (const Long& l : longs) {
        SCOPED_TRACE(l.label);
        PdfSplitByBookmarksOptions o;
        o.Prefix = l.prefix;
        o.Suffix = l.suffix;
        PdfSplitter::UsedNames names;
        std::vector<std::u16string> made;
        for (size_t i = 0; i < l.count; ++i) {
            // The same title again needs a number, and that takes room too. In the second row the
            // first name has 4 + 246 + 4 = 254 bytes, so adding "_2" would make 256 and the title
            // has to give up another character.
            const std::u16string name = PdfSplitter::BuildSegmentFileName(l.title, static_cast<int32_t>(i), o, names);
            const std::string bytes = Text::Utf8Encode(name);
            EXPECT_LE(bytes.size(), 255u) << bytes;
            // A name cut inside a character would not come back the same from UTF-8.
            EXPECT_EQ(Text::Utf8Decode(bytes), name) << "a character was cut in two";
            EXPECT_TRUE(name.starts_with(l.prefix) && name.ends_with(u".pdf"));
            // Shortening must not undo the numbering: names from one title still have to differ
            // after the cut.
            for (const std::u16string& earlier : made) EXPECT_NE(name, earlier);
            made.push_back(name);
        }
        // Sizes here are UTF-16 units, not bytes; the 4 is for ".pdf". Prefix and suffix are kept
        // whole, and the title alone is shortened.
        EXPECT_EQ(made[0].size(), l.prefix.size() + l.baseUnits + l.suffix.size() + 4);
    }
}
