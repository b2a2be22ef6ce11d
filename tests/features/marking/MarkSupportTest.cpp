// The wrap that keeps a page's leftover graphics state from the marks drawn
// after it, and the width the marks measure their Helvetica text with.

#include <gtest/gtest.h>

#include <string>

#include "features/marking/MarkSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;

// Runs two tables of cases, each through one MarkSupport function whose result is fully determined
// by its input. The first feeds content streams to IsolateContent and compares the bytes it
// returns with the exact wrapped text. The second sums glyph widths through TextWidth with the
// font from MarkFont. The checks are non-fatal and carry the case's label, so one wrong case
// doesn't hide the rest.
TEST(MarkSupport, PageContentIsWrappedUpToItsOpenStates) {
    // Each expected text is an outer q, one more q for each Q without a partner, the content
    // unchanged, then the closers, innermost first. For "q Q Q q" two q lines go in front, so the
    // depth runs 2, 3, 2, 1, 2 and two Q lines must follow.
    struct Case {
        const char* label;
        std::string content;
        std::string expected;
    } cases[] = {
        {"empty content stays empty", "", ""},
        {"balanced", "q 1 0 0 1 5 5 cm Q BT ET", "q\nq 1 0 0 1 5 5 cm Q BT ET\nQ\n"},
        {"a matrix outside q ... Q", "399 0 0 400 0 0 cm /Im Do", "q\n399 0 0 400 0 0 cm /Im Do\nQ\n"},
        {"one q left open", "q 2 0 0 2 0 0 cm", "q\nq 2 0 0 2 0 0 cm\nQ\nQ\n"},
        {"two q left open", "q q 0.5 g", "q\nq q 0.5 g\nQ\nQ\nQ\n"},
        {"a Q without its q", "Q 4 0 0 4 0 0 cm", "q\nq\nQ 4 0 0 4 0 0 cm\nQ\n"},
        {"a stray Q, then an open q", "q Q Q q", "q\nq\nq Q Q q\nQ\nQ\n"},
        {"q and Q inside strings and names do not count", "BT (q q) Tj /Q gs ET", "q\nBT (q q) Tj /Q gs ET\nQ\n"},
        {"inline image data is not read as operators", "BI /W 1 /H 1 /BPC 8 /CS /G ID q\nEI q",
         "q\nBI /W 1 /H 1 /BPC 8 /CS /G ID q\nEI q\nQ\nQ\n"},
        {"an open text object is ended before the Q", "BT /F1 9 Tf (a) Tj", "q\nBT /F1 9 Tf (a) Tj\nET\nQ\n"},
        {"an open path is ended, then the text object", "BT 0 0 m 5 5 l", "q\nBT 0 0 m 5 5 l\nn\nET\nQ\n"},
        {"a painted path and a closed text object leave nothing open", "0 0 m 5 5 l S BT ET",
         "q\n0 0 m 5 5 l S BT ET\nQ\n"},
        {"open marked content is ended before the Q", "/Artifact BMC 0 0 5 5 re f",
         "q\n/Artifact BMC 0 0 5 5 re f\nEMC\nQ\n"},
        {"one EMC for each open BDC, closed ones count none", "/P <</MCID 0>> BDC /Span BMC EMC /P BDC q",
         "q\n/P <</MCID 0>> BDC /Span BMC EMC /P BDC q\nEMC\nEMC\nQ\nQ\n"},
        {"marked content begun in the open text object ends before its ET",
         "/Artifact BMC BT /P <</MCID 1>> BDC (a) Tj", "q\n/Artifact BMC BT /P <</MCID 1>> BDC (a) Tj\nEMC\nET\nEMC\nQ\n"},
        {"an EMC without its BMC closes nothing", "EMC /X BMC EMC EMC", "q\nEMC /X BMC EMC EMC\nQ\n"},
        {"marked content left open in a closed text object", "BT /P BMC ET 0 0 m",
         "q\nBT /P BMC ET 0 0 m\nn\nEMC\nQ\n"},
    };
    for (const Case& c : cases) {
        const Bytes out = MarkSupport::IsolateContent(Bytes(c.content.begin(), c.content.end()));
        EXPECT_EQ(std::string(out.begin(), out.end()), c.expected) << c.label;
    }
}

// A width is the sum of the glyph widths, in thousandths of the font size, times size / 1000. Six
// digits of 556 at size 10 give 6 * 556 * 10 / 1000 = 33.36. Cases at size 1000 therefore state
// the glyph widths themselves.
TEST(MarkSupport, TextIsMeasuredWithHelveticaWidths) {
    struct Case {
        const char* label;
        std::u16string text;
        double size;
        double width;
    } cases[] = {
        {"digits", u"000001", 10, 33.36},
        {"capitals", u"CONFIDENTIAL", 48, 7.334 * 48},
        {"narrow and wide", u"iW", 1000, 222 + 944},
        {"space and hyphen", u"A -", 100, 66.7 + 27.8 + 33.3},
        // Written as ISO-8859-1 and shown through WinAnsi: e acute is 0xE9.
        {"Latin-1 letter", u"\u00e9", 1000, 556},
        // Characters above U+00FF are written as "?".
        {"outside Latin-1", u"\u20ac", 1000, 556},
        {"empty", u"", 12, 0},
    };
    // The tolerance absorbs floating-point rounding only; a glyph width off by one unit fails.
    for (const Case& c : cases)
        EXPECT_NEAR(MarkSupport::TextWidth(MarkSupport::MarkFont(), c.text, c.size), c.width, 1e-9) << c.label;
}
