# Source documents for each producer, made from the blocks in content.py.
from xml.sax.saxutils import escape as xesc

from content import runs_of

# ---------------------------------------------------------------- ODF (Writer, Calc)

ODF_NS = (
    'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
    'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
    'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
    'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
    'xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0" '
    'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
    'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
    'xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2" '
)


def _odf_runs(runs):
    out = []
    for t, s in runs_of(runs):
        if s == "b":
            out.append('<text:span text:style-name="Tb">%s</text:span>' % xesc(t))
        elif s == "i":
            out.append('<text:span text:style-name="Ti">%s</text:span>' % xesc(t))
        else:
            out.append(xesc(t))
    return "".join(out)


def _odf_blocks(blocks, counter):
    out = []
    for b in blocks:
        if b[0] == "title":
            out.append('<text:p text:style-name="Ptitle">%s</text:p>' % xesc(b[1]))
        elif b[0] == "para":
            style = {"left": "Pl", "justify": "Pj", "right": "Pr"}[b[2]]
            out.append('<text:p text:style-name="%s">%s</text:p>' % (style, _odf_runs(b[1])))
        elif b[0] == "table":
            counter[0] += 1
            rows = b[1]
            out.append('<table:table table:name="Table%d" table:style-name="Tab">' % counter[0])
            out.append('<table:table-column table:number-columns-repeated="%d"/>' % len(rows[0]))
            for i, row in enumerate(rows):
                out.append("<table:table-row>")
                for j, c in enumerate(row):
                    numeric = c.replace(".", "").isdigit()
                    ps = "Pcr" if numeric else ("Pch" if i == 0 else "Pc")
                    out.append('<table:table-cell table:style-name="Cell" office:value-type="string">'
                               '<text:p text:style-name="%s">%s</text:p></table:table-cell>' % (ps, xesc(c)))
                out.append("</table:table-row>")
            out.append("</table:table>")
        elif b[0] == "columns":
            counter[0] += 1
            out.append('<text:section text:style-name="Sect2" text:name="Section%d">' % counter[0])
            out.extend(_odf_blocks(b[1], counter))
            out.append("</text:section>")
    return out


def fodt(blocks):
    body = "\n".join(_odf_blocks(blocks, [0]))
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<office:document {ODF_NS} office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:font-face-decls>
 <style:font-face style:name="Liberation Serif" svg:font-family="'Liberation Serif'" style:font-family-generic="roman"/>
 <style:font-face style:name="Liberation Sans" svg:font-family="'Liberation Sans'" style:font-family-generic="swiss"/>
</office:font-face-decls>
<office:styles>
 <style:default-style style:family="paragraph">
  <style:paragraph-properties fo:margin-bottom="0.18cm"/>
  <style:text-properties style:font-name="Liberation Serif" fo:font-size="11pt" fo:language="en" fo:country="GB"/>
 </style:default-style>
</office:styles>
<office:automatic-styles>
 <style:page-layout style:name="PL"><style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm" fo:margin-top="2cm" fo:margin-bottom="2cm" fo:margin-left="2.2cm" fo:margin-right="2.2cm"/></style:page-layout>
 <style:style style:name="Ptitle" style:family="paragraph"><style:paragraph-properties fo:margin-bottom="0.4cm"/><style:text-properties style:font-name="Liberation Sans" fo:font-size="16pt" fo:font-weight="bold"/></style:style>
 <style:style style:name="Pl" style:family="paragraph"><style:paragraph-properties fo:text-align="start"/></style:style>
 <style:style style:name="Pj" style:family="paragraph"><style:paragraph-properties fo:text-align="justify"/></style:style>
 <style:style style:name="Pr" style:family="paragraph"><style:paragraph-properties fo:text-align="end"/></style:style>
 <style:style style:name="Pc" style:family="paragraph"><style:paragraph-properties fo:margin-bottom="0cm"/></style:style>
 <style:style style:name="Pch" style:family="paragraph"><style:paragraph-properties fo:margin-bottom="0cm"/><style:text-properties fo:font-weight="bold"/></style:style>
 <style:style style:name="Pcr" style:family="paragraph"><style:paragraph-properties fo:margin-bottom="0cm" fo:text-align="end"/></style:style>
 <style:style style:name="Tb" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>
 <style:style style:name="Ti" style:family="text"><style:text-properties fo:font-style="italic"/></style:style>
 <style:style style:name="Tab" style:family="table"><style:table-properties style:width="16.6cm" table:align="left"/></style:style>
 <style:style style:name="Cell" style:family="table-cell"><style:table-cell-properties fo:border="0.5pt solid #000000" fo:padding="0.08cm"/></style:style>
 <style:style style:name="Sect2" style:family="section"><style:section-properties><style:columns fo:column-count="2" fo:column-gap="0.7cm"/></style:section-properties></style:style>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="PL"/></office:master-styles>
<office:body><office:text>
{body}
</office:text></office:body></office:document>
"""


def fods_invoice(blocks):
    """A Calc sheet of the invoice: the heading lines, then the table with numbers and a sum."""
    rows = []
    table = None
    for b in blocks:
        if b[0] == "title":
            rows.append([("s", b[1], "Bold")])
        elif b[0] == "para":
            rows.append([("s", "".join(t for t, _ in runs_of(b[1])), "")])
        elif b[0] == "table":
            table = b[1]
            rows.append([])
            first = len(rows) + 2  # 1-based row of the first data row
            for i, row in enumerate(table):
                cells = []
                for j, c in enumerate(row):
                    if i == 0:
                        cells.append(("s", c, "Head"))
                    elif c == "":
                        cells.append(("e", "", "Box"))
                    elif i == len(table) - 1 and j == 3:
                        last = first + len(table) - 3
                        cells.append(("f", c, "Num", f"of:=SUM([.D{first}:.D{last}])"))
                    elif c.replace(".", "").isdigit():
                        cells.append(("n", c, "Num" if "." in c else "Int"))
                    else:
                        cells.append(("s", c, "Box"))
                rows.append(cells)
            rows.append([])
    xml_rows = []
    for cells in rows:
        out = ["<table:table-row>"]
        for c in cells:
            kind, v, st = c[0], c[1], c[2]
            sa = ' table:style-name="%s"' % st if st else ""
            if kind == "s":
                out.append('<table:table-cell%s office:value-type="string"><text:p>%s</text:p></table:table-cell>' % (sa, xesc(v)))
            elif kind == "e":
                out.append('<table:table-cell%s/>' % sa)
            elif kind == "n":
                out.append('<table:table-cell%s office:value-type="float" office:value="%s"><text:p>%s</text:p></table:table-cell>' % (sa, v, v))
            else:
                out.append('<table:table-cell%s table:formula="%s" office:value-type="float" office:value="%s"><text:p>%s</text:p></table:table-cell>' % (sa, c[3], v, v))
        if not cells:
            out.append("<table:table-cell/>")
        out.append("</table:table-row>")
        xml_rows.append("".join(out))
    body = "\n".join(xml_rows)
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<office:document {ODF_NS} office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:font-face-decls><style:font-face style:name="Liberation Sans" svg:font-family="'Liberation Sans'"/></office:font-face-decls>
<office:styles>
 <style:default-style style:family="table-cell"><style:text-properties style:font-name="Liberation Sans" fo:font-size="10pt"/></style:default-style>
 <number:number-style style:name="N2"><number:number number:decimal-places="2" number:min-decimal-places="2" number:min-integer-digits="1"/></number:number-style>
 <number:number-style style:name="N0"><number:number number:decimal-places="0" number:min-integer-digits="1"/></number:number-style>
</office:styles>
<office:automatic-styles>
 <style:style style:name="co1" style:family="table-column"><style:table-column-properties style:column-width="2.2cm"/></style:style>
 <style:style style:name="co2" style:family="table-column"><style:table-column-properties style:column-width="4.6cm"/></style:style>
 <style:style style:name="co3" style:family="table-column"><style:table-column-properties style:column-width="2.8cm"/></style:style>
 <style:style style:name="Bold" style:family="table-cell"><style:text-properties fo:font-size="14pt" fo:font-weight="bold"/></style:style>
 <style:style style:name="Head" style:family="table-cell"><style:table-cell-properties fo:border="0.5pt solid #000000"/><style:text-properties fo:font-weight="bold"/></style:style>
 <style:style style:name="Box" style:family="table-cell"><style:table-cell-properties fo:border="0.5pt solid #000000"/></style:style>
 <style:style style:name="Num" style:family="table-cell" style:data-style-name="N2"><style:table-cell-properties fo:border="0.5pt solid #000000"/></style:style>
 <style:style style:name="Int" style:family="table-cell" style:data-style-name="N0"><style:table-cell-properties fo:border="0.5pt solid #000000"/></style:style>
</office:automatic-styles>
<office:body><office:spreadsheet>
<table:table table:name="Invoice">
<table:table-column table:style-name="co1"/><table:table-column table:style-name="co2"/><table:table-column table:style-name="co3"/><table:table-column table:style-name="co3"/>
{body}
</table:table>
</office:spreadsheet></office:body></office:document>
"""


# ---------------------------------------------------------------- HTML (Chromium)

def _html_runs(runs):
    out = []
    for t, s in runs_of(runs):
        t = xesc(t)
        out.append("<b>%s</b>" % t if s == "b" else "<i>%s</i>" % t if s == "i" else t)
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
                cells = []
                for c in row:
                    cls = ' class="num"' if c.replace(".", "").isdigit() else ""
                    cells.append("<%s%s>%s</%s>" % (tag, cls, xesc(c), tag))
                out.append("<tr>%s</tr>" % "".join(cells))
            out.append("</table>")
        elif b[0] == "columns":
            out.append('<div class="cols">%s</div>' % "\n".join(_html_blocks(b[1])))
    return out


def html(blocks, webfont=None):
    face = ""
    family = "'Tinos', 'Liberation Serif', serif"
    if webfont:
        face = ("@font-face { font-family: 'BodyWeb'; src: url('file://%s') format('truetype'); }\n"
                "@font-face { font-family: 'BodyWeb'; font-weight: bold; src: url('file://%s') format('truetype'); }\n"
                % (webfont[0], webfont[1]))
        family = "'BodyWeb'"
    body = "\n".join(_html_blocks(blocks))
    return f"""<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>Document</title>
<style>
{face}@page {{ size: A4; margin: 2cm; }}
body {{ font-family: {family}; font-size: 11pt; line-height: 1.35; }}
h1 {{ font-size: 17pt; margin: 0 0 0.5em 0; }}
p {{ margin: 0 0 0.6em 0; }}
table {{ border-collapse: collapse; margin: 0.4em 0 0.9em 0; }}
th, td {{ border: 0.6pt solid #000; padding: 2pt 6pt; text-align: left; }}
td.num {{ text-align: right; }}
.cols {{ column-count: 2; column-gap: 1.2em; }}
</style></head>
<body>
{body}
</body></html>
"""


# ---------------------------------------------------------------- LaTeX (pdflatex)

def _tex_esc(t):
    return (t.replace("\\", "\\textbackslash{}").replace("&", "\\&").replace("%", "\\%")
            .replace("$", "\\$").replace("#", "\\#").replace("_", "\\_"))


def _tex_runs(runs):
    out = []
    for t, s in runs_of(runs):
        t = _tex_esc(t)
        out.append("\\textbf{%s}" % t if s == "b" else "\\textit{%s}" % t if s == "i" else t)
    return "".join(out)


def _tex_blocks(blocks):
    out = []
    for b in blocks:
        if b[0] == "title":
            out.append("{\\Large\\bfseries %s\\par}\\medskip" % _tex_esc(b[1]))
        elif b[0] == "para":
            body = _tex_runs(b[1])
            if b[2] == "right":
                out.append("\\begin{flushright}%s\\end{flushright}" % body)
            elif b[2] == "left":
                out.append("{\\raggedright %s\\par}" % body)
            else:
                out.append(body + "\n")
        elif b[0] == "table":
            rows = b[1]
            columns = "|" + "|".join("r" if rows[1][j].replace(".", "").isdigit() else "l"
                                  for j in range(len(rows[0]))) + "|"
            out.append("\\begin{tabular}{%s}\\hline" % columns)
            for i, row in enumerate(rows):
                cells = [("\\textbf{%s}" % _tex_esc(c)) if i == 0 else _tex_esc(c) for c in row]
                out.append(" & ".join(cells) + " \\\\\\hline")
            out.append("\\end{tabular}\\par\\medskip")
        elif b[0] == "columns":
            out.extend(_tex_blocks(b[1]))
    return out


def latex(blocks, twocolumn=False, tounicode=True, lmodern=True):
    opts = "11pt,a4paper" + (",twocolumn" if twocolumn else "")
    pre = ["\\documentclass[%s]{article}" % opts, "\\usepackage[utf8]{inputenc}"]
    if lmodern:
        pre += ["\\usepackage[T1]{fontenc}", "\\usepackage{lmodern}"]
    pre += ["\\usepackage[margin=2.2cm]{geometry}", "\\setlength{\\parindent}{0pt}",
            "\\setlength{\\parskip}{0.6em}", "\\pdfcompresslevel=9"]
    if tounicode:
        pre += ["\\input{glyphtounicode}", "\\pdfgentounicode=1"]
    return "\n".join(pre + ["\\begin{document}"] + _tex_blocks(blocks) + ["\\end{document}", ""])


# ---------------------------------------------------------------- Markdown (pandoc)

def _md_runs(runs):
    out = []
    for t, s in runs_of(runs):
        lead = t[: len(t) - len(t.lstrip())]
        trail = t[len(t.rstrip()):]
        core = t.strip()
        if s == "b":
            out.append(lead + "**%s**" % core + trail)
        elif s == "i":
            out.append(lead + "*%s*" % core + trail)
        else:
            out.append(t)
    return "".join(out)


def markdown(blocks):
    out = []
    for b in blocks:
        if b[0] == "title":
            out.append("# %s\n" % b[1])
        elif b[0] == "para":
            out.append(_md_runs(b[1]) + "\n")
        elif b[0] == "table":
            rows = b[1]
            out.append("| " + " | ".join(rows[0]) + " |")
            out.append("|" + "|".join("---:" if rows[1][j].replace(".", "").isdigit() else ":---"
                                      for j in range(len(rows[0]))) + "|")
            for row in rows[1:]:
                out.append("| " + " | ".join(c if c else " " for c in row) + " |")
            out.append("")
        elif b[0] == "columns":
            out.append(markdown(b[1]))
    return "\n".join(out) + "\n"


# ---------------------------------------------------------------- ms (groff)

def _ms_runs(runs):
    out = []
    for t, s in runs_of(runs):
        t = t.replace("\\", "\\e")
        out.append("\\fB%s\\fP" % t if s == "b" else "\\fI%s\\fP" % t if s == "i" else t)
    return "".join(out)


def _ms_ascii(text):
    return "".join(c if ord(c) < 128 else "\\[u%04X]" % ord(c) for c in text)


def ms(blocks):
    return _ms_ascii(_ms(blocks))


def _ms(blocks):
    out = [".nr PS 11", ".nr VS 14", ".nr PD 0.5v", ".nr PI 0", ".nr LL 6.3i", ".ll 6.3i", ".ds CH"]
    for b in blocks:
        if b[0] == "title":
            out += [".LP", ".ps +5", "\\fB%s\\fP" % b[1], ".ps -5"]
        elif b[0] == "para":
            out.append(".LP")
            if b[2] == "right":
                out += [".ad r", _ms_runs(b[1]), ".br", ".ad b"]
            elif b[2] == "left":
                out += [".ad l", _ms_runs(b[1]), ".br", ".ad b"]
            else:
                out.append(_ms_runs(b[1]))
        elif b[0] == "table":
            rows = b[1]
            fmt = " ".join("r" if rows[1][j].replace(".", "").isdigit() else "l" for j in range(len(rows[0])))
            out += [".LP", ".TS", "box tab(|);", "cB " * len(rows[0]), fmt + "."]
            for i, row in enumerate(rows):
                out.append("|".join(row))
                if i == 0 or i == len(rows) - 2:
                    out.append("_")
            out.append(".TE")
        elif b[0] == "columns":
            out.append(_ms(b[1]))
    return "\n".join(out) + "\n"
