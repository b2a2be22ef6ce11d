#!/usr/bin/python3
"""Makes tests/fixtures/layout/: small one-page documents, each written by a real producer and
showing one way producers place words, with a JSON beside each holding the words, lines and
boxes pdftotext reads (-bbox and -bbox-layout). The sources go to tests/fixtures/layout/src/.

    tools/make-layout-fixtures.py [--only NAME]

Every fixture names the operator shape it was made for; the script checks the decoded content
streams for it and stops when a producer no longer writes it. Needs the producers (pdflatex with
microtype and pdflscape, groff and ghostscript, inkscape, LibreOffice) only to regenerate."""
import argparse
import html
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
OUT = os.path.join(ROOT, "tests", "fixtures", "layout")
SRC = os.path.join(OUT, "src")
EPOCH = "1741910400"

TEX_HEAD = r"""\documentclass[11pt]{article}
\usepackage[T1]{fontenc}
\usepackage[utf8]{inputenc}
\usepackage{lmodern}
\usepackage[a5paper,margin=1.8cm]{geometry}
\pagestyle{empty}
\setlength{\parindent}{0pt}
\pdfgentounicode=1
\input{glyphtounicode}
"""

KERN_WORDS = TEX_HEAD + r"""\begin{document}
\raggedright
Dear Anna Müller,

the goods for Northwind Traders left 12 Harbour Street on 2025-03-14.
Payment of 1,774.20 EUR is due within thirty days; write to
accounts@northwind.example or see https://northwind.example/pay.
\end{document}
"""

LETTER_SPACED = TEX_HEAD.replace(r"\pdfgentounicode=1", r"\usepackage{microtype}" + "\n" + r"\pdfgentounicode=1") + \
    r"""\begin{document}
{\large\bfseries\textls[155]{SCHEDULE OF CHARGES}}

\medskip
Charges for Northwind Traders, valid from 2025-03-14.

\medskip
\textls[175]{Office Support} \quad 1,140.00 EUR
\end{document}
"""

LINE_BREAK = TEX_HEAD + r"""\hyphenation{Northwind}
\begin{document}
This agreement is made on 2025-03-14 between Customer and Northwind
Traders Ltd, the Supplier, who shall provide office support services in an
efficient and professional manner. The Customer shall make each Payment on
time and in full, and the Supplier confirms every Payment in writing to the
Customer within five working days.
\end{document}
"""

TWO_COLUMN = r"""\documentclass[10pt,twocolumn]{article}
\usepackage[T1]{fontenc}
\usepackage[utf8]{inputenc}
\usepackage{lmodern}
\usepackage[a5paper,landscape,margin=1.5cm]{geometry}
\pagestyle{empty}
\setlength{\parindent}{0pt}
\pdfgentounicode=1
\input{glyphtounicode}
\begin{document}
\textbf{Northwind} Traders grew its revenue to 1,774.20 thousand EUR in the first quarter.
Efficient logistics kept the cost at 95.00 EUR per order, and every Customer received the
goods within two days. The new office in Zürich opened on 2025-03-14.

Its staff are fluent in three languages, which made a difficult market easier to reach.
The first Payment from the largest Customer arrived on 2025-03-20.

\newpage
Costs rose by 3.25 percent against the prior quarter, mainly for freight. Inventory
turnover stayed at 6.40 and the payroll was paid on 2025-03-28. The audit found no
difficult items and the reporting was complete. A Deposit of 250.00 EUR per new account
remains the rule, and the office plans to hire two more clerks before 2025-06-30.
\end{document}
"""

ROTATED_PAGE = r"""\documentclass[11pt]{article}
\usepackage[T1]{fontenc}
\usepackage[utf8]{inputenc}
\usepackage{lmodern}
\usepackage[a5paper,margin=1.8cm]{geometry}
\usepackage{pdflscape}
\pagestyle{empty}
\setlength{\parindent}{0pt}
\pdfgentounicode=1
\input{glyphtounicode}
\begin{document}
\begin{landscape}
\textbf{Freight schedule} for Northwind Traders, 12 Harbour Street.

\medskip
\begin{tabular}{lrr}
Route & Weight & Amount\\
Zürich -- Basel & 1,200 kg & 2,750.00\\
Basel -- Lyon & 850 kg & 1,310.40\\
\end{tabular}
\end{landscape}
\end{document}
"""

GROFF_TABLE = r""".po 1i
.ll 5i
.ps 10
.vs 12
.sp 1i
.ft B
INVOICE INV-0317
.ft R
.sp
.TS
tab(;);
l l r r.
Qty;Item;Price;Amount
1;Widget;50.00;250.00
12;Cable set;4.25;51.00
3;Desk lamp;98.85;296.55
.TE
.sp
TOTAL 597.55
"""

TURNED_SVG = """<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="420" height="300" viewBox="0 0 420 300">
 <text x="30" y="40" font-family="DejaVu Sans" font-size="14">Northwind Traders, 12 Harbour Street</text>
 <g transform="translate(60,250) rotate(-30)">
  <text x="0" y="0" font-family="DejaVu Sans" font-size="16">Approved by Anna Müller</text>
  <text x="0" y="22" font-family="DejaVu Sans" font-size="12">Amount 1,774.20 EUR</text>
 </g>
 <text transform="translate(390,60) rotate(90)" x="0" y="0" font-family="DejaVu Serif"
       font-size="12">Customer copy, 2025-03-14</text>
</svg>
"""

# Writer: a table with right-aligned amounts and a line of letter-spaced text.
ODT_NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
          'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
          'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
          'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
          'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
          'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
          'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" ')

WRITER_TABLE_ROWS = [["Item", "Qty", "Unit price", "Amount"],
                     ["Consulting hours", "12", "95.00", "1,140.00"],
                     ["Office chairs", "3", "145.50", "436.50"],
                     ["Freight", "1", "2,750.00", "2,750.00"],
                     ["Total", "", "", "4,326.50"]]


def writer_table():
    rows = []
    for i, row in enumerate(WRITER_TABLE_ROWS):
        cells = []
        for j, c in enumerate(row):
            style = "Pr" if j > 0 else ("Pb" if i in (0, len(WRITER_TABLE_ROWS) - 1) else "Pl")
            cells.append('<table:table-cell table:style-name="C" office:value-type="string">'
                         '<text:p text:style-name="%s">%s</text:p></table:table-cell>' % (style, html.escape(c)))
        rows.append("<table:table-row>%s</table:table-row>" % "".join(cells))
    return """<?xml version="1.0" encoding="UTF-8"?>
<office:document %s office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:font-face-decls>
 <style:font-face style:name="Liberation Sans" svg:font-family="'Liberation Sans'" style:font-family-generic="swiss"/>
</office:font-face-decls>
<office:styles>
 <style:default-style style:family="paragraph">
  <style:text-properties style:font-name="Liberation Sans" fo:font-size="10pt" fo:language="en" fo:country="GB"/>
 </style:default-style>
</office:styles>
<office:automatic-styles>
 <style:page-layout style:name="PL"><style:page-layout-properties fo:page-width="14.8cm" fo:page-height="10.5cm" fo:margin-top="1.2cm" fo:margin-bottom="1cm" fo:margin-left="1.5cm" fo:margin-right="1.5cm"/></style:page-layout>
 <style:style style:name="Ph" style:family="paragraph"><style:paragraph-properties fo:margin-bottom="0.3cm"/><style:text-properties fo:font-size="14pt" fo:font-weight="bold" fo:letter-spacing="0.06cm"/></style:style>
 <style:style style:name="Pl" style:family="paragraph"><style:paragraph-properties fo:text-align="start"/></style:style>
 <style:style style:name="Pb" style:family="paragraph"><style:paragraph-properties fo:text-align="start"/><style:text-properties fo:font-weight="bold"/></style:style>
 <style:style style:name="Pr" style:family="paragraph"><style:paragraph-properties fo:text-align="end"/></style:style>
 <style:style style:name="T" style:family="table"><style:table-properties style:width="11.8cm" table:align="left"/></style:style>
 <style:style style:name="C" style:family="table-cell"><style:table-cell-properties fo:padding="0.08cm" fo:border="0.5pt solid #000000"/></style:style>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="PL"/></office:master-styles>
<office:body><office:text>
<text:p text:style-name="Ph">SCHEDULE OF CHARGES</text:p>
<text:p text:style-name="Pl">Northwind Traders Ltd · accounts@northwind.example</text:p>
<table:table table:name="Charges" table:style-name="T">
<table:table-column table:number-columns-repeated="4"/>
%s
</table:table>
<text:p text:style-name="Pl">Payment is due by 2025-04-13.</text:p>
</office:text></office:body></office:document>
""" % (ODT_NS, "\n".join(rows))


def draw_turned():
    """A Draw page with a text box turned by 30 degrees and one turned by 90 degrees."""
    def box(x, y, w, h, angle, text, size):
        # ODF turns a shape about its own origin: rotate(angle) then translate to its place.
        import math
        a = math.radians(angle)
        return ('<draw:frame draw:style-name="gr" draw:text-style-name="P" svg:width="%.2fcm" svg:height="%.2fcm" '
                'draw:transform="rotate (%.6f) translate (%.2fcm %.2fcm)">'
                '<draw:text-box><text:p><text:span text:style-name="S%d">%s</text:span></text:p></draw:text-box>'
                '</draw:frame>' % (w, h, a, x, y, size, html.escape(text)))
    shapes = "\n".join([
        box(1.5, 1.2, 12, 1, 0, "Northwind Traders, 12 Harbour Street", 14),
        box(3, 8.5, 10, 1.2, 30, "Approved by Anna Müller", 16),
        box(17, 1.5, 8, 1, -90, "Customer copy, 2025-03-14", 12),
    ])
    return """<?xml version="1.0" encoding="UTF-8"?>
<office:document %s office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.graphics">
<office:font-face-decls>
 <style:font-face style:name="Liberation Sans" svg:font-family="'Liberation Sans'" style:font-family-generic="swiss"/>
</office:font-face-decls>
<office:automatic-styles>
 <style:page-layout style:name="PM"><style:page-layout-properties fo:margin-top="0cm" fo:margin-bottom="0cm" fo:margin-left="0cm" fo:margin-right="0cm" fo:page-width="18cm" fo:page-height="12cm" style:print-orientation="landscape"/></style:page-layout>
 <style:style style:name="gr" style:family="graphic"><style:graphic-properties draw:stroke="none" draw:fill="none" draw:textarea-vertical-align="top" fo:padding="0cm" draw:auto-grow-height="false"/></style:style>
 <style:style style:name="P" style:family="paragraph"><style:text-properties style:font-name="Liberation Sans"/></style:style>
 <style:style style:name="S12" style:family="text"><style:text-properties style:font-name="Liberation Sans" fo:font-size="12pt"/></style:style>
 <style:style style:name="S14" style:family="text"><style:text-properties style:font-name="Liberation Sans" fo:font-size="14pt"/></style:style>
 <style:style style:name="S16" style:family="text"><style:text-properties style:font-name="Liberation Sans" fo:font-size="16pt"/></style:style>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Default" style:page-layout-name="PM"/></office:master-styles>
<office:body><office:drawing><draw:page draw:name="page1" draw:master-page-name="Default">
%s
</draw:page></office:drawing></office:body></office:document>
""" % (ODT_NS, shapes)


def run(cmd, **kw):
    r = subprocess.run(cmd, capture_output=True, **kw)
    if r.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (cmd[0], r.returncode, (r.stdout + r.stderr)[-1200:]))
    return r


def pdflatex(src, work, pdf):
    env = dict(os.environ, SOURCE_DATE_EPOCH=EPOCH, FORCE_SOURCE_DATE="1")
    run(["pdflatex", "-interaction=nonstopmode", "-halt-on-error", "-output-directory", work, src], env=env)
    shutil.move(os.path.join(work, os.path.basename(src)[:-4] + ".pdf"), pdf)


def groff_ps2pdf(src, work, pdf):
    ps = os.path.join(work, "out.ps")
    with open(ps, "wb") as f:
        f.write(run(["groff", "-t", "-Tps", "-P-pa5", src]).stdout)
    run(["ps2pdf", "-sPAPERSIZE=a5", ps, pdf], env=dict(os.environ, SOURCE_DATE_EPOCH=EPOCH))


def inkscape(src, work, pdf):
    run(["inkscape", "--export-type=pdf", "--export-filename=" + pdf, src],
        env=dict(os.environ, SOURCE_DATE_EPOCH=EPOCH, HOME=work))


def soffice(src, work, pdf, filt):
    profile = "file://" + os.path.join(work, "lo-profile")
    run(["soffice", "-env:UserInstallation=" + profile, "--headless", "--convert-to", "pdf:" + filt,
         "--outdir", work, src])
    shutil.move(os.path.join(work, os.path.basename(src).rsplit(".", 1)[0] + ".pdf"), pdf)


# name: (producer, source extension, source text, builder, shapes the content must show, what it shows)
FIXTURES = {
    "tj-word-kern": ("pdflatex", "tex", KERN_WORDS, pdflatex,
                     [r"\)-33\d(\.\d+)?\("],
                     "words separated only by a TJ displacement of about -333 (no space glyph): "
                     "\"Anna Müller\", \"Northwind Traders\", \"due within\", an e-mail address and a URL"),
    "tj-letter-spaced": ("pdflatex", "tex", LETTER_SPACED, pdflatex,
                         [r"\)-1[6-9]\d(\.\d+)?\("],
                         "a heading letter-spaced with microtype's \\textls[175]: every letter its own TJ "
                         "string, about -175 between letters, about -175-333 between words"),
    "ps2pdf-tc-row": ("groff -Tps | ps2pdf", "tr", GROFF_TABLE, groff_ps2pdf,
                      [r"[1-9][\d.]* Tc\s*(?:\d+ TL\s*)?\([^)]*\)(?:Tj|')", r"[\d.]+ Tw\s*\([^)]* [^)]*\)Tj"],
                      "a tbl table through ps2pdf: a Tc that spreads one string over two cells "
                      "(the Qty and the first letter of the item), Tw spreading the rest, and \"TOTAL\" "
                      "drawn in several strings with their own Tc"),
    "line-break-phrase": ("pdflatex", "tex", LINE_BREAK, pdflatex,
                          [r"wind\)\]TJ\s*0 -[\d.]+ Td\s*\[\(T\)"],
                          "justified text where \"Northwind Traders\" is broken across a line end (one TJ a line)"),
    "two-column": ("pdflatex", "tex", TWO_COLUMN, pdflatex,
                   [r"TJ"],
                   "a landscape two-column page of justified text with a gutter of about 10 pt"),
    "rotate90-page": ("pdflatex", "tex", ROTATED_PAGE, pdflatex,
                      [r"TJ"],
                      "a pdflscape landscape page: /Rotate 90 on the page, a table with right-aligned amounts"),
    "turned-text-inkscape": ("inkscape", "svg", TURNED_SVG, inkscape,
                             [r"Tm"],
                             "text turned by 30 degrees (a group transform) and by 90 degrees, beside level text"),
    "turned-text-draw": ("LibreOffice Draw", "fodg", None, lambda s, w, p: soffice(s, w, p, "draw_pdf_Export"),
                         [r"Tm"],
                         "text boxes turned by 30 and 90 degrees on a Draw page"),
    "writer-amounts-table": ("LibreOffice Writer", "fodt", None,
                             lambda s, w, p: soffice(s, w, p, "writer_pdf_Export"),
                             [r"TJ|Tj"],
                             "a ruled table with right-aligned amounts with thousands separators, and a "
                             "heading with office character spacing"),
}
SOURCES = {"turned-text-draw": draw_turned, "writer-amounts-table": writer_table}
NEEDS = {"pdflatex": "pdflatex", "groff -Tps | ps2pdf": "ps2pdf", "inkscape": "inkscape",
         "LibreOffice Draw": "soffice", "LibreOffice Writer": "soffice"}


def content_streams(pdf):
    """The decoded content of every page and of the forms they draw, in order."""
    import pikepdf
    out = []
    with pikepdf.open(pdf) as doc:
        seen = set()

        def forms(res):
            xo = res.get("/XObject", {}) if res is not None else {}
            for _, x in xo.items():
                if x.get("/Subtype") == "/Form" and x.objgen not in seen:
                    seen.add(x.objgen)
                    out.append(x.read_bytes().decode("latin-1"))
                    forms(x.get("/Resources"))
        for page in doc.pages:
            out.append(b"\n".join(c.read_bytes() for c in _contents(page)).decode("latin-1"))
            forms(page.get("/Resources"))
    return out


def _contents(page):
    import pikepdf
    c = page.obj.get("/Contents")
    if c is None:
        return []
    return list(c) if isinstance(c, pikepdf.Array) else [c]


WORD_RE = re.compile(r'<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">(.*?)</word>')
LINE_RE = re.compile(r'<line xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">(.*?)</line>', re.S)


def box(m):
    return [round(float(v), 3) for v in m[:4]]


def pdftotext_view(pdf):
    """Pages with the words of pdftotext -bbox and the lines and blocks of -bbox-layout."""
    words = run(["pdftotext", "-bbox", "-enc", "UTF-8", pdf, "-"]).stdout.decode("utf-8")
    layout = run(["pdftotext", "-bbox-layout", "-enc", "UTF-8", pdf, "-"]).stdout.decode("utf-8")
    text = run(["pdftotext", "-layout", "-enc", "UTF-8", pdf, "-"]).stdout.decode("utf-8")
    info = run(["pdfinfo", pdf]).stdout.decode("utf-8")
    rot = re.search(r"Page rot:\s+(\d+)", info)
    pages = []
    lay_pages = layout.split("<page ")[1:]
    for n, chunk in enumerate(words.split("<page ")[1:]):
        m = re.match(r'width="([\d.]+)" height="([\d.]+)"', chunk)
        page = {"number": n + 1, "width": float(m.group(1)), "height": float(m.group(2)),
                "rotate": int(rot.group(1)) if rot else 0,
                "words": [{"text": html.unescape(t), "box": box(w)} for *w, t in WORD_RE.findall(chunk)]}
        blocks = []
        for b in lay_pages[n].split("<block ")[1:]:
            lines = []
            for *lb, inner in LINE_RE.findall(b):
                lines.append({"box": box(lb), "words": [html.unescape(t) for *_, t in WORD_RE.findall(inner)]})
            blocks.append({"lines": lines})
        page["blocks"] = blocks
        pages.append(page)
    return pages, text


def tool_version(producer):
    cmd = {"pdflatex": ["pdflatex", "--version"], "groff -Tps | ps2pdf": ["gs", "--version"],
           "inkscape": ["inkscape", "--version"], "LibreOffice Draw": ["soffice", "--version"],
           "LibreOffice Writer": ["soffice", "--version"]}[producer]
    out = subprocess.run(cmd, capture_output=True, text=True).stdout.strip()
    line = out.splitlines()[0] if out else ""
    return ("ghostscript " + line) if producer.startswith("groff") else line


def make(name, tmp):
    producer, ext, source, build, shapes, what = FIXTURES[name]
    if source is None:
        source = SOURCES[name]()
    os.makedirs(SRC, exist_ok=True)
    src = os.path.join(SRC, "%s.%s" % (name, ext))
    with open(src, "w", encoding="utf-8") as f:
        f.write(source)
    work = os.path.join(tmp, name)
    os.makedirs(work)
    pdf = os.path.join(OUT, name + ".pdf")
    build(src, work, pdf)
    streams = "\n".join(content_streams(pdf))
    found = []
    for s in shapes:
        m = re.search(s, streams)
        if not m:
            raise RuntimeError("%s: the content shows no %r" % (name, s))
        lo = streams.rfind("\n", 0, max(0, m.start() - 60)) + 1
        found.append(" ".join(streams[lo:m.end() + 60].split())[:200])
    pages, text = pdftotext_view(pdf)
    if name == "line-break-phrase":
        lines = [ln["words"] for b in pages[0]["blocks"] for ln in b["lines"]]
        if not any(ln and ln[-1] == "Northwind" and nxt and nxt[0] == "Traders" for ln, nxt in zip(lines, lines[1:])):
            raise RuntimeError("line-break-phrase: Northwind no longer ends a line")
    entry = {"file": name + ".pdf", "producer": producer, "producerVersion": tool_version(producer),
             "source": os.path.relpath(src, OUT), "shows": what, "operators": found,
             "text": text, "mutoolText": run(["mutool", "draw", "-q", "-F", "txt", "-o", "-", pdf]).stdout.decode("utf-8"),
             "pages": pages}
    with open(os.path.join(OUT, name + ".json"), "w", encoding="utf-8") as f:
        f.write(compact(json.dumps(entry, indent=1, ensure_ascii=False)) + "\n")
    return pdf


def compact(text):
    """One line per word: a box's four numbers, and a word's text with its box, on one line."""
    text = re.sub(r"\[\s+([-\d.]+),\s+([-\d.]+),\s+([-\d.]+),\s+([-\d.]+)\s+\]", r"[\1, \2, \3, \4]", text)
    text = re.sub(r'\{\s+("text": .*?),\s+("box": \[.*?\])\s+\}', r"{\1, \2}", text)
    return re.sub(r'\[\s+((?:"(?:[^"\\]|\\.)*",?\s*)+)\]',
                  lambda m: "[" + " ".join(m.group(1).split()) + "]", text)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--only", action="append")
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        for name, recipe in FIXTURES.items():
            if args.only and name not in args.only:
                continue
            if not shutil.which(NEEDS[recipe[0]]):
                print("skip %s: %s is not installed" % (name, NEEDS[recipe[0]]))
                continue
            pdf = make(name, tmp)
            print("%-24s %6d bytes" % (os.path.basename(pdf), os.path.getsize(pdf)))


if __name__ == "__main__":
    sys.exit(main())
