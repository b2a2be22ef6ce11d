// The watermark's content: matrices, residual CTM, rotation and numbers.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/document/PdfDocument.h"
#include "core/filters/FlateCodec.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Text.h"
#include "features/marking/WatermarkEngine.h"
#include "support/PdfBuilder.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;

namespace {

// A one-page document with the given page entries and content.
Bytes WatermarkPageFile(const std::string& pageEntries, const std::string& content) {
    // The page is object 3 and its content object 4, so objects the engine adds start at 5. The
    // caller's entries follow /MediaBox and /Contents and should not repeat them.
    Testing::PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R " + pageEntries + " >>");
    b.Stream(4, "", content);
    return b.FinishClassic("/Root 1 0 R");
}

// Runs the engine's steps by hand: the matrix the content leaves behind, the rotation and the
// media box origin all go into BuildPageContent. The result is the mark alone, without the page's
// content around it, so it can be compared without inflating anything.
std::string MarkOf(const std::string& pageEntries, const std::string& content, const PdfWatermarkOptions& options = {},
                   const std::u16string& text = u"COPY") {
    PdfDocument doc(WatermarkPageFile(pageEntries, content));
    doc.Load();
    const PdfPage& page = doc.Pages.at(0);
    const Matrix residual = WatermarkEngine::GetResidualMatrix(doc.GetPageContent(page));
    return WatermarkEngine::BuildPageContent(text, options, page, residual, WatermarkEngine::GetRotation(doc, page),
                                             WatermarkEngine::GetMediaBoxOrigin(doc, page));
}

}  // namespace

TEST(WatermarkEngine, TextMatrixOfEachPosition) {
    // The last argument is the text width, here 4 * 0.52 * 48 = 99.84. The level positions centre
    // it: (612 - 99.84) / 2 = 256.08. Across follows the page diagonal, whose length is about
    // 1000.9, so the cosine is 612 / 1000.9 = 0.6114 and the sine 0.7913. The text starts half its
    // width back from the centre: 306 - 49.92 * 0.6114 = 275.4765.
    struct Case {
        WatermarkPosition position;
        const char* expected;
    } cases[] = {
        {WatermarkPosition::Across, "0.6114 0.7913 -0.7913 0.6114 275.4765 356.4991"},
        {WatermarkPosition::Top, "1 0 0 1 256.08 724"},
        {WatermarkPosition::Bottom, "1 0 0 1 256.08 34.4"},
        {WatermarkPosition::Center, "1 0 0 1 256.08 396"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WatermarkEngine::BuildTextMatrix(c.position, 612, 792, 48, 4 * 0.52 * 48), c.expected)
            << c.expected;
    }
}

// The text settings are all reset after BT because they belong to the graphics state and would
// otherwise carry over from the page's content. The leading line break keeps the mark from running
// into the content's last token.
TEST(WatermarkEngine, DefaultContentOnAPlainPage) {
    EXPECT_EQ(MarkOf("", "BT /F1 12 Tf (x) Tj ET"),
              "\nq\n/_WmGS gs\n0.75 0.75 0.75 rg\nBT\n0 Tc 0 Tw 100 Tz 0 Ts 0 Tr\n/_WmF 48 Tf\n"
              // COPY is 2834 thousandths of an em in Helvetica: 136.032 pt at 48 pt.
              "0.6114 0.7913 -0.7913 0.6114 264.4118 342.18 Tm\n(COPY) Tj\nET\nQ\n");
}

TEST(WatermarkEngine, RotationUsesTheUnswappedSize) {
    // For 90 the matrix sends (x, y) to (612 - y, x), using the media box width as it stands in
    // the file. The layout inside it then works with width and height exchanged.
    const std::string mark = MarkOf("/Rotate 90", "");
    EXPECT_NE(mark.find("\nq\n0 1 -1 0 612 0 cm\n"), std::string::npos) << mark;
    // The frame is 792 wide and 612 high: x = (792 - 136.032) / 2.
    PdfWatermarkOptions top;
    top.Position = WatermarkPosition::Top;
    // The baseline is 68 below the upper edge of the turned frame, 612 - 68 = 544, just as it is
    // 724 on the upright page of 792.
    EXPECT_NE(MarkOf("/Rotate 90", "", top).find("1 0 0 1 327.984 544 Tm"), std::string::npos);
    EXPECT_NE(MarkOf("/Rotate 180", "").find("-1 0 0 -1 612 792 cm"), std::string::npos);
    EXPECT_NE(MarkOf("/Rotate 270", "").find("0 -1 1 0 0 792 cm"), std::string::npos);
}

TEST(WatermarkEngine, RotationNormalisation) {
    // Fractions are cut off before the angle is brought into 0 to 359: 90.7 gives 90, and -180.2
    // gives -180 and then 180. 450 loses a full turn. An angle that is not a multiple of 90, a
    // value that is not a number and a missing entry count as 0.
    struct Case {
        const char* entry;
        int32_t expected;
    } cases[] = {{"/Rotate -90", 270}, {"/Rotate 45", 0}, {"/Rotate 450", 90}, {"/Rotate 90.7", 90},
                 {"/Rotate -180.2", 180}, {"/Rotate /Ninety", 0}, {"", 0}};
    for (const Case& c : cases) {
        PdfDocument doc(WatermarkPageFile(c.entry, ""));
        doc.Load();
        EXPECT_EQ(WatermarkEngine::GetRotation(doc, doc.Pages.at(0)), c.expected) << c.entry;
    }
}

TEST(WatermarkEngine, ResidualMatrixIsUndone) {
    // A matrix set inside q ... Q is gone by the end and needs no undoing. A Q with nothing to
    // restore is ignored, so the shift after two of them still counts. In the last row the later
    // cm acts first: x goes to 2(x + 5), and the inverse is x / 2 - 5, hence 0.5 and -5.
    struct Case {
        const char* content;
        const char* expected;  // the cm after the opening q, or "" for none
    } cases[] = {
        {"2 0 0 2 0 0 cm", "0.5 0 0 0.5 0 0 cm\n"},
        {"q 2 0 0 2 0 0 cm Q", ""},
        {"Q Q 1 0 0 1 10 20 cm", "1 0 0 1 -10 -20 cm\n"},
        {"2 0 0 2 0 cm", ""},                // five operands: ignored
        {"0 0 0 0 5 5 cm", ""},              // singular: no inverse
        {"2 0 0 2 0 0 cm 1 0 0 1 5 0 cm", "0.5 0 0 0.5 -5 0 cm\n"},
    };
    for (const Case& c : cases) {
        const std::string mark = MarkOf("", c.content);
        // With nothing to undo, the state follows the q directly, so an unwanted cm would break
        // the comparison too.
        const std::string expected = std::string("\nq\n") + c.expected + "/_WmGS gs\n";
        EXPECT_EQ(mark.substr(0, expected.size()), expected) << c.content;
    }
}

TEST(WatermarkEngine, InverseAndIdentityTests) {
    Matrix inverse;
    // The determinant is 1e-13 here, which is too small to invert, while 1e-12 two lines down is
    // accepted. After a refusal the output is the identity, so a caller that uses it anyway
    // changes nothing.
    EXPECT_FALSE(WatermarkEngine::TryInvert(Matrix{1e-7, 0, 0, 1e-6, 0, 0}, inverse));
    EXPECT_EQ(inverse, Matrix::Identity());
    EXPECT_TRUE(WatermarkEngine::TryInvert(Matrix{1e-6, 0, 0, 1e-6, 0, 0}, inverse));
    // Rounding left over from multiplying matrices must not produce a pointless cm, so differences
    // of 1e-10 pass as identity and 2e-9 does not.
    EXPECT_TRUE(WatermarkEngine::IsIdentity(Matrix{1 + 1e-10, 0, 0, 1, 1e-10, 0}));
    EXPECT_FALSE(WatermarkEngine::IsIdentity(Matrix{1, 0, 0, 1, 2e-9, 0}));
}

TEST(WatermarkEngine, OffsetMediaBoxMovesTheText) {
    // The box is 612 by 792 like the others but starts at (100, 200). The page has no /Contents,
    // so the mark is built directly with an identity matrix and rotation 0 instead of through
    // MarkOf.
    PdfDocument doc([] {
        Testing::PdfBuilder b;
        b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [100 200 712 992] >>");
        return b.FinishClassic("/Root 1 0 R");
    }());
    doc.Load();
    const PdfPage& page = doc.Pages.at(0);
    const std::string mark = WatermarkEngine::BuildPageContent(u"COPY", {}, page, Matrix::Identity(), 0,
                                                               WatermarkEngine::GetMediaBoxOrigin(doc, page));
    // The 24 characters reach just into the first name after the cm. The shift comes before
    // anything is drawn, so the text matrix can be worked out as if the box began at 0 0.
    EXPECT_EQ(mark.substr(0, 24), "\nq\n1 0 0 1 100 200 cm\n/_");
}

TEST(WatermarkEngine, TextAndNumberForms) {
    // The text ends up in a literal string between parentheses, where an unescaped parenthesis or
    // backslash would change where the string ends or what it says.
    EXPECT_EQ(WatermarkEngine::EscapeText(u"a(b)c\\d"), u"a\\(b\\)c\\\\d");
    EXPECT_EQ(MarkOf("", "", {}, u"\u20ACx(").find("(?x\\() Tj"), MarkOf("", "", {}, u"\u20ACx(").find("(?x"));
    // Numbers have at most four decimals, no trailing zeros and no exponent, which PDF does not
    // allow; that is why 1e20 is written out. A small negative value that rounds to zero loses its
    // sign, 0.99999 carries over to 1, and NaN becomes 0 so that the content stays readable.
    struct Case {
        double value;
        const char* text;
    } cases[] = {{48, "48"}, {-3, "-3"}, {0.75, "0.75"}, {1.23456, "1.2346"}, {-0.00001, "0"}, {0.99999, "1"},
                 {1e20, "100000000000000000000"},
                 // Halves of the 15-digit value go away from zero.
                 {0.12345, "0.1235"}, {0.03125, "0.0313"}, {-0.03125, "-0.0313"}, {9.99995, "10"},
                 {-0.00005, "-0.0001"}, {std::nan(""), "0"}};
    for (const Case& c : cases) EXPECT_EQ(WatermarkEngine::FormatNumber(c.value), c.text) << c.text;
}

TEST(WatermarkEngine, ApplyMakesFontAndStateAndHonoursThePageRange) {
    PdfDocument doc(WatermarkPageFile("", "BT ET"));
    doc.Load();
    PdfWatermarkOptions options;
    // Opacity outside 0 to 1 is clamped: 1.7 is written as 1.0, and -0.2 further down as 0.0.
    options.Opacity = 1.7;
    // An empty range selects no page, whereas a range that is not set selects the whole document.
    // The font and the state are made in both cases, so the list holds two objects even with no
    // page marked.
    options.PageRange = std::vector<int32_t>{};
    const WatermarkEngineResult result = WatermarkEngine::Apply(doc, u"COPY", options);
    EXPECT_EQ(result.PagesWatermarked, 0);
    ASSERT_EQ(result.ObjectModifications.size(), 2u);
    // The file ends at object 4, so the font takes 5 and the state 6, in this order.
    EXPECT_EQ(result.ObjectModifications[0].ObjectNumber, 5);
    EXPECT_EQ(result.ObjectModifications[0].Object->ToPdfString(),
              "<</Type /Font\n/Subtype /Type1\n/BaseFont /Helvetica\n/Encoding /WinAnsiEncoding\n>>");
    EXPECT_EQ(result.ObjectModifications[1].ObjectNumber, 6);
    EXPECT_EQ(result.ObjectModifications[1].Object->ToPdfString(), "<</Type /ExtGState\n/ca 1.0\n/CA 1.0\n>>");
    options.Opacity = -0.2;
    options.PageRange.reset();
    const WatermarkEngineResult all = WatermarkEngine::Apply(doc, u"COPY", options);
    EXPECT_EQ(all.PagesWatermarked, 1);
    EXPECT_EQ(all.ObjectModifications[1].Object->ToPdfString(), "<</Type /ExtGState\n/ca 0.0\n/CA 0.0\n>>");
}

// The new page dictionary holds the inherited resources with the page's own
// fonts and states next to _WmF and _WmGS; /Contents is left to the writer.
TEST(WatermarkEngine, PageDictionaryMergesInheritedResources) {
    Testing::PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    // /Font is a reference and /ExtGState a direct dictionary, so the merge has to handle both
    // forms. Both are inherited, and a page dictionary that held only the new names would hide the
    // originals from the page's own content.
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /ProcSet [/PDF] /Font 5 0 R "
                "/ExtGState << /G1 << /ca 0.5 >> >> >> >>");
    // One stream in an array still counts as an array: the modification names the page and leaves
    // StreamRef empty.
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [4 0 R] /Rotate 0 >>");
    b.Stream(4, "", "BT ET");
    b.Object(5, "<< /F1 << /Type /Font /Subtype /Type1 /BaseFont /Courier >> >>");
    PdfDocument doc(b.FinishClassic("/Root 1 0 R"));
    doc.Load();
    const WatermarkEngineResult result = WatermarkEngine::Apply(doc, u"COPY", {});
    ASSERT_EQ(result.StreamModifications.size(), 1u);
    const StreamModification& mod = result.StreamModifications[0];
    EXPECT_EQ(mod.PageRef->ToPdfString(), "3 0 R");
    EXPECT_FALSE(mod.StreamRef);
    const std::string dict = mod.PageDict->ToPdfString();
    EXPECT_EQ(dict.find("/Contents"), std::string::npos) << dict;
    EXPECT_NE(dict.find("/Rotate 0"), std::string::npos) << dict;
    const auto resources = As<PdfDict>(mod.PageDict->Get("Resources"));
    ASSERT_TRUE(resources);
    // Resource categories the mark does not use are passed on unchanged.
    EXPECT_EQ(resources->Get("ProcSet")->ToPdfString(), "[/PDF]");
    const auto fonts = As<PdfDict>(resources->Get("Font"));
    ASSERT_TRUE(fonts);
    EXPECT_TRUE(fonts->Get("F1"));
    // Object 5 is the highest in this file, so the new font is 6 and the new state 7.
    EXPECT_EQ(fonts->Get("_WmF")->ToPdfString(), "6 0 R");
    const auto states = As<PdfDict>(resources->Get("ExtGState"));
    ASSERT_TRUE(states);
    EXPECT_TRUE(states->Get("G1"));
    EXPECT_EQ(states->Get("_WmGS")->ToPdfString(), "7 0 R");
    // The page's new content leaves the engine deflated.
    ASSERT_TRUE(mod.IsDeflated);
    const Bytes inflated = FlateCodec::Inflate(mod.Data);
    const std::string data(inflated.begin(), inflated.end());
    // The mark is appended, so it is drawn over the page. Balanced content like this gets no q in
    // front.
    EXPECT_TRUE(data.starts_with("BT ET")) << data;
    EXPECT_NE(data.find("\nq\n/_WmGS gs\n"), std::string::npos) << data;
}

// Content that leaves a clip, a q, an open object or a graphics state that
// reaches the mark behind is enclosed before the mark (so the mark is not
// cut away or drawn in that state); other content is kept byte for byte, a
// matrix it leaves undone by the mark itself.
TEST(WatermarkEngine, ContentLeavingStateInForceIsEnclosed) {
    // The part of the mark that is the same for the rows below; the opening q and a possible cm
    // come before it and are added per row.
    const std::string mark = "/_WmGS gs\n0.75 0.75 0.75 rg\nBT\n";
    // Four states carry one entry each that would alter the mark. Plain holds the harmless values
    // of the same keys, plus opacity, which the mark sets again, and a line width, which filled
    // text does not use. The file has no object 9, so the rows depend on the entry being present
    // and not on what it refers to.
    const std::string states =
        "/Resources << /ExtGState << /Mask << /SMask << /S /Luminosity /G 9 0 R >> >> "
        "/Multiply << /BM /Multiply >> /Shape << /AIS true >> /Transfer << /TR 9 0 R >> "
        "/Plain << /CA 0.5 /ca 0.5 /SMask /None /BM [/Normal] /AIS false /TR /Identity /LW 2 >> >> >>";
    // Enclosed content needs no undoing cm, since the final Q restores the matrix as well.
    // Whatever is open is closed innermost first: ET, then EMC, then a Q for an open q, then the
    // outer Q. A stray Q gets an extra q in front; otherwise it would use up the enclosing one and
    // leave the closing Q without a partner.
    struct Case {
        const char* label;
        std::string content;
        std::string before;  // what the new content holds before the mark
        std::string undo;    // the cm the mark starts with, if any
    } cases[] = {
        {"balanced content is kept", "q 0 0 10 10 re W n /Mask gs Q BT /F1 9 Tf (a) Tj ET",
         "q 0 0 10 10 re W n /Mask gs Q BT /F1 9 Tf (a) Tj ET", ""},
        {"a matrix left outside q is undone", "2 0 0 2 0 0 cm", "2 0 0 2 0 0 cm", "0.5 0 0 0.5 0 0 cm\n"},
        {"a page that ends inside a clip", "0 0 10 10 re W n BT /F1 9 Tf (a) Tj ET",
         "q\n0 0 10 10 re W n BT /F1 9 Tf (a) Tj ET\nQ\n", ""},
        {"an even-odd clip and a matrix", "2 0 0 2 0 0 cm 0 0 5 5 re W* n", "q\n2 0 0 2 0 0 cm 0 0 5 5 re W* n\nQ\n",
         ""},
        {"a clipping text render mode", "BT 7 Tr /F1 9 Tf (a) Tj ET", "q\nBT 7 Tr /F1 9 Tf (a) Tj ET\nQ\n", ""},
        {"a clip inside an open q", "q 0 0 10 10 re W n", "q\nq 0 0 10 10 re W n\nQ\nQ\n", ""},
        {"open marked content and text", "/P <</MCID 0>> BDC BT /F1 9 Tf (a) Tj",
         "q\n/P <</MCID 0>> BDC BT /F1 9 Tf (a) Tj\nET\nEMC\nQ\n", ""},
        {"a matrix without an inverse", "0 0 0 0 5 5 cm", "q\n0 0 0 0 5 5 cm\nQ\n", ""},
        {"a Q without its q", "Q 4 0 0 4 0 0 cm", "q\nq\nQ 4 0 0 4 0 0 cm\nQ\n", ""},
        {"a soft mask", "/Mask gs", "q\n/Mask gs\nQ\n", ""},
        {"a blend mode", "/Plain gs /Multiply gs", "q\n/Plain gs /Multiply gs\nQ\n", ""},
        {"alpha as shape", "/Shape gs", "q\n/Shape gs\nQ\n", ""},
        {"a transfer function", "/Transfer gs", "q\n/Transfer gs\nQ\n", ""},
        // Opacity the mark sets again, and what does not touch its text.
        {"a state the mark does not feel", "/Plain gs 2 0 0 2 0 0 cm", "/Plain gs 2 0 0 2 0 0 cm",
         "0.5 0 0 0.5 0 0 cm\n"},
        {"a state the resources lack", "/Absent gs", "/Absent gs", ""},
    };
    for (const Case& c : cases) {
        // The document is built anew for each row, with the same resources and only the content
        // changed.
        PdfDocument doc(WatermarkPageFile(states, c.content));
        doc.Load();
        const WatermarkEngineResult result = WatermarkEngine::Apply(doc, u"COPY", {});
        ASSERT_EQ(result.StreamModifications.size(), 1u) << c.label;
        const Bytes data = FlateCodec::Inflate(result.StreamModifications[0].Data);
        const std::string text(data.begin(), data.end());
        // The unchanged or enclosed content, the mark's opening q and the undoing cm must follow
        // each other with nothing in between, so a superfluous wrapper fails as surely as a
        // missing one.
        const std::string expected = c.before + "\nq\n" + c.undo + mark;
        EXPECT_EQ(text.substr(0, expected.size()), expected) << c.label;
    }
}
