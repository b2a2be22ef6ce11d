/*
 * Runs external PDF tools through RunCommand and picks page counts, word boxes, text spans and
 * validator reports out of their output by plain text search. File paths pass through ShellQuote,
 * while option strings are pasted into the command as given. Some functions hand back the raw
 * CommandResult for the caller to judge. Others report a failed run through EXPECT_EQ, which does
 * not stop them, so they still return whatever could be parsed.
 */
#include "support/Oracles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>

#include "core/support/FileIO.h"
#include "core/support/Numbers.h"

namespace Vorn::Pagewright::Testing {

namespace {

// NAN stands for an attribute that is absent, unterminated or not a number. It compares unequal to
// everything, so a test that compares the coordinate fails rather than passing on a made-up zero.
double AttrNumber(const std::string& tag, const std::string& name) {
    const std::string key = name + "=\"";
    size_t at = tag.find(key);
    if (at == std::string::npos) return NAN;
    at += key.size();
    size_t end = tag.find('"', at);
    double v = NAN;
    if (end == std::string::npos || !Numbers::TryParseDouble(tag.substr(at, end - at), v)) return NAN;
    return v;
}

// The text of an attribute of a tag, "" without it.
std::string AttrText(const std::string& tag, const std::string& name) {
    // The leading space makes the name match from its start, so "font" is not found at the end of
    // a longer attribute name.
    const std::string key = " " + name + "=\"";
    size_t at = tag.find(key);
    if (at == std::string::npos) return "";
    at += key.size();
    const size_t end = tag.find('"', at);
    return end == std::string::npos ? "" : tag.substr(at, end - at);
}

// The number after the first line beginning with `label` ("Pages:").
int CountAfter(const CommandResult& r, const std::string& label) {
    if (r.exitCode != 0) return -1;
    size_t at = 0;
    // rfind with position 0 only tests whether the output starts with the label. Otherwise the
    // label must follow a newline, so the same word in the middle of a line, such as in a title,
    // is not taken for the count.
    if (r.out.rfind(label, 0) != 0) {
        at = r.out.find("\n" + label);
        if (at == std::string::npos) return -1;
        ++at;
    }
    at += label.size();
    size_t end = r.out.find('\n', at);
    int32_t n = -1;
    std::string text = r.out.substr(at, end == std::string::npos ? std::string::npos : end - at);
    return Numbers::TryParseInt32(text, n) ? n : -1;
}

}  // namespace

std::string PdfinfoReportField(const std::string& report, const std::string& key) {
    std::istringstream in(report);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + ":", 0) == 0) {
            // The search starts behind the key and its colon. For "Pages:   3" and key "Pages" it
            // starts at 6, finds the digit at 9 and returns "3". A key with nothing but spaces
            // after it gives "", which stays distinct from "(absent)".
            size_t v = line.find_first_not_of(' ', key.size() + 1);
            return v == std::string::npos ? "" : line.substr(v);
        }
    return "(absent)";
}

int PdfinfoPageCount(const std::string& pdf) {
    return CountAfter(RunCommand("pdfinfo " + ShellQuote(pdf) + " 2>/dev/null"), "Pages:");
}

int MutoolPageCount(const std::string& pdf) {
    return CountAfter(RunCommand("mutool info " + ShellQuote(pdf) + " 2>/dev/null"), "Pages:");
}

std::string JavaCommand() { return "java -XX:TieredStopAtLevel=1 -XX:CICompilerCount=1 -XX:+UseSerialGC -Xshare:auto"; }

bool HavePdfboxPreflight() { return HaveTool("java") && FileIO::FileExists("/usr/share/java/preflight.jar"); }

namespace {

std::string RunPreflight(const std::string& arguments) {
    static const char* kClassPath =
        "/usr/share/java/preflight.jar:/usr/share/java/pdfbox2.jar:/usr/share/java/fontbox2.jar:"
        "/usr/share/java/xmpbox.jar:/usr/share/java/javax.activation.jar:/usr/share/java/jaxb-api.jar:"
        "/usr/share/java/commons-logging.jar";
    // Only standard output is kept. The exit code is dropped, and Verdict decides from the text
    // whether the validator really ran.
    return RunCommand(JavaCommand() + " -cp " + kClassPath + " org.apache.pdfbox.preflight.Validator_A1b " + arguments +
                      " 2>/dev/null")
        .out;
}

// A report names the file's verdict; anything else is a validator that could
// not run.
std::string Verdict(const std::string& report) {
    return report.find("PDF/A-1b file") == std::string::npos ? std::string() : report;
}

}  // namespace

std::string PdfboxPreflightA1b(const std::string& pdf) {
    if (!HavePdfboxPreflight()) return {};
    return Verdict(RunPreflight(ShellQuote(pdf)));
}

std::vector<std::string> PdfboxPreflightA1b(const std::vector<std::string>& pdfs) {
    // Sized up front, so the early return still gives one empty report for each file.
    std::vector<std::string> reports(pdfs.size());
    if (pdfs.empty() || !HavePdfboxPreflight()) return reports;
    // The validator's group mode reads the files from a list, one a line, and
    // reports each in turn under a line "The file NAME is ..." (NAME without
    // its folder).
    std::string list;
    // Absolute paths keep the list independent of the folder the validator resolves names against.
    for (const std::string& pdf : pdfs) list += std::filesystem::absolute(pdf).string() + "\n";
    const std::string listFile = TempDir() + "/preflight-files.txt";
    WriteFile(listFile, list);
    const std::string out = RunPreflight("group " + ShellQuote(listFile));
    std::vector<size_t> starts;
    for (const std::string& pdf : pdfs) {
        const std::string head = "The file " + std::filesystem::path(pdf).filename().string() + " is ";
        // Each search begins after the previous heading, so two files with the same name in
        // different folders get successive reports, not the same one twice. The loop below skips
        // matches that do not begin a line.
        size_t at = starts.empty() ? 0 : starts.back() + 1;
        while ((at = out.find(head, at)) != std::string::npos && at > 0 && out[at - 1] != '\n') ++at;
        // Stopping at the first missing heading keeps starts[i] paired with pdfs[i]. Skipping
        // ahead instead would shift later reports onto the wrong files.
        if (at == std::string::npos) break;
        starts.push_back(at);
    }
    for (size_t i = 0; i < pdfs.size(); ++i) {
        if (i < starts.size()) {
            // A report runs up to the next heading, or to the end of the output for the last one
            // found. With three files and two headings, the first ends at starts[1], the second at
            // out.size(), and the third is validated alone.
            const size_t end = i + 1 < starts.size() ? starts[i + 1] : out.size();
            reports[i] = Verdict(out.substr(starts[i], end - starts[i]));
        } else {
            reports[i] = PdfboxPreflightA1b(pdfs[i]);
        }
    }
    return reports;
}

CommandResult QpdfCheck(const std::string& pdf) { return RunCommand("qpdf --check " + ShellQuote(pdf)); }

CommandResult PdftotextPage(const std::string& pdf, int page, const std::string& options) {
    // The same number as first and last page limits the output to that page. The final "-" sends
    // the text to standard output.
    const std::string n = Numbers::FormatInt(page);
    return RunCommand("pdftotext " + options + " -f " + n + " -l " + n + " " + ShellQuote(pdf) + " -");
}

CommandResult Pdftotext(const std::string& pdf, const std::string& options) {
    return RunCommand("pdftotext " + (options.empty() ? "" : options + " ") + ShellQuote(pdf) + " -");
}

std::string PlainText(const std::string& pdf) {
    CommandResult r = Pdftotext(pdf);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

// Scans the markup for whichever comes next, a page tag or a word tag, and counts page tags to
// number the words from 1. The text is copied as written, so character entities stay escaped.
std::vector<WordBox> WordBoxes(const std::string& pdf) {
    std::vector<WordBox> words;
    CommandResult r = RunCommand("pdftotext -bbox " + ShellQuote(pdf) + " -");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    int page = 0;
    size_t pos = 0;
    while (true) {
        size_t p = r.out.find("<page ", pos), w = r.out.find("<word ", pos);
        if (p == std::string::npos && w == std::string::npos) break;
        // A page tag ahead of the next word must be counted first, or that word would get the
        // number of the page before. Pages without words are counted the same way.
        if (p != std::string::npos && (w == std::string::npos || p < w)) {
            ++page;
            pos = p + 1;
            continue;
        }
        size_t close = r.out.find('>', w), end = r.out.find("</word>", w);
        // A word element cut off before its end stops the scan, and the words read so far are
        // kept.
        if (close == std::string::npos || end == std::string::npos) break;
        const std::string tag = r.out.substr(w, close - w);
        words.push_back({page, AttrNumber(tag, "xMin"), AttrNumber(tag, "yMin"), AttrNumber(tag, "xMax"),
                         AttrNumber(tag, "yMax"), r.out.substr(close + 1, end - close - 1)});
        pos = end;
    }
    return words;
}

std::vector<TraceSpan> MutoolTraceSpans(const std::string& pdf) {
    std::vector<TraceSpan> spans;
    const CommandResult r = RunCommand("mutool trace " + ShellQuote(pdf) + " 2>/dev/null");
    EXPECT_EQ(r.exitCode, 0);
    size_t pos = 0;
    while (true) {
        const size_t span = r.out.find("<span ", pos);
        if (span == std::string::npos) break;
        const size_t close = r.out.find('>', span);
        const size_t end = r.out.find("</span>", span);
        if (close == std::string::npos || end == std::string::npos) break;
        TraceSpan s{AttrText(r.out.substr(span, close - span), "trm"), "",
                    AttrText(r.out.substr(span, close - span), "font")};
        // The bound at the closing tag keeps glyphs of the following spans out of this one. A
        // glyph without a unicode attribute adds nothing to the text.
        for (size_t g = r.out.find("<g ", close); g != std::string::npos && g < end; g = r.out.find("<g ", g + 1)) {
            const size_t gClose = r.out.find('>', g);
            if (gClose == std::string::npos) break;
            s.text += AttrText(r.out.substr(g, gClose - g), "unicode");
        }
        spans.push_back(std::move(s));
        pos = end;
    }
    return spans;
}

bool LineExtent(const std::vector<WordBox>& words, const std::string& word, double& left, double& right) {
    // The first word with this exact text picks the line, so a repeated word on a later line is
    // ignored. When there is none, left and right are left untouched.
    auto it = std::find_if(words.begin(), words.end(), [&](const WordBox& w) { return w.text == word; });
    if (it == words.end()) return false;
    left = INFINITY;
    right = -INFINITY;
    for (const WordBox& w : words) {
        // The top is compared with that of the word found, not with a neighbour's. With a top of
        // 100.0, a word at 100.4 belongs to the line and one at 100.6 does not.
        if (w.page != it->page || std::fabs(w.y0 - it->y0) > 0.5) continue;
        left = std::min(left, w.x0);
        right = std::max(right, w.x1);
    }
    return true;
}

void ExpectSoundFile(const std::string& pdf, const std::string& label) {
    CommandResult check = QpdfCheck(pdf);
    EXPECT_EQ(check.exitCode, 0) << label << "\n" << check.out << check.err;
    const std::string dir = TempDir();
    CommandResult ppm = RunCommand("pdftoppm -r 24 -png " + ShellQuote(pdf) + " " + ShellQuote(dir + "/p"));
    EXPECT_EQ(ppm.exitCode, 0) << label;
    // A renderer can complain about a damaged file and still exit with 0, so standard error is
    // checked as well as the exit code.
    EXPECT_EQ(ppm.err, "") << label;
    // mutool is optional here: without it the file is judged by qpdf and pdftoppm alone.
    if (HaveTool("mutool")) {
        CommandResult mu = RunCommand("mutool draw -q -r 24 -o " + ShellQuote(dir + "/m%d.png") + " " + ShellQuote(pdf));
        EXPECT_EQ(mu.exitCode, 0) << label;
        // This build of mupdf says so on every run, whatever the file.
        std::string err = mu.err;
        const std::string icc = "warning: ICC support is not available\n";
        // Removes every occurrence of the notice, so any other warning still fails the comparison
        // with the empty string.
        for (size_t at; (at = err.find(icc)) != std::string::npos;) err.erase(at, icc.size());
        EXPECT_EQ(err, "") << label;
    }
}

CommandResult Pdfsig(const std::string& pdf) { return RunCommand("pdfsig -nocert " + ShellQuote(pdf)); }

CommandResult OpensslCmsVerify(const std::string& signatureDer, const std::string& content) {
    // -noverify skips only the signer's certificate chain; the signature over the content is still
    // checked. -binary keeps the content bytes from line-ending translation, which would change
    // the digest.
    return RunCommand("openssl cms -verify -binary -inform DER -purpose any -noverify -in " +
                      ShellQuote(signatureDer) + " -content " + ShellQuote(content) + " -out /dev/null");
}

}  // namespace Vorn::Pagewright::Testing
