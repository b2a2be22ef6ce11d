// Stamp preparation: renaming, the opacity state, refusals and the copy of
// the stamp's objects into the target's numbering.

#include <gtest/gtest.h>

#include <string>

#include "core/document/PdfDocument.h"
#include "core/filters/FlateCodec.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Exceptions.h"
#include "features/marking/PdfStamper.h"
#include "features/marking/StampEngine.h"
#include "support/PdfBuilder.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;

namespace {

// Builds small PDFs in memory and compares the exact bytes, object numbers and messages that the
// stamping code gives for them. Two tests feed RewriteNames plain content and one calls
// PrepareStamp; the tests of Apply load a target and a stamp with Load() first and then inspect
// the returned object and stream modifications. The tests of StampCore go from file bytes to file
// bytes plus a result, so they also cover loading, refusals and warnings. Text crosses into the
// engine through StampText and comes back through StampString, whose second form inflates a stream
// modification first. The tests share no state beyond these helpers.
Bytes StampText(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string StampString(const Bytes& b) { return std::string(b.begin(), b.end()); }
// A page's new content, which leaves the engine deflated.
std::string StampString(const StreamModification& mod) {
    // The expectation records a failure but does not stop the helper, so the flag is asked again
    // below: data that is not deflated is returned as it is instead of being fed to Inflate.
    EXPECT_TRUE(mod.IsDeflated);
    return StampString(mod.IsDeflated ? FlateCodec::Inflate(mod.Data) : mod.Data);
}

// Pages with the given content each; resources with a font F1 (object 9).
Bytes StampFile(int pages, const std::string& content, const std::string& trailerExtra = "",
                const std::string& pageEntries = "/MediaBox [0 0 200 200]") {
    // Tests rely on this numbering: pages take even numbers from 10 and their contents the odd
    // number after. Three pages are 10, 12 and 14 with contents 11, 13 and 15, so the first free
    // number is 16.
    Testing::PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int i = 0; i < pages; ++i) kids += std::to_string(10 + 2 * i) + " 0 R ";
    // The resources hang on the page tree node, so the pages only inherit them and the engine has
    // to look upwards. /ProcSet is an array, not a dictionary of names, which gives the stamp
    // something to leave out.
    b.Object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) +
                    " /Resources << /Font << /F1 9 0 R >> /ProcSet [/PDF] >> >>");
    // /Widths is a reference on purpose: copying the font into another file must follow it to
    // object 8 and renumber that too.
    b.Object(9, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Widths 8 0 R >>");
    b.Object(8, "[600 600]");
    for (int i = 0; i < pages; ++i) {
        b.Object(10 + 2 * i, "<< /Type /Page /Parent 2 0 R " + pageEntries + " /Contents " +
                                 std::to_string(11 + 2 * i) + " 0 R >>");
        b.Stream(11 + 2 * i, "", content);
    }
    // The extra trailer text is joined on directly, so callers bring their own leading space.
    return b.FinishClassic("/Root 1 0 R" + trailerExtra);
}

}  // namespace

TEST(StampEngine, RenamesNameTokensOnly) {
    StampNameMap names;
    names.Set("F1", "_S_F1");
    // The rows settle where a name ends. A slash, a bracket, white space, 0x85, 0xA0 and 0x0B end
    // it, but a closing parenthesis or a brace does not, so "/F1)" stays. F10 is a longer name,
    // and F#31 is compared as written although #31 is the escape for "1". Strings, comments and
    // inline image data between ID and EI keep their bytes.
    struct Case {
        const char* content;
        const char* expected;
    } cases[] = {
        {"/F1 12 Tf", "/_S_F1 12 Tf"},
        {"/F1/F1[/F1]", "/_S_F1/_S_F1[/_S_F1]"},
        {"(/F1 ) Tj /F1", "(/F1 ) Tj /_S_F1"},        // never in strings; the last byte too
        {"/F1) /F1{ /F10 /F#31 x", "/F1) /F1{ /F10 /F#31 x"},
        {"/F1\x85 /F1\xA0 /F1\x0B x", "/_S_F1\x85 /_S_F1\xA0 /_S_F1\x0B x"},
        {"BI /W 1 /H 1 /BPC 8 /CS /G ID /F1 \nEI /F1 Do", "BI /W 1 /H 1 /BPC 8 /CS /G ID /F1 \nEI /_S_F1 Do"},
        {"% /F1 comment\n/F1 Do", "% /F1 comment\n/_S_F1 Do"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StampString(StampEngine::RewriteNames(StampText(c.content), names)), c.expected) << c.content;
    }
    // The zero byte is pushed on separately because a C string would stop at it. It does not end a
    // name either, so the content comes back unchanged.
    Bytes zero = StampText("/F1");
    zero.push_back(0);
    EXPECT_EQ(StampEngine::RewriteNames(zero, names), zero);
}

// The entries work as successive replacements. /F1 becomes /_S_F1 by the first entry, and the
// second takes that result on to /_S__S_F1; a single lookup per name would stop at /_S_F1.
TEST(StampEngine, EntriesApplyInMapOrder) {
    StampNameMap names;
    names.Set("F1", "_S_F1");
    names.Set("_S_F1", "_S__S_F1");
    EXPECT_EQ(StampString(StampEngine::RewriteNames(StampText("/F1 /_S_F1 Tf"), names)), "/_S__S_F1 /_S__S_F1 Tf");
}

TEST(StampEngine, PrepareStampBytesAndOpacityState) {
    PdfDocument stamp(StampFile(1, "/F1 9 Tf"));
    stamp.Load();
    // The page dictionary has no /Resources of its own here, so a plain Get on it would find
    // nothing.
    auto resources = As<PdfDict>(stamp.GetInheritedAttribute(stamp.Pages[0].Dict, "Resources"));
    // Full opacity needs no graphics state, so the content gets only its q ... Q and the renamed
    // font, and Font is the one category left.
    const PreparedStamp plain = StampEngine::PrepareStamp(stamp, resources, StampText("/F1 9 Tf"), 1.0);
    EXPECT_EQ(StampString(plain.Content), "q\n/_S_F1 9 Tf\nQ\n");
    EXPECT_EQ(plain.Categories.Count(), 1u);  // /ProcSet left out
    // Below 1 a state named _S_OpGS is added and set right after the q, before the stamp draws.
    // The value is rounded to four decimals, so 0.123456 is written as 0.1235 for both fills (/ca)
    // and strokes (/CA).
    const PreparedStamp half = StampEngine::PrepareStamp(stamp, resources, StampText("x"), 0.123456);
    EXPECT_EQ(StampString(half.Content), "q\n/_S_OpGS gs\nx\nQ\n");
    const auto* states = half.Categories.Find("ExtGState");
    // Stops the test on null, because the next line dereferences the pointer.
    ASSERT_NE(states, nullptr);
    EXPECT_EQ((*states->Find("_S_OpGS"))->ToPdfString(), "<</Type /ExtGState\n/ca 0.1235\n/CA 0.1235\n>>");
}

TEST(StampEngine, StampPageOutOfRange) {
    PdfDocument target(StampFile(3, "BT ET"));
    target.Load();
    PdfDocument stamp(StampFile(2, "/F1 9 Tf"));
    stamp.Load();
    // Page 3 exists in the target but not in the two-page stamp, so this also proves that the
    // range is taken from the stamp. 0 checks that numbering starts at 1.
    for (int page : {0, 3}) {
        try {
            StampEngine::Apply(target, stamp, page, true, std::nullopt, 1.0);
            // Reached only if Apply returns without throwing.
            ADD_FAILURE() << page;
        } catch (const ArgumentException& e) {
            EXPECT_EQ(e.BareMessage(), u"Stamp page " + std::u16string(page ? u"3" : u"0") + u" is out of range (1-2).");
        }
    }
}

TEST(StampEngine, StampObjectsAreCopiedAboveTheTarget) {
    PdfDocument target(StampFile(3, "BT ET"));
    target.Load();
    PdfDocument stamp(StampFile(1, "/F1 9 Tf"));
    stamp.Load();
    // The target has three pages, so 9 in the page range matches nothing and is passed over
    // without an error; only page 2 is stamped.
    const StampEngineResult result =
        StampEngine::Apply(target, stamp, 1, true, std::vector<int32_t>{2, 9}, 1.0);
    EXPECT_EQ(result.PagesStamped, 1);
    // Innermost first: the widths (17), the font (16), then page 2.
    ASSERT_EQ(result.ObjectModifications.size(), 3u);
    EXPECT_EQ(result.ObjectModifications[0].ObjectNumber, 17);
    EXPECT_EQ(result.ObjectModifications[1].ObjectNumber, 16);
    // The copied font must point at the new number of its widths. A leftover 8 0 R would be easy
    // to miss, since both files are built alike and the target has an object 8 of its own.
    EXPECT_NE(result.ObjectModifications[1].Object->ToPdfString().find("/Widths 17 0 R"), std::string::npos);
    const auto page = As<PdfDict>(result.ObjectModifications[2].Object);
    ASSERT_TRUE(page);
    EXPECT_EQ(result.ObjectModifications[2].ObjectNumber, 12);
    // A page with a single content stream keeps its reference; the new bytes travel in the stream
    // modification instead.
    EXPECT_EQ(page->Get("Contents")->ToPdfString(), "13 0 R");
    const auto fonts = As<PdfDict>(As<PdfDict>(page->Get("Resources"))->Get("Font"));
    // Both files call their font F1. The prefix keeps them apart: F1 still leads to the target's
    // font 9 and _S_F1 to the copy 16.
    EXPECT_EQ(fonts->Get("F1")->ToPdfString(), "9 0 R");
    EXPECT_EQ(fonts->Get("_S_F1")->ToPdfString(), "16 0 R");
    ASSERT_EQ(result.StreamModifications.size(), 1u);
    // Overlay: the page's own content in q ... Q first.
    EXPECT_EQ(StampString(result.StreamModifications[0]), "q\nBT ET\nQ\n\nq\n/_S_F1 9 Tf\nQ\n");
}

// The stamp turns with the target page's /Rotate (own or inherited) so that
// it reads upright as the page is viewed; an overlaid page's content is
// wrapped so that the state it leaves does not reach the stamp.
TEST(StampEngine, StampIsTurnedWithThePageAndThePageContentIsWrapped) {
    // On this 300 by 200 page the matrix for 90 sends (x, y) to (300 - y, x), so the stamp's
    // origin lands in the lower right corner. For 180 it is (300 - x, 200 - y), for 270 (y, 200 -
    // x). The turn sits in a q ... Q around the stamp's own pair, so it ends with the stamp.
    // Angles that are not a multiple of 90 add no matrix.
    struct Case {
        const char* label;
        std::string pageEntries;
        bool overlay;
        std::string expected;
    } cases[] = {
        {"no /Rotate, overlay", "/MediaBox [0 0 300 200]", true, "q\n2 0 0 2 0 0 cm\nQ\n\nq\n/_S_F1 9 Tf\nQ\n"},
        {"90, overlay", "/MediaBox [0 0 300 200] /Rotate 90", true,
         "q\n2 0 0 2 0 0 cm\nQ\n\nq\n0 1 -1 0 300 0 cm\nq\n/_S_F1 9 Tf\nQ\nQ\n"},
        {"180, underlay", "/MediaBox [0 0 300 200] /Rotate 180", false,
         "q\n-1 0 0 -1 300 200 cm\nq\n/_S_F1 9 Tf\nQ\nQ\n\n2 0 0 2 0 0 cm"},
        {"-90 counts as 270", "/MediaBox [0 0 300 200] /Rotate -90", true,
         "q\n2 0 0 2 0 0 cm\nQ\n\nq\n0 -1 1 0 0 200 cm\nq\n/_S_F1 9 Tf\nQ\nQ\n"},
        {"45 counts as 0", "/MediaBox [0 0 300 200] /Rotate 45", false, "q\n/_S_F1 9 Tf\nQ\n\n2 0 0 2 0 0 cm"},
    };
    PdfDocument stamp(StampFile(1, "/F1 9 Tf"));
    stamp.Load();
    for (const Case& c : cases) {
        // The page content leaves a doubled matrix behind. An overlay drawn after it without the
        // wrapping would come out twice as large; an underlay comes first, so there the content
        // stays as it is.
        PdfDocument target(StampFile(1, "2 0 0 2 0 0 cm", "", c.pageEntries));
        target.Load();
        const StampEngineResult result = StampEngine::Apply(target, stamp, 1, c.overlay, std::nullopt, 1.0);
        ASSERT_EQ(result.StreamModifications.size(), 1u) << c.label;
        EXPECT_EQ(StampString(result.StreamModifications[0]), c.expected) << c.label;
    }
}

TEST(StampEngine, NothingSelectedLeavesTheFileAlone) {
    const Bytes target = StampFile(2, "BT ET");
    PdfStampOptions options;
    // The file has two pages, so page 7 selects none and the bytes must come back identical, not
    // merely equivalent.
    options.PageRange = std::vector<int32_t>{7};
    EXPECT_EQ(PdfStamper::StampCore(target, StampFile(1, "/F1 9 Tf"), false, &options).first, target);
    // Null options mean the defaults, which here take stamp page 1. A page with empty content is
    // reported as a warning and not thrown as an error.
    const auto [copy, blank] = PdfStamper::StampCore(target, StampFile(1, ""), true, nullptr);
    EXPECT_EQ(copy, target);
    EXPECT_EQ(blank.PagesStamped, 0);
    EXPECT_EQ(blank.Warnings, std::vector<std::u16string>{u"Stamp page 1 draws nothing; nothing was stamped."});
}

// Content that cannot be read is named: a target page is left unstamped
// and the others are stamped; a stamp page stamps nothing.
TEST(StampEngine, UnreadableContentIsNamed) {
    // The stream claims to be deflated but holds plain text, so decoding fails when the content is
    // read, not when the file is loaded.
    const std::string bad = "/Filter /FlateDecode";
    Testing::PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
    b.Stream(4, bad, "not deflated");
    b.Object(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 6 0 R >>");
    b.Stream(6, "", "0 0 10 10 re f");
    const Bytes broken = b.FinishClassic("/Root 1 0 R");
    // The same broken file plays both parts. As target its page 1 is skipped and page 2 stamped,
    // giving a count of 1; as stamp its page 1 is the one wanted, so the count is 0 although the
    // target is fine.
    struct Case {
        const char* label;
        const Bytes target;
        const Bytes stamp;
        int32_t stampPage;
        int32_t stamped;
        const char16_t* warning;
    } cases[] = {
        {"target page", broken, StampFile(1, "0 g"), 1, 1,
         u"Page 1: content stream could not be read ("},
        {"stamp page", StampFile(2, "0 g"), broken, 1, 0,
         u"Stamp page 1: content stream could not be read ("},
    };
    for (const Case& c : cases) {
        PdfStampOptions options;
        options.StampPageNumber = c.stampPage;
        const auto [bytes, result] = PdfStamper::StampCore(c.target, c.stamp, true, &options);
        EXPECT_EQ(result.PagesStamped, c.stamped) << c.label;
        ASSERT_EQ(result.Warnings.size(), 1u) << c.label;
        // Only the start and the end of the warning are fixed; the reason between the parentheses
        // is left open.
        EXPECT_TRUE(result.Warnings[0].starts_with(c.warning)) << c.label;
        const std::u16string end = c.stamped ? u"); page left unstamped." : u"); nothing was stamped.";
        EXPECT_TRUE(result.Warnings[0].ends_with(end)) << c.label;
        if (!c.stamped) {
            EXPECT_EQ(bytes, c.target) << c.label;
        }
    }
}

TEST(StampEngine, RefusalsComeTargetFirst) {
    const std::string encrypt = " /Encrypt << /Filter /Standard /V 1 /R 2 /O <00> /U <00> /P -4 >>";
    const Bytes locked = StampFile(1, "x", encrypt);
    const Bytes open = StampFile(1, "x");
    struct Case {
        const Bytes* target;
        const Bytes* stamp;
        const char16_t* message;
    } cases[] = {{&locked, &locked, u"Encrypted PDF files are not supported."},
                 {&open, &locked, u"Stamp PDF is encrypted."}};
    for (const Case& c : cases) {
        try {
            PdfStamper::StampCore(*c.target, *c.stamp, true, nullptr);
            ADD_FAILURE() << "no refusal";
        } catch (const NotSupportedException& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
}

// A page whose /Contents is an array gets a new content stream through its
// page reference; an underlay puts the stamp first.
TEST(StampEngine, ContentsArrayGetsANewStream) {
    Testing::PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    // The font is a direct dictionary in the page's own resources, unlike in StampFile. The
    // highest number is 5, so the stamp's font is copied to 6.
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents [4 0 R 5 0 R] "
                "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >> >> >> >>");
    b.Stream(4, "", "0 g");
    b.Stream(5, "", "0 0 10 10 re f");
    PdfDocument target(b.FinishClassic("/Root 1 0 R"));
    target.Load();
    PdfDocument stamp(StampFile(1, "/F1 9 Tf"));
    stamp.Load();
    const StampEngineResult result = StampEngine::Apply(target, stamp, 1, false, std::nullopt, 0.5);
    EXPECT_EQ(result.PagesStamped, 1);
    ASSERT_EQ(result.StreamModifications.size(), 1u);
    const StreamModification& mod = result.StreamModifications[0];
    // An array has no single stream to overwrite, so the modification carries the page's reference
    // and dictionary instead. /Contents is taken out of that dictionary because the array would
    // still name the old streams.
    EXPECT_FALSE(mod.StreamRef);
    EXPECT_EQ(mod.PageRef->ToPdfString(), "3 0 R");
    EXPECT_FALSE(mod.PageDict->Get("Contents"));
    const std::string data = StampString(mod);
    EXPECT_TRUE(data.starts_with("q\n/_S_OpGS gs\n/_S_F1 9 Tf\nQ\n\n")) << data;
    EXPECT_GT(data.find("0 0 10 10 re f"), data.find("Q\n\n")) << data;
    // Only the copied stamp objects: the widths and the font.
    ASSERT_EQ(result.ObjectModifications.size(), 2u);
    const auto resources = As<PdfDict>(mod.PageDict->Get("Resources"));
    const auto fonts = As<PdfDict>(resources->Get("Font"));
    EXPECT_TRUE(fonts->Get("F1"));
    EXPECT_EQ(fonts->Get("_S_F1")->ToPdfString(), "6 0 R");
    // The state is written straight into the page's resources, which is why the object list above
    // holds two entries and not three.
    const auto states = As<PdfDict>(resources->Get("ExtGState"));
    ASSERT_TRUE(states);
    EXPECT_NE(states->Get("_S_OpGS")->ToPdfString().find("/ca 0.5"), std::string::npos);
}

// Many resources and many names: the rewrite looks names up instead of
// trying every entry on every name.
TEST(StampEngine, RewriteScalesWithManyNames) {
    StampNameMap names;
    std::string content;
    for (int i = 0; i < 20000; ++i) {
        const std::string name = "R" + std::to_string(i);
        names.Set(name, "_S_" + name);
        content += "/" + name + " Do\n";
    }
    // The escape ends before the x, which is no hex digit, so the name is R7, the byte 0xA0 and an
    // x. This entry is set after R7 and never gets to match.
    names.Set("R7\xA0x", "unused");
    // The last name ends with the content itself, with no white space after it.
    content += "/R7\xA0x Do /R7";
    const std::string out = StampString(StampEngine::RewriteNames(StampText(content), names));
    EXPECT_TRUE(out.starts_with("/_S_R0 Do\n/_S_R1 Do\n")) << out.substr(0, 40);
    // The entry of R7 comes first and takes the name up to the no-break space.
    EXPECT_TRUE(out.ends_with("/_S_R19999 Do\n/_S_R7\xA0x Do /_S_R7")) << out.substr(out.size() - 40);
}
