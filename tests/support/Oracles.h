#pragma once

// The independent tools every oracle test asks: qpdf --check, pdftotext per
// page and with word boxes, and the sound-file check (qpdf, poppler and
// mupdf all take the file without a word on standard error).

#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace Vorn::Pagewright::Testing {

// qpdf --check of a file; exit code 0 when it passes.
CommandResult QpdfCheck(const std::string& pdf);

// pdftotext's output for one page (1-based), with the given options before
// the page range (e.g. "-q -enc UTF-8").
CommandResult PdftotextPage(const std::string& pdf, int page, const std::string& options = "-q");

// pdftotext's output for the whole file, with the given options before the
// file name.
CommandResult Pdftotext(const std::string& pdf, const std::string& options = "");

// pdftotext's output for the whole file; expects it to succeed.
std::string PlainText(const std::string& pdf);

struct WordBox {
    int page = 0;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::string text;
};

// Every word of every page from pdftotext -bbox, in its order.
std::vector<WordBox> WordBoxes(const std::string& pdf);

// Left end of the first and right end of the last word of the line (page
// and top within 0.5 pt) that holds the given word.
bool LineExtent(const std::vector<WordBox>& words, const std::string& word, double& left, double& right);

// One text span of `mutool trace`: its text rendering matrix as written
// ("12 0 0 12"), the unicode attributes of its glyphs, in order, and its font.
struct TraceSpan {
    std::string trm;
    std::string text;
    std::string font;  // its font attribute
};

// Every text span of every page that mutool trace reports, in its order.
std::vector<TraceSpan> MutoolTraceSpans(const std::string& pdf);

// The page count pdfinfo (poppler) or mutool info reports for a file; -1
// when the tool fails or prints no count.
int PdfinfoPageCount(const std::string& pdf);
int MutoolPageCount(const std::string& pdf);

// The value of a "Key:   value" line of a pdfinfo report (its padding
// removed), "(absent)" without such a line.
std::string PdfinfoReportField(const std::string& report, const std::string& key);

// The java launcher for the short runs of the PDFBox tools: the fast
// compiler only, one compiler thread and the serial collector take about
// half the processor time of the defaults to start and validate a file.
std::string JavaCommand();

// java and Debian's PDFBox preflight validator are installed.
bool HavePdfboxPreflight();

// The report of the PDF/A-1b preflight validator of Debian's PDFBox (its
// exit code is not relied on): "The file NAME is a valid PDF/A-1b file" or the
// list of failed rules. Empty when the validator cannot run.
std::string PdfboxPreflightA1b(const std::string& pdf);
// The reports of several files, in their order, from one start of the
// validator (most of a run is the start); a file it stops on is validated
// again on its own, and so is every file after it.
std::vector<std::string> PdfboxPreflightA1b(const std::vector<std::string>& pdfs);

// pdfsig's report of a file's signatures (poppler), without certificate
// validation against a store.
CommandResult Pdfsig(const std::string& pdf);
// openssl cms -verify -binary -inform DER -purpose any -noverify of a
// detached DER signature over a content file; exit code 0 when it verifies.
CommandResult OpensslCmsVerify(const std::string& signatureDer, const std::string& content);

// qpdf --check passes; pdftoppm and mutool draw render it with nothing on
// standard error. Failures are reported under `label`.
void ExpectSoundFile(const std::string& pdf, const std::string& label);

}  // namespace Vorn::Pagewright::Testing
