#!/usr/bin/python3
"""Makes tests/content/fonts/fixtures/coverage/xetex-smallcaps.pdf: a one-page XeLaTeX document
(fontspec, TeX Gyre Pagella) with a line of ordinary letters and a line in the font's own small
capitals (its smcp feature), and a JSON beside it naming the producer, its version and the shape.

    tools/make-smallcaps-fixture.py

xdvipdfmx embeds both forms in one Type0 Identity-H font (a CID-keyed CFF subset) and its
ToUnicode maps each small capital to the capital letter, so "P" has two codes: the capital of
"Partners" and the small capital of "Approved". The script checks that shape in the file and
stops when the producer no longer writes it. Needs xelatex and fonts-texgyre only to regenerate."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
OUT = os.path.join(ROOT, "tests", "content", "fonts", "fixtures", "coverage")
NAME = "xetex-smallcaps"
EPOCH = "1741910400"

SOURCE = r"""\documentclass[11pt]{article}
\usepackage{fontspec}
\setmainfont{texgyrepagella-regular.otf}
\usepackage[a6paper,landscape,margin=1.2cm]{geometry}
\pagestyle{empty}
\setlength{\parindent}{0pt}
\begin{document}
Northwind Partners, 12 Harbour Street

\textsc{Approved Orders}
\end{document}
"""

# The letters each line draws (its words without spaces), and which of them are small capitals:
# \textsc keeps the capitals of "Approved Orders" and draws the lowercase letters as small capitals.
LINES = ["NorthwindPartners,12HarbourStreet", "ApprovedOrders"]
SMALL = [lambda ch: False, lambda ch: ch.islower()]
# Capitals with an ordinary and a small-capital code, and one drawn only as a small capital.
BOTH_FORMS = "POS"
SMALL_ONLY = "D"


def run(cmd, **kw):
    r = subprocess.run(cmd, capture_output=True, **kw)
    if r.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (cmd[0], r.returncode, (r.stdout + r.stderr)[-1200:]))
    return r


def to_unicode(cmap):
    """Code -> text of a ToUnicode CMap's bfchar and bfrange entries (single code ranges)."""
    out = {}
    for block in re.findall(r"beginbfchar(.*?)endbfchar", cmap, re.S):
        for code, text in re.findall(r"<([0-9A-Fa-f]+)>\s*<([0-9A-Fa-f]+)>", block):
            out[int(code, 16)] = bytes.fromhex(text).decode("utf-16-be")
    for block in re.findall(r"beginbfrange(.*?)endbfrange", cmap, re.S):
        for lo, hi, text in re.findall(r"<([0-9A-Fa-f]+)>\s*<([0-9A-Fa-f]+)>\s*<([0-9A-Fa-f]+)>", block):
            first = int(text, 16)
            for i, code in enumerate(range(int(lo, 16), int(hi, 16) + 1)):
                out[code] = chr(first + i)
    return out


def shown_codes(content):
    """The two-byte codes of every hex string in TJ/Tj operands, line by line of BT text."""
    lines = []
    for array in re.findall(r"\[(.*?)\]\s*TJ|<([0-9a-fA-F]+)>\s*Tj", content, re.S):
        hexes = re.findall(r"<([0-9a-fA-F]+)>", array[0]) if array[0] else [array[1]]
        codes = []
        for h in hexes:
            codes += [int(h[i:i + 4], 16) for i in range(0, len(h), 4)]
        lines.append(codes)
    return lines


def check(pdf):
    import pikepdf
    with pikepdf.open(pdf) as doc:
        page = doc.pages[0]
        fonts = list(page.Resources.Font.items())
        if len(fonts) != 1:
            raise RuntimeError("expected one font on the page, found %d" % len(fonts))
        res, font = fonts[0]
        desc = font.DescendantFonts[0]
        if font.Subtype != "/Type0" or font.Encoding != "/Identity-H" or desc.Subtype != "/CIDFontType0":
            raise RuntimeError("the font is no longer a Type0 Identity-H CIDFontType0 font")
        if "/FontFile3" not in desc.FontDescriptor:
            raise RuntimeError("the font program is no longer a CFF (FontFile3)")
        cmap = to_unicode(font.ToUnicode.read_bytes().decode("latin-1"))
        contents = page.obj.Contents
        streams = list(contents) if isinstance(contents, pikepdf.Array) else [contents]
        content = b"\n".join(s.read_bytes() for s in streams).decode("latin-1")
        lines = shown_codes(content)
        if len(lines) != 2:
            raise RuntimeError("expected two TJ lines, found %d" % len(lines))
        ordinary, small = set(), set()
        for codes, letters, is_small in zip(lines, LINES, SMALL):
            if len(codes) != len(letters):
                raise RuntimeError("a line draws %d codes for %r" % (len(codes), letters))
            for code, ch in zip(codes, letters):
                if cmap.get(code, "").upper() != ch.upper():
                    raise RuntimeError("code %04X of %r reads %r" % (code, letters, cmap.get(code)))
                (small if is_small(ch) else ordinary).add(code)
        forms = {}
        for letter in BOTH_FORMS + SMALL_ONLY:
            codes = sorted(c for c, t in cmap.items() if t == letter)
            o = [c for c in codes if c in ordinary]
            s = [c for c in codes if c in small]
            want = 0 if letter in SMALL_ONLY else 1
            if len(codes) != want + 1 or len(o) != want or len(s) != 1:
                raise RuntimeError("%r no longer has %d ordinary and one small-capital code: %s"
                                   % (letter, want, ["%04X" % c for c in codes]))
            forms[letter] = {"ordinary": ["%04X" % c for c in o], "smallCap": "%04X" % s[0]}
        widths = desc.get("/W")
        return {"resource": str(res), "baseFont": str(font.BaseFont), "encoding": str(font.Encoding),
                "descendant": str(desc.Subtype), "program": "FontFile3 (CID-keyed CFF)",
                "forms": forms, "widths": [int(w) if not isinstance(w, pikepdf.Array) else [int(x) for x in w]
                                           for w in widths] if widths is not None else None,
                "content": " ".join(content.split())}


def compact(text):
    """Arrays of numbers or strings, and the innermost objects, on one line."""
    flat = re.compile(r'\[\s*((?:(?:-?[\d.]+|"(?:[^"\\]|\\.)*"|\[[^\[\]"]*\])\s*,?\s*)*)\]')
    for _ in range(2):
        text = flat.sub(lambda m: "[" + re.sub(r"\s*\n\s*", " ", m.group(1)).strip() + "]", text)
    return re.sub(r'\{\s*("ordinary": \[.*?\]),\s*("smallCap": "\w+")\s*\}', r"{\1, \2}", text)


def main():
    if not shutil.which("xelatex"):
        print("skip %s: xelatex is not installed" % NAME)
        return 0
    os.makedirs(OUT, exist_ok=True)
    pdf = os.path.join(OUT, NAME + ".pdf")
    with tempfile.TemporaryDirectory() as work:
        src = os.path.join(work, NAME + ".tex")
        with open(src, "w", encoding="utf-8") as f:
            f.write(SOURCE)
        env = dict(os.environ, SOURCE_DATE_EPOCH=EPOCH, FORCE_SOURCE_DATE="1")
        run(["xelatex", "-interaction=nonstopmode", "-halt-on-error", "-output-directory", work, src], env=env,
            cwd=work)
        shutil.move(os.path.join(work, NAME + ".pdf"), pdf)
    shape = check(pdf)
    version = run(["xelatex", "--version"]).stdout.decode("utf-8").splitlines()[0]
    fonts = run(["pdffonts", pdf]).stdout.decode("utf-8")
    entry = {"file": NAME + ".pdf", "producer": "xelatex (xdvipdfmx), fontspec, TeX Gyre Pagella",
             "producerVersion": version, "source": SOURCE,
             "shows": "one Type0 Identity-H CFF subset drawing ordinary letters and the font's small capitals; "
                      "ToUnicode maps each small capital to the capital letter, so P, O and S have two codes "
                      "and D only the small capital",
             "pdffonts": fonts.splitlines(), "shape": shape,
             "text": run(["pdftotext", "-enc", "UTF-8", pdf, "-"]).stdout.decode("utf-8")}
    with open(os.path.join(OUT, NAME + ".json"), "w", encoding="utf-8") as f:
        f.write(compact(json.dumps(entry, indent=1, ensure_ascii=False)) + "\n")
    print("%-24s %6d bytes" % (os.path.basename(pdf), os.path.getsize(pdf)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
