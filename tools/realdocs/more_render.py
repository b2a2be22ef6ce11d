# Sources for the further producers (XeLaTeX and LuaLaTeX, HTML engines, XSL-FO, plain-text printers,
# Inkscape, AsciiDoc, office presentations and drawings, charts), made from the blocks in content.py.
import math
import re
import textwrap
from xml.sax.saxutils import escape as xesc

from content import runs_of

AMOUNT = re.compile(r"\d[\d,]*\.\d\d|^\d+$")


def is_amount(cell):
    return bool(AMOUNT.search(cell))


def plain(runs):
    return "".join(t for t, _ in runs_of(runs))


# ---------------------------------------------------------------- XeLaTeX / LuaLaTeX (fontspec)

def _tex(t):
    return (t.replace("\\", "\\textbackslash{}").replace("&", "\\&").replace("%", "\\%")
            .replace("$", "\\$").replace("#", "\\#").replace("_", "\\_").replace("€", "\\euro{}"))


def _tex_runs(runs):
    out = []
    for t, s in runs_of(runs):
        e = _tex(t)
        out.append({"b": "\\textbf{%s}", "i": "\\textit{%s}", "sc": "\\textsc{%s}",
                    "ls": "{\\addfontfeatures{LetterSpace=12}\\bfseries %s}"}.get(s, "%s") % e)
    return "".join(out)


def _tex_blocks(blocks):
    out = []
    for b in blocks:
        if b[0] == "title":
            out.append("{\\Large\\bfseries %s\\par}\\medskip" % _tex(b[1]))
        elif b[0] == "para":
            body = _tex_runs(b[1])
            out.append({"right": "\\begin{flushright}%s\\end{flushright}", "left": "{\\raggedright %s\\par}"}
                       .get(b[2], "%s\n") % body)
        elif b[0] == "table":
            rows = b[1]
            cols = "".join("r" if any(is_amount(r[j]) for r in rows[1:]) else "l" for j in range(len(rows[0])))
            out.append("\\begin{tabular}{%s}\\hline" % cols)
            for i, row in enumerate(rows):
                out.append(" & ".join(("\\textbf{%s}" % _tex(c)) if i == 0 else _tex(c) for c in row) + " \\\\"
                           + ("\\hline" if i in (0, len(rows) - 1) else ""))
            out.append("\\end{tabular}\\par\\medskip")
        elif b[0] == "columns":
            out.extend(_tex_blocks(b[1]))
        elif b[0] == "code":
            out.append("\\begin{verbatim}\n%s\n\\end{verbatim}" % "\n".join(b[1]))
    return out


def xetex(blocks, font="DejaVu Serif", twocolumn=False, landscape=False, header=None):
    opts = "11pt,a4paper" + (",twocolumn" if twocolumn else "") + (",landscape" if landscape else "")
    pre = ["\\documentclass[%s]{article}" % opts, "\\usepackage{fontspec}", "\\setmainfont{%s}" % font,
           "\\setmonofont{DejaVu Sans Mono}[Scale=0.85]", "\\usepackage{eurosym}",
           "\\usepackage[margin=2.2cm%s]{geometry}" % (",landscape" if landscape else ""),
           "\\usepackage{fancyhdr}", "\\pagestyle{fancy}", "\\fancyhf{}",
           "\\fancyhead[L]{%s}" % _tex(header or "Northwind Traders Ltd"), "\\fancyhead[R]{\\thepage}",
           "\\setlength{\\parindent}{0pt}", "\\setlength{\\parskip}{0.6em}"]
    return "\n".join(pre + ["\\begin{document}"] + _tex_blocks(blocks) + ["\\end{document}", ""])


def pdftex_microtype(blocks, landscape=False):
    """pdflatex with microtype (protrusion, expansion, \\textls for the letter-spaced runs)."""
    opts = "11pt,a4paper" + (",landscape" if landscape else "")
    pre = ["\\documentclass[%s]{article}" % opts, "\\usepackage[utf8]{inputenc}", "\\usepackage[T1]{fontenc}",
           "\\usepackage{lmodern}", "\\usepackage{textcomp}", "\\usepackage{eurosym}",
           "\\usepackage[letterspace=150]{microtype}",
           "\\usepackage[margin=2.2cm%s]{geometry}" % (",landscape" if landscape else ""),
           "\\usepackage{fancyhdr}", "\\pagestyle{fancy}", "\\fancyhf{}",
           "\\fancyhead[L]{Northwind Traders Ltd}", "\\fancyhead[R]{\\thepage}",
           "\\setlength{\\parindent}{0pt}", "\\setlength{\\parskip}{0.6em}",
           "\\input{glyphtounicode}", "\\pdfgentounicode=1"]
    body = "\n".join(_tex_blocks(blocks)).replace("{\\addfontfeatures{LetterSpace=12}\\bfseries ", "{\\bfseries\\lsstyle ")
    body = body.replace("−", "--")
    return "\n".join(pre + ["\\begin{document}", body, "\\end{document}", ""])


# ---------------------------------------------------------------- HTML (wkhtmltopdf, WeasyPrint)

def _html_runs(runs):
    out = []
    for t, s in runs_of(runs):
        e = xesc(t)
        out.append({"b": "<b>%s</b>", "i": "<i>%s</i>", "sc": '<span class="sc">%s</span>',
                    "ls": '<span class="ls">%s</span>'}.get(s, "%s") % e)
    return "".join(out)


def _html_blocks(blocks):
    out = []
    for b in blocks:
        if b[0] == "title":
            out.append("<h1>%s</h1>" % xesc(b[1]))
        elif b[0] == "para":
            out.append('<p style="text-align:%s">%s</p>' % (b[2], _html_runs(b[1])))
        elif b[0] == "table":
            out.append("<table>")
            for i, row in enumerate(b[1]):
                tag = "th" if i == 0 else "td"
                out.append("<tr>%s</tr>" % "".join("<%s%s>%s</%s>" % (tag, ' class="num"' if is_amount(c) else "",
                                                                     xesc(c), tag) for c in row))
            out.append("</table>")
        elif b[0] == "columns":
            out.append('<div class="cols">%s</div>' % "\n".join(_html_blocks(b[1])))
        elif b[0] == "code":
            out.append("<pre>%s</pre>" % xesc("\n".join(b[1])))
    return out


def html(blocks, family="'DejaVu Sans', sans-serif", header=True):
    head = ('<div class="running">Northwind Traders Ltd — confidential</div>' if header else "")
    return f"""<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>Document</title>
<style>
@page {{ size: A4; margin: 2cm; }}
body {{ font-family: {family}; font-size: 10.5pt; line-height: 1.4; }}
.running {{ font-size: 8pt; color: #444; border-bottom: 0.5pt solid #888; margin-bottom: 1em; }}
h1 {{ font-size: 17pt; margin: 0 0 0.5em 0; }}
p {{ margin: 0 0 0.6em 0; }}
.ls {{ letter-spacing: 0.18em; font-weight: bold; font-size: 14pt; }}
.sc {{ font-variant: small-caps; }}
table {{ border-collapse: collapse; margin: 0.4em 0 0.9em 0; }}
th, td {{ border: 0.6pt solid #000; padding: 2pt 6pt; text-align: left; }}
td.num, th.num {{ text-align: right; }}
.cols {{ column-count: 2; column-gap: 1.2em; text-align: justify; }}
pre {{ font-family: 'DejaVu Sans Mono', monospace; font-size: 9pt; }}
</style></head>
<body>
{head}
{chr(10).join(_html_blocks(blocks))}
</body></html>
"""


# ---------------------------------------------------------------- XSL-FO (fop)

def _fo_runs(runs):
    out = []
    for t, s in runs_of(runs):
        e = xesc(t)
        attr = {"b": 'font-weight="bold"', "i": 'font-style="italic"', "sc": 'font-variant="small-caps"',
                "ls": 'letter-spacing="2.5pt" font-weight="bold" font-size="14pt"'}.get(s)
        out.append("<fo:inline %s>%s</fo:inline>" % (attr, e) if attr else e)
    return "".join(out)


def _fo_blocks(blocks):
    out = []
    for b in blocks:
        if b[0] == "title":
            out.append('<fo:block font-size="17pt" font-weight="bold" space-after="8pt">%s</fo:block>' % xesc(b[1]))
        elif b[0] == "para":
            align = {"left": "start", "right": "end"}.get(b[2], "justify")
            out.append('<fo:block text-align="%s" space-after="6pt">%s</fo:block>' % (align, _fo_runs(b[1])))
        elif b[0] == "table":
            rows = b[1]
            cols = "".join('<fo:table-column column-width="proportional-column-width(1)"/>' for _ in rows[0])
            body = []
            for i, row in enumerate(rows):
                cells = "".join('<fo:table-cell border="0.5pt solid black" padding="2pt"><fo:block text-align="%s"%s>'
                                '%s</fo:block></fo:table-cell>' % ("end" if is_amount(c) else "start",
                                                                    ' font-weight="bold"' if i == 0 else "", xesc(c))
                                for c in row)
                body.append("<fo:table-row>%s</fo:table-row>" % cells)
            out.append('<fo:table table-layout="fixed" width="100%%" space-after="8pt">%s<fo:table-body>%s'
                       '</fo:table-body></fo:table>' % (cols, "".join(body)))
        elif b[0] == "columns":
            out.extend(_fo_blocks(b[1]))
        elif b[0] == "code":
            out.append('<fo:block font-family="monospace" font-size="9pt" white-space-collapse="false" '
                       'linefeed-treatment="preserve" white-space-treatment="preserve">%s</fo:block>'
                       % xesc("\n".join(b[1])))
    return out


def fo(blocks, columns=1):
    return """<?xml version="1.0" encoding="UTF-8"?>
<fo:root xmlns:fo="http://www.w3.org/1999/XSL/Format" font-family="serif" font-size="10.5pt">
 <fo:layout-master-set>
  <fo:simple-page-master master-name="A4" page-width="21cm" page-height="29.7cm" margin="1.5cm 2cm 2cm 2cm">
   <fo:region-body margin-top="1cm" column-count="%d" column-gap="0.6cm"/>
   <fo:region-before extent="1cm"/>
  </fo:simple-page-master>
 </fo:layout-master-set>
 <fo:page-sequence master-reference="A4">
  <fo:static-content flow-name="xsl-region-before"><fo:block font-size="8pt" text-align-last="justify">Northwind Traders Ltd<fo:leader/>page <fo:page-number/></fo:block></fo:static-content>
  <fo:flow flow-name="xsl-region-body">
%s
  </fo:flow>
 </fo:page-sequence>
</fo:root>
""" % (columns, "\n".join(_fo_blocks(blocks)))


# ---------------------------------------------------------------- plain text (a2ps, enscript, paps)

def text(blocks, width=78):
    out = []
    for b in blocks:
        if b[0] == "title":
            out += [b[1].upper(), "=" * len(b[1]), ""]
        elif b[0] == "para":
            t = plain(b[1])
            if b[2] == "right":
                out += [t.rjust(width), ""]
            else:
                out += textwrap.wrap(t, width) + [""]
        elif b[0] == "table":
            rows = b[1]
            wid = [max(len(r[j]) for r in rows) for j in range(len(rows[0]))]
            for i, row in enumerate(rows):
                out.append("  ".join(c.rjust(wid[j]) if is_amount(c) else c.ljust(wid[j]) for j, c in enumerate(row))
                           .rstrip())
                if i == 0 or i == len(rows) - 2:
                    out.append("  ".join("-" * w for w in wid))
            out.append("")
        elif b[0] == "columns":
            out += text(b[1], width).splitlines()
        elif b[0] == "code":
            out += b[1] + [""]
    return "\n".join(out) + "\n"


# ---------------------------------------------------------------- SVG (Inkscape)

def svg(blocks, width=595, height=842):
    """Lines set by hand at fixed places: a letter-spaced heading, a table, and a turned stamp."""
    y = 70
    out = []

    def line(t, x, size=11, weight="normal", anchor="start", extra=""):
        out.append('<text x="%.1f" y="%.1f" font-family="DejaVu Sans" font-size="%s" font-weight="%s" '
                   'text-anchor="%s"%s>%s</text>' % (x, y, size, weight, anchor, extra, xesc(t)))
    for b in blocks:
        if b[0] == "title":
            line(b[1], 60, 18, "bold")
            y += 30
        elif b[0] == "para":
            runs = runs_of(b[1])
            if len(runs) == 1 and runs[0][1] == "ls":
                line(runs[0][0], 60, 15, "bold", extra=' letter-spacing="3"')
                y += 26
                continue
            for ln in textwrap.wrap(plain(b[1]), 80):
                line(ln, 60 if b[2] != "right" else width - 60, anchor="end" if b[2] == "right" else "start")
                y += 15
            y += 6
        elif b[0] == "table":
            rows = b[1]
            xs = [60 + j * (width - 120) / len(rows[0]) for j in range(len(rows[0]) + 1)]
            for i, row in enumerate(rows):
                for j, c in enumerate(row):
                    if is_amount(c):
                        line(c, xs[j + 1] - 6, weight="bold" if i == 0 else "normal", anchor="end")
                    else:
                        line(c, xs[j] + 4, weight="bold" if i == 0 else "normal")
                out.append('<path d="M60 %.1f H%.1f" stroke="#000" stroke-width="0.6"/>' % (y + 5, width - 60))
                y += 18
            y += 10
        elif b[0] == "code":
            for ln in b[1]:
                out.append('<text x="60" y="%.1f" font-family="DejaVu Sans Mono" font-size="9" '
                           'xml:space="preserve">%s</text>' % (y, xesc(ln)))
                y += 12
            y += 8
        elif b[0] == "columns":
            return svg(b[1], width, height)
    out.append('<g transform="translate(%d,%d) rotate(-25)"><text x="0" y="0" font-family="DejaVu Sans" '
               'font-size="20" font-weight="bold" fill="#a00">PAID 2025-03-15</text>'
               '<text x="0" y="20" font-family="DejaVu Sans" font-size="11" fill="#a00">checked by Zoë Ångström'
               '</text></g>' % (width - 260, height - 120))
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
            'viewBox="0 0 %d %d">\n%s\n</svg>\n' % (width, height, width, height, "\n".join(out)))


# ---------------------------------------------------------------- AsciiDoc (asciidoctor-pdf)

def adoc(blocks):
    out = [":doctype: article", ":pdf-page-size: A4", ""]
    for b in blocks:
        if b[0] == "title":
            out += ["= " + b[1], ""]
        elif b[0] == "para":
            t = "".join("*%s*" % t.strip() + (" " if t.endswith(" ") else "") if s == "b" else
                        "_%s_" % t.strip() + (" " if t.endswith(" ") else "") if s == "i" else t
                        for t, s in runs_of(b[1]))
            out += (["[.text-right]"] if b[2] == "right" else []) + [t, ""]
        elif b[0] == "table":
            rows = b[1]
            cols = ",".join(">1" if any(is_amount(r[j]) for r in rows[1:]) else "<2" for j in range(len(rows[0])))
            out += ['[cols="%s",options="header"]' % cols, "|==="]
            for row in rows:
                out.append(" ".join("|" + c for c in row))
            out += ["|===", ""]
        elif b[0] == "columns":
            out.append(adoc(b[1]))
        elif b[0] == "code":
            out += ["[source,python]", "----"] + b[1] + ["----", ""]
    return "\n".join(out) + "\n"


# ---------------------------------------------------------------- Impress and Draw (flat ODF)

ODF_NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
          'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
          'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
          'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
          'xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0" '
          'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
          'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" ')


def _frame(x, y, w, h, angle, paras, size):
    tr = ('draw:transform="rotate (%.6f) translate (%.2fcm %.2fcm)"' % (math.radians(angle), x, y) if angle
          else 'svg:x="%.2fcm" svg:y="%.2fcm"' % (x, y))
    body = "".join('<text:p><text:span text:style-name="S%d">%s</text:span></text:p>' % (size, xesc(p)) for p in paras)
    return ('<draw:frame draw:style-name="gr" svg:width="%.2fcm" svg:height="%.2fcm" %s><draw:text-box>%s'
            '</draw:text-box></draw:frame>' % (w, h, tr, body))


def odf_drawing(blocks, kind):
    """One page (a slide for Impress): the title, the paragraphs as a text box, a table's rows as lines,
    and a turned text box."""
    title, paras = "", []
    for b in blocks:
        if b[0] == "title":
            title = b[1]
        elif b[0] == "para":
            paras.append(plain(b[1]))
        elif b[0] == "table":
            paras += ["   ".join(c for c in row if c) for row in b[1]]
        elif b[0] == "code":
            paras += b[1]
    if not title and paras:
        title, paras = paras[0], paras[1:]
    shapes = [_frame(1.5, 1.0, 22, 2, 0, [title], 28), _frame(1.5, 3.5, 18, 11, 0, paras, 14),
              _frame(20.5, 13.0, 9, 1.5, 20, ["Approved: Zoë Ångström"], 16),
              _frame(26.0, 1.5, 10, 1.2, -90, ["Northwind Traders · 2025-03-14"], 12)]
    mime = "presentation" if kind == "impress" else "graphics"
    body = "office:presentation" if kind == "impress" else "office:drawing"
    sizes = "".join('<style:style style:name="S%d" style:family="text"><style:text-properties '
                    'style:font-name="Liberation Sans" fo:font-size="%dpt"/></style:style>' % (n, n)
                    for n in (12, 14, 16, 28))
    return """<?xml version="1.0" encoding="UTF-8"?>
<office:document %s office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.%s">
<office:font-face-decls><style:font-face style:name="Liberation Sans" svg:font-family="'Liberation Sans'"/></office:font-face-decls>
<office:automatic-styles>
 <style:page-layout style:name="PM"><style:page-layout-properties fo:margin-top="0cm" fo:margin-bottom="0cm" fo:margin-left="0cm" fo:margin-right="0cm" fo:page-width="28cm" fo:page-height="15.75cm" style:print-orientation="landscape"/></style:page-layout>
 <style:style style:name="gr" style:family="graphic"><style:graphic-properties draw:stroke="none" draw:fill="none" draw:textarea-vertical-align="top" draw:auto-grow-height="false" fo:padding="0cm"/></style:style>
 %s
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Default" style:page-layout-name="PM"/></office:master-styles>
<office:body><%s><draw:page draw:name="page1" draw:master-page-name="Default">
%s
</draw:page></%s></office:body></office:document>
""" % (ODF_NS, mime, sizes, body, "\n".join(shapes), body)
