// The PDF/A XMP packet (exact bytes, escaping, keyword splitting, reading the
// identification back) and the built-in sRGB profile's bytes.

#include <gtest/gtest.h>

#include <string>

#include "core/support/DateTime.h"
#include "core/support/Text.h"
#include "operations/pdfa/SrgbIccProfile.h"
#include "operations/pdfa/XmpPacketBuilder.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;

namespace {

// Pins the library's clock for as long as the object lives, so packets can be compared byte for
// byte. The clock hook is shared by the whole process: the destructor has to clear it, or later
// tests would run at this moment too, and two of these should not overlap, since the first to go
// clears it for both.
struct FixedClock {
    FixedClock() {
        DateTime::SetClockForTesting([] { return DateTime(2024, 3, 5, 7, 8, 9, DateTimeKind::Utc).Ticks(); });
    }
    ~FixedClock() { DateTime::SetClockForTesting(nullptr); }
};

std::string PacketText(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Lays out one description the way the packet does. The body brings its own indentation and line
// ends; an empty one leaves the closing tag right below the opening one.
std::string Description(const std::string& prefix, const std::string& uri, const std::string& body) {
    return "<rdf:Description rdf:about=\"\"\n  xmlns:" + prefix + "=\"" + uri + "\">\n" + body +
           "</rdf:Description>\n";
}

// Reads four bytes as a big-endian number, the order ICC profiles use: 00 00 01 D4 gives 468. Each
// byte is widened before the shift, because a byte of 0x80 or more shifted by 24 does not fit a
// signed int. Nothing checks the range, so at + 3 must lie inside the buffer.
uint32_t U32At(const Bytes& b, size_t at) {
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

}  // namespace

TEST(PdfAXmpPacket, EmptyValuesGiveTheBareTemplate) {
    FixedClock clock;
    // The subject is an empty string while the others are absent; neither kind leaves an element
    // behind.
    const std::string got =
        PacketText(XmpPacketBuilder::BuildPdfAPacket({}, {}, u"", {}, {}, PdfALevel::PdfA1b));
    // The three escaped bytes are the UTF-8 form of the byte order mark U+FEFF, by which a scanner
    // learns the packet's encoding.
    std::string want = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                       "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                       "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n";
    // The Dublin Core description is written even with nothing to put in it.
    want += Description("dc", "http://purl.org/dc/elements/1.1/", "");
    want += Description("xmp", "http://ns.adobe.com/xap/1.0/",
                        "  <xmp:CreateDate>2024-03-05T07:08:09+00:00</xmp:CreateDate>\n"
                        "  <xmp:ModifyDate>2024-03-05T07:08:09+00:00</xmp:ModifyDate>\n");
    want += Description("pdf", "http://ns.adobe.com/pdf/1.3/", "  <pdf:Producer>Vorn.Pagewright</pdf:Producer>\n");
    want += Description("pdfaid", "http://www.aiim.org/pdfa/ns/id/",
                        "  <pdfaid:part>1</pdfaid:part>\n  <pdfaid:conformance>B</pdfaid:conformance>\n");
    want += "</rdf:RDF>\n</x:xmpmeta>\n";
    // Padding of 20 lines with 81 bytes each, 1620 in all, gives an editor room to change the
    // packet in place; the w in the closing line marks it as writable.
    for (int i = 0; i < 20; ++i) want += std::string(80, ' ') + "\n";
    want += "<?xpacket end=\"w\"?>";
    EXPECT_EQ(got, want);
}

// Looks for fragments with their indentation and line ends, so layout is checked along with
// escaping. The input mixes markup characters, a non-ASCII letter and untidy separators.
TEST(PdfAXmpPacket, ValuesAreEscapedSplitAndCleaned) {
    FixedClock clock;
    const std::string got = PacketText(XmpPacketBuilder::BuildPdfAPacket(
        u"A & <B>", u"Jo\u00EB \"Q\"", u"  ", u"Tool's", u"pdf; archive,, report ;", PdfALevel::PdfA3u));
    EXPECT_NE(got.find("      <rdf:li xml:lang=\"x-default\">A &amp; &lt;B&gt;</rdf:li>\n"), std::string::npos);
    EXPECT_NE(got.find("      <rdf:li>Jo\xC3\xAB &quot;Q&quot;</rdf:li>\n    </rdf:Seq>"), std::string::npos);
    // A subject of spaces counts as given.
    EXPECT_NE(got.find("  <dc:description>\n    <rdf:Alt>\n      <rdf:li xml:lang=\"x-default\">  </rdf:li>"),
              std::string::npos);
    EXPECT_NE(got.find("  <xmp:CreatorTool>Tool&apos;s</xmp:CreatorTool>\n"), std::string::npos);
    // Semicolons and commas both separate, blanks around a word are trimmed and empty pieces are
    // dropped, so the untidy text gives three items.
    EXPECT_NE(got.find("    <rdf:Bag>\n      <rdf:li>pdf</rdf:li>\n      <rdf:li>archive</rdf:li>\n"
                       "      <rdf:li>report</rdf:li>\n    </rdf:Bag>\n"),
              std::string::npos);
    // The pdf:Keywords element keeps the text unsplit, so it still equals the /Keywords entry of
    // the Info dictionary.
    EXPECT_NE(got.find("  <pdf:Keywords>pdf; archive,, report ;</pdf:Keywords>\n"), std::string::npos);
    EXPECT_NE(got.find("<pdfaid:part>3</pdfaid:part>\n  <pdfaid:conformance>U</pdfaid:conformance>"),
              std::string::npos);

    // A carriage return is written as a reference: XML reads a raw one
    // (and CR LF) back as a line feed.
    const std::string crlf =
        PacketText(XmpPacketBuilder::BuildPdfAPacket(u"Minutes\r\n", {}, {}, {}, {}, PdfALevel::PdfA1b));
    EXPECT_NE(crlf.find(">Minutes&#13;\n</rdf:li>"), std::string::npos) << crlf;

    // Characters XML does not allow are dropped; a surrogate pair stays.
    const std::string cleaned = PacketText(XmpPacketBuilder::BuildPdfAPacket(
        std::u16string(u"a\u0001b\uFFFE\U0001F600") + char16_t(0xD800) + u"c", {}, {}, {}, {}, PdfALevel::PdfA2b));
    // U+0001, U+FFFE and the lone surrogate D800 vanish, while the pair for U+1F600 becomes four
    // UTF-8 bytes. The literal is split before the c because a hex escape would otherwise take it
    // in as a further digit.
    EXPECT_NE(cleaned.find(">ab\xF0\x9F\x98\x80" "c</rdf:li>"), std::string::npos);
}

// Checks the pair of values for each level and that the reader finds them again in a packet built
// for it. A value outside the enumeration (9) is treated as 3 B.
TEST(PdfAXmpPacket, IdentificationPerLevel) {
    const struct {
        PdfALevel level;
        const char* part;
        const char* conformance;
    } cases[] = {{PdfALevel::PdfA1b, "1", "B"}, {PdfALevel::PdfA2b, "2", "B"}, {PdfALevel::PdfA3b, "3", "B"},
                 {PdfALevel::PdfA2u, "2", "U"}, {PdfALevel::PdfA3u, "3", "U"}, {static_cast<PdfALevel>(9), "3", "B"}};
    for (const auto& c : cases) {
        auto [part, conformance] = XmpPacketBuilder::GetPdfAIdValues(c.level);
        EXPECT_EQ(part, c.part);
        EXPECT_EQ(conformance, c.conformance);
        // Our own packet reads back.
        PdfAIdentification id = XmpPacketBuilder::ReadPdfAIdentification(
            XmpPacketBuilder::BuildPdfAPacket({}, {}, {}, {}, {}, c.level));
        EXPECT_TRUE(id.Found);
        EXPECT_EQ(id.Part, Text::Utf8Decode(c.part));
    }
}

// Found needs both a part and a conformance, each closed and not blank. A part without a
// conformance is still handed back in Part while Found stays false, so callers have to look at
// Found first.
TEST(PdfAXmpPacket, ReadingTheIdentification) {
    const struct {
        const char* xml;
        bool found;
        const char16_t* part;
    } cases[] = {
        {"<pdfaid:part>2</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>", true, u"2"},
        {"<pdfaid:part xmlns:pdfaid='x'> 2 </pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>", true, u"2"},
        {"<pdfaid:part/><pdfaid:conformance>B</pdfaid:conformance>", false, nullptr},
        {"<pdfaid:part> </pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>", false, nullptr},
        // Attributes of a description are as good as elements.
        {"<rdf:Description pdfaid:part='2' pdfaid:conformance='B'/>", true, u"2"},
        {"<rdf:Description\n  pdfaid:part = \"3\"\n  pdfaid:conformance=\"U\"/>", true, u"3"},
        {"<rdf:Description xmlns:a=\"http://www.aiim.org/pdfa/ns/id/\" a:part='1'><a:conformance>B"
         "</a:conformance></rdf:Description>",
         true, u"1"},
        // Another namespace's "part", or a longer element name, is none.
        {"<rdf:Description xmlns:q='urn:q' q:part='2' q:conformance='B'/>", false, nullptr},
        {"<pdfaid:partner>2</pdfaid:partner><pdfaid:conformance>B</pdfaid:conformance>", false, nullptr},
        {"<rdf:Description xpdfaid:part='2' pdfaid:conformance='B'/>", false, nullptr},
        {"<pdfaid:part>2</pdfaid:part>", false, u"2"},
        {"<pdfaid:part>2", false, nullptr},
        {"", false, nullptr},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string xml = cases[i].xml;
        PdfAIdentification id = XmpPacketBuilder::ReadPdfAIdentification(Bytes(xml.begin(), xml.end()));
        EXPECT_EQ(id.Found, cases[i].found) << "case " << i;
        // A null part in the table means that Part must be empty, which is not the same as holding
        // an empty string.
        if (cases[i].part)
            EXPECT_EQ(id.Part, std::u16string(cases[i].part)) << "case " << i;
        else
            EXPECT_FALSE(id.Part) << "case " << i;
    }
}

TEST(PdfASrgbProfile, HeaderTagsAndColorants) {
    const Bytes& p = SrgbIccProfile::GetBytes();
    // An assertion, because the checks below index into the bytes without looking at the size.
    ASSERT_EQ(p.size(), 468u);
    // The same address twice: the profile is built once and then shared, so callers may keep the
    // reference.
    EXPECT_EQ(&p, &SrgbIccProfile::GetBytes());
    EXPECT_EQ(SrgbIccProfile::Build(), p);
    EXPECT_EQ(U32At(p, 0), 468u);
    // Bytes 8 and 9 hold the profile version, 2.1: the major number, then the minor one in the
    // upper half of the second byte.
    EXPECT_EQ(p[8], 0x02);
    EXPECT_EQ(p[9], 0x10);
    EXPECT_EQ(std::string(p.begin() + 36, p.begin() + 40), "acsp");
    EXPECT_EQ(U32At(p, 68), 63190u);  // PCS illuminant X 0.9642
    EXPECT_EQ(U32At(p, 128), 9u);
    // The data follows the tag table without a gap: 132 + 9 * 12 = 240 is the first offset, and
    // 444 + 24 = 468 is the file size. The three tone curves share one block at 428.
    const struct {
        const char* signature;
        uint32_t offset, size;
    } tags[] = {{"desc", 240, 108}, {"wtpt", 348, 20}, {"rXYZ", 368, 20}, {"gXYZ", 388, 20}, {"bXYZ", 408, 20},
                {"rTRC", 428, 16},  {"gTRC", 428, 16}, {"bTRC", 428, 16}, {"cprt", 444, 24}};
    for (size_t i = 0; i < std::size(tags); ++i) {
        // A table entry takes 12 bytes: signature, offset and size.
        const size_t at = 132 + 12 * i;
        EXPECT_EQ(std::string(p.begin() + at, p.begin() + at + 4), tags[i].signature) << "tag " << i;
        EXPECT_EQ(U32At(p, at + 4), tags[i].offset) << "tag " << i;
        EXPECT_EQ(U32At(p, at + 8), tags[i].size) << "tag " << i;
    }
    // D50-adapted colorants, s15Fixed16 rounded half to even: each column
    // sums to the PCS white.
    EXPECT_EQ(U32At(p, 368 + 8), 28580u);  // red X 0.4361
    EXPECT_EQ(U32At(p, 388 + 12), 46983u);  // green Y 0.7169
    EXPECT_EQ(U32At(p, 408 + 16), 46799u);  // blue Z 0.7141
    EXPECT_EQ(std::string(p.begin() + 428, p.begin() + 432), "curv");
    // One curve entry means a plain gamma in 8.8 fixed point: 0x0233 is 2 + 51/256, about 2.2.
    EXPECT_EQ(U32At(p, 436), 1u);
    EXPECT_EQ(p[440], 0x02);
    EXPECT_EQ(p[441], 0x33);
    EXPECT_EQ(std::string(p.begin() + 252, p.begin() + 269), "sRGB IEC61966-2.1");
    EXPECT_EQ(std::string(p.begin() + 452, p.begin() + 465), "Public Domain");
}
