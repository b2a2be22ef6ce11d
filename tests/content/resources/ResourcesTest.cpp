/*
 * Checks the embedded resources, a glyph list and 24 font faces in a fixed order, and the encoding
 * and width tables. FaceFiles and ExpectedNames build the names that the registry tests hold
 * against Res::All and Res::FindBySuffix. The other helpers work on raw bytes: ReadTableDirectory
 * checks a font's table records against its size, so that the face test can read fields at table
 * offsets, and Sha256Hex with ReadSums ties the embedded bytes to resources/SHA256SUMS. The tests
 * share no mutable state and need no order among themselves.
 */
#include <openssl/evp.h>

#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "resources/FontTables.h"
#include "resources/Resources.h"
#include "support/TestSupport.h"

namespace Res = Vorn::Pagewright::Resources;
using Vorn::Pagewright::Testing::ReadFile;
using Vorn::Pagewright::Testing::SourcePath;

namespace {

const char* const kPrefix = "Vorn.Pagewright.Resources.";

// Three families times four styles give 12 names. The nesting order matters, since ExpectedNames
// compares by position: the four Arimo styles come first, then Tinos, then Cousine.
std::vector<std::string> FaceFiles(bool extended) {
    std::vector<std::string> files;
    for (const char* family : {"Arimo", "Tinos", "Cousine"}) {
        for (const char* style : {"Regular", "Bold", "Italic", "BoldItalic"}) {
            files.push_back(std::string(family) + "-" + style + (extended ? "-Ext.ttf" : ".ttf"));
        }
    }
    return files;
}

// Names in table order: the glyph list, the base faces, the extended faces.
std::vector<std::string> ExpectedNames() {
    std::vector<std::string> names{std::string(kPrefix) + "AdobeGlyphList.txt"};
    for (bool extended : {false, true}) {
        for (const std::string& f : FaceFiles(extended)) names.push_back(std::string(kPrefix) + "Fonts." + f);
    }
    return names;
}

// Path under resources/ of a resource's source file.
std::string RelativePath(std::string_view name) {
    // The name must start with kPrefix, because remove_prefix may not take off more than the view
    // holds. "Vorn.Pagewright.Resources.Fonts.Arimo-Bold.ttf" becomes "fonts/Arimo-Bold.ttf", with
    // the folder in lower case as in SHA256SUMS.
    name.remove_prefix(std::string_view(kPrefix).size());
    if (name.substr(0, 6) == "Fonts.") return "fonts/" + std::string(name.substr(6));
    return std::string(name);
}

// Writes the digest in lower-case hex, high nibble first, to match the text of a sha256sum file:
// byte 0xA5 becomes "a5". A failed digest is recorded as a test failure but does not stop the
// caller.
std::string Sha256Hex(const uint8_t* data, size_t size) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(data, size, digest, &length, EVP_sha256(), nullptr), 1);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 15]);
    }
    return out;
}

// "hash  path" lines of a sha256sum file.
std::map<std::string, std::string> ReadSums(const std::string& path) {
    Vorn::Pagewright::Bytes bytes = ReadFile(path);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::map<std::string, std::string> sums;
    std::string line;
    while (std::getline(in, line)) {
        // The hash fills columns 0 to 63 and two blanks follow, so the path starts at 66. A line
        // must be longer than 66 to have a path at all; lines of another shape are skipped, and a
        // repeated path keeps its last hash.
        if (line.size() > 66 && line.substr(64, 2) == "  ") sums[line.substr(66)] = line.substr(0, 64);
    }
    return sums;
}

// Reads big-endian, the byte order of sfnt files: 00 01 00 00 gives 0x00010000. Each byte is
// widened before the shift, because a promoted int could not hold a byte of 0x80 or more shifted
// by 24. The caller makes sure that four bytes are there.
uint32_t ReadU32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
// Also big-endian: 08 00 gives 2048. Promotion to int is enough here, since the result is at most
// 65535.
uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// Where a table lies in its font, in bytes from the start of the file.
struct TableRecord {
    uint32_t offset = 0;
    uint32_t length = 0;
};

// The sfnt table directory, with every record checked against the file size.
bool ReadTableDirectory(const Res::Resource& r, std::map<std::string, TableRecord>& tables) {
    size_t size = static_cast<size_t>(r.end - r.begin);
    // The fixed header takes 12 bytes, so a shorter resource has no table count to read.
    if (size < 12) return false;
    uint16_t count = ReadU16(r.begin + 4);
    // Each record takes 16 bytes; a font with 10 tables needs at least 12 + 160 = 172 bytes. This
    // check comes before the loop so that no record is read past the end.
    if (12 + size_t{count} * 16 > size) return false;
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* rec = r.begin + 12 + size_t{i} * 16;
        TableRecord t{ReadU32(rec + 8), ReadU32(rec + 12)};
        // The sum is taken in 64 bits: an offset close to 4 GiB plus a length could wrap in 32
        // bits and pass as a small number. Callers rely on this check when they add a table's
        // offset to r.begin.
        if (uint64_t{t.offset} + t.length > size) return false;
        tables[std::string(reinterpret_cast<const char*>(rec), 4)] = t;
    }
    return true;
}

}  // namespace

TEST(ResourcesRegistry, AllResourcesPresentInOrderWithData) {
    std::vector<std::string> expected = ExpectedNames();
    auto all = Res::All();
    // One glyph list plus 2 x 12 faces. Both size checks are fatal because the loop indexes
    // expected by the same i.
    ASSERT_EQ(all.size(), 25u);
    ASSERT_EQ(all.size(), expected.size());
    std::set<std::string> seen;
    for (size_t i = 0; i < all.size(); ++i) {
        const Res::Resource& r = all[i];
        ASSERT_NE(r.name, nullptr) << "case " << i;
        EXPECT_EQ(std::string(r.name), expected[i]) << "case " << i;
        // insert reports false in second for a name that is already in the set.
        EXPECT_TRUE(seen.insert(r.name).second) << "case " << i << ": duplicate name";
        EXPECT_EQ(std::string(r.name).find_first_of("/\\ "), std::string::npos) << "case " << i;
        ASSERT_NE(r.begin, nullptr) << "case " << i;
        // Strictly less, so a resource without bytes fails. ToBytes below must then copy exactly
        // the range from begin to end.
        EXPECT_LT(r.begin, r.end) << "case " << i;
        std::vector<uint8_t> bytes = Res::ToBytes(r);
        EXPECT_EQ(bytes.size(), static_cast<size_t>(r.end - r.begin)) << "case " << i;
    }
}

TEST(ResourcesRegistry, FindBySuffix) {
    struct Case {
        const char* label;
        std::string suffix;
        bool ignoreCase;
        const char* expected;  // name after the prefix, or nullptr
    };
    // The leading "." makes a suffix match a whole file name. ".Cousine-Bold.ttf" cannot hit the
    // bold italic face, whose name ends in "BoldItalic.ttf". The NUL row gives its length of 5
    // explicitly, as the string would otherwise end before the NUL and match a face.
    const Case cases[] = {
        {"glyph list", "AdobeGlyphList.txt", false, "AdobeGlyphList.txt"},
        {"glyph list case differs", "adobeglyphlist.txt", false, nullptr},
        {"glyph list ignoring case", "adobeglyphlist.TXT", true, "AdobeGlyphList.txt"},
        {"face ignoring case", ".arimo-regular.ttf", true, "Fonts.Arimo-Regular.ttf"},
        {"face case differs", ".arimo-regular.ttf", false, nullptr},
        {"extended face", ".Arimo-Regular-Ext.ttf", false, "Fonts.Arimo-Regular-Ext.ttf"},
        {"extended upper case", ".TINOS-BOLDITALIC-EXT.TTF", true, "Fonts.Tinos-BoldItalic-Ext.ttf"},
        {"bold is not bold italic", ".Cousine-Bold.ttf", false, "Fonts.Cousine-Bold.ttf"},
        {"whole name", "Vorn.Pagewright.Resources.Fonts.Tinos-Italic.ttf", false, "Fonts.Tinos-Italic.ttf"},
        {"longer than any name", "x.Vorn.Pagewright.Resources.AdobeGlyphList.txt", true, nullptr},
        {"unknown face", ".Arimo-Thin.ttf", true, nullptr},
        {"empty suffix gives the first", "", false, "AdobeGlyphList.txt"},
        {"non-ASCII bytes", "\xC3\xA9.ttf", true, nullptr},
        {"embedded NUL", std::string(".ttf\0", 5), true, nullptr},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const Res::Resource* r = Res::FindBySuffix(c.suffix, c.ignoreCase);
        // A null result has to be ruled out before r->name is read, hence the fatal check in the
        // other branch.
        if (c.expected == nullptr) {
            EXPECT_EQ(r, nullptr) << "case " << i << " (" << c.label << ")";
        } else {
            ASSERT_NE(r, nullptr) << "case " << i << " (" << c.label << ")";
            EXPECT_EQ(std::string(r->name), std::string(kPrefix) + c.expected) << "case " << i << " (" << c.label << ")";
        }
    }
    // Every face is found by "." and its file name, ignoring case, and only that face.
    for (bool extended : {false, true}) {
        for (const std::string& file : FaceFiles(extended)) {
            const Res::Resource* r = Res::FindBySuffix("." + file, true);
            ASSERT_NE(r, nullptr) << file;
            EXPECT_EQ(std::string(r->name), std::string(kPrefix) + "Fonts." + file);
        }
    }
}

// A range that is null, or whose end lies before its begin, must give an empty vector; end - begin
// taken as an unsigned size would be huge for the second case. The last line shows that a one-byte
// range is still copied.
TEST(ResourcesRegistry, ToBytesOfEmptyResource) {
    EXPECT_TRUE(Res::ToBytes(Res::Resource{"x", nullptr, nullptr}).empty());
    const uint8_t one[1] = {7};
    EXPECT_TRUE(Res::ToBytes(Res::Resource{"x", one + 1, one}).empty());
    EXPECT_EQ(Res::ToBytes(Res::Resource{"x", one, one + 1}), std::vector<uint8_t>{7});
}

TEST(ResourcesRegistry, GlyphListHas4281WellFormedEntries) {
    const Res::Resource* r = Res::FindBySuffix("AdobeGlyphList.txt", false);
    ASSERT_NE(r, nullptr);
    std::vector<uint8_t> bytes = Res::ToBytes(*r);
    // Pure ASCII is established first, so that the text can then be split and compared char by
    // char.
    for (size_t i = 0; i < bytes.size(); ++i) ASSERT_LT(bytes[i], 0x80) << "byte " << i;
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::map<std::string, std::string> entries;
    std::string line;
    size_t count = 0, multi = 0;
    while (std::getline(in, line)) {
        // Blank lines and lines that open with '#' carry no entry and are not counted.
        if (line.empty() || line[0] == '#') continue;
        ++count;
        size_t semi = line.find(';');
        ASSERT_NE(semi, std::string::npos) << line;
        ASSERT_GT(semi, 0u) << line;
        // With n code points the text takes 5n - 1 characters: 4 for one, 9 for "05D3 05B2". The
        // remainder modulo 5 is therefore 4, which also rejects an empty list and a carriage
        // return left at the end of the line.
        std::string codes = line.substr(semi + 1);
        // Groups of four upper-case hex digits separated by single blanks.
        ASSERT_EQ(codes.size() % 5, 4u) << line;
        for (size_t i = 0; i < codes.size(); ++i) {
            char c = codes[i];
            // Index 4, 9 and so on are the separators; the other positions must be digits or
            // upper-case A to F.
            bool ok = (i % 5 == 4) ? c == ' ' : ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
            ASSERT_TRUE(ok) << line;
        }
        // More than four characters means at least two code points for one glyph name.
        if (codes.size() > 4) ++multi;
        EXPECT_TRUE(entries.emplace(line.substr(0, semi), codes).second) << "repeated " << line;
    }
    EXPECT_EQ(count, 4281u);
    EXPECT_GT(multi, 0u);
    // operator[] adds an empty string for a missing name, so a missing entry fails the comparison
    // instead of throwing.
    EXPECT_EQ(entries["A"], "0041");
    EXPECT_EQ(entries["space"], "0020");
    EXPECT_EQ(entries["Euro"], "20AC");
    EXPECT_EQ(entries["dalethatafpatah"], "05D3 05B2");
}

TEST(ResourcesRegistry, FacesAreTrueTypeWith2048UnitsPerEm) {
    std::vector<std::string> base = FaceFiles(false), ext = FaceFiles(true);
    size_t checked = 0;
    for (const Res::Resource& r : Res::All()) {
        std::string name = r.name;
        // The length test keeps size() - 4 from wrapping for a very short name. The glyph list is
        // passed over here.
        if (name.size() < 4 || name.substr(name.size() - 4) != ".ttf") continue;
        bool extended = name.find("-Ext.ttf") != std::string::npos;
        ++checked;
        // Guards the read of the version word on the next line, which happens before
        // ReadTableDirectory does its own size check.
        ASSERT_GE(r.end - r.begin, 12) << name;
        EXPECT_EQ(ReadU32(r.begin), 0x00010000u) << name;
        std::map<std::string, TableRecord> tables;
        ASSERT_TRUE(ReadTableDirectory(r, tables)) << name;
        for (const char* tag : {"head", "maxp", "glyf", "loca", "cmap", "hmtx", "hhea"}) {
            EXPECT_EQ(tables.count(tag), 1u) << name << " lacks " << tag;
        }
        // Tags are four bytes, so this one is padded with a blank. Outlines have to come from glyf
        // and loca, not from a CFF table.
        EXPECT_EQ(tables.count("CFF "), 0u) << name;
        ASSERT_EQ(tables.count("head"), 1u) << name;
        TableRecord head = tables["head"];
        // The fields read below end at byte 20 of the table. As ReadTableDirectory has placed the
        // whole table inside the file, a long enough table makes these reads stay in range.
        ASSERT_GE(head.length, 54u) << name;
        EXPECT_EQ(ReadU32(r.begin + head.offset + 12), 0x5F0F3CF5u) << name << ": head magic";
        EXPECT_EQ(ReadU16(r.begin + head.offset + 18), 2048u) << name << ": unitsPerEm";
        ASSERT_EQ(tables.count("maxp"), 1u) << name;
        TableRecord maxp = tables["maxp"];
        // The glyph count is the 16-bit value at offset 4, so six bytes are needed.
        ASSERT_GE(maxp.length, 6u) << name;
        uint16_t glyphs = ReadU16(r.begin + maxp.offset + 4);
        // The bounds are inclusive and far apart for the two kinds, so a base face stored under an
        // extended name, or the reverse, falls outside its range.
        if (extended) {
            EXPECT_GE(glyphs, 1813u) << name;
            EXPECT_LE(glyphs, 1933u) << name;
        } else {
            EXPECT_GE(glyphs, 224u) << name;
            EXPECT_LE(glyphs, 231u) << name;
        }
    }
    // Must come to 24. Without this count the test would pass if no name ended in ".ttf" and the
    // loop checked nothing.
    EXPECT_EQ(checked, base.size() + ext.size());
}

// Compares both ways: each embedded resource must have a line with its hash, and each listed path
// must be embedded, apart from the licence, which is hashed from disk.
TEST(ResourcesRegistry, EmbeddedBytesMatchSha256Sums) {
    std::map<std::string, std::string> sums = ReadSums(SourcePath("resources/SHA256SUMS"));
    std::set<std::string> covered;
    for (const Res::Resource& r : Res::All()) {
        std::string rel = RelativePath(r.name);
        auto it = sums.find(rel);
        // Fatal, because it->second may not be read at the end of the map.
        ASSERT_NE(it, sums.end()) << rel << " is not in SHA256SUMS";
        EXPECT_EQ(Sha256Hex(r.begin, static_cast<size_t>(r.end - r.begin)), it->second) << rel;
        covered.insert(rel);
    }
    // The licence is the one listed file that is not embedded.
    for (const auto& [rel, hash] : sums) {
        if (rel == "fonts/LICENSE") {
            Vorn::Pagewright::Bytes licence = ReadFile(SourcePath("resources/fonts/LICENSE"));
            EXPECT_EQ(Sha256Hex(licence.data(), licence.size()), hash);
            continue;
        }
        EXPECT_EQ(covered.count(rel), 1u) << rel << " is listed but not embedded";
    }
    // One line per resource plus the licence: 25 + 1 = 26.
    EXPECT_EQ(sums.size(), Res::All().size() + 1);
}

TEST(ResourcesFontTables, EncodingsAndWidths) {
    namespace FT = Vorn::Pagewright::Resources::FontTables;
    struct Case {
        const char* encoding;
        int code;
        const char* glyph;  // nullptr: unused code
    } codes[] = {
        {"StandardEncoding", 0x27, "quoteright"}, {"StandardEncoding", 0xAE, "fi"},
        {"StandardEncoding", 0x80, nullptr},      {"MacRomanEncoding", 0x80, "Adieresis"},
        {"MacRomanEncoding", 0xCA, "space"},      {"MacExpertEncoding", 0x57, "fi"},
        {"WinAnsiEncoding", 0x80, "Euro"},        {"SymbolEncoding", 0x61, "alpha"},
        {"ZapfDingbatsEncoding", 0x21, "a1"},
    };
    for (const Case& c : codes) {
        const FT::EncodingTable* table = FT::FindEncoding(c.encoding);
        ASSERT_NE(table, nullptr) << c.encoding;
        const char* glyph = (*table)[c.code];
        // Null stands for an unused code and is turned into "" on both sides, since a std::string
        // may not be built from null. The code is printed in decimal, so 0x80 shows as 128.
        EXPECT_EQ(glyph ? std::string(glyph) : "", c.glyph ? std::string(c.glyph) : "") << c.encoding << " " << c.code;
    }
    EXPECT_EQ(FT::FindEncoding("PDFDocEncoding"), nullptr);

    struct Width {
        const char* font;
        const char* glyph;
        int32_t width;
    } widths[] = {
        {"Helvetica", "W", 944},     {"Helvetica", "space", 278},     {"Helvetica-Bold", "A", 722},
        {"Times-Roman", "A", 722},   {"Times-BoldItalic", "fi", 556}, {"Symbol", "alpha", 631},
        {"ZapfDingbats", "a1", 974}, {"Helvetica", "nosuchglyph", -1}, {"Helvetica", "", -1},
    };
    // GlyphAdvance answers -1 for a glyph name the font does not have, the empty name included, so
    // a caller has to test for it before adding widths up.
    for (const Width& w : widths) {
        const FT::FontMetrics* metrics = FT::FindMetrics(w.font);
        ASSERT_NE(metrics, nullptr) << w.font;
        EXPECT_EQ(FT::GlyphAdvance(*metrics, w.glyph), w.width) << w.font << " " << w.glyph;
    }
    // A font without metrics gives null. GlyphAdvance takes its metrics by dereferenced pointer
    // here, so the null check has to come first.
    EXPECT_EQ(FT::FindMetrics("Courier"), nullptr);
}
