"""The folder mode of bench/realdocs: tasks derived from each document's own words, and a strict
judge of find-replace, redact and extract-text against independent readers.

    bench/realdocs --folder DIR [--skip N] [--sample N] [--modes None,Adaptive,...] [--what replace,redact,extract]
                   [--exe PATH] [--json FILE] [--keep DIR] [-j N]

For every PDF in DIR, the words pdftotext reads on pages 1-3 (-bbox-layout) give the tasks: a single
word, two words on one line, a phrase across a line break, a word in a table row, and the regular
expressions for amounts, thousands, dates and percentages found there. Each task runs as
find-replace in every text-fitting mode asked for, and the literal ones and the amounts also as
redact. A run's verdict is one of
  right    the output shows every occurrence replaced (or removed) and nothing else harmed;
  warned   nothing (or not everything) was done, and a warning says so;
  wrong    anything the reasons below name;
  silent   pdftotext reads the term in the input, nothing was done and nothing was said.
find-replace is wrong when a changed or moved word overlaps a word it did not overlap before,
a glyph of a replacement's words is one its font's embedded program cannot show (bench/glyph_judge.py:
.notdef, a glyph without contours or a path, for a visible character),
a changed word leaves its page, column or cell, an input word other than the replaced ones is
missing from the output (pdftotext word bags per page), a replacement is not drawn (blank in the
render), the reported count is not what the text shows, or some occurrences were missed without a
warning. redact is wrong when pdftotext, mutool draw -F txt or the decoded strings of
qpdf --qdf still read the term, or the render got darker at or beside glyph ink of a word outside
the term (inside that word's box, outside the term's own boxes and glyphs; glyph ink from a
text-only render by ghostscript; a word inside the widget of a form field whose value held the
term excepted, as that widget is boxed whole), or such a word is missing. Reading-order differences and line shifts alone are not wrong.
extract-text is judged per document: the similarity of its word sequence to pdftotext's must be at
least mutool's minus 0.02.

Origins: a manifest.json beside the files (the realdocs format) names each file's producer;
otherwise a MANIFEST.tsv (file, repo, ...) names its origin. Not a timed test; run by hand."""
import argparse
import collections
import concurrent.futures
import difflib
import hashlib
import html
import json
import os
import random
import re
import shutil
import subprocess
import tempfile
import unicodedata

import glyph_judge

TIMEOUT = 120
PAGES = 3            # pages tasks are taken from and judged on
MOVE_TOL = 0.5       # pt a word may shift and still count as unmoved
EDGE_TOL = 2.0       # pt a changed word may pass its column's or cell's edge
CELL_GAP = 1.5       # line heights of gap that end a cell on a baseline
PIX_DIFF = 64        # grey levels that make a changed pixel
TOUCH_PIXELS = 3      # inked pixels of another word next to a change that make a box touch it
STILL_DRAWN = 0.9     # share of a redacted word's pixels unchanged that shows it still drawn
BLANK_FRACTION = 0.2   # a replacement with less ink than this share of the original is not drawn
DPI = 72
MODES = ["None", "PreserveWidth", "Adaptive", "FitToPage"]

WORD_RE = re.compile(r'<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">(.*?)</word>')
TAG_RE = re.compile(r'<(page|flow|block|line) |<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" '
                    r'yMax="([-\d.]+)">(.*?)</word>')

REGEXES = [("amounts", r"\d+\.\d\d"), ("thousands", r"\d{1,3}(?:,\d{3})+(?:\.\d\d)?"),
           ("iso-dates", r"\d{4}-\d\d-\d\d"), ("percent", r"\d+(?:\.\d+)?%")]
TASK_KINDS = ["word", "phrase-line", "phrase-break", "table-cell"] + [k for k, _ in REGEXES]


def nfkc(s):
    return unicodedata.normalize("NFKC", s)


def tool(cmd, timeout=TIMEOUT):
    try:
        r = subprocess.run(cmd, capture_output=True, timeout=timeout)
        return r.returncode, r.stdout.decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        return -1, ""


# ---------------------------------------------------------------- a reader's view of a file

class W:
    __slots__ = ("t", "x0", "y0", "x1", "y1", "line", "flow", "block")

    def __init__(self, t, x0, y0, x1, y1, line=-1, flow=-1, block=-1):
        self.t, self.x0, self.y0, self.x1, self.y1 = t, x0, y0, x1, y1
        self.line, self.flow, self.block = line, flow, block

    @property
    def h(self):
        return max(self.y1 - self.y0, 1.0)


class Page:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.words = []
        self.flows = []   # [x0, y0, x1, y1] of each flow


def read_pages(pdf, last=PAGES):
    """Pages 1..last as pdftotext -bbox-layout reads them: words with their line and flow."""
    rc, out = tool(["pdftotext", "-bbox-layout", "-enc", "UTF-8", "-f", "1", "-l", str(last), pdf, "-"])
    if rc != 0:
        return None
    # pdftotext gives each page's size before its /Rotate but the word boxes after it: a page
    # turned by 90 or 270 degrees is as wide as it was high.
    turned = set()
    rc_info, info = tool(["pdfinfo", "-f", "1", "-l", str(last), pdf])
    if rc_info == 0:
        for r in re.finditer(r"^Page\s+(\d+) rot:\s+(\d+)", info, re.M):
            if int(r.group(2)) % 180 == 90:
                turned.add(int(r.group(1)))
    pages = []
    line = flow = block = -1
    for m in TAG_RE.finditer(out):
        tag = m.group(1)
        if tag == "page":
            d = re.match(r'width="([\d.]+)" height="([\d.]+)"', out[m.end():])
            w, h = float(d.group(1)), float(d.group(2))
            pages.append(Page(h, w) if len(pages) + 1 in turned else Page(w, h))
        elif tag == "flow":
            flow += 1
            pages[-1].flows.append(None)
        elif tag == "block":
            block += 1
        elif tag == "line":
            line += 1
        elif tag is None and pages:
            t = nfkc(html.unescape(m.group(6)))
            w = W(t, *(float(m.group(i)) for i in range(2, 6)), line=line, flow=len(pages[-1].flows) - 1,
                  block=block)
            pages[-1].words.append(w)
            f = pages[-1].flows
            if f and f[-1] is None:
                f[-1] = [w.x0, w.y0, w.x1, w.y1]
            elif f:
                b = f[-1]
                f[-1] = [min(b[0], w.x0), min(b[1], w.y0), max(b[2], w.x1), max(b[3], w.y1)]
    return pages


LINE_RE = re.compile(r'<line [^>]*dir="([-\d.e]+) ([-\d.e]+)"[^>]*>(.*?)</line>', re.S)
CHAR_RE = re.compile(r'<char quad="([-\d.e ]+)"[^>]*? c="([^"]*)"/>')
OBLIQUE = 0.02       # a line direction this far from both axes is turned text


def oblique_lines(pdf, last=PAGES):
    """Lines drawn at an angle that is not a multiple of 90 degrees, as mutool reads them:
    {page: [(text, [quad, ...])]}. pdftotext reads such a line as loose fragments (one a glyph run
    on each baseline row it crosses), so its words say nothing about that text; mutool follows the
    line's own direction."""
    rc, out = tool(["mutool", "draw", "-q", "-F", "stext", "-o", "-", pdf, "1-%d" % last])
    if rc != 0:
        return {}
    lines = {}
    for pno, page in enumerate(out.split("<page ")[1:], 1):
        for m in LINE_RE.finditer(page):
            dx, dy = float(m.group(1)), float(m.group(2))
            if abs(dx) < OBLIQUE or abs(dy) < OBLIQUE:
                continue
            chars = CHAR_RE.findall(m.group(3))
            text = nfkc("".join(html.unescape(c) for _, c in chars))
            quads = [[float(v) for v in q.split()] for q, _ in chars]
            lines.setdefault(pno, []).append((text, quads))
    return lines


def in_quads(w, quads, grow=1.0):
    """Whether a word's box centre stands inside one of the glyph quads (ul ur ll lr corners)."""
    cx, cy = (w.x0 + w.x1) / 2, (w.y0 + w.y1) / 2
    for q in quads:
        xs, ys = q[0::2], q[1::2]
        if min(xs) - grow <= cx <= max(xs) + grow and min(ys) - grow <= cy <= max(ys) + grow:
            pts = [(q[0], q[1]), (q[2], q[3]), (q[6], q[7]), (q[4], q[5])]
            inside = True
            for (ax, ay), (bx, by) in zip(pts, pts[1:] + pts[:1]):
                ex, ey = bx - ax, by - ay
                n = (ex * ex + ey * ey) ** 0.5 or 1.0
                # signed distance of the centre from this edge, the quad's inside positive
                d = (ex * (cy - ay) - ey * (cx - ax)) / n
                sign = (ex * ((pts[2][1] + pts[0][1]) / 2 - ay) - ey * ((pts[2][0] + pts[0][0]) / 2 - ax))
                if (d if sign >= 0 else -d) < -grow:
                    inside = False
                    break
            if inside:
                return True
    return False


def oblique_fragments(pages, lines):
    """pdftotext's text of the turned lines: its words inside their glyphs, page by page (counted
    neither as pdftotext's reading nor twice)."""
    out = []
    for pno, page in enumerate(pages or [], 1):
        quads = [q for _, qs in lines.get(pno, []) for q in qs]
        if quads:
            out.append(page_joined([w for w in page.words if in_quads(w, quads)])[0])
    return "\n".join(out)


def off_oblique(words, lines):
    quads = [q for _, qs in lines for q in qs]
    return [w for w in words if not in_quads(w, quads)] if quads else words


def full_text(pdf, fold=True):
    # The whole drawn text, that outside the page's box too (pdftotext crops to the box unless an
    # area is given): find-replace and redaction reach it, and count it.
    rc, out = tool(["pdftotext", "-enc", "UTF-8", "-x", "-20000", "-y", "-20000", "-W", "40000", "-H", "40000",
                    pdf, "-"])
    if rc != 0:
        return ""
    return nfkc(out) if fold else "".join(nfkc(c) if 0xFB00 <= ord(c) <= 0xFB06 else c for c in out)


def mutool_text(pdf):
    """The whole text as mutool draw -F txt reads it, or None."""
    rc, out = tool(["mutool", "draw", "-q", "-F", "txt", "-o", "-", pdf])
    return nfkc(out) if rc == 0 else None


def word_box_text(pdf):
    """The words of every page as pdftotext -bbox-layout gives them, joined line by line, or None.
    The tasks come from these words; pdftotext's plain text may read the same glyphs otherwise (a
    right-to-left run in logical order where the word boxes hold it in drawn order; the lines of rows
    whose boxes overlap merged into one)."""
    rc, out = tool(["pdftotext", "-bbox-layout", "-enc", "UTF-8", pdf, "-"])
    if rc != 0:
        return None
    lines = re.findall(r"<line [^>]*>(.*?)</line>", out, re.S)
    return "\n".join(" ".join(nfkc(html.unescape(w.group(5))) for w in WORD_RE.finditer(l)) for l in lines) + "\n"


def dehyphenate(text):
    return re.sub(r"(\w)[-\u00ad\u2010]\n(\w)", r"\1\2", text)


def page_count(pdf):
    rc, out = tool(["pdfinfo", pdf], 30)
    m = re.search(r"^Pages:\s+(\d+)", out, re.M)
    return int(m.group(1)) if m else 0


def render(pdf, page, tmp, tag):
    prefix = os.path.join(tmp, tag)
    rc, _ = tool(["pdftoppm", "-r", str(DPI), "-gray", "-f", str(page), "-l", str(page), "-singlefile",
                  pdf, prefix])
    path = prefix + ".pgm"
    if rc != 0 or not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        data = f.read()
    m = re.match(rb"P5\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
    w, h = int(m.group(1)), int(m.group(2))
    return w, h, data[m.end():m.end() + w * h]


def render_text_only(pdf, page, tmp, tag):
    """The page with its text alone drawn (ghostscript, line art and images left out), or None:
    which of a word's pixels are glyph ink, and not a rule, an underline or a cell's fill that
    its box on the page also takes in."""
    path = os.path.join(tmp, tag + ".pgm")
    rc, _ = tool(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pgmraw", "-r%d" % DPI,
                  "-dUseCropBox", "-dFILTERVECTOR", "-dFILTERIMAGE", "-dFirstPage=%d" % page,
                  "-dLastPage=%d" % page, "-sOutputFile=" + path, pdf])
    if rc != 0 or not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        data = f.read()
    # ghostscript writes a comment line after the magic number.
    m = re.match(rb"P5\s+(?:#[^\n]*\n\s*)*(\d+)\s+(\d+)\s+(\d+)\s", data)
    if not m:
        return None
    w, h = int(m.group(1)), int(m.group(2))
    return w, h, data[m.end():m.end() + w * h]


def ink(pix, box):
    w, h, data = pix
    s = DPI / 72.0
    x0, y0 = max(0, int(box[0] * s)), max(0, int(box[1] * s))
    x1, y1 = min(w, int(box[2] * s) + 1), min(h, int(box[3] * s) + 1)
    tot = n = 0
    for y in range(y0, y1):
        row = data[y * w + x0:y * w + x1]
        tot += sum(255 - v for v in row)
        n += len(row)
    return tot / n if n else 0.0


def still_drawn(a, b, box):
    """Whether a word's place (pt) looks in the output as it did in the input: its dark strokes and
    the light room between them both there, at least STILL_DRAWN of its pixels the same. A box over
    the word darkens the light room; a word taken out lightens its strokes; a word whose text was
    taken out of an invisible layer while the page's image still shows it changes neither."""
    w, h, da = a
    if (w, h) != (b[0], b[1]):
        return False
    db = b[2]
    s = DPI / 72.0
    x0, y0 = max(0, int(box[0] * s) + 1), max(0, int(box[1] * s) + 1)
    x1, y1 = min(w, int(box[2] * s)), min(h, int(box[3] * s))
    dark = light = same = n = 0
    for y in range(y0, y1):
        for x in range(x0, x1):
            va, vb = da[y * w + x], db[y * w + x]
            dark += va < 96
            light += va > 200
            same += abs(va - vb) <= 16
            n += 1
    return dark >= 5 and light >= 5 and same >= STILL_DRAWN * n


def touched_ink(a, b, box, own=(), glyphs=None):
    """How many of the input's inked pixels inside box (pt) changed or lie next to a changed pixel:
    a glyph covered by a box, or removed, beside the words a redaction meant. Pixels inside the
    boxes own (pt: the term's own words) count neither as the other word's ink nor as a change:
    pdftotext's word boxes reach from the font's ascent to its descent, taller than the line
    pitch of a tight table, so a row's box overlaps the next row's, and a redaction box kept to
    the term's own extents changes pixels inside both. With glyphs (the page's text alone, as
    render_text_only draws it) only pixels within a pixel of glyph ink count as the word's ink:
    an underline or a dark cell fill inside a word's box is not the word. A change counts where
    the output got darker: a box covers, it never lightens; a pixel that went light lost ink of
    the term's own glyphs (a turned glyph reaches past the box pdftotext gives its word), and a
    word that lost its own glyphs is what the missing-words check finds."""
    w, h, da = a
    if (w, h) != (b[0], b[1]):
        return w * h
    db = b[2]
    if glyphs is not None and (abs(glyphs[0] - w) > 2 or abs(glyphs[1] - h) > 2):
        glyphs = None
    if glyphs is not None:
        gw, gh, dg = glyphs

        def glyph_ink(x, y):
            return any(0 <= xx < gw and 0 <= yy < gh and dg[yy * gw + xx] < 128
                       for yy in (y - 1, y, y + 1) for xx in (x - 1, x, x + 1))
    s = DPI / 72.0
    own_px = [(int(o[0] * s), int(o[1] * s), int(o[2] * s) + 1, int(o[3] * s) + 1) for o in own]

    def mine(x, y):
        return any(ox0 <= x < ox1 and oy0 <= y < oy1 for ox0, oy0, ox1, oy1 in own_px)

    x0, y0 = max(1, int(box[0] * s)), max(1, int(box[1] * s))
    x1, y1 = min(w - 1, int(box[2] * s) + 1), min(h - 1, int(box[3] * s) + 1)
    n = 0
    for y in range(y0, y1):
        for x in range(x0, x1):
            if da[y * w + x] >= 128 or (own_px and mine(x, y)):
                continue
            if glyphs is not None and not glyph_ink(x, y):
                continue
            if any(da[yy * w + xx] - db[yy * w + xx] > PIX_DIFF and not (own_px and mine(xx, yy))
                   for yy in (y - 1, y, y + 1) for xx in (x - 1, x, x + 1)):
                n += 1
    return n


# ---------------------------------------------------------------- geometry

def same_line(a, b):
    return abs(a.y1 - b.y1) < 0.35 * min(a.h, b.h)


def overlap(a, b):
    ox = min(a.x1, b.x1) - max(a.x0, b.x0)
    oy = min(a.y1, b.y1) - max(a.y0, b.y0)
    return ox > 1.0 and oy > 0.3 * min(a.h, b.h)


def baseline_cells(words, idx):
    """The cells of the baseline of words[idx]: lists of indices split at gaps of CELL_GAP heights."""
    w = words[idx]
    row = sorted((i for i, v in enumerate(words) if same_line(v, w)), key=lambda i: words[i].x0)
    cells, cur = [], [row[0]]
    for a, b in zip(row, row[1:]):
        if words[b].x0 - words[a].x1 > CELL_GAP * min(words[a].h, words[b].h):
            cells.append(cur)
            cur = []
        cur.append(b)
    cells.append(cur)
    return cells


def page_joined(words):
    """The page's words joined as a reader copies them: a space between words of a line, a line
    break between lines, a hyphen at a line end dropped. Returns the text and each word's span."""
    text, spans = "", []
    for k, w in enumerate(words):
        start = len(text)
        nxt = words[k + 1] if k + 1 < len(words) else None
        if (nxt is not None and nxt.line != w.line and len(w.t) > 1 and w.t[-1] in "-\u00ad\u2010"
                and w.t[-2].isalpha() and nxt.t[:1].isalpha()):
            text += w.t[:-1]
            spans.append((start, start + len(w.t) - 1))
        else:
            text += w.t + ("\n" if nxt is None or nxt.line != w.line else " ")
            spans.append((start, start + len(w.t)))
    return text, spans


def occurrences(pat, words):
    """Per occurrence of pat on a page: the indices of the words it covers."""
    text, spans = page_joined(words)
    occ = []
    for m in pat.finditer(text):
        if m.end() == m.start():
            continue
        idx = [i for i, (s, e) in enumerate(spans) if s < m.end() and e > m.start()]
        if idx:
            occ.append(idx)
    return occ


# ---------------------------------------------------------------- tasks

class Task:
    def __init__(self, kind, search, replace, regex=False):
        self.kind, self.search, self.replace, self.regex = kind, search, replace, regex

    def pattern(self):
        if self.regex:
            return re.compile(self.search)
        # White space within a page, never pdftotext's form feed between pages: "red" ending one
        # page and "Page" opening the next are no phrase a page shows.
        return re.compile(r"[^\S\f]+".join(re.escape(p) for p in self.search.split(" ")))

    def label(self):
        return "%s %r -> %r" % (self.kind, self.search, self.replace)


def reversed_word(t):
    r = t[::-1]
    return r if r != t else t[1:] + t[0]


def digits_shuffled(t):
    """The same characters with the digits in another order (so the fonts' subsets hold them)."""
    digits = [c for c in t if c.isdigit()]
    rot = digits[1:] + digits[:1]
    if rot == digits:
        return None
    it = iter(rot)
    return "".join(next(it) if c.isdigit() else c for c in t)


def is_word(t):
    return len(t) >= 4 and t.isalpha()


def derive_tasks(pages, seed):
    rnd = random.Random(seed)
    out = []
    words = [(p, i, w) for p, page in enumerate(pages) for i, w in enumerate(page.words)]
    singles = [w.t for _, _, w in words if is_word(w.t)]
    if singles:
        t = rnd.choice(singles)
        out.append(Task("word", t, reversed_word(t)))
    line_pairs, breaks, cells = [], [], []
    line_len = collections.Counter(w.line for _, _, w in words)
    for page in pages:
        ws = page.words
        for a, b in zip(ws, ws[1:]):
            if not (b.t.isalpha() and a.t.isalpha() and len(a.t) >= 2 and len(b.t) >= 2):
                continue
            if a.line == b.line:
                if 0 < b.x0 - a.x1 < 1.0 * min(a.h, b.h) and same_line(a, b):
                    line_pairs.append((a.t, b.t))
            elif a.block == b.block and b.y0 > a.y1 - 0.3 * a.h and abs(a.h - b.h) < 0.3 * a.h \
                    and line_len[a.line] >= 4 and line_len[b.line] >= 2:
                breaks.append((a.t, b.t))
        for i, w in enumerate(ws):
            if len(w.t) < 2 or not any(c.isalnum() for c in w.t):
                continue
            row = baseline_cells(ws, i)
            if len(row) >= 3 and i not in row[0]:
                cells.append(w.t)
    for kind, pool in (("phrase-line", line_pairs), ("phrase-break", breaks)):
        if pool:
            a, b = rnd.choice(pool)
            out.append(Task(kind, "%s %s" % (a, b), "%s %s" % (b, a)))
    if cells:
        t = rnd.choice(cells)
        rep = digits_shuffled(t) if any(c.isdigit() for c in t) else reversed_word(t)
        if rep and rep != t:
            out.append(Task("table-cell", t, rep))
    text = "\n".join(page_joined(p.words)[0] for p in pages)
    for kind, rx in REGEXES:
        found = re.findall(rx, text)
        if found:
            rep = digits_shuffled(found[0]) or found[0]
            out.append(Task(kind, rx, rep, regex=True))
    return out


# ---------------------------------------------------------------- one document

def streams_drawn_again(pdf):
    """Whether a content stream or a form XObject is drawn by more than one page (or named twice
    on one): find-replace rewrites such a stream once, counting its occurrences once, while the
    text shows them wherever it is drawn."""
    try:
        import pikepdf
        with pikepdf.open(pdf) as doc:
            seen = collections.Counter()
            for page in doc.pages:
                contents = page.obj.get("/Contents")
                streams = list(contents) if isinstance(contents, pikepdf.Array) else [contents]
                mine = {c.objgen for c in streams if c is not None and c.is_indirect}
                todo, visited = [page.obj.get("/Resources")], 0
                while todo and visited < 1000:
                    res = todo.pop()
                    visited += 1
                    xobjects = res.get("/XObject") if isinstance(res, pikepdf.Dictionary) else None
                    if not isinstance(xobjects, pikepdf.Dictionary):
                        continue
                    for _, x in xobjects.items():
                        if isinstance(x, pikepdf.Stream) and x.get("/Subtype") == "/Form" and x.is_indirect:
                            if x.objgen in mine:
                                continue
                            mine.add(x.objgen)
                            todo.append(x.get("/Resources"))
                for g in mine:
                    seen[g] += 1
            return any(v > 1 for v in seen.values())
    except Exception:
        return False


class Doc:
    def __init__(self, path, producer, tmp):
        self.path, self.producer, self.tmp = path, producer, tmp
        self.name = os.path.basename(path)
        self.npages = page_count(path)
        self.pages = read_pages(path) if self.npages else None
        self.text = full_text(path) if self.pages else ""
        # The text as shown, only ligatures read as their letters: a term that appears only after
        # compatibility folding (an ordinal indicator read as "a", say) is not one the page shows.
        self.shown_text = full_text(path, fold=False) if self.pages else ""
        self.oblique = oblique_lines(path) if self.pages else {}
        self.oblique_text = "\n".join(t for p in sorted(self.oblique) for t, _ in self.oblique[p])
        self.oblique_frags = oblique_fragments(self.pages, self.oblique) if self.oblique else ""
        self._pix = {}
        self._again = None
        self._readings = {}

    def reading(self, name):
        """The document's text as another reader gives it ("mutool", "word boxes"), or None."""
        if name not in self._readings:
            self._readings[name] = (mutool_text if name == "mutool" else word_box_text)(self.path)
        return self._readings[name]

    def drawn_again(self):
        if self._again is None:
            self._again = streams_drawn_again(self.path)
        return self._again

    def pix(self, page):
        if page not in self._pix:
            self._pix[page] = render(self.path, page, self.tmp, "in-%d" % page)
        return self._pix[page]

    def text_pix(self, page):
        key = ("text", page)
        if key not in self._pix:
            self._pix[key] = render_text_only(self.path, page, self.tmp, "in-text-%d" % page)
        return self._pix[key]


def expected_counts(pat, text, oblique="", frags=""):
    more = (len(pat.findall(oblique)) - len(pat.findall(frags))) if oblique else 0
    return {len(pat.findall(text)) + more, len(pat.findall(dehyphenate(text))) + more}


def run_exe(cmd):
    try:
        r = subprocess.run(cmd, capture_output=True, text=True, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return None, "timeout after %ds" % TIMEOUT
    lines = r.stdout.strip().splitlines()
    if r.returncode not in (0, 1) or not lines:
        return None, "exit %d: %s" % (r.returncode, r.stderr.strip()[-300:])
    try:
        return json.loads(lines[-1]), None
    except ValueError:
        return None, "no JSON: %s" % lines[-1][:200]


def new_case(doc, task, command, mode):
    return {"file": doc.name, "producer": doc.producer, "command": command, "mode": mode, "kind": task.kind,
            "search": task.search, "replace": task.replace, "regex": task.regex, "wrong": [], "notes": []}


def pair_words(iw, ow):
    """Input words matched to output words: {input index: output index}, and the output words that
    match none. A word standing where a word of the same text stood is that word; the others are
    matched by text order (pdftotext's reading order can change when a line's words change, and a
    page of many equal words would otherwise pair each with another one's place)."""
    pair, taken = {}, set()
    by_text = collections.defaultdict(list)
    for j, o in enumerate(ow):
        by_text[o.t].append(j)
    for i, w in enumerate(iw):
        for j in by_text.get(w.t, ()):
            if j not in taken and abs(ow[j].x0 - w.x0) <= MOVE_TOL and abs(ow[j].y1 - w.y1) <= MOVE_TOL:
                pair[i] = j
                taken.add(j)
                break
    ri = [i for i in range(len(iw)) if i not in pair]
    rj = [j for j in range(len(ow)) if j not in taken]
    sm = difflib.SequenceMatcher(None, [iw[i].t for i in ri], [ow[j].t for j in rj], autojunk=False)
    new = set()
    for op, i1, i2, j1, j2 in sm.get_opcodes():
        if op == "equal":
            for k in range(i2 - i1):
                pair[ri[i1 + k]] = rj[j1 + k]
        else:
            new.update(rj[j] for j in range(j1, j2))
    return pair, new


def read_in_pieces(w, ow):
    """Whether the output reads word w as pieces in a row on its line, starting within a line
    height of where it started: the same glyphs, spaced otherwise by the reader (pdftotext's word
    breaks on a line depend on the other words of the line), are not a lost word."""
    row = sorted((o for o in ow if same_line(w, o)), key=lambda o: o.x0)
    for k, o in enumerate(row):
        if abs(o.x0 - w.x0) > w.h or not w.t.startswith(o.t) or len(o.t) == len(w.t):
            continue
        text = o.t
        for nxt in row[k + 1:]:
            if not w.t.startswith(text + nxt.t):
                break
            text += nxt.t
            if text == w.t:
                return True
    return False


def missing_words(iw, ow, skip, pieces=False):
    """Indices of the input words (other than those in skip) that the output page does not read;
    with pieces, a word read in pieces at its own place is not missing."""
    have = collections.Counter(w.t for w in ow)
    lost = []
    for i, w in enumerate(iw):
        if i in skip:
            continue
        if have[w.t] > 0:
            have[w.t] -= 1
        elif not (pieces and read_in_pieces(w, ow)):
            lost.append(i)
    return lost


def judge_replace_page(doc, task, pat, pno, ip, op, out, tmp, case, glyphs=None, out_oblique=(), other_reader=None):
    # pdftotext's fragments of turned lines are left to the turned-line check below.
    in_oblique = doc.oblique.get(pno, [])
    iw, ow = off_oblique(ip.words, in_oblique), off_oblique(op.words, out_oblique)
    # A turned line holding an occurrence reads, in the output, as itself with the occurrences
    # replaced (or as itself, left with a warning); any other reading lost or garbled it.
    out_lines = [t for t, _ in out_oblique]
    for text, _ in in_oblique:
        if pat.search(text) and text not in out_lines and pat.sub(lambda m: task.replace, text) not in out_lines:
            case["wrong"].append("p%d: the turned line %r reads %r" % (pno, text, " | ".join(out_lines)[:120]))
    occ = occurrences(pat, iw)
    replaced = {i for o in occ for i in o}
    lost = missing_words(iw, ow, replaced, pieces=True)
    if lost and other_reader:
        # The count is the other reader's: the words it reads as an occurrence, which pdftotext
        # reads otherwise ("AW AY" for a kerned "AWAY"), are where the replacement now stands.
        rep = set(task.replace.split())
        covered = [i for i in lost if any(any(o.t in r for r in rep) and overlap(iw[i], o) for o in ow)]
        if covered:
            case["notes"].append("p%d: %s replaced where %s reads an occurrence" % (
                pno, " ".join(iw[i].t for i in covered[:8]), other_reader))
            lost = [i for i in lost if i not in covered]
    if lost:
        case["wrong"].append("p%d: words missing from the output: %s" % (pno, " ".join(iw[i].t for i in lost[:8])))
    if not occ:
        return
    pair, new = pair_words(iw, ow)
    for i in [i for i in pair if i in replaced]:
        new.add(pair.pop(i))
    inv = {j: i for i, j in pair.items()}
    moved = {j for i, j in pair.items()
             if abs(ow[j].x0 - iw[i].x0) > MOVE_TOL or abs(ow[j].y1 - iw[i].y1) > MOVE_TOL}
    touched = new | moved
    rep_words = set(task.replace.split())
    for j in sorted(touched):
        a = ow[j]
        if a.x0 < -1 or a.y0 < -1 or a.x1 > op.w + 1 or a.y1 > op.h + 1:
            was = iw[inv[j]] if j in inv else None
            if was is None or (was.x0 >= -1 and was.y0 >= -1 and was.x1 <= ip.w + 1 and was.y1 <= ip.h + 1):
                case["wrong"].append("p%d: %r drawn outside the page" % (pno, a.t))
        for k in range(len(ow)):
            if k == j or (k in touched and k < j) or not overlap(a, ow[k]):
                continue
            if j in inv and k in inv and overlap(iw[inv[j]], iw[inv[k]]):
                continue
            # A replacement in the place of words that already overlapped that word (an overlay
            # drawn over the page's text) overlaps it as they did.
            if j not in inv and k in inv and any(overlap(iw[i], a) and overlap(iw[i], iw[inv[k]]) for i in replaced):
                continue
            if j in new and k in new:
                continue
            case["wrong"].append("p%d: %r overprints %r" % (pno, a.t, ow[k].t))
    # Column and cell: the words on an occurrence's baseline stay between its neighbours and inside
    # its column.
    def span_gap(w, o):
        x0, x1 = min(iw[i].x0 for i in o), max(iw[i].x1 for i in o)
        return max(0.0, x0 - w.x1, w.x0 - x1)
    def box_gap(w, o):
        x0, x1 = min(iw[i].x0 for i in o), max(iw[i].x1 for i in o)
        y0, y1 = min(iw[i].y0 for i in o), max(iw[i].y1 for i in o)
        return max(0.0, x0 - w.x1, w.x0 - x1, y0 - w.y1, w.y0 - y1)
    owner = {}
    for j in new:
        # A new word belongs to the occurrence on its baseline, or for turned text (words stacked
        # down the page, where the baseline test of horizontal boxes says nothing) to the occurrence
        # whose words' box it stands in.
        cx, cy = (ow[j].x0 + ow[j].x1) / 2, (ow[j].y0 + ow[j].y1) / 2
        inside = [o for o in occ if min(iw[i].x0 for i in o) <= cx <= max(iw[i].x1 for i in o)
                  and min(iw[i].y0 for i in o) <= cy <= max(iw[i].y1 for i in o)]
        near = inside or [o for o in occ if same_line(ow[j], iw[o[0]])]
        if near:
            owner[j] = id(min(near, key=lambda o: (box_gap(ow[j], o), span_gap(ow[j], o))))
    for o in occ:
        head = iw[o[0]]
        cells = baseline_cells(iw, o[0])
        k = next(n for n, c in enumerate(cells) if o[0] in c)
        lo = iw[cells[k - 1][-1]].x1 if k > 0 else None
        hi = iw[cells[k + 1][0]].x0 if k + 1 < len(cells) else None
        col = ip.flows[head.flow] if 0 <= head.flow < len(ip.flows) else None
        for j in sorted(new):
            a = ow[j]
            if owner.get(j) != id(o) or a.t not in rep_words and not any(a.t in r for r in rep_words):
                continue
            if hi is not None and a.x1 > hi + EDGE_TOL and a.x0 < hi:
                case["wrong"].append("p%d: %r runs into the next cell (ends %.1f pt past %.1f)"
                                     % (pno, a.t, a.x1 - hi, hi))
            elif lo is not None and a.x0 < lo - EDGE_TOL and a.x1 > lo:
                case["wrong"].append("p%d: %r runs into the cell before" % (pno, a.t))
            elif col and len(cells) == 1 and (a.x1 > col[2] + EDGE_TOL or a.x0 < col[0] - EDGE_TOL) and \
                    col[2] - col[0] < 0.8 * ip.w:
                case["wrong"].append("p%d: %r leaves its column (x %.1f-%.1f, column %.1f-%.1f)"
                                     % (pno, a.t, a.x0, a.x1, col[0], col[2]))
    # The replacement's own words keep a word gap: no wider than the widest gap the occurrence had,
    # with a line height to spare (a gap stretched by a word spacing that was not the line's).
    for o in occ:
        mine = sorted((ow[j] for j in new if owner.get(j) == id(o) and (ow[j].t in rep_words or any(
            ow[j].t in r for r in rep_words))), key=lambda w: w.x0)
        was = [iw[b].x0 - iw[a].x1 for a, b in zip(o, o[1:]) if same_line(iw[a], iw[b])]
        for a, b in zip(mine, mine[1:]):
            gap = b.x0 - a.x1
            if same_line(a, b) and gap > max(was + [0.0]) + 1.0 * min(a.h, b.h):
                case["wrong"].append("p%d: a gap of %.1f pt between %r and %r of the replacement" % (pno, gap, a.t, b.t))
    # Every glyph of the replacement's words exists in its font's program.
    if glyphs is not None:
        boxes = [(ow[j].x0, ow[j].y0, ow[j].x1, ow[j].y1, ow[j].t) for j in sorted(new)
                 if ow[j].t in rep_words or any(ow[j].t in r for r in rep_words)]
        if boxes:
            case["glyph_boxes"] = case.get("glyph_boxes", 0) + len(boxes)
            seen = set()
            for label, char, font, why in glyphs.undrawn(pno, boxes):
                if (label, char) not in seen:
                    seen.add((label, char))
                    case["wrong"].append("p%d: %r draws %r with a glyph its font cannot show (%s: %s)"
                                         % (pno, label, char, font, why))
    # The replacement is drawn: its box holds ink like the original's. The text alone is compared
    # (ghostscript's render without line art and images) where it can be had: a cell's fill or a
    # scanned page behind the words is not their ink, and text that drew nothing (an invisible OCR
    # layer, white text) leaves nothing to compare.
    a_pix, b_pix = doc.text_pix(pno), render_text_only(out, pno, tmp, "out-text-%d" % pno)
    if a_pix is None or b_pix is None:
        a_pix, b_pix = doc.pix(pno), render(out, pno, tmp, "out-%d" % pno)
    if a_pix is None or b_pix is None:
        return
    base = {i: ink(a_pix, (iw[i].x0, iw[i].y0, iw[i].x1, iw[i].y1)) for i in replaced}
    inked = [v for v in base.values() if v > 8]
    for j in sorted(new):
        a = ow[j]
        if a.t not in rep_words:
            continue
        # Measured against the replaced words it stands on, else against those of the page.
        under = [base[i] for i in replaced if overlap(iw[i], a)]
        was = max(under) if under else (sum(inked) / len(inked) if inked else 0)
        if was > 8 and ink(b_pix, (a.x0, a.y0, a.x1, a.y1)) < BLANK_FRACTION * was:
            case["wrong"].append("p%d: %r is not drawn (blank in the render)" % (pno, a.t))


def failed(case, res, err):
    """An error envelope that declines what the file needs (an encrypted file, say) leaves it as it
    was and says so; any other failure on a file pdftotext reads is wrong."""
    if res is not None and res.get("error") == "NotSupportedException":
        case["warnings"] = ["%s: %s" % (res.get("error"), res.get("message"))]
        case["verdict"] = "warned"
        return case
    case["wrong"].append("failed: %s" % (err or "%s %s" % (res.get("error"), res.get("message"))))
    case["verdict"] = "wrong"
    return case


def shown_count(pat, task, n, before, after, before_frags="", after_frags="", before_ob="", after_ob=""):
    """How many occurrences a reading of the input (before) and of the output (after) shows replaced:
    the occurrences gone, or where the replacement itself matches the search, the replacement's new
    whole-word appearances. The fragments and turned lines are mutool's reading of turned text."""
    if not pat.search(task.replace):
        left = len(pat.findall(after)) - len(pat.findall(after_frags))
        # A replacement can spell the search anew with the text around it ("inv in" -> "in inv"
        # before "invoices" reads "in inv invoices"): those are not occurrences left over.
        formed = len(pat.findall(pat.sub(lambda m: task.replace, before))) if n > 0 else 0
        shown = len(pat.findall(before)) - len(pat.findall(before_frags)) - max(0, left - formed)
        shown += len(pat.findall(before_ob)) - len(pat.findall(after_ob))
        return shown
    # The matches of the search that read as the replacement (a number glued to a unit, "0.05x",
    # is one as well).
    def as_replaced(text):
        return sum(1 for m in pat.finditer(text) if m.group(0) == task.replace)
    shown = as_replaced(after) - as_replaced(after_frags) - (as_replaced(before) - as_replaced(before_frags))
    shown += as_replaced(after_ob) - as_replaced(before_ob)
    # An occurrence that already reads as its replacement is replaced by itself: still there.
    shown += sum(1 for m in pat.finditer(before) if m.group(0) == pat.sub(task.replace, m.group(0)))
    return shown


def judge_replace(doc, task, mode, exe, tmp, keep):
    case = new_case(doc, task, "find-replace", mode)
    pat = task.pattern()
    expected = expected_counts(pat, doc.text, doc.oblique_text, doc.oblique_frags)
    case["occurrences"] = sorted(expected)
    out = os.path.join(tmp, "fr-%s-%s.pdf" % (task.kind, mode))
    pairs = [{"search": task.search, "replace": task.replace, "isRegex": task.regex}]
    opts = {"caseSensitive": True, "textFitting": mode}
    res, err = run_exe([exe, "find-replace", "--input", doc.path, "--output", out, "--pairs", json.dumps(pairs),
                        "--options", json.dumps(opts)])
    if res is None or not res.get("success"):
        return failed(case, res, err)
    data = res.get("data", {})
    n = data.get("totalReplacements") or 0
    warnings = data.get("warnings") or []
    case["reported"], case["warnings"] = n, warnings[:5]
    out_text = full_text(out)
    # Turned lines are read from mutool (pdftotext gives loose fragments of them).
    out_oblique = oblique_lines(out) if doc.oblique else {}
    out_ob_text = "\n".join(t for p in sorted(out_oblique) for t, _ in out_oblique[p])
    out_frags = oblique_fragments(read_pages(out), out_oblique) if out_oblique else ""
    shown = shown_count(pat, task, n, doc.text, out_text, doc.oblique_frags, out_frags, doc.oblique_text,
                        out_ob_text)
    # Where pdftotext's text says otherwise than the answer, another reading of the same glyphs may
    # agree with it: pdftotext's own word boxes (the tasks' source), or mutool's text. Readers
    # part on what a kerned pair, a word spacing applied by character code or a right-to-left run
    # is; the answer is judged by the reading it agrees with, and the case notes the disagreement.
    other = None
    if n != shown or (not warnings and ((n == 0 and max(expected) > 0) or shown < min(expected))):
        for name in ("word boxes", "mutool"):
            before, after = doc.reading(name), (word_box_text if name == "word boxes" else mutool_text)(out)
            if before is None or after is None:
                continue
            alt_expected = expected_counts(pat, before)
            alt_shown = shown_count(pat, task, n, before, after)
            if alt_shown == n and n >= min(alt_expected) and (n > 0 or max(alt_expected) == 0):
                other = "pdftotext's word boxes" if name == "word boxes" else name
                case["notes"].append("readers disagree: pdftotext's text shows %d of %s, %s %d of %s" % (
                    shown, sorted(expected), other, alt_shown, sorted(alt_expected)))
                shown, expected = alt_shown, alt_expected
                break
    case["shown"] = shown
    if n == 0 and shown <= 0:
        folded_only = not any(
            (pat.search(t) if task.regex else task.search in re.sub(r"\s+", " ", t))
            for t in (doc.shown_text, dehyphenate(doc.shown_text)))
        if folded_only:
            case["notes"].append("the page shows the term only under compatibility folding")
        case["verdict"] = "warned" if warnings else ("silent" if max(expected) > 0 and not folded_only else "right")
        return case
    if n != shown:
        # Only where the answer says so: a warning names the stream and the later pages that draw it.
        named = any(" is drawn on " in w and " more page(s) " in w for w in warnings)
        if n < shown and named and doc.drawn_again():
            case["notes"].append("count: %d reported, the text shows %d: a stream drawn by several pages is "
                                 "rewritten and counted once, as the warning says" % (n, shown))
        else:
            case["wrong"].append("count: %d reported, the text shows %d" % (n, shown))
    if shown < min(expected) and not warnings:
        case["wrong"].append("missed %d of %d occurrences without a warning" % (min(expected) - shown, min(expected)))
    if keep:
        shutil.copy(out, os.path.join(keep, "%s--%s-%s.pdf" % (doc.name[:-4], task.kind, mode)))
    out_pages = read_pages(out) or []
    if len(out_pages) != len(doc.pages):
        case["wrong"].append("pages read: %d, were %d" % (len(out_pages), len(doc.pages)))
    else:
        glyphs = glyph_judge.GlyphJudge(out) if glyph_judge.AVAILABLE else None
        for pno, (ip, op) in enumerate(zip(doc.pages, out_pages), 1):
            judge_replace_page(doc, task, pat, pno, ip, op, out, tmp, case, glyphs, out_oblique.get(pno, []), other)
    if case["wrong"]:
        case["verdict"] = "wrong"
    elif shown < min(expected):
        case["verdict"] = "warned"
    else:
        case["verdict"] = "right"
    return case


# ---------------------------------------------------------------- redact

STR_RE = re.compile(rb"\((?:[^()\\]|\\.|\((?:[^()\\]|\\.)*\))*\)|<[0-9A-Fa-f\s]*>")
ESC = {b"n": b"\n", b"r": b"\r", b"t": b"\t", b"b": b"\b", b"f": b"\f"}


def pdf_string(tok):
    if tok.startswith(b"<"):
        h = re.sub(rb"\s", b"", tok[1:-1])
        if len(h) % 2:
            h += b"0"
        return bytes.fromhex(h.decode())
    body, out, i = tok[1:-1], bytearray(), 0
    while i < len(body):
        c = body[i:i + 1]
        if c == b"\\" and i + 1 < len(body):
            d = body[i + 1:i + 2]
            if d in ESC:
                out += ESC[d]
                i += 2
            elif d in b"01234567":
                m = re.match(rb"[0-7]{1,3}", body[i + 1:])
                out.append(int(m.group(0), 8) & 255)
                i += 1 + len(m.group(0))
            elif d in b"\r\n":
                i += 2
            else:
                out += d
                i += 2
        else:
            out += c
            i += 1
    return bytes(out)


def qdf_strings(pdf, tmp, regex=False):
    """The strings of a file as qpdf --qdf decodes them: each text object's strings joined, and
    every other string on its own, read as Latin-1 and, where it is two-byte, as UTF-16."""
    q = os.path.join(tmp, "qdf.pdf")
    subprocess.run(["qpdf", "--qdf", "--object-streams=disable", pdf, q], capture_output=True, timeout=TIMEOUT)
    if not os.path.exists(q):
        return []
    with open(q, "rb") as f:
        data = f.read()
    # Streams that draw text, and everything outside streams (dictionaries: the document
    # information, annotations, fields); font programs and images are left out.
    kept, dicts = [], []
    parts = re.split(rb"\bstream\r?\n(.*?)\bendstream\b", data, flags=re.S)
    for k, part in enumerate(parts):
        if k % 2 == 0:
            dicts.append(part)
        elif not re.search(rb"/Length[123]\b|/Subtype\s*/(?:Type1C|CIDFontType0C|OpenType|Image|XML)\b",
                           parts[k - 1][-400:]) and re.search(rb"\bBT\b", part) and re.search(rb"\bTf\b", part):
            kept.append(part)
    texts = []
    for bt in re.finditer(rb"\bBT\b(.*?)\bET\b", b"\n".join(kept), re.S):
        ss = [pdf_string(m.group(0)) for m in STR_RE.finditer(bt.group(1))]
        # A literal term is looked for across the strings of a text object too (kerning parts a
        # word into several); a pattern such as an amount is not: the numbers of a table's
        # cells, shown apart, would join into amounts that no string holds ("1.1" "1.1" as "1.11").
        if not regex:
            texts.append(b"".join(ss))
        texts.extend(ss)
    # The dictionaries' strings (information, annotations, fields) for a literal term; a pattern
    # such as an amount also matches version numbers there.
    if not regex:
        for m in STR_RE.finditer(b"\n".join(dicts)):
            texts.append(pdf_string(m.group(0)))
    out = []
    for b in texts:
        out.append(b.decode("latin-1"))
        if len(b) % 2 == 0 and b[:2] in (b"\xfe\xff",) or (len(b) >= 4 and b[0] == 0):
            out.append(b.decode("utf-16-be", "replace"))
    return out


def judge_redact(doc, task, exe, tmp, keep):
    case = new_case(doc, task, "redact", "")
    pat = task.pattern()
    expected = expected_counts(pat, doc.text)
    case["occurrences"] = sorted(expected)
    out = os.path.join(tmp, "rd-%s.pdf" % task.kind)
    red = [{"text": task.search, "isRegex": task.regex, "caseSensitive": True}]
    res, err = run_exe([exe, "redact", "--input", doc.path, "--output", out, "--redactions", json.dumps(red)])
    if res is None or not res.get("success"):
        return failed(case, res, err)
    data = res.get("data", {})
    warnings = data.get("warnings") or []
    n = data.get("redactionsApplied") or 0
    case["reported"], case["warnings"] = n, warnings[:5]
    # What the output shows, ligatures read as their letters: a term that the input shows only under
    # compatibility folding (full-width digits read as ASCII, say) is not one a redaction must find.
    folded_only = not pat.search(doc.shown_text)
    if folded_only:
        case["notes"].append("the page shows the term only under compatibility folding")
        expected = [0]
    out_text = full_text(out, fold=not folded_only)
    left = len(pat.findall(out_text))
    if keep:
        shutil.copy(out, os.path.join(keep, "%s--redact-%s.pdf" % (doc.name[:-4], task.kind)))
    if n == 0 and left >= min(expected):
        case["verdict"] = "warned" if warnings else ("silent" if max(expected) > 0 else "right")
        return case
    if left:
        case["wrong"].append("pdftotext still reads it %d times" % left)
    rc, mu = tool(["mutool", "draw", "-q", "-F", "txt", "-o", "-", out])
    if pat.search(mu if folded_only else nfkc(mu)):
        case["wrong"].append("mutool draw -F txt still reads it")
    # Inside one string white space is the string's own: a space of the term
    # stands for any run of it (a line break of a field value, several
    # spaces), never for none ("www.PDFAnnotator.com" does not read as "PDF
    # Annotator").
    spaced = re.compile(task.search if task.regex else r"\s+".join(re.escape(w) for w in task.search.split()))
    for s in qdf_strings(out, tmp, task.regex):
        if spaced.search(s):
            case["wrong"].append("the decoded strings still hold it: %r" % s[:80])
            break
    out_pages = read_pages(out) or []
    if len(out_pages) == len(doc.pages):
        for pno, (ip, op) in enumerate(zip(doc.pages, out_pages), 1):
            occ = occurrences(pat, ip.words)
            term = {i for o in occ for i in o}
            lost = [ip.words[i].t for i in missing_words(ip.words, op.words, term)]
            if lost:
                case["wrong"].append("p%d: words outside the term lost: %s" % (pno, " ".join(lost[:8])))
            if not occ:
                continue
            a, b = doc.pix(pno), render(out, pno, tmp, "rd-%d" % pno)
            if a is None or b is None:
                continue
            parts = [] if task.regex else task.search.split()
            for t in sorted(term):
                tw = ip.words[t]
                # Only a word the term fills: the place of a few letters inside a long word (an
                # amount inside a run of CJK text that pdftotext reads as one word) is not known.
                m = pat.search(tw.t) if task.regex else None
                held = len(m.group(0)) if m else max([len(q) for q in parts if q in tw.t] or [0])
                if held < 0.6 * len(tw.t):
                    continue
                if still_drawn(a, b, (tw.x0, tw.y0, tw.x1, tw.y1)):
                    case["wrong"].append("p%d: %r still shows in the render (its pixels unchanged)" % (pno, tw.t))
                    break
            own = [(ip.words[t].x0, ip.words[t].y0, ip.words[t].x1, ip.words[t].y1) for t in term]
            own += oblique_glyph_bounds([ip.words[t] for t in term], doc.oblique.get(pno, []))
            glyphs = doc.text_pix(pno)
            fields = boxed_widgets(doc.path, pno, pat)
            for i, w in enumerate(ip.words):
                if i in term or not any(overlap_box(w, ip.words[t], 3.0) for t in term):
                    continue
                if any(inside(w, r) for r in fields):
                    continue
                n = touched_ink(a, b, (w.x0, w.y0, w.x1, w.y1), own, glyphs)
                if n >= TOUCH_PIXELS:
                    case["wrong"].append("p%d: the box touches %r (%d of its inked pixels)" % (pno, w.t, n))
    case["verdict"] = "wrong" if case["wrong"] else "right"
    return case


def inside(word, rect):
    """Whether the middle of word lies in rect (pt, top down)."""
    cx, cy = (word.x0 + word.x1) / 2, (word.y0 + word.y1) / 2
    return rect[0] <= cx <= rect[2] and rect[1] <= cy <= rect[3]


def boxed_widgets(path, pno, pat):
    """The rectangles (pt, top down as pdftotext reads the page) of the page's widgets whose form
    field value holds the term: redaction rewrites such a value, drops the widget's appearance
    and boxes the whole widget by rule, so the other words the widget shows are covered by
    design, not by a box that strayed."""
    try:
        import pikepdf
    except ImportError:
        return []
    out = []
    try:
        with pikepdf.open(path) as pdf:
            page = pdf.pages[pno - 1]
            if int(page.obj.get("/Rotate", 0)) % 360:
                return []
            box = [float(v) for v in page.obj.get("/CropBox", page.mediabox)]
            left, top = min(box[0], box[2]), max(box[1], box[3])
            for annot in page.obj.get("/Annots", []):
                if annot.get("/Subtype") != "/Widget" or "/Rect" not in annot:
                    continue
                node, value = annot, None
                for _ in range(32):
                    if "/V" in node:
                        value = node["/V"]
                        break
                    if "/Parent" not in node:
                        break
                    node = node["/Parent"]
                if not isinstance(value, pikepdf.String) or not pat.search(nfkc(str(value))):
                    continue
                r = [float(v) for v in annot["/Rect"]]
                out.append((min(r[0], r[2]) - left, top - max(r[1], r[3]),
                            max(r[0], r[2]) - left, top - min(r[1], r[3])))
    except Exception:
        return []
    return out


def oblique_glyph_bounds(words, lines):
    """The bounds of the glyphs mutool reads on oblique lines whose middles lie in one of words:
    pdftotext boxes a turned word along the nearest axis, so its glyphs reach past that box (and
    into the boxes of the words beside it); the term's own ink is where its glyphs are."""
    out = []
    for _, quads in lines:
        for q in quads:
            xs, ys = q[0::2], q[1::2]
            cx, cy = sum(xs) / 4, sum(ys) / 4
            if any(w.x0 <= cx <= w.x1 and w.y0 <= cy <= w.y1 for w in words):
                out.append((min(xs), min(ys), max(xs), max(ys)))
    return out


def overlap_box(a, b, grow):
    """Whether a lies within grow line heights of b: the words a redaction box could touch."""
    g = grow * b.h
    return a.x1 > b.x0 - g and a.x0 < b.x1 + g and a.y1 > b.y0 - g and a.y0 < b.y1 + g


# ---------------------------------------------------------------- extract-text

def seq_ratio(a, b):
    if not a and not b:
        return 1.0
    return difflib.SequenceMatcher(None, a, b, autojunk=False).ratio()


def joined_letter_spacing(ref, other):
    """ref's words with each run of short pieces that spells a word the other reading gives joined
    into that word: at least three pieces of at most three characters, or two single letters.
    pdftotext and mutool read a tracked heading (CSS letter-spacing, \\textls) as loose letters
    ("S TAT E M E N T O F"); a reading that gives the words it shows is not worse for it. A join
    of longer pieces ("Jane Miller" against "JaneMiller", "to be" against "tobe") is never
    forgiven."""
    words = set(other)
    longest = max((len(w) for w in words), default=0)
    out, i = [], 0
    while i < len(ref):
        best = 0
        if len(ref[i]) <= 3 and ref[i] not in words:
            acc, k = ref[i], i + 1
            while k < len(ref) and len(ref[k]) <= 3 and len(acc) < longest:
                acc += ref[k]
                k += 1
                pieces = k - i
                if acc in words and (pieces >= 3 or (pieces == 2 and len(acc) == 2)):
                    best = k
        if best:
            out.append("".join(ref[i:best]))
            i = best
        else:
            out.append(ref[i])
            i += 1
    return out


def judge_extract(doc, exe):
    last = min(PAGES, doc.npages)
    _, ref = tool(["pdftotext", "-enc", "UTF-8", "-f", "1", "-l", str(last), doc.path, "-"])
    _, mu = tool(["mutool", "draw", "-q", "-F", "txt", "-o", "-", doc.path, "1-%d" % last])
    res, err = run_exe([exe, "extract-text", "--input", doc.path, "--pages", ",".join(str(p) for p in range(1, last + 1))])
    case = {"file": doc.name, "producer": doc.producer, "command": "extract-text"}
    if res is None or not res.get("success"):
        # A document the command declines by its rules (an encrypted one) is left with the answer
        # that says so, as find-replace's are.
        declined = res is not None and res.get("error") == "NotSupportedException"
        case.update(verdict="warned" if declined else "wrong", reason="failed: %s" % (err or res.get("error")))
        return case
    ours = res.get("data", {}).get("fullText") or "\n".join(p.get("text", "") for p in res["data"].get("pages", []))
    a, m, o = (nfkc(t).split() for t in (ref, mu, ours))
    r_mu = seq_ratio(a, m)
    # Letter-spaced words the reference reads as loose letters, joined where ours reads the word.
    a = joined_letter_spacing(a, o)
    r_ours = seq_ratio(a, o)
    case.update(mutool=round(r_mu, 4), ours=round(r_ours, 4), words=len(a),
                verdict="right" if r_ours >= r_mu - 0.02 else "wrong")
    if case["verdict"] == "wrong":
        sm = difflib.SequenceMatcher(None, a, o, autojunk=False)
        for op, i1, i2, j1, j2 in sm.get_opcodes():
            if op != "equal":
                case["reason"] = "pdftotext %r, ours %r" % (" ".join(a[i1:i2][:8]), " ".join(o[j1:j2][:8]))
                break
    return case


# ---------------------------------------------------------------- driver

def origins(folder):
    """File name -> producer or origin, from a manifest.json or a MANIFEST.tsv in the folder."""
    names = {}
    for f in os.listdir(folder):
        side = os.path.join(folder, f[:-4] + ".json")
        if f.lower().endswith(".pdf") and os.path.exists(side):
            try:
                with open(side) as fh:
                    names[f] = json.load(fh)["producer"]
            except (ValueError, KeyError, TypeError):
                pass
    mj = os.path.join(folder, "manifest.json")
    if os.path.exists(mj):
        with open(mj) as f:
            for e in json.load(f)["documents"]:
                names[e["file"]] = e["producer"]
    tsv = os.path.join(folder, "MANIFEST.tsv")
    if os.path.exists(tsv):
        with open(tsv) as f:
            for line in f.read().splitlines()[1:]:
                parts = line.split("\t")
                if len(parts) >= 2:
                    names[parts[0]] = "public:" + parts[1].split("/")[-1]
    return names


def one_doc(path, producer, args, exe, keep):
    with tempfile.TemporaryDirectory() as tmp:
        doc = Doc(path, producer, tmp)
        if not doc.pages or sum(len(p.words) for p in doc.pages) < 10:
            return {"file": doc.name, "producer": producer, "skipped": "no text pdftotext reads"}, []
        seed = int(hashlib.sha1(doc.name.encode()).hexdigest()[:8], 16)
        cases = []
        tasks = derive_tasks(doc.pages, seed)
        if "replace" in args.what:
            for t in tasks:
                for mode in args.modes:
                    cases.append(judge_replace(doc, t, mode, exe, tmp, keep))
        if "redact" in args.what:
            for t in tasks:
                if t.kind in ("word", "phrase-line", "phrase-break", "table-cell", "amounts"):
                    cases.append(judge_redact(doc, t, exe, tmp, keep))
        if "extract" in args.what:
            cases.append(judge_extract(doc, exe))
        return {"file": doc.name, "producer": producer, "tasks": [t.label() for t in tasks]}, cases


def tables(cases, key):
    rows = collections.defaultdict(collections.Counter)
    for c in cases:
        rows[key(c)][c["verdict"]] += 1
    lines = ["| %s | right | warned | wrong | silent | runs | right %% |" % "", "|---|---|---|---|---|---|---|"]
    tot = collections.Counter()
    for k in sorted(rows):
        c = rows[k]
        n = sum(c.values())
        tot.update(c)
        lines.append("| %s | %d | %d | %d | %d | %d | %.0f |" % (k, c["right"], c["warned"], c["wrong"], c["silent"],
                                                               n, 100.0 * c["right"] / n))
    n = sum(tot.values())
    if n:
        lines.append("| **total** | %d | %d | %d | %d | %d | %.0f |" % (tot["right"], tot["warned"], tot["wrong"],
                                                                       tot["silent"], n, 100.0 * tot["right"] / n))
    return "\n".join(lines)


def reason_key(r):
    r = re.sub(r"^p\d+: ", "", r)
    r = re.sub(r"'[^']*'|\"[^\"]*\"", "X", r)
    r = re.sub(r"\([^)]*\)|:.*$", "", r)
    r = re.sub(r"[-\d.]+", "N", r)
    return " ".join(r.split())


def report(cases, docs):
    ops = [c for c in cases if c["command"] != "extract-text"]
    ext = [c for c in cases if c["command"] == "extract-text"]
    out = []
    for cmd in ("find-replace", "redact"):
        sel = [c for c in ops if c["command"] == cmd]
        if not sel:
            continue
        out += ["%s by producer or origin" % cmd, "", tables(sel, lambda c: c["producer"]), ""]
        out += ["%s by task" % cmd, "", tables(sel, lambda c: c["kind"] + ((" " + c["mode"]) if c["mode"] else "")), ""]
        reasons = collections.Counter()
        for c in sel:
            reasons.update({reason_key(r) for r in c["wrong"]})
        if reasons:
            out += ["| %s: why wrong (a run may have several) | runs |" % cmd, "|---|---|"]
            out += ["| %s | %d |" % (r, n) for r, n in reasons.most_common(15)]
            out.append("")
    if ext:
        out += ["extract-text (word-sequence similarity to pdftotext, pages 1-3; right when at least mutool's - 0.02)",
                "", tables(ext, lambda c: c["producer"]), ""]
        mean = lambda k: sum(c.get(k, 0) for c in ext) / len(ext)  # noqa: E731
        out.append("mean similarity: ours %.3f, mutool %.3f over %d documents" % (mean("ours"), mean("mutool"), len(ext)))
    skipped = [d for d in docs if d.get("skipped")]
    out.append("documents: %d judged, %d skipped (no text pdftotext reads, unreadable, or over --max-pages)"
               % (len(docs) - len(skipped), len(skipped)))
    return "\n".join(out)


def main(argv, default_exe):
    ap = argparse.ArgumentParser(prog="bench/realdocs --folder")
    ap.add_argument("--folder", required=True)
    ap.add_argument("--exe", default=default_exe)
    ap.add_argument("--sample", type=int, help="judge this many files, a fixed pseudo-random choice")
    ap.add_argument("--skip", type=int, default=0,
                    help="drop the first N files of the same pseudo-random order before --sample "
                         "(--skip 600 judges the files --sample 600 leaves out)")
    ap.add_argument("--modes", default=",".join(MODES))
    ap.add_argument("--what", default="replace,redact,extract")
    ap.add_argument("--file", action="append", help="only this file (repeatable)")
    ap.add_argument("--max-pages", type=int, default=200, help="skip longer documents")
    ap.add_argument("--json")
    ap.add_argument("--keep")
    ap.add_argument("-j", type=int, default=2)
    args = ap.parse_args(argv)
    args.modes = args.modes.split(",")
    args.what = args.what.split(",")
    if not args.exe or not os.path.exists(args.exe):
        raise SystemExit("no vorn-pdf executable; pass --exe")
    exe = os.path.abspath(args.exe)
    names = origins(args.folder)
    files = sorted(f for f in os.listdir(args.folder) if f.lower().endswith(".pdf"))
    if args.file:
        files = [f for f in files if f in args.file]
    if args.sample or args.skip:
        # Files named by --file are judged whatever their place in the order.
        files = sorted(files, key=lambda f: hashlib.sha1(f.encode()).hexdigest())[0 if args.file else args.skip:]
        if args.sample:
            files = files[:args.sample]
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
    docs, cases = [], []

    def job(f):
        path = os.path.join(args.folder, f)
        n = page_count(path)
        if n == 0 or n > args.max_pages:
            return {"file": f, "producer": names.get(f, "?"), "skipped": "%d pages" % n}, []
        return one_doc(path, names.get(f, "other"), args, exe, args.keep)
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.j)) as pool:
        for d, cs in pool.map(job, files):
            docs.append(d)
            cases.extend(cs)
    print(report(cases, docs))
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"exe": exe, "folder": os.path.abspath(args.folder), "documents": docs, "cases": cases}, f,
                      indent=1, ensure_ascii=False)
            f.write("\n")
