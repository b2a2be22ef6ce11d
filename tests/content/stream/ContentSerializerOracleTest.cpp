// Parses and serialises every page content and form XObject stream of PDFs
// from independent producers, puts the bytes back with pikepdf and compares
// pdftoppm renders of input and output pixel for pixel.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "content/stream/ContentSerializer.h"
#include "content/stream/ContentStreamParser.h"
#include "support/Oracles.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

namespace {

// The three scripts run with this interpreter whatever PATH says, so pikepdf, PIL and reportlab
// have to be installed for it.
const char kPython[] = "/usr/bin/python3";

// Makes the generated inputs: reportlab (fonts, WinAnsi text, inline and
// XObject images, a form, an embedded TrueType font), a hand-written stream
// with awkward syntax and inline images, ghostscript from PostScript, cairo
// rewrites (one with a Type0 Identity-H font) and qpdf rewrites.
const char kMakeInputs[] = R"PY(
import io, os, subprocess, sys, zlib
import pikepdf
from PIL import Image
from reportlab.lib.pagesizes import A6
from reportlab.pdfgen import canvas
from reportlab import rl_config
rl_config.invariant = 1

out = sys.argv[1]

def rl(path, compress):
    c = canvas.Canvas(path, pagesize=A6, pageCompression=compress)
    img = Image.new("RGB", (6, 4))
    for x in range(6):
        for y in range(4):
            img.putpixel((x, y), (x * 40, y * 60, 200 - x * 30))
    c.setFont("Helvetica", 11)
    c.drawString(20, 380, "Hello (world) \\ back-slash")
    c.setFont("Times-Bold", 13)
    c.drawString(20, 360, "Caf\u00e9 \u20ac \u00e6\u00f8\u00e5 \u00a9 \u2014 \u00bf\u00fc?")
    c.setFont("Courier", 9)
    t = c.beginText(20, 340)
    t.setCharSpace(1.25)
    t.setWordSpace(3)
    t.setHorizScale(85.5)
    t.textLines("two lines\nof text")
    c.drawText(t)
    c.setStrokeColorRGB(0.2, 0.4, 0.6)
    c.setFillColorRGB(0.9, 0.1, 0.1)
    c.setLineWidth(2.5)
    c.setDash([3, 1.5], 0.5)
    c.rect(20, 250, 80, 40, fill=1)
    c.bezier(120, 250, 140, 320, 180, 200, 250, 290)
    c.saveState()
    p = c.beginPath()
    p.circle(200, 150, 40)
    c.clipPath(p, stroke=0)
    c.linearGradient(150, 100, 250, 200, ((1, 0, 0), (0, 0, 1)))
    c.restoreState()
    c.drawInlineImage(img, 20, 150, 60, 40)
    c.drawImage(pikepdf_free_image(img), 100, 150, 60, 40)
    c.beginForm("logo")
    c.setFillColorRGB(0, 0.6, 0)
    c.circle(20, 20, 15, fill=1)
    c.drawString(8, 16, "form")
    c.endForm()
    c.doForm("logo")
    c.translate(150, 40)
    c.rotate(30)
    c.doForm("logo")
    c.showPage()
    c.setFont("Helvetica-Oblique", 20)
    c.drawString(30, 200, "Second page")
    c.showPage()
    c.save()

def pikepdf_free_image(img):
    from reportlab.lib.utils import ImageReader
    return ImageReader(img)

rl(os.path.join(out, "rl_compressed.pdf"), 1)
rl(os.path.join(out, "rl_plain.pdf"), 0)

# Hand-written content: comments, odd spacing, every operand kind, inline
# images whose data holds "EI" and ends in "EI".
gray = bytes([0x00, 0x40, 0x20, 0x45, 0x49, 0x41, 0x80, 0xC0,
              0xFF, 0x0A, 0x45, 0x49, 0x7B, 0x10, 0x45, 0x49])
rgb = bytes(range(0, 256, 8))[:24]
content = (b"%comment at start\n"
           b"q 1 0 0 1 10.000 20.50 cm%trailing comment\n"
           b"0.2 0.4 0.6 rg 0 0 120.25 60 re f\n"
           b"  BT /F1 14.000 Tf 1 0 0 1 10 70 Tm [(Kern)-250.5(ed \\(text\\))120<2021>] TJ\r\n"
           b"0 -16 TD (\\101\\102\\103 octal)Tj T* (line\\\nbreak) ' 2 1 (quote) \" ET\n"
           b"/Span <</MCID 3 /Alt (a\\)b)>> BDC 0 0 1 RG 3 w [4 2] 1 d 10 100 m 200 100 l S EMC\n"
           b"Q q 40 0 0 40 20 120 cm BI /W 4 /H 4 /BPC 8 /CS /G ID " + gray + b"\nEI Q\n"
           b"q 30 0 0 20 80 120 cm BI\n/W 2 /H 4 /BPC 8 /CS /RGB\n/D [0 1 0 1 0 1]\nID " + rgb + b" EI\nQ\n"
           b"q 0.5 g 150 20 50 50 re W n 1 0 0 RG 140 10 m 220 90 l S Q\n")
pdf = pikepdf.new()
font = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1,
                                            BaseFont=pikepdf.Name.Helvetica,
                                            Encoding=pikepdf.Name.WinAnsiEncoding))
page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 240, 200],
                          Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font)),
                          Contents=pdf.make_stream(content))
pdf.pages.append(pikepdf.Page(page))
# The same content split over a /Contents array at an operator boundary.
cut = content.index(b"Q q 40")
page2 = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 240, 200],
                           Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font)),
                           Contents=pikepdf.Array([pdf.make_stream(content[:cut]),
                                                   pdf.make_stream(content[cut:])]))
pdf.pages.append(pikepdf.Page(page2))
pdf.save(os.path.join(out, "hand.pdf"), static_id=True)

ps = b"""%!PS
/Times-Roman findfont 18 scalefont setfont
72 700 moveto (Ghostscript text \\(paren\\)) show
/Helvetica-Bold findfont 12 scalefont setfont
72 680 moveto (Bold \\351t\\351) show
0.3 0.6 0.2 setrgbcolor 72 500 200 100 rectfill
0 0 1 setrgbcolor 4 setlinewidth newpath 300 550 60 0 360 arc stroke
gsave 72 300 translate 80 80 scale 8 8 8 [8 0 0 8 0 0]
{<00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff>}
image grestore
showpage
"""
psfile = os.path.join(out, "gs.ps")
open(psfile, "wb").write(ps)
env = dict(os.environ, SOURCE_DATE_EPOCH="0")
subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
                "-sOutputFile=" + os.path.join(out, "gs.pdf"), psfile], check=True, env=env)
subprocess.run(["pdftocairo", "-pdf", os.path.join(out, "rl_compressed.pdf"),
                os.path.join(out, "cairo.pdf")], check=True)
# A TrueType font, re-embedded by cairo as a Type0 Identity-H font.
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
pdfmetrics.registerFont(TTFont("Arimo", sys.argv[2]))
c = canvas.Canvas(os.path.join(out, "ttf.pdf"), pagesize=(300, 200))
c.setFont("Arimo", 14)
c.drawString(20, 150, "TrueType \u0141\u00f3d\u017a \u03b1\u03b2\u03b3 \u0416\u0443\u043a (x) \\")
c.drawString(20, 120, "Second line \u2014 \u20ac 12.50")
c.showPage()
c.save()
subprocess.run(["pdftocairo", "-pdf", os.path.join(out, "ttf.pdf"), os.path.join(out, "cairo_type0.pdf")],
               check=True)
subprocess.run(["qpdf", "--qdf", "--static-id", os.path.join(out, "rl_compressed.pdf"),
                os.path.join(out, "qpdf_qdf.pdf")], check=True)
subprocess.run(["qpdf", "--object-streams=generate", "--static-id", os.path.join(out, "gs.pdf"),
                os.path.join(out, "qpdf_objstm.pdf")], check=True)
)PY";

// Writes each page content (a /Contents array joined with one LF after each
// stream) and each form XObject stream, decoded, as <name>.p<n>.bin and
// <name>.x<num>_<gen>.bin, and lists them.
const char kExtract[] = R"PY(
import os, sys
import pikepdf
src, work, name = sys.argv[1], sys.argv[2], sys.argv[3]
pdf = pikepdf.open(src)
listing = []
for i, page in enumerate(pdf.pages):
    c = page.obj.get("/Contents")
    if c is None:
        continue
    if isinstance(c, pikepdf.Array):
        data = b"".join(s.read_bytes() + b"\n" for s in c)
    else:
        data = c.read_bytes()
    f = "%s.p%d.bin" % (name, i)
    open(os.path.join(work, f), "wb").write(data)
    listing.append(f)
for obj in pdf.objects:
    if isinstance(obj, pikepdf.Stream) and obj.get("/Subtype") == "/Form":
        f = "%s.x%d_%d.bin" % (name, obj.objgen[0], obj.objgen[1])
        open(os.path.join(work, f), "wb").write(obj.read_bytes())
        listing.append(f)
print("\n".join(listing))
)PY";

// Puts <file>.<variant> back in place of every stream extract wrote.
const char kReplace[] = R"PY(
import os, sys
import pikepdf
src, work, name, variant, dst = sys.argv[1:6]
pdf = pikepdf.open(src)
def read(f):
    return open(os.path.join(work, f + "." + variant), "rb").read()
for i, page in enumerate(pdf.pages):
    f = "%s.p%d.bin" % (name, i)
    if os.path.exists(os.path.join(work, f)):
        page.obj.Contents = pdf.make_stream(read(f))
for obj in pdf.objects:
    if isinstance(obj, pikepdf.Stream) and obj.get("/Subtype") == "/Form":
        f = "%s.x%d_%d.bin" % (name, obj.objgen[0], obj.objgen[1])
        obj.write(read(f))
pdf.save(dst, static_id=True)
)PY";

// Splits at LF and drops empty lines: "a\n\nb\n" gives "a" and "b". The extract script prints a
// lone line feed when it wrote nothing, and that gives an empty list here, so no file with an
// empty name is opened.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The last line may lack its LF. It then runs to the end of the text, and start = end + 1
        // ends the loop.
        if (end == std::string::npos) end = text.size();
        if (end > start) out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// The page images pdftoppm makes at 50 dpi, in page order.
std::vector<Bytes> Render(const std::string& pdf, const std::string& prefix) {
    // pdftoppm writes one file per page, named after the prefix with a hyphen and the page number.
    // A failure is recorded but does not stop here; the caller notices the missing images.
    CommandResult r = RunCommand("pdftoppm -r 50 " + ShellQuote(pdf) + " " + ShellQuote(prefix));
    EXPECT_EQ(r.exitCode, 0) << pdf << ": " << r.err;
    std::vector<std::string> files;
    namespace fs = std::filesystem;
    // The prefix must include a folder, as its parent path is what gets listed.
    const fs::path dir = fs::path(prefix).parent_path();
    // rfind(stem, 0) == 0 tests for "starts with". The folder also holds the images of the other
    // inputs and variants, so without this filter pages of different renders would be mixed.
    const std::string stem = fs::path(prefix).filename().string() + "-";
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind(stem, 0) == 0 && e.path().extension() == ".ppm")
            files.push_back(e.path().string());
    // The iterator gives no order. Sorting by name is sorting by page, because pdftoppm pads the
    // page numbers of a document to one width, as in 01 to 10.
    std::sort(files.begin(), files.end());
    std::vector<Bytes> images;
    // Whole files are kept, header included, so a changed page size counts as a difference too.
    for (const auto& f : files) images.push_back(ReadFile(f));
    return images;
}

}  // namespace

// For each input PDF the extract script writes the decoded streams to files, the test parses each
// and saves two serialized variants beside it, and the replace script builds one PDF per variant
// from the original. "copy" holds the operators serialized as parsed, "mod" the same operators
// rendered again from their operands. Both PDFs must then render to the same pages as the input.
TEST(SerializeContentOracle, RendersMatchAfterRoundTrip) {
    // Comes before anything is written: GTEST_SKIP returns from the test, so one missing tool
    // skips it whole.
    for (const char* tool : {"pdftoppm", "qpdf", "gs", "pdftocairo"})
        if (!HaveTool(tool)) GTEST_SKIP() << tool << " not installed";
    const std::string work = TempDir();
    const std::string make = work + "/make.py", extract = work + "/extract.py", replace = work + "/replace.py";
    // The scripts are raw strings, so a sequence such as \n reaches Python as typed and is
    // interpreted there.
    WriteFile(make, std::string(kMakeInputs));
    WriteFile(extract, std::string(kExtract));
    WriteFile(replace, std::string(kReplace));
    // The font goes into ttf.pdf, whose text has Polish, Greek and Cyrillic letters, so the
    // extended face is tried first and the installed one is the fallback.
    std::string font = SourcePath("resources/fonts/Arimo-Regular-Ext.ttf");
    if (!std::filesystem::exists(font)) font = "/usr/share/fonts/truetype/croscore/Arimo-Regular.ttf";
    if (!std::filesystem::exists(font)) GTEST_SKIP() << "no Arimo font";
    // The script reads the output folder as its first argument and the font path as its second.
    CommandResult made = RunCommand(std::string(kPython) + " " + ShellQuote(make) + " " + ShellQuote(work) + " " +
                                    ShellQuote(font));
    // The script starts its external tools with check=True, so a failure in one of them also ends
    // in a non-zero exit code and stops the test here.
    ASSERT_EQ(made.exitCode, 0) << made.err;

    // Nine generated files are taken for granted, since make.py succeeded. The seven fixtures are
    // added only if they exist, so there are 9 to 16 inputs.
    std::vector<std::string> inputs;
    for (const char* f : {"rl_compressed.pdf", "rl_plain.pdf", "hand.pdf", "gs.pdf", "cairo.pdf", "ttf.pdf",
                          "cairo_type0.pdf", "qpdf_qdf.pdf", "qpdf_objstm.pdf"})
        inputs.push_back(work + "/" + f);
    for (const char* f : {"reportlab_classic.pdf", "reportlab_fonts_image.pdf", "ghostscript_pdfwrite.pdf",
                          "mutool_create.pdf", "qpdf_qdf.pdf", "qpdf_object_streams.pdf", "qpdf_linearized.pdf"}) {
        std::string path = SourcePath(std::string("tests/fixtures/core/") + f);
        if (std::filesystem::exists(path)) inputs.push_back(path);
    }

    // Counted over all inputs, so that the checks at the end can tell a real run from one that
    // found nothing to compare.
    size_t streams = 0, operators = 0, images = 0;
    int index = 0;
    for (const std::string& input : inputs) {
        // A running number keeps the working files apart. The file name would not do: qpdf_qdf.pdf
        // occurs both among the generated files and among the fixtures. The label for messages may
        // repeat.
        const std::string name = "d" + std::to_string(index++);
        const std::string label = std::filesystem::path(input).filename().string();
        // Arguments are the PDF, the working folder and the name. The script writes for example
        // d2.p0.bin for the first page of the third input, and prints the names of the files it
        // wrote, one per line.
        CommandResult listed = RunCommand(std::string(kPython) + " " + ShellQuote(extract) + " " +
                                          ShellQuote(input) + " " + ShellQuote(work) + " " + name);
        ASSERT_EQ(listed.exitCode, 0) << label << ": " << listed.err;
        for (const std::string& file : Lines(listed.out)) {
            // The operators hold offsets into exactly these bytes, so the same data goes to both
            // calls of SerializeContent below.
            Bytes data = ReadFile(work + "/" + file);
            ContentOperatorList ops = ContentStreamParser::Parse(data);
            ++streams;
            operators += ops.size();
            // The comparison adds 0 or 1. An inline image is one operator named BI.
            for (const auto& op : ops) images += op->Operator == "BI";
            // The copy variant must be written before the loop below sets Modified, since the same
            // operator objects serve for both variants. The suffixes .copy and .mod are what the
            // replace script appends to find its files.
            WriteFile(work + "/" + file + ".copy", ContentSerializer::SerializeContent(ops, data));
            for (auto& op : ops) op->Modified = true;
            WriteFile(work + "/" + file + ".mod", ContentSerializer::SerializeContent(ops, data));
        }
        // The reference images come from the untouched input, so differences between producers do
        // not matter, only the change made by the round trip.
        const std::vector<Bytes> expected = Render(input, work + "/" + name + "_in");
        // An empty list would let the page loop below pass without comparing anything.
        ASSERT_FALSE(expected.empty()) << label;
        // Some inputs may already fail the qpdf check. Only where the input passes is the same
        // asked of the output.
        const bool inputChecks = QpdfCheck(input).exitCode == 0;
        for (const char* variant : {"copy", "mod"}) {
            const std::string out = work + "/" + name + "_" + variant + ".pdf";
            // Both variants start from the original input, never from the other's output. For
            // "copy" the script reads d0.p0.bin.copy and puts it in as the page's content; a
            // /Contents array is replaced by a single stream, which matches the way the extract
            // script joined it.
            CommandResult replaced = RunCommand(std::string(kPython) + " " + ShellQuote(replace) + " " +
                                                ShellQuote(input) + " " + ShellQuote(work) + " " + name + " " +
                                                variant + " " + ShellQuote(out));
            ASSERT_EQ(replaced.exitCode, 0) << label << " " << variant << ": " << replaced.err;
            if (inputChecks) {
                CommandResult check = QpdfCheck(out);
                EXPECT_EQ(check.exitCode, 0) << label << " " << variant << ": " << check.out << check.err;
            }
            // The prefix is the output's own path without ".pdf"; Render tells the two apart by
            // the hyphen and the .ppm extension.
            const std::vector<Bytes> actual = Render(out, work + "/" + name + "_" + variant);
            // Fatal, because the loop indexes actual by the page numbers of expected.
            ASSERT_EQ(actual.size(), expected.size()) << label << " " << variant;
            // The images are compared inside EXPECT_TRUE so that a mismatch reports the page and
            // does not print the image bytes. The page number in the message counts from 1.
            for (size_t p = 0; p < expected.size(); ++p)
                EXPECT_TRUE(actual[p] == expected[p]) << label << " " << variant << ": page " << p + 1 << " differs";
        }
    }
    // Lower bounds against an empty success: if extraction or parsing returned next to nothing,
    // the renders could still agree.
    EXPECT_GT(streams, 20u);
    EXPECT_GT(operators, 500u);
    // hand.pdf alone supplies four: two inline images on its first page and the same two on the
    // second, where the content is split over an array.
    EXPECT_GE(images, 4u);
}
