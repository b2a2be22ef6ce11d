/*
 * Merges, splits and extracts fixture PDFs, writes each result to a temporary file and lets
 * outside tools judge it. qpdf checks the structure, pdftotext supplies the text of pages, and a
 * pikepdf script lists pages, outlines and links as lines that FactLines filters. The text of an
 * output is compared with the text of its source pages, so no expected text is stored here.
 * Temporary names such as page.pdf are reused, so a file has to be checked before the next one is
 * written.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "operations/assembly/PdfMerger.h"
#include "operations/assembly/PdfSplitter.h"
#include "operations/assembly/AssemblyTestUtil.h"
#include "support/Oracles.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;
using namespace Vorn::Pagewright::Testing::AssemblyTesting;

namespace {

// The order matters: the merge test has page numbers written out that rest on the first three
// files having ten pages each and hand_tree.pdf starting at page 31.
const char* const kCorpus[] = {"outline.pdf", "outline_objstm.pdf", "outline_gs.pdf", "hand_tree.pdf", "plain.pdf"};

// What assembly_oracle.py (pikepdf) says about a file.
std::string PikepdfFacts(const std::string& pdf) {
    // Both paths are quoted because the command goes through a shell. A failed run is reported
    // here, and the function still returns what was printed, so the caller's comparison fails as
    // well.
    CommandResult r = RunCommand("/usr/bin/python3 " +
                                 ShellQuote(SourcePath("tests/operations/assembly/assembly_oracle.py")) + " " +
                                 ShellQuote(pdf));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

// The lines of the facts that begin with the prefix.
std::string FactLines(const std::string& facts, const std::string& prefix) {
    std::string out;
    size_t pos = 0;
    while (pos < facts.size()) {
        size_t end = facts.find('\n', pos);
        // The last line may lack a line feed; kept lines get one in any case, so the expected
        // texts can end uniformly.
        if (end == std::string::npos) end = facts.size();
        const std::string line = facts.substr(pos, end - pos);
        // rfind with position 0 looks at the start of the line alone. A prefix can take in several
        // kinds of line: "page" matches both "pages" and "page-objects".
        if (line.rfind(prefix, 0) == 0) out += line + "\n";
        pos = end + 1;
    }
    return out;
}

// qpdf --check passes without a warning.
void ExpectCleanCheck(const std::string& pdf, const std::string& label) {
    CommandResult r = QpdfCheck(pdf);
    EXPECT_EQ(r.exitCode, 0) << label << "\n" << r.out << r.err;
    // The word is looked for in both output streams, in addition to the exit code.
    EXPECT_EQ((r.out + r.err).find("WARNING"), std::string::npos) << label << "\n" << r.out << r.err;
}

// Pages count from 1. A failed command is reported with file and page, and the text is returned
// regardless.
std::string PageText(const std::string& pdf, int page) {
    CommandResult r = PdftotextPage(pdf, page);
    EXPECT_EQ(r.exitCode, 0) << pdf << " page " << page << ": " << r.err;
    return r.out;
}

// pdftotext of a fixture page, asked once per run.
const std::string& InputText(const std::string& pdf, int page) {
    // Meant for fixtures, whose content does not change during a run; a temporary file rewritten
    // under the same name would get stale text from here. The returned reference stays valid
    // because a std::map does not move its elements on insertion.
    static std::map<std::pair<std::string, int>, std::string> cache;
    auto key = std::make_pair(pdf, page);
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.emplace(key, PageText(pdf, page)).first;
    return it->second;
}

// Page count of a fixture.
int PageCount(const std::string& pdf) { return LoadAssembled(ReadFile(pdf))->PageCount(); }

}  // namespace

TEST(OperationsAssemblyOracle, MergeOfTheCorpus) {
    std::vector<std::string> inputs;
    for (const char* name : kCorpus) inputs.push_back(AssemblyFixture(name));
    const std::string merged = WriteAssemblyTemp(PdfMerger::Merge(inputs), "merged.pdf");
    ExpectCleanCheck(merged, "merged");

    // Pages in order, each showing what its source page shows.
    int at = 1;
    std::string mergedText;
    for (const std::string& input : inputs) {
        const int count = PageCount(input);
        std::string pages;
        // Collects the text of the source pages in input order, which the merged file has to
        // reproduce as a whole.
        for (int n = 1; n <= count; ++n) pages += InputText(input, n);
        mergedText += pages;
        at += count;
    }
    // Counting starts at 1, so 36 means 35 pages in total.
    EXPECT_EQ(at, 36);
    EXPECT_EQ(PlainText(merged), mergedText);
    const std::string facts = PikepdfFacts(merged);
    // Equal numbers show that no page object is left in the file outside the page tree.
    EXPECT_EQ(FactLines(facts, "page"), "pages 35\npage-objects 35\n");
    // Outlines of the inputs in order; explicit destinations and GoTo
    // actions lead to the written pages (named ones name nothing here).
    std::string expected;
    // The first three files share one outline on ten pages each, so their targets are the source
    // pages 1, 4, 5, 6 and 9 plus 0, 10 or 20. For the second file, Methods lands on 10 + 4 = 14.
    for (int base : {0, 10, 20})
        expected += "outline 1|Intro|" + std::to_string(base + 1) + "\noutline 1|Methods|" + std::to_string(base + 4) +
                    "\noutline 2|Setup|" + std::to_string(base + 5) + "\noutline 2|\xCE\xA9 R\xC3\xA9sultats|" +
                    std::to_string(base + 6) + "\noutline 1|intro|" + std::to_string(base + 9) + "\n";
    // hand_tree.pdf follows from page 31, so its page 3 becomes 33 and its page 2 becomes 32. A 0
    // stands for an entry that leads to no page; the entry itself is kept.
    expected += "outline 1|Explicit|33\noutline 2|Child|32\noutline 1|GoTo|33\noutline 1|Named|0\n"
                "outline 1|NamedString|0\noutline 1|Integer|0\noutline 1|URI|0\noutline 1|Hello \xC4\x8D|32\n";
    EXPECT_EQ(FactLines(facts, "outline "), expected);
    // The link on each reportlab file's first page leads to its page 4.
    EXPECT_EQ(FactLines(facts, "link "), "link 1 -> 4\nlink 11 -> 14\nlink 21 -> 24\nlink 31 -> 33\nlink 31 -> 32\n");
}

TEST(OperationsAssemblyOracle, SplitAndExtractOfTheCorpus) {
    for (const char* name : kCorpus) {
        const std::string input = AssemblyFixture(name);
        const std::vector<Bytes> pages = PdfSplitter::SplitPages(input);
        // A wrong number of parts ends the test here, as the loop below pairs part i with source
        // page i + 1.
        ASSERT_EQ(static_cast<int>(pages.size()), PageCount(input)) << name;
        for (size_t i = 0; i < pages.size(); ++i) {
            const std::string label = std::string(name) + " page " + std::to_string(i + 1);
            const std::string file = WriteAssemblyTemp(pages[i], "page.pdf");
            ExpectCleanCheck(file, label);
            if (i == 0) {
                // One page object means that the part does not drag the other pages of its source
                // along.
                EXPECT_EQ(FactLines(PikepdfFacts(file), "page"), "pages 1\npage-objects 1\n") << label;
            }
            EXPECT_EQ(PageText(file, 1), InputText(input, static_cast<int>(i + 1))) << label;
        }
    }
    for (const char* name : {"outline.pdf", "outline_objstm.pdf", "outline_gs.pdf"}) {
        const std::string input = AssemblyFixture(name);
        // The link of page 1 to page 4 names the written page; from page 1
        // alone it leads nowhere and is left out.
        const std::string both = WriteAssemblyTemp(PdfSplitter::ExtractPages(input, {4, 1}), "both.pdf");
        ExpectCleanCheck(both, name);
        EXPECT_EQ(FactLines(PikepdfFacts(both), "link "), "link 2 -> 1\n") << name;
        // The pages come out in the order asked for, not in source order: page 4 is first and page
        // 1 second, which is why the link above reads 2 -> 1.
        EXPECT_EQ(PageText(both, 1), InputText(input, 4)) << name;
        EXPECT_EQ(PageText(both, 2), InputText(input, 1)) << name;
        const std::string alone = WriteAssemblyTemp(PdfSplitter::ExtractPages(input, {1}), "alone.pdf");
        ExpectCleanCheck(alone, name);
        EXPECT_EQ(FactLines(PikepdfFacts(alone), "link "), "") << name;
        // The dropped link must not leave its target behind either, or page 4 would still be in
        // the file as an unused object.
        EXPECT_EQ(FactLines(PikepdfFacts(alone), "page-objects"), "page-objects 1\n") << name;
    }
}

TEST(OperationsAssemblyOracle, BookmarkSectionsCoverTheDocument) {
    for (const char* name : {"outline.pdf", "outline_objstm.pdf", "outline_gs.pdf", "hand_tree.pdf"}) {
        const std::string input = AssemblyFixture(name);
        for (int depth : {1, 2}) {
            PdfSplitByBookmarksOptions options;
            options.MaxDepth = depth;
            const std::vector<PdfBookmarkSegment> segments = PdfSplitter::SplitByBookmarks(input, options);
            ASSERT_FALSE(segments.empty()) << name;
            // The page at which the next section should start. Two entries on page 2 give a
            // section 2-2 first, which sets this to 3, and then one that starts at 2 again, hence
            // the allowed next - 1.
            int next = 1;
            for (const PdfBookmarkSegment& s : segments) {
                const std::string label = std::string(name) + " " + Text::Utf8Encode(s.FileName);
                // Sections follow each other (a page shared by two entries
                // on one page is in both).
                EXPECT_TRUE(s.StartPage == next || s.StartPage == next - 1) << label;
                next = s.EndPage + 1;
                const std::string file = WriteAssemblyTemp(s.Data, "section.pdf");
                ExpectCleanCheck(file, label);
                EXPECT_EQ(PageCount(file), s.EndPage - s.StartPage + 1) << label;
                std::string text;
                // Compares the section with the source pages it claims to hold, so a right page
                // count with the wrong pages would still fail.
                for (int p = s.StartPage; p <= s.EndPage; ++p) text += InputText(input, p);
                EXPECT_EQ(PlainText(file), text) << label;
            }
            // Together with the start at 1 and the check for gaps, ending on the last page shows
            // that the sections leave no page out.
            EXPECT_EQ(next - 1, PageCount(input)) << name;
        }
    }
}
