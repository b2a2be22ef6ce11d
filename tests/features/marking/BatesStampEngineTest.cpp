/*
 * Tests the Bates stamping engine on small PDFs built in memory, from its number and position
 * arithmetic up to whole stamped documents. A BatesDocLayout goes through BatesDocBytes to become
 * file bytes, BatesLoad parses them, and StampDocument returns page content, new objects and
 * warnings as data. BatesText and BatesLabelOf turn a returned modification back into readable
 * content and the visible label. The last test goes one level up to PdfBatesStamper, which takes
 * paths or bytes. Expected object numbers follow from the builder's fixed numbering, so a change
 * to the layout shifts them.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core/document/PdfDocument.h"
#include "core/filters/FlateCodec.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Exceptions.h"
#include "core/support/Text.h"
#include "features/marking/BatesStampEngine.h"
#include "features/marking/PdfBatesStamper.h"
#include "support/PdfBuilder.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

namespace {

// The text members are raw PDF dictionary entries spliced into the generated objects. The default
// pageEntries holds the media box, so a test that replaces it drops that box unless it writes one
// again.
struct BatesDocLayout {
    int pages = 3;
    std::string pageEntries = "/MediaBox [0 0 612 792]";
    std::string pagesEntries;
    std::string catalogEntries;
    std::string contentEntries;
    std::string content = "BT /F1 12 Tf 72 700 Td (Body) Tj ET";
};

// Catalog 1, page tree 2, pages 3.., contents after them, extra objects from 90.
Bytes BatesDocBytes(const BatesDocLayout& layout, const std::vector<std::pair<int, std::string>>& extra = {}) {
    // With 3 pages, the pages are objects 3 to 5 and their contents 6 to 8, so the first free
    // number is 9. The highest content number is 2 * pages + 2, so extra objects at 90 need a
    // layout of at most 43 pages to stay clear of it.
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R " + layout.catalogEntries + " >>");
    std::string kids;
    for (int i = 0; i < layout.pages; ++i) kids += std::to_string(3 + i) + " 0 R ";
    b.Object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(layout.pages) + " " +
                    layout.pagesEntries + " >>");
    for (int i = 0; i < layout.pages; ++i)
        b.Object(3 + i, "<< /Type /Page /Parent 2 0 R " + layout.pageEntries + " /Contents " +
                            std::to_string(3 + layout.pages + i) + " 0 R >>");
    for (int i = 0; i < layout.pages; ++i) b.Stream(3 + layout.pages + i, layout.contentEntries, layout.content);
    for (const auto& [num, body] : extra) b.Object(num, body);
    return b.FinishClassic("/Root 1 0 R");
}

// A layout of `pages` pages with some text members set.
BatesDocLayout BatesLayout(int pages, std::initializer_list<std::pair<std::string BatesDocLayout::*, std::string>> set = {}) {
    // Pairs apply in order, so a repeated member keeps its last value. The page count is passed
    // apart because the pointer type covers string members only.
    BatesDocLayout layout;
    layout.pages = pages;
    for (const auto& [member, value] : set) layout.*member = value;
    return layout;
}

std::unique_ptr<PdfDocument> BatesLoad(const Bytes& bytes) {
    auto doc = std::make_unique<PdfDocument>(bytes);
    doc->Load();
    return doc;
}

std::string BatesText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
// A page's new content, which leaves the engine deflated.
std::string BatesText(const StreamModification& mod) {
    // The expectation records a failure but does not stop, so undeflated data is returned as it is
    // instead of being fed to the inflater.
    EXPECT_TRUE(mod.IsDeflated);
    return BatesText(mod.IsDeflated ? FlateCodec::Inflate(mod.Data) : mod.Data);
}

// The label shown by a stamped page's content ("" when none).
std::string BatesLabelOf(const StreamModification& mod) {
    // The search starts at the stamp's font name, since the page's own (Body) string comes earlier
    // and would be taken otherwise. Searching from npos gives npos again, so one check after all
    // three finds is enough. Escapes stay as written, and with a confidentiality label present the
    // number is returned, because it is drawn first.
    std::string text = BatesText(mod);
    size_t tf = text.find("/_BatF");
    size_t open = text.find('(', tf);
    size_t close = text.find(") Tj", open);
    if (tf == std::string::npos || open == std::string::npos || close == std::string::npos) return "";
    return text.substr(open + 1, close - open - 1);
}

}  // namespace

// At most four decimals, no trailing zeros and no exponent, which PDF syntax does not have. A 5 in
// the fifth place rounds away from zero, so -1.00005 gives -1.0001. A value that rounds to nothing
// is a plain 0 without a minus sign, as -0.00001 shows.
TEST(BatesStampNumbers, FormatNumberTable) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {10, "10"},       {-3, "-3"},         {9.5, "9.5"},        {1.00005, "1.0001"},
        {-1.00005, "-1.0001"}, {static_cast<float>(0.3), "0.3"}, {544.8, "544.8"},
        {1234.56785, "1234.5679"}, {1e15, "1000000000000000"}, {-0.00001, "0"}, {0.00005, "0.0001"},
        {2.5e-7, "0"},
    };
    for (const Case& c : cases) EXPECT_EQ(BatesStampEngine::FormatNumber(c.value), c.text) << c.value;
}

// The width counts the sign, so -5 at six digits is a minus and five digits. It is a minimum:
// 1234567 keeps its seven digits.
TEST(BatesStampNumbers, NumberTextPadding) {
    struct Case {
        int64_t counter;
        int32_t digits;
        const char16_t* text;
    } cases[] = {{1, 6, u"000001"}, {-5, 6, u"-00005"}, {1234567, 6, u"1234567"}, {-5, 1, u"-5"}, {0, 3, u"000"}};
    for (const Case& c : cases)
        EXPECT_EQ(BatesStampEngine::FormatBatesNumber(c.counter, c.digits), c.text) << c.counter;
    // Zero counts as one digit, and so does -100: its length is not measured, unlike that of 150.
    EXPECT_EQ(BatesStampEngine::CountDigits(0), 1);
    EXPECT_EQ(BatesStampEngine::CountDigits(-100), 1);
    EXPECT_EQ(BatesStampEngine::CountDigits(150), 3);
}

// Right is 612 - 36 - 31.2 = 544.8 and centre is (612 - 31.2) / 2 = 290.4, where the margin plays
// no part. The top baseline is 792 - 36 - 10 = 746, lowered by the font size to keep the text
// under the margin, while the bottom baseline sits on the margin. The cast value 17 names no
// position and falls back to the bottom right.
TEST(BatesStampNumbers, TextPositionTable) {
    // W 612, H 792, size 10, width 31.2, margin 36.
    struct Case {
        BatesPosition position;
        double x, y;
    } cases[] = {
        {BatesPosition::TopLeft, 36, 746},     {BatesPosition::TopCenter, 290.4, 746},
        {BatesPosition::TopRight, 544.8, 746}, {BatesPosition::BottomLeft, 36, 36},
        {BatesPosition::BottomCenter, 290.4, 36}, {BatesPosition::BottomRight, 544.8, 36},
        {static_cast<BatesPosition>(17), 544.8, 36},
    };
    for (const Case& c : cases) {
        auto [x, y] = BatesStampEngine::GetTextPosition(c.position, 612, 792, 10, 31.2, 36);
        EXPECT_NEAR(x, c.x, 1e-9) << static_cast<int>(c.position);
        EXPECT_NEAR(y, c.y, 1e-9) << static_cast<int>(c.position);
    }
    // The matrix maps the page as shown onto the page as stored. For 90 a point (x, y) lands at
    // (612 - y, x), so the shown lower left corner is the stored lower right one. An upright page
    // yields no matrix at all.
    EXPECT_EQ(BatesStampEngine::GetRotationMatrix(90, 612, 792), "0 1 -1 0 612 0");
    EXPECT_EQ(BatesStampEngine::GetRotationMatrix(180, 612, 792), "-1 0 0 -1 612 792");
    EXPECT_EQ(BatesStampEngine::GetRotationMatrix(270, 612, 792), "0 -1 1 0 0 792");
    EXPECT_EQ(BatesStampEngine::GetRotationMatrix(0, 612, 792), std::nullopt);
}

// Which pages carry which numbers, the digit width and its warning.
TEST(BatesStampEngine, SelectionAndCounterTable) {
    struct Case {
        const char* name;
        int pages;
        BatesStampOptions options;
        std::vector<std::string> labels;  // per stamped page, in order
        int32_t first, last, digits;
        std::vector<std::u16string> warnings;
        std::string catalogEntries;
    };
    auto opts = [](auto set) {
        BatesStampOptions o;
        set(o);
        return o;
    };
    std::vector<std::string> hundredFifty;
    for (int i = 1; i <= 150; ++i) hundredFifty.push_back(std::string(i < 10 ? "00" : i < 100 ? "0" : "") + std::to_string(i));
    // With the counter advancing, a number depends on the page's place in the document, not in the
    // selection: from 10, pages 2 and 4 get 11 and 13. When it is held, skipped pages use no
    // number. The digit width comes from the number the last page would have, even if that page is
    // not selected, so range 1 of 100 still widens to three. SkipFirstPage means page 1 of the
    // document, so a range of 2 and 4 loses nothing to it.
    std::vector<Case> cases = {
        {"defaults", 3, {}, {"000001", "000002", "000003"}, 1, 3, 6, {}, ""},
        {"skip first, counter advances", 3, opts([](auto& o) { o.SkipFirstPage = true; }), {"000002", "000003"}, 2, 3, 6, {}, ""},
        {"skip first, counter held", 3, opts([](auto& o) { o.SkipFirstPage = true; o.CounterAdvancesOnSkippedPages = false; }),
         {"000001", "000002"}, 1, 2, 6, {}, ""},
        {"range 2 and 4 of 5", 5, opts([](auto& o) { o.PageRange = std::vector<int32_t>{2, 4}; o.StartNumber = 10; o.SkipFirstPage = true; }),
         {"000011", "000013"}, 11, 13, 6, {}, ""},
        {"150 pages, two digits", 150, opts([](auto& o) { o.Digits = 2; }), hundredFifty, 1, 150, 3,
         {u"Digit width auto-expanded from 2 to 3 because the Bates range would reach 150."}, ""},
        {"range 1 of 100, two digits", 100, opts([](auto& o) { o.Digits = 2; o.PageRange = std::vector<int32_t>{1}; }),
         {"001"}, 1, 1, 3, {u"Digit width auto-expanded from 2 to 3 because the Bates range would reach 100."}, ""},
        {"range naming no page", 3, opts([](auto& o) { o.PageRange = std::vector<int32_t>{9}; }), {}, 0, 0, 6, {}, ""},
        {"negative start", 2, opts([](auto& o) { o.StartNumber = -5; }), {"-00005", "-00004"}, -5, -4, 6, {}, ""},
        {"prefix and suffix", 1, opts([](auto& o) { o.Prefix = u"ACME-"; o.Suffix = u"-C"; o.Digits = 4; }),
         {"ACME-0001-C"}, 1, 1, 4, {}, ""},
        {"escaped prefix, euro", 1, opts([](auto& o) { o.Prefix = u"(A)\\\u20AC"; o.Digits = 1; }),
         {"\\(A\\)\\\\?1"}, 1, 1, 1, {}, ""},
        {"signed input allowed, skip first", 12,
         opts([](auto& o) { o.AllowSignedInput = true; o.SkipFirstPage = true; o.Digits = 1; o.StartNumber = 0; }),
         {"01", "02", "03", "04", "05", "06", "07", "08", "09", "10", "11"}, 1, 11, 2,
         {u"Digit width auto-expanded from 1 to 2 because the Bates range would reach 11.",
          u"Input PDF was signed; signatures will be invalidated by the Bates stamp overlay."},
         "/AcroForm << /SigFlags 1 >>"},
    };
    for (const Case& c : cases) {
        BatesDocLayout layout;
        layout.pages = c.pages;
        layout.catalogEntries = c.catalogEntries;
        auto doc = BatesLoad(BatesDocBytes(layout));
        BatesStampEngineResult r = BatesStampEngine::StampDocument(*doc, c.options);
        std::vector<std::string> labels;
        for (const StreamModification& mod : r.StreamModifications) labels.push_back(BatesLabelOf(mod));
        EXPECT_EQ(labels, c.labels) << c.name;
        EXPECT_EQ(r.FirstNumber, c.first) << c.name;
        EXPECT_EQ(r.LastNumber, c.last) << c.name;
        EXPECT_EQ(r.PagesStamped, static_cast<int32_t>(c.labels.size())) << c.name;
        EXPECT_EQ(r.DigitsUsed, c.digits) << c.name;
        EXPECT_EQ(r.Warnings, c.warnings) << c.name;
        // The font object, then the new metadata stream and the catalog copy.
        EXPECT_EQ(r.ObjectModifications.size(), c.labels.empty() ? 0u : 3u) << c.name;
    }
}

TEST(BatesStampEngine, DefaultContentBytesAndFont) {
    auto doc = BatesLoad(BatesDocBytes({}));
    BatesStampEngineResult r = BatesStampEngine::StampDocument(*doc, {});
    ASSERT_EQ(r.StreamModifications.size(), 3u);
    const StreamModification& mod = r.StreamModifications[0];
    // The right edge gives x = 612 - 36 - 33.36 = 542.64. The Q after the old content comes before
    // the stamp, so colours or a matrix set by the page do not carry over into it.
    EXPECT_EQ(BatesText(mod),
              // The page's content in q ... Q; six Helvetica digits are 33.36 pt wide at 10 pt.
              "q\nBT /F1 12 Tf 72 700 Td (Body) Tj ET\nQ\n"
              "\nq\n0 0 0 rg\nBT\n/_BatF 10 Tf\n1 0 0 1 542.64 36 Tm\n(000001) Tj\nET\nQ\n");
    EXPECT_EQ(mod.PageRef->ObjectNumber, 3);
    EXPECT_EQ(mod.StreamRef, nullptr);
    EXPECT_FALSE(mod.PageDict->ContainsKey("Contents"));
    auto fonts = As<PdfDict>(As<PdfDict>(mod.PageDict->Get("Resources"))->Get("Font"));
    ASSERT_TRUE(fonts);
    auto ref = As<PdfRef>(fonts->Get("_BatF"));
    ASSERT_TRUE(ref);
    // Font object: one above the highest number (3 pages + 3 contents + catalog + tree = 8).
    EXPECT_EQ(ref->ObjectNumber, 9);
    EXPECT_EQ(r.ObjectModifications[0].ObjectNumber, 9);
    EXPECT_EQ(r.ObjectModifications[0].Object->ToPdfString(),
              "<</Type /Font\n/Subtype /Type1\n/BaseFont /Helvetica\n/Encoding /WinAnsiEncoding\n>>");
    EXPECT_EQ(r.ObjectModifications[1].ObjectNumber, 10);
}

TEST(BatesStampEngine, ColoursLabelAndMargin) {
    auto doc = BatesLoad(BatesDocBytes(BatesLayout(1)));
    BatesStampOptions o;
    o.Position = BatesPosition::BottomLeft;
    o.TextColor = PdfColor(1, 0, 0.5);
    // The box starts a quarter of the font size left of and below the text and ends one size above
    // the baseline. For the 10 pt number that is 21.6 - 2.5 = 19.1 with a height of 12.5, and for
    // the 8 pt label 34.6 - 2 = 32.6 with a height of 10.
    o.BackgroundColor = PdfColor(1, 1, 0);
    o.MarginInches = 0.3f;  // 21.6000003814697 in float arithmetic
    o.ConfidentialityLabel = u"SECRET";
    o.ConfidentialityFontSize = 8;
    o.Digits = 1;
    BatesStampEngineResult r = BatesStampEngine::StampDocument(*doc, o);
    ASSERT_EQ(r.StreamModifications.size(), 1u);
    const std::string text = BatesText(r.StreamModifications[0]);
    // The page's own q opens the content with no newline before it, so the first q between two
    // newlines is the start of the stamp.
    const std::string stamp = text.substr(text.find("\nq\n"));
    // Label above the number: y + 10 + 0.3 * 10. Boxes as wide as Helvetica's
    // glyphs ("1" 556, "SECRET" 4056 thousandths) plus half the size.
    EXPECT_EQ(stamp,
              "\nq\n1 1 0 rg\n19.1 19.1 10.56 12.5 re\nf\n1 0 0.5 rg\nBT\n/_BatF 10 Tf\n1 0 0 1 21.6 21.6 Tm\n(1) Tj\nET\n"
              "1 1 0 rg\n19.6 32.6 36.448 10 re\nf\n1 0 0.5 rg\nBT\n/_BatF 8 Tf\n1 0 0 1 21.6 34.6 Tm\n(SECRET) Tj\nET\nQ\n");

    // At the top the label stands below the number; its own position places it independently.
    o.Position = BatesPosition::TopRight;
    o.BackgroundColor.reset();
    r = BatesStampEngine::StampDocument(*doc, o);
    std::string top = BatesText(r.StreamModifications[0]);
    // Number: x = 612 - 21.6 - 5.56 = 584.84 and y = 792 - 21.6 - 10 = 760.4. Label: x = 612 -
    // 21.6 - 32.448 = 557.952 and y = 760.4 - 3 - 8 = 749.4, the gap and then the label's own
    // size.
    EXPECT_NE(top.find("1 0 0 1 584.84 760.4 Tm\n(1) Tj"), std::string::npos) << top;
    EXPECT_NE(top.find("1 0 0 1 557.952 749.4 Tm\n(SECRET) Tj"), std::string::npos) << top;
    o.ConfidentialityPosition = BatesPosition::TopRight;
    r = BatesStampEngine::StampDocument(*doc, o);
    top = BatesText(r.StreamModifications[0]);
    // An explicit position ends the stacking even in the number's own corner: y = 792 - 21.6 - 8 =
    // 762.4.
    EXPECT_NE(top.find("1 0 0 1 557.952 762.4 Tm\n(SECRET) Tj"), std::string::npos) << top;
}

TEST(BatesStampEngine, RotationAndBoxOrigin) {
    // Full turns are taken out: -270 + 360 = 90 and 450 - 360 = 90. The nearest integer /Rotate
    // decides, also through a reference, while the real 90.0 is passed over in favour of the
    // parent's 180. An integer that is no quarter turn still ends the search, so 45 gives 0. The
    // shift to an offset box is written before the turn, because the turn is sized for a box that
    // starts at 0: -10.5 to 589.5 is 600 wide.
    struct Case {
        const char* name;
        std::string pageEntries, pagesEntries;
        std::vector<std::pair<int, std::string>> extra;
        int32_t rotation;
        std::string prologue;  // after "\nq\n"
    } cases[] = {
        {"own 90", "/MediaBox [0 0 600 400] /Rotate 90", "", {}, 90, "0 1 -1 0 600 0 cm\n"},
        {"inherited 90", "/MediaBox [0 0 600 400]", "/Rotate 90", {}, 90, "0 1 -1 0 600 0 cm\n"},
        {"-270", "/MediaBox [0 0 600 400] /Rotate -270", "", {}, 90, "0 1 -1 0 600 0 cm\n"},
        {"450", "/MediaBox [0 0 600 400] /Rotate 450", "", {}, 90, "0 1 -1 0 600 0 cm\n"},
        {"270 by reference", "/MediaBox [0 0 600 400] /Rotate 90 0 R", "", {{90, "270"}}, 270, "0 -1 1 0 0 400 cm\n"},
        {"real passed over", "/MediaBox [0 0 600 400] /Rotate 90.0", "/Rotate 180", {}, 180, "-1 0 0 -1 600 400 cm\n"},
        {"45 gives 0", "/MediaBox [0 0 600 400] /Rotate 45", "/Rotate 180", {}, 0, ""},
        {"offset box", "/MediaBox [100 200 700 600]", "", {}, 0, "1 0 0 1 100 200 cm\n"},
        {"offset box, 90", "/MediaBox [-10.5 20 589.5 420] /Rotate 90", "", {}, 90,
         "1 0 0 1 -10.5 20 cm\n0 1 -1 0 600 0 cm\n"},
    };
    for (const Case& c : cases) {
        auto doc = BatesLoad(BatesDocBytes(BatesLayout(1, {{&BatesDocLayout::pageEntries, c.pageEntries}, {&BatesDocLayout::pagesEntries, c.pagesEntries}}), c.extra));
        EXPECT_EQ(BatesStampEngine::GetPageRotation(*doc, doc->Pages[0].Dict), c.rotation) << c.name;
        BatesStampEngineResult r = BatesStampEngine::StampDocument(*doc, {});
        ASSERT_EQ(r.StreamModifications.size(), 1u) << c.name;
        const std::string text = BatesText(r.StreamModifications[0]);
        const size_t q = text.find("\nq\n");
        // 3 skips the q with its newlines and 8 is the length of "0 0 0 rg", so an empty prologue
        // also proves that no cm precedes the colour.
        EXPECT_EQ(text.substr(q + 3, c.prologue.size() + 8), c.prologue + "0 0 0 rg") << c.name;
        // Upright at the bottom right of the visual page (400 wide when sideways).
        const bool sideways = c.rotation == 90 || c.rotation == 270;
        // The six digits take 33.36 points: 400 - 36 - 33.36 = 330.64 and 600 - 36 - 33.36 =
        // 530.64. The cm lines carry turn and offset, so the text matrix stays plain.
        const std::string tm = sideways ? "1 0 0 1 330.64 36 Tm" : "1 0 0 1 530.64 36 Tm";
        EXPECT_NE(text.find(tm), std::string::npos) << c.name << text;
    }
}

TEST(BatesStampEngine, InheritedResourcesKept) {
    // The page has no /Resources of its own and inherits a set that already holds a /_BatF. A
    // page's own /Resources hides the inherited one, so the copy must keep /F1 and /XObject or the
    // page's content would lose them. In the copy /_BatF points at the new font, 92, one above
    // object 91.
    auto doc = BatesLoad(BatesDocBytes(
        BatesLayout(1, {{&BatesDocLayout::pagesEntries, "/Resources << /Font << /F1 90 0 R /_BatF 91 0 R >> /XObject << /X 91 0 R >> >>"}}),
        {{90, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"}, {91, "<< >>"}}));
    BatesStampEngineResult r = BatesStampEngine::StampDocument(*doc, {});
    ASSERT_EQ(r.StreamModifications.size(), 1u);
    EXPECT_EQ(r.StreamModifications[0].PageDict->Get("Resources")->ToPdfString(),
              "<</XObject <</X 91 0 R\n>>\n/Font <</F1 90 0 R\n/_BatF 92 0 R\n>>\n>>");
    // The shared tree resources are untouched.
    EXPECT_EQ(doc->Pages[0].Dict->Get("Resources"), nullptr);
}

TEST(BatesStampEngine, SignedInput) {
    const std::string refused =
        "Input PDF carries digital signatures. Stamping will invalidate them. Set "
        "BatesStampOptions.AllowSignedInput = true to proceed anyway.";
    // /SigFlags 3 has bit 1 set, and the form stands behind a reference that the signature test
    // has to follow.
    auto signedDoc = BatesLoad(BatesDocBytes(BatesLayout(1, {{&BatesDocLayout::catalogEntries, "/AcroForm 90 0 R"}}),
                                             {{90, "<< /Fields [] /SigFlags 3 >>"}}));
    // Catching by hand lets the message be compared, and the failure after the call covers the
    // case where nothing is thrown.
    try {
        BatesStampEngine::StampDocument(*signedDoc, {});
        ADD_FAILURE() << "signed input stamped";
    } catch (const NotSupportedException& e) {
        EXPECT_EQ(Text::Utf8Encode(e.Message()), refused);
    }
    BatesStampOptions allow;
    allow.AllowSignedInput = true;
    BatesStampEngineResult r = BatesStampEngine::StampDocument(*signedDoc, allow);
    EXPECT_EQ(r.PagesStamped, 1);
    EXPECT_EQ(r.Warnings, std::vector<std::u16string>{
                              u"Input PDF was signed; signatures will be invalidated by the Bates stamp overlay."});
    // /SigFlags by reference or without bit 1: unsigned.
    for (const char* flags : {"/SigFlags 91 0 R", "/SigFlags 2", "/SigFlags 1.0"}) {
        auto doc = BatesLoad(BatesDocBytes(BatesLayout(1, {{&BatesDocLayout::catalogEntries, "/AcroForm 90 0 R"}}),
                                           {{90, std::string("<< /Fields [] ") + flags + " >>"}, {91, "3"}}));
        EXPECT_FALSE(BatesStampEngine::HasSignatures(*doc)) << flags;
    }
    // No page selected: no signature test.
    BatesStampOptions none;
    // An empty range selects no page, unlike an unset one, which selects them all.
    none.PageRange = std::vector<int32_t>{};
    EXPECT_EQ(BatesStampEngine::StampDocument(*signedDoc, none).PagesStamped, 0);
}

TEST(BatesStampEngine, UnsupportedContentFilter) {
    // Both pages carry the unknown filter, and the range picks page 2 alone, so one warning is
    // due. A page that cannot be decoded gives a warning, not an exception out of StampDocument.
    // Pages are 3 and 4 and contents 5 and 6, which makes the font 7.
    auto doc = BatesLoad(BatesDocBytes(BatesLayout(2, {{&BatesDocLayout::contentEntries, "/Filter /VornUnknownDecode"}})));
    BatesStampOptions o;
    o.PageRange = std::vector<int32_t>{2};
    BatesStampEngineResult r = BatesStampEngine::StampDocument(*doc, o);
    EXPECT_EQ(r.PagesStamped, 0);
    EXPECT_TRUE(r.StreamModifications.empty());
    ASSERT_EQ(r.Warnings.size(), 1u);
    EXPECT_TRUE(r.Warnings[0].starts_with(u"Page 2: content stream could not be read (")) << Text::Utf8Encode(r.Warnings[0]);
    EXPECT_TRUE(r.Warnings[0].ends_with(u"); page left unstamped."));
    // The font object alone, no metadata.
    ASSERT_EQ(r.ObjectModifications.size(), 1u);
    EXPECT_EQ(r.ObjectModifications[0].ObjectNumber, 7);

}

// A page written inside its parent has no object to point at new content.
TEST(BatesStampEngine, DirectPageLeftUnstamped) {
    // Page 1 stands directly in /Kids and page 2 is object 3. Page 1 still uses up number 1, so
    // page 2 shows 000002 and FirstNumber is 2, the first number printed rather than the start
    // number.
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Count 2 /Kids [<< /Type /Page /MediaBox [0 0 200 200] /Contents 4 0 R >> 3 0 R] >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
    b.Stream(4, "", "0 0 m");
    auto doc = BatesLoad(b.FinishClassic("/Root 1 0 R"));
    ASSERT_EQ(doc->PageCount(), 2);
    BatesStampEngineResult r = BatesStampEngine::StampDocument(*doc, {});
    ASSERT_EQ(r.StreamModifications.size(), 1u);
    EXPECT_EQ(BatesLabelOf(r.StreamModifications[0]), "000002");
    EXPECT_EQ(r.FirstNumber, 2);
    EXPECT_EQ(r.PagesStamped, 1);
    EXPECT_EQ(r.Warnings, std::vector<std::u16string>{u"Page 1: the page is not an indirect object, its content "
                                                      u"cannot be rewritten; page left unstamped."});
}

TEST(BatesStamper, PathsAndEncryption) {
    auto expectNull = [](const std::string& in, const std::string& out, const char* param) {
        try {
            PdfBatesStamper::Stamp(in, out, nullptr);
            ADD_FAILURE() << param;
        } catch (const ArgumentNullException& e) {
            EXPECT_NE(Text::Utf8Encode(e.Message()).find(std::string("(Parameter '") + param + "')"), std::string::npos);
        }
    };
    expectNull("", "", "inputPath");
    // The input path should name no existing file, so the complaint about the output path has to
    // come before the input is opened.
    expectNull("/nonexistent/in.pdf", "", "outputPath");

    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.Object(3, "<< /Filter /Standard /V 2 /R 3 /O (x) /U (y) /P -4 >>");
    // The refusal hangs on the trailer's /Encrypt entry. The document has no pages, so it must
    // come even when there is nothing to stamp.
    Bytes encrypted = b.FinishClassic("/Root 1 0 R /Encrypt 3 0 R /ID [<00> <00>]");
    try {
        PdfBatesStamper::StampCore(encrypted, {});
        ADD_FAILURE() << "encrypted input accepted";
    } catch (const NotSupportedException& e) {
        EXPECT_EQ(Text::Utf8Encode(e.Message()),
                  "Encrypted PDF files are not supported. Remove the password protection and try again.");
    }

    // Nothing selected: the input bytes unchanged.
    Bytes plain = BatesDocBytes({});
    BatesStampOptions none;
    none.PageRange = std::vector<int32_t>{};
    auto [out, result] = PdfBatesStamper::StampCore(plain, none);
    EXPECT_EQ(out, plain);
    EXPECT_EQ(result.PagesStamped, 0);
}
