#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "core/support/Text.h"
#include "features/redaction/PdfRedactor.h"
#include "text/driver/PdfFindReplacer.h"
#include "text/extract/PdfTextExtractor.h"
#include "support/Oracles.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;

namespace redact_glyph_oracle_test {

std::string Fixture(const std::string& name) { return SourcePath("tests/fixtures/redaction/" + name); }

PdfRedaction Term(std::u16string text, int32_t page = 0) {
    PdfRedaction item;
    item.Text = std::move(text);
    if (page > 0) item.PageNumber = page;
    return item;
}

struct TracedGlyph {
    std::string text;
    double x = 0, y = 0;
};

// The glyphs of one page as mutool trace places them (page space), in order.
std::vector<TracedGlyph> TraceGlyphs(const std::string& pdf, int page) {
    const CommandResult r = RunCommand("mutool trace " + ShellQuote(pdf) + " " + std::to_string(page) + " 2>/dev/null");
    std::vector<TracedGlyph> glyphs;
    static const std::regex g(R"re(<g unicode="([^"]*)"[^>]* x="([-0-9.e]+)" y="([-0-9.e]+)")re");
    for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), g); it != std::sregex_iterator(); ++it)
        glyphs.push_back({(*it)[1], std::stod((*it)[2]), std::stod((*it)[3])});
    return glyphs;
}

// The glyphs spelling `word` (the last such run on the page).
std::vector<TracedGlyph> TracedWord(const std::vector<TracedGlyph>& glyphs, const std::string& word) {
    for (size_t i = glyphs.size(); i-- > 0;) {
        if (i + word.size() > glyphs.size()) continue;
        bool same = true;
        for (size_t k = 0; k < word.size() && same; ++k) same = glyphs[i + k].text == std::string(1, word[k]);
        if (same) return {glyphs.begin() + i, glyphs.begin() + i + word.size()};
    }
    return {};
}

const WordBox* FindWord(const std::vector<WordBox>& words, const std::string& text, int page) {
    for (const WordBox& w : words)
        if (w.text == text && w.page == page) return &w;
    return nullptr;
}

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Every object of one page (taken out by qpdf with what it uses) as qpdf
// writes it uncompressed.
std::string QdfText(const std::string& pdf, int page) {
    const std::string one = pdf + ".page.pdf", qdf = pdf + ".qdf";
    RunCommand("qpdf --empty --pages " + ShellQuote(pdf) + " " + std::to_string(page) + " -- " + ShellQuote(one));
    RunCommand("qpdf --qdf --object-streams=disable " + ShellQuote(one) + " " + ShellQuote(qdf));
    const Bytes bytes = ReadFile(qdf);
    return std::string(bytes.begin(), bytes.end());
}

std::string Hex(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) out += {digits[c >> 4], digits[c & 15]};
    return out;
}

bool HaveOracles() {
    for (const char* tool : {"qpdf", "pdftotext", "mutool"})
        if (!HaveTool(tool)) return false;
    return true;
}

// The term gone from one page (pdftotext, mutool draw -F txt) and from every
// object's bytes; the kept words where they stood (pdftotext -bbox, and
// mutool trace for every glyph of them).
void ExpectRemovedAndKept(const std::string& input, const std::string& output, int page, const std::string& gone,
                          const std::vector<std::string>& kept, const std::string& label, bool boxes = true,
                          bool mutoolReads = true) {
    EXPECT_EQ(QpdfCheck(output).exitCode, 0) << label;
    const std::string text = PdftotextPage(output, page).out;
    const std::string mutool =
        RunCommand("mutool draw -F txt -o - " + ShellQuote(output) + " " + std::to_string(page) + " 2>/dev/null").out;
    EXPECT_EQ(text.find(gone), std::string::npos) << label << "\n" << text;
    if (mutoolReads) { EXPECT_EQ(mutool.find(gone), std::string::npos) << label << "\n" << mutool; }
    const std::string qdf = QdfText(output, page);
    ASSERT_NE(qdf.find("endobj"), std::string::npos) << label;
    EXPECT_EQ(qdf.find(gone), std::string::npos) << label;
    EXPECT_EQ(Lower(qdf).find(Hex(gone)), std::string::npos) << label;
    const std::vector<TracedGlyph> before = TraceGlyphs(input, page), after = TraceGlyphs(output, page);
    const std::vector<WordBox> wordsBefore = WordBoxes(input), wordsAfter = WordBoxes(output);
    for (const std::string& word : kept) {
        if (boxes) { EXPECT_NE(text.find(word), std::string::npos) << label << ": " << word << " lost\n" << text; }
        if (mutoolReads) {
            const auto a = TracedWord(before, word), b = TracedWord(after, word);
            ASSERT_EQ(a.size(), word.size()) << label << ": " << word;
            ASSERT_EQ(b.size(), word.size()) << label << ": " << word << " not traced after";
            for (size_t k = 0; k < a.size(); ++k) {
                EXPECT_NEAR(a[k].x, b[k].x, 0.1) << label << ": " << word << " glyph " << k;
                EXPECT_NEAR(a[k].y, b[k].y, 0.1) << label << ": " << word << " glyph " << k;
            }
        }
        if (!boxes) continue;
        const WordBox* wa = FindWord(wordsBefore, word, page);
        const WordBox* wb = FindWord(wordsAfter, word, page);
        ASSERT_TRUE(wa && wb) << label << ": " << word;
        EXPECT_NEAR(wa->x0, wb->x0, 0.1) << label << ": " << word;
        EXPECT_NEAR(wa->x1, wb->x1, 0.1) << label << ": " << word;
        EXPECT_NEAR(wa->y0, wb->y0, 0.1) << label << ": " << word;
    }
}

TEST(RedactGlyphOracle, KeptTextKeepsItsPlaceUnderEveryTextState) {
    if (!HaveOracles()) GTEST_SKIP() << "qpdf, pdftotext or mutool missing";
    struct Case {
        const char* label;
        int page;
        std::u16string term;
        std::string gone;
        bool boxes;  // pdftotext -bbox reads the line as words
    } cases[] = {
        {"2 Tc", 1, u"ACME-SECRET", "ACME", true},
        {"6 Tw, a space among the removed glyphs", 2, u"ACME SECRET", "ACME", true},
        {"150 Tz with Tc", 3, u"ACME-SECRET", "ACME", true},
        // The -250 kern reads as a word gap (pdftotext reads "ACME-SE CRET").
        {"TJ kerning inside the term, with Tc", 4, u"ACME-SE CRET", "ACME", true},
        {"3 Ts with Tc", 5, u"ACME-SECRET", "ACME", true},
        {"a rotated Tm with Tc", 6, u"ACME-SECRET", "ACME", false},
        {"two matches on one line, Tc and Tw", 7, u"ACME-SECRET", "ACME", true},
    };
    const std::string input = Fixture("spacing.pdf");
    for (const Case& c : cases) {
        const std::string output = TempDir() + "/spacing_" + std::to_string(c.page) + ".pdf";
        PdfRedaction item = Term(c.term, c.page);
        item.DrawBox = false;  // mutool trace would list the box's path, not text; the words are what count
        const PdfRedactionResult result = PdfRedactor::Redact(input, output, {item});
        EXPECT_EQ(result.RedactionsApplied, c.page == 7 ? 2 : 1) << c.label;
        EXPECT_TRUE(result.Warnings.empty()) << c.label << ": " << Text::Utf8Encode(result.Warnings.front());
        std::vector<std::string> kept = {"Code", "end"};
        if (c.page == 7) kept.push_back("mid");
        ExpectRemovedAndKept(input, output, c.page, c.gone, kept, c.label, c.boxes);
    }
}

// UTF-32 code points of UTF-8 text.
std::u32string CodePoints(const std::string& utf8) {
    std::u32string out;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t v = n == 1 ? c : c & (0x3F >> (n - 1));
        for (int k = 1; k < n && i + k < utf8.size(); ++k) v = v << 6 | (utf8[i + k] & 0x3F);
        out += v;
        i += n;
    }
    return out;
}

TEST(RedactGlyphOracle, CompositeTrueTypeFonts) {
    if (!HaveOracles()) GTEST_SKIP() << "qpdf, pdftotext or mutool missing";
    // Without /ToUnicode poppler and mupdf take the CIDs for characters:
    // they read the right text only where the CIDs are the characters
    // (cid-nocmap.pdf); elsewhere what they read still tells the codes.
    const char* names[] = {"cid.pdf", "cid-notounicode.pdf", "cid-gidmap.pdf", "cid-nocmap.pdf", "cid-direct.pdf"};
    for (const char* name : names) {
        const std::string input = Fixture(name);
        const std::string output = TempDir() + "/redacted_" + name;
        const PdfRedactionResult result = PdfRedactor::Redact(input, output, {Term(u"ACME-SECRET")});
        EXPECT_EQ(result.RedactionsApplied, 1) << name;
        EXPECT_TRUE(result.Warnings.empty()) << name << ": " << Text::Utf8Encode(result.Warnings.front());
        EXPECT_EQ(QpdfCheck(output).exitCode, 0) << name;

        // The term's codes as poppler reads them, gone from its text and from
        // every object's bytes.
        const std::u32string line = CodePoints(PdftotextPage(input, 1, "-q -enc UTF-8").out);
        ASSERT_GE(line.size(), 16u) << name;
        const std::u32string codes = line.substr(5, 11);
        const std::u32string after = CodePoints(PdftotextPage(output, 1, "-q -enc UTF-8").out);
        EXPECT_EQ(after.find(codes), std::u32string::npos) << name;
        std::string hex;
        for (char32_t c : codes) {
            char four[8];
            std::snprintf(four, sizeof four, "%04x", static_cast<unsigned>(c));
            hex += four;
        }
        EXPECT_EQ(Lower(QdfText(output, 1)).find(hex), std::string::npos) << name << " " << hex;

        // Every kept glyph where it stood: "Code " and " end" of the first
        // line (20 glyphs, 9 after) and the whole second line.
        const std::vector<TracedGlyph> a = TraceGlyphs(input, 1), b = TraceGlyphs(output, 1);
        ASSERT_EQ(a.size(), 30u) << name;
        ASSERT_EQ(b.size(), 19u) << name;
        for (size_t k = 0; k < b.size(); ++k) {
            const TracedGlyph& was = a[k < 5 ? k : k + 11];
            EXPECT_EQ(was.text, b[k].text) << name << " glyph " << k;
            EXPECT_NEAR(was.x, b[k].x, 0.1) << name << " glyph " << k;
            EXPECT_NEAR(was.y, b[k].y, 0.1) << name << " glyph " << k;
        }
        // poppler reads these two right; mupdf reads the second's CIDs as
        // nothing (U+FFFD).
        if (std::string(name) == "cid.pdf" || std::string(name) == "cid-nocmap.pdf")
            ExpectRemovedAndKept(input, output, 1, "ACME", {"Code", "end", "XPPD", "notes"}, name, true,
                                 std::string(name) == "cid.pdf");
    }
}

TEST(RedactGlyphOracle, CompositeFontsWithoutToUnicodeReadAsWithIt) {
    if (!HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext missing";
    // What poppler reads of the file with its /ToUnicode is what extraction
    // reads of each variant without it: through the program's cmap (with
    // the /CIDToGIDMap, the descendant written in place), or the CIDs.
    std::string expected = PdftotextPage(Fixture("cid.pdf"), 1, "-q -enc UTF-8").out;
    expected.erase(std::remove_if(expected.begin(), expected.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); }),
                   expected.end());
    ASSERT_EQ(expected, "CodeACME-SECRETendXPPDnotes");
    for (const char* name : {"cid-notounicode.pdf", "cid-gidmap.pdf", "cid-nocmap.pdf", "cid-direct.pdf"}) {
        const Bytes data = ReadFile(Fixture(name));
        const PdfTextResult text = PdfTextExtractor::ExtractPlain(data, std::nullopt);
        std::string read = Text::Utf8Encode(text.FullText());
        read.erase(std::remove_if(read.begin(), read.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); }),
                   read.end());
        EXPECT_EQ(read, expected) << name;
    }
}

TEST(RedactGlyphOracle, TermsDrawnAcrossOperatorsAreRemoved) {
    if (!HaveOracles()) GTEST_SKIP() << "qpdf, pdftotext or mutool missing";
    struct Case {
        const char* label;
        int page;
        std::u16string term;
        std::string gone;
        std::vector<std::string> kept;
    } cases[] = {
        {"one glyph per text object", 1, u"font", "font", {"The", "stays"}},
        {"a word split over two Tj", 2, u"Potato", "tato", {"salad"}},
        {"two TJ with a font change between", 3, u"ACME-SECRET", "SECRET", {"Code", "end"}},
        {"a word gap reads as a space", 4, u"ACME SECRET", "SECRET", {"end"}},
    };
    const std::string input = Fixture("split.pdf");
    for (const Case& c : cases) {
        const std::string output = TempDir() + "/split_" + std::to_string(c.page) + ".pdf";
        PdfRedaction item = Term(c.term, c.page);
        item.DrawBox = false;
        const PdfRedactionResult result = PdfRedactor::Redact(input, output, {item});
        EXPECT_EQ(result.RedactionsApplied, 1) << c.label;
        EXPECT_TRUE(result.Warnings.empty()) << c.label << ": " << Text::Utf8Encode(result.Warnings.front());
        ExpectRemovedAndKept(input, output, c.page, c.gone, c.kept, c.label);
    }
    // Across a word gap the words are two: a term without the space is not there.
    const PdfRedactionResult none =
        PdfRedactor::Redact(input, TempDir() + "/split_none.pdf", {Term(u"ACMESECRET", 4)});
    EXPECT_EQ(none.RedactionsApplied, 0);
}

// Text a reader reads through marked-content /ActualText: small capitals
// drawn as capitals (pdftotext reads "Traders"), and a term inside one
// text over several glyphs, all of which go.
TEST(RedactGlyphOracle, TermsReadThroughActualTextAreRemoved) {
    if (!HaveOracles()) GTEST_SKIP() << "qpdf, pdftotext or mutool missing";
    struct Case {
        const char* label;
        int page;
        std::u16string term;
        std::string gone;
        std::vector<std::string> kept;
    } cases[] = {
        {"small capitals, one text per glyph", 1, u"Traders", "raders", {"Northwind", "thanks"}},
        {"one text over six glyphs", 2, u"SECRET", "SECRET", {"Code", "end"}},
        {"part of one text over six glyphs", 3, u"ECR", "SECRET", {"Code", "end"}},
    };
    const std::string input = Fixture("actualtext.pdf");
    for (const Case& c : cases) {
        const std::string output = TempDir() + "/actualtext_" + std::to_string(c.page) + ".pdf";
        PdfRedaction item = Term(c.term, c.page);
        item.DrawBox = false;
        const PdfRedactionResult result = PdfRedactor::Redact(input, output, {item});
        EXPECT_GE(result.RedactionsApplied, 1) << c.label;
        ExpectRemovedAndKept(input, output, c.page, c.gone, c.kept, c.label);
    }
}

// Marked content whose /ActualText says what its glyphs read as, given in
// the ways beyond an inline dictionary on the page (tests/fixtures/layout/
// make_marked_content.py): properties named from the page's /Properties (an
// indirect list with an indirect string; a list written in the page's
// resources), and an inline sequence inside a form. extract-text reads the
// term, find-replace finds it there and leaves it as it is with a warning
// that names it (its glyphs draw other text), and redaction takes out the
// glyphs and the /ActualText alike: pdftotext and mutool read the glyphs of
// named properties as drawn, so neither reading may hold the term after. A
// term written as the glyphs draw it (what pdftotext reads there) is found
// by both commands too.
TEST(RedactGlyphOracle, MarkedContentTextAgreesAcrossCommands) {
    if (!HaveOracles()) GTEST_SKIP() << "qpdf, pdftotext or mutool missing";
    struct Case {
        const char* label;
        int page;
        std::u16string term;
        // Extraction reads the term (it follows /ActualText; pdftotext
        // does not for named properties).
        bool extracted;
        std::vector<std::string> gone;
        std::vector<std::string> kept;
    } cases[] = {
        {"named, an indirect list and string", 1, u"Harbour", true, {"Harbour", "HARBOUR"}, {"Ship", "Street"}},
        {"named, the list in the page's resources", 1, u"raders", true, {"raders", "RADERS"}, {"Northwind"}},
        {"named, the glyphs as drawn", 1, u"HARBOUR", false, {"HARBOUR"}, {"Ship", "Street"}},
        {"inline, in a form", 2, u"due", true, {"due", "DUE"}, {"now"}},
        {"inline, on the page", 2, u"paid", true, {"paid", "PAID"}, {"Amount"}},
    };
    const std::string input = SourcePath("tests/fixtures/layout/marked-content.pdf");
    const std::string original = Text::Utf8Encode(PdfTextExtractor::ExtractText(input).FullText());
    int n = 0;
    for (const Case& c : cases) {
        const std::string term = Text::Utf8Encode(c.term), label = c.label;
        const std::string page =
            Text::Utf8Encode(PdfTextExtractor::ExtractText(input, std::vector<int32_t>{c.page}).FullText());
        EXPECT_EQ(page.find(term) != std::string::npos, c.extracted) << label << "\n" << page;

        const std::string replaced = TempDir() + "/marked_replace_" + std::to_string(++n) + ".pdf";
        const PdfFindReplaceResult fr = PdfFindReplacer::ReplaceText(input, replaced,
                                                                     c.term, std::u16string(u"Xyzzy"));
        EXPECT_EQ(fr.TotalReplacements, 0) << label;
        EXPECT_EQ(fr.PagesModified, 0) << label;
        const bool named = std::any_of(fr.Warnings.begin(), fr.Warnings.end(), [&](const std::u16string& w) {
            return w.find(u"'" + c.term + u"'") != std::u16string::npos &&
                   w.find(u"/ActualText") != std::u16string::npos;
        });
        EXPECT_TRUE(named) << label << ": no warning names the occurrence";
        EXPECT_EQ(Text::Utf8Encode(PdfTextExtractor::ExtractText(replaced).FullText()), original) << label;

        const std::string redacted = TempDir() + "/marked_redact_" + std::to_string(n) + ".pdf";
        PdfRedaction item = Term(c.term, c.page);
        item.DrawBox = false;
        const PdfRedactionResult rr = PdfRedactor::Redact(input, redacted, {item});
        EXPECT_GE(rr.RedactionsApplied, 1) << label;
        EXPECT_EQ(rr.PagesModified, 1) << label;
        EXPECT_TRUE(rr.Warnings.empty()) << label << ": " << Text::Utf8Encode(rr.Warnings.front());
        const std::string after =
            Text::Utf8Encode(PdfTextExtractor::ExtractText(redacted, std::vector<int32_t>{c.page}).FullText());
        for (const std::string& gone : c.gone) {
            EXPECT_EQ(after.find(gone), std::string::npos) << label << ": " << gone << "\n" << after;
            ExpectRemovedAndKept(input, redacted, c.page, gone, c.kept, label + ": " + gone);
        }
    }
}

// A form drawn inside marked content reads, with all its glyphs, as the
// sequence's /ActualText: redaction takes them out of a copy for that use
// (the other use keeps them), find-replace names and keeps them; property
// lists named in a form's own resources lose the term; a form's stray EMC
// closes nothing of the page's; the sequence's text is read (and named)
// once, at its first glyph.
TEST(RedactGlyphOracle, FormsDrawnInsideActualText) {
    if (!HaveOracles()) GTEST_SKIP() << "qpdf, pdftotext or mutool missing";
    struct Case {
        const char* label;
        int page;
        std::u16string term;
        std::vector<std::string> gone;
        // Not in mutool's text after (drawn glyphs too short for the byte checks).
        std::vector<std::string> undrawn;
        std::vector<std::string> kept;
        // What find-replace names for the term and what the glyphs draw.
        std::vector<std::pair<std::u16string, std::u16string>> named;
    } cases[] = {
        {"a form drawn twice, once inside", 1, u"Invoice", {"Invoice"}, {"Your INV"}, {"Your", "total", "Ref", "INV", "copy"},
         {{u"Invoice", u"XObject /Fm0"}, {u"INV", u"XObject /Fm0"}}},
        {"a form inside that draws a form", 2, u"Harbour", {"Harbour", "HBR"}, {"ST"}, {"Ship", "today", "Bill"},
         {{u"Harbour", u"XObject /Fm1"}, {u"ST", u"nested XObject /Fm2"}}},
        {"a list direct in a form's resources", 2, u"Northwind", {"Northwind", "NORTHWIND"}, {}, {"Bill", "for", "CNE"},
         {{u"Northwind", u"XObject /Fm3"}}},
        {"an indirect list of a form's resources", 2, u"Consignee", {"Consignee", "CNE"}, {}, {"Bill", "NORTHWIND"},
         {{u"Consignee", u"XObject /Fm3"}}},
        {"a form with a stray EMC", 3, u"Paid", {"Paid"}, {"PD"}, {"Amount", "later", "after"},
         {{u"Paid", u"XObject /Fm4"}, {u"PD", u"XObject /Fm4"}}},
        {"a form after text of the sequence", 4, u"Receipt", {"Receipt"}, {"RCPT", "CPT"}, {"Your", "kept"},
         {{u"Receipt", u""}, {u"CPT", u"XObject /Fm5"}}},
    };
    const std::string input = SourcePath("tests/fixtures/layout/form-actual-text.pdf");
    const std::string original = Text::Utf8Encode(PdfTextExtractor::ExtractText(input).FullText());
    int n = 0;
    for (const Case& c : cases) {
        const std::string label = c.label;
        for (const auto& [search, where] : c.named) {
            const std::string replaced = TempDir() + "/form_actual_replace_" + std::to_string(++n) + ".pdf";
            const PdfFindReplaceResult fr = PdfFindReplacer::ReplaceText(input, replaced, search, std::u16string(u"Xyzzy"));
            EXPECT_EQ(fr.TotalReplacements, 0) << label << ": " << Text::Utf8Encode(search);
            const std::u16string expected = u"Page " + Text::Latin1ToU16(std::to_string(c.page)) + u": " +
                                            (where.empty() ? u"" : where + u": ") + u"'" + search +
                                            u"' lies 1 time(s) in marked content with an /ActualText";
            const bool named = std::any_of(fr.Warnings.begin(), fr.Warnings.end(), [&](const std::u16string& w) {
                return w.rfind(expected, 0) == 0;
            });
            EXPECT_TRUE(named) << label << ": no warning names " << Text::Utf8Encode(expected);
            EXPECT_EQ(fr.Warnings.size(), 1u) << label << ": " << Text::Utf8Encode(search);
            EXPECT_EQ(Text::Utf8Encode(PdfTextExtractor::ExtractText(replaced).FullText()), original) << label;
        }

        const std::string redacted = TempDir() + "/form_actual_redact_" + std::to_string(n) + ".pdf";
        PdfRedaction item = Term(c.term, c.page);
        item.DrawBox = false;
        const PdfRedactionResult rr = PdfRedactor::Redact(input, redacted, {item});
        EXPECT_GE(rr.RedactionsApplied, 1) << label;
        EXPECT_EQ(rr.PagesModified, 1) << label;
        EXPECT_TRUE(rr.Warnings.empty()) << label << ": " << Text::Utf8Encode(rr.Warnings.front());
        const std::string after =
            Text::Utf8Encode(PdfTextExtractor::ExtractText(redacted, std::vector<int32_t>{c.page}).FullText());
        const std::string mutool = RunCommand("mutool draw -F txt -o - " + ShellQuote(redacted) + " " +
                                              std::to_string(c.page) + " 2>/dev/null")
                                       .out;
        for (const std::string& word : c.undrawn) EXPECT_EQ(mutool.find(word), std::string::npos) << label << ": " << word;
        for (const std::string& gone : c.gone) {
            EXPECT_EQ(after.find(gone), std::string::npos) << label << ": " << gone << "\n" << after;
            ExpectRemovedAndKept(input, redacted, c.page, gone, c.kept, label + ": " + gone);
        }
    }
}

// A page object the page tree leaves out, which a widget still names
// through /P, showing the term in a TJ split by kerning. When nothing else
// matches, the input is kept and the term named; when the redaction
// rewrites the file, the widget's /P is made to name the page that lists
// it, and the rewrite leaves the stale page out.
TEST(RedactGlyphOracle, PageOutsideTheTreeNamesWhatItShows) {
    const std::string input = Fixture("outside-tree.pdf");
    const std::string output = TempDir() + "/outside_tree.pdf";
    for (const std::vector<PdfRedaction>& items :
         {std::vector<PdfRedaction>{Term(u"Secret")}, std::vector<PdfRedaction>{Term(u"Secret"), Term(u"Public")}}) {
        const PdfRedactionResult rr = PdfRedactor::Redact(input, output, items);
        const bool named = std::any_of(rr.Warnings.begin(), rr.Warnings.end(), [](const std::u16string& w) {
            return w.rfind(u"'Secret' remains in object ", 0) == 0 &&
                   w.find(u"(a page object outside the page tree, in /Contents)") != std::u16string::npos;
        });
        EXPECT_EQ(named, items.size() == 1) << items.size() << " item(s)";
        EXPECT_TRUE(std::none_of(rr.Warnings.begin(), rr.Warnings.end(), [](const std::u16string& w) {
            return w.rfind(u"Nothing was redacted", 0) == 0;
        }));
        EXPECT_EQ(rr.RedactionsApplied, static_cast<int32_t>(items.size()) - 1);
        if (items.size() == 2 && HaveTool("qpdf")) {
            const std::string qdf = output + ".qdf";
            RunCommand("qpdf --qdf --object-streams=disable " + ShellQuote(output) + " " + ShellQuote(qdf));
            std::ifstream in(qdf, std::ios::binary);
            const std::string decoded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_NE(decoded.find("notes"), std::string::npos);
            EXPECT_EQ(decoded.find("(Sec)"), std::string::npos);
            EXPECT_EQ(decoded.find("plan"), std::string::npos);
        }
    }
}

// groff through ghostscript draws "fi" and "ffi" as ligature glyphs whose
// text is U+FB01 / U+FB03; every reader reads the letters ("final",
// "office"), so a term spelled with them is the word the page shows.
TEST(RedactGlyphOracle, TermsDrawnWithLigaturesAreRemoved) {
    if (!HaveOracles()) GTEST_SKIP() << "qpdf, pdftotext or mutool missing";
    struct Case {
        const char* label;
        std::u16string term;
        bool regex;
        std::string gone;
        std::vector<std::string> kept;
    } cases[] = {
        {"fi, across a line break", u"the final", false, "final", {"Payment", "against"}},
        {"ffi inside a word", u"office", false, "office", {"support", "provide"}},
        {"ffi under a regular expression", u"dif+icult", true, "difficult", {"proves", "Where"}},
    };
    const std::string input = SourcePath("tests/fixtures/realdocs/groff-ps2pdf-contract.pdf");
    int n = 0;
    for (const Case& c : cases) {
        const std::string output = TempDir() + "/ligature_" + std::to_string(n++) + ".pdf";
        PdfRedaction item = Term(c.term);
        item.IsRegex = c.regex;
        item.DrawBox = false;
        const PdfRedactionResult result = PdfRedactor::Redact(input, output, {item});
        EXPECT_EQ(result.RedactionsApplied, 1) << c.label;
        EXPECT_TRUE(result.Warnings.empty()) << c.label << ": " << Text::Utf8Encode(result.Warnings.front());
        ExpectRemovedAndKept(input, output, 1, c.gone, c.kept, c.label);
    }
}

// Chromium prints small capitals with a marked-content sequence a letter,
// each /ActualText holding the lower-case letter (pdftotext reads
// "Traders" where the glyphs draw "TRADERS"). Once the glyphs go, those
// texts go too: joined they still spell the term for any reader that
// follows them. Found as a term and in an area alike.
TEST(RedactGlyphOracle, ActualTextsOfRemovedGlyphsGoWithThem) {
    if (!HaveOracles()) GTEST_SKIP() << "qpdf, pdftotext or mutool missing";
    // A copy: the qpdf views of a file are written beside it.
    const std::string input = TempDir() + "/chromium-print-statement.pdf";
    std::filesystem::copy_file(SourcePath("tests/fixtures/realdocs/chromium-print-statement.pdf"), input,
                               std::filesystem::copy_options::overwrite_existing);
    auto actualTexts = [](const std::string& pdf) {
        const std::string qdf = QdfText(pdf, 1);
        static const std::regex at(R"re(/ActualText \(([^)]*)\))re");
        std::string joined;
        for (auto it = std::sregex_iterator(qdf.begin(), qdf.end(), at); it != std::sregex_iterator(); ++it)
            joined += (*it)[1];
        return joined;
    };
    auto count = [](const std::string& text, const std::string& word) {
        size_t n = 0;
        for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
        return n;
    };
    const size_t before = count(actualTexts(input), "raders");
    ASSERT_GE(before, 1u);
    // The term everywhere on the page; an area over the small capitals of
    // "NORTHWIND TRADERS thanks you" only, from past its "T" (which ends at
    // 124.0 pt) to its "S".
    const size_t shown = count(PdftotextPage(input, 1).out, "Traders");
    PdfRedaction term = Term(u"raders", 1);
    PdfRedaction area;
    area.PageNumber = 1;
    area.Area = PdfRect{124.4, 536.5, 30.5, 7};
    const struct {
        const char* label;
        PdfRedaction item;
        size_t left, shown;
    } cases[] = {{"term", term, 0, 0}, {"area", area, before - 1, shown - 1}};
    int n = 0;
    for (const auto& c : cases) {
        const std::string output = TempDir() + "/actual_emptied_" + std::to_string(n++) + ".pdf";
        const PdfRedactionResult result = PdfRedactor::Redact(input, output, {c.item});
        EXPECT_GE(result.RedactionsApplied, 1) << c.label;
        EXPECT_EQ(QpdfCheck(output).exitCode, 0) << c.label;
        const std::string joined = actualTexts(output);
        EXPECT_EQ(count(joined, "raders"), c.left) << c.label << ": " << joined;
        const std::string text = PdftotextPage(output, 1).out;
        EXPECT_EQ(count(text, "Traders"), c.shown) << c.label << "\n" << text;
        EXPECT_NE(text.find("Northwind T"), std::string::npos) << c.label << "\n" << text;
    }
}

}  // namespace redact_glyph_oracle_test

namespace redact_choice_oracle_test {

using redact_glyph_oracle_test::Fixture;
using redact_glyph_oracle_test::Term;

// pikepdf's view of the fields: per field its /Opt, /V and /I.
std::string FieldsByPikepdf(const std::string& pdf) {
    return RunCommand("/usr/bin/python3 -c \"import pikepdf,sys\np=pikepdf.open(sys.argv[1])\nfor f in p.Root.AcroForm.Fields:"
                      "\n  o=[[str(x) for x in e] if isinstance(e, pikepdf.Array) else str(e) for e in f.Opt]"
                      "\n  print(o, str(f.V), [int(i) for i in f.get('/I', [])])\" " +
                      ShellQuote(pdf))
        .out;
}

TEST(RedactChoiceOracle, OptionsHoldingTheTermAreRemovedOrReplaced) {
    for (const char* tool : {"qpdf", "pdftotext"})
        if (!HaveTool(tool)) GTEST_SKIP() << tool << " missing";
    if (RunCommand("/usr/bin/python3 -c 'import pikepdf'").exitCode != 0) GTEST_SKIP() << "pikepdf missing";
    PdfRedaction replaced = Term(u"ACME-SECRET");
    replaced.ReplaceWith = u"XXX";
    struct Case {
        const char* label;
        PdfRedaction item;
        std::string fields;
    } cases[] = {
        {"removed: the entries go and the selection follows", Term(u"ACME-SECRET"),
         "['public', 'other']  []\n"
         "[['pub', 'Public plan'], ['oth', 'Other plan']] oth [1]\n"},
        {"replaced in place", replaced,
         "['public', 'XXX', 'other'] XXX [1]\n[['pub', 'Public plan'], ['sec', 'XXX plan'], ['oth', 'Other plan']] oth [2]\n"},
    };
    for (const Case& c : cases) {
        const std::string output = TempDir() + "/choice_out.pdf";
        const PdfRedactionResult result = PdfRedactor::Redact(Fixture("choice.pdf"), output, {c.item});
        EXPECT_GE(result.RedactionsApplied, 2) << c.label;
        EXPECT_EQ(QpdfCheck(output).exitCode, 0) << c.label;
        const std::string fields = FieldsByPikepdf(output);
        EXPECT_NE(fields.find(c.fields), std::string::npos) << c.label << "\n" << fields;
        EXPECT_EQ(PlainText(output).find("SECRET"), std::string::npos) << c.label << "\n" << PlainText(output);
        const std::string qdf = redact_glyph_oracle_test::QdfText(output, 1);
        EXPECT_EQ(qdf.find("SECRET"), std::string::npos) << c.label;
        for (const std::u16string& w : result.Warnings) ADD_FAILURE() << c.label << ": " << Text::Utf8Encode(w);
    }
}

TEST(RedactChoiceOracle, OptionsAloneKeepTheRedactedAppearance) {
    // "Other" stands only in an option of the list box (its value is the
    // export "oth"): the entry goes, and the box keeps the appearance the
    // annotation pass took the term's glyphs out of, so viewers are not
    // asked to draw the form's fields again (every one of them would be
    // drawn anew, the combo box too).
    for (const char* tool : {"qpdf", "pdftotext"})
        if (!HaveTool(tool)) GTEST_SKIP() << tool << " missing";
    if (RunCommand("/usr/bin/python3 -c 'import pikepdf'").exitCode != 0) GTEST_SKIP() << "pikepdf missing";
    const std::string output = TempDir() + "/choice_options.pdf";
    const PdfRedactionResult result = PdfRedactor::Redact(Fixture("choice.pdf"), output, {Term(u"Other")});
    EXPECT_GE(result.RedactionsApplied, 2);
    EXPECT_EQ(QpdfCheck(output).exitCode, 0);
    const std::string fields = FieldsByPikepdf(output);
    EXPECT_NE(fields.find("[['pub', 'Public plan'], ['sec', 'ACME-SECRET plan']] oth []"), std::string::npos)
        << fields;
    const std::string shown =
        RunCommand("/usr/bin/python3 -c \"import pikepdf,sys\np=pikepdf.open(sys.argv[1])\n"
                   "print(bool(p.Root.AcroForm.get('/NeedAppearances', False)))\n"
                   "for f in p.Root.AcroForm.Fields: print('/AP' in f)\" " +
                   ShellQuote(output))
            .out;
    EXPECT_EQ(shown, "False\nTrue\nTrue\n");
    const std::string text = PlainText(output);
    EXPECT_EQ(text.find("Other"), std::string::npos) << text;
    EXPECT_NE(text.find("Public plan"), std::string::npos) << text;
}

}  // namespace redact_choice_oracle_test

namespace redact_spacing_oracle_test {

using redact_glyph_oracle_test::ExpectRemovedAndKept;
using redact_glyph_oracle_test::Fixture;
using redact_glyph_oracle_test::Term;
using redact_glyph_oracle_test::TraceGlyphs;

// A region of a page as pdftoppm renders it at 72 dpi, grey (x, y from the
// page's top left, in points); empty on failure.
Bytes Render(const std::string& pdf, int x, int y, int width, int height) {
    const std::string base = TempDir() + "/spacing_render";
    const CommandResult r = RunCommand("pdftoppm -r 72 -gray -singlefile -x " + std::to_string(x) + " -y " +
                                       std::to_string(y) + " -W " + std::to_string(width) + " -H " +
                                       std::to_string(height) + " " + ShellQuote(pdf) + " " + ShellQuote(base));
    return r.exitCode == 0 ? ReadFile(base + ".pgm") : Bytes{};
}

TEST(RedactSpacingOracle, WordsAfterRemovedGlyphsDrawOnTheSamePixels) {
    // Turned Courier from a whole point: the letters after the term begin
    // on pixel edges at 72 dpi. The gap the term leaves is as many numbers
    // as it had glyphs, each one's advance, so the renderer's pen reaches
    // "text" by the very sums it did before: not one pixel of the rest of
    // the line, or of the next, changes.
    for (const char* tool : {"qpdf", "pdftotext", "mutool", "pdftoppm"})
        if (!HaveTool(tool)) GTEST_SKIP() << tool << " missing";
    const std::string input = Fixture("turned-courier.pdf"), output = TempDir() + "/turned_courier.pdf";
    const PdfRedactionResult result = PdfRedactor::Redact(input, output, {Term(u"and")});
    EXPECT_EQ(result.RedactionsApplied, 1);
    ExpectRemovedAndKept(input, output, 1, "and", {"text", "going", "with", "words"}, "turned Courier");
    // "text going up" runs down from 420.8 pt, the line below beside it.
    const Bytes before = Render(input, 360, 419, 32, 130), after = Render(output, 360, 419, 32, 130);
    ASSERT_FALSE(before.empty());
    EXPECT_TRUE(before == after) << "the words after the term moved on the render";
    // The box covers the term's own place.
    const Bytes box = Render(output, 384, 400, 1, 1);
    ASSERT_FALSE(box.empty());
    EXPECT_LT(box.back(), 64);
}

TEST(RedactSpacingOracle, HeadingsTrackedWiderThanAWordAreRedacted) {
    // Letters half an em apart (7 Tc at 14 pt; TJ numbers of ghostscript's
    // xshow) read as words of one letter, yet the string spells the term:
    // its glyphs go, the other words stay where they stood.
    for (const char* tool : {"qpdf", "pdftotext", "mutool"})
        if (!HaveTool(tool)) GTEST_SKIP() << tool << " missing";
    const std::string input = Fixture("tracked.pdf");
    struct Case {
        const char* label;
        int page;
    } cases[] = {{"reportlab, Tc", 1}, {"ghostscript, TJ numbers", 2}};
    for (const Case& c : cases) {
        const std::string output = TempDir() + "/tracked_" + std::to_string(c.page) + ".pdf";
        const PdfRedactionResult result = PdfRedactor::Redact(input, output, {Term(u"CONFIDENTIAL", c.page)});
        EXPECT_EQ(result.RedactionsApplied, 1) << c.label;
        ExpectRemovedAndKept(input, output, c.page, "CONFIDENTIAL", {"Prepared", "Northwind"}, c.label);
        // pdftotext reads the heading's letters apart: its kept word is
        // checked on mutool's glyphs alone.
        ExpectRemovedAndKept(input, output, c.page, "CONFIDENTIAL", {"REPORT"}, c.label, false);
        std::string glyphs;
        for (const auto& g : TraceGlyphs(output, c.page)) glyphs += g.text;
        EXPECT_EQ(glyphs.find("CONFIDENTIAL"), std::string::npos) << c.label << "\n" << glyphs;
        EXPECT_NE(glyphs.find("REPORTPrepared"), std::string::npos) << c.label << "\n" << glyphs;
    }
}

}  // namespace redact_spacing_oracle_test
