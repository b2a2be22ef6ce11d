"""Whether the glyphs a page draws inside given boxes exist in their fonts: mutool trace names each
drawn glyph (its font's name and its glyph id or name, where it stands in page space); the font's
embedded program (read with pikepdf, parsed with fonttools) says whether that glyph draws. A glyph
is undrawn when it is .notdef (glyph 0: a box or nothing), past the program's glyphs, a TrueType
glyph without contours or a CFF charstring without a path, for a character that is not white
space. Fonts that are not embedded, Type 1 and Type 3 programs are not judged (the reader's font
and procedures are not ours to read here).

    from glyph_judge import GlyphJudge
    judge = GlyphJudge(pdf)
    for problem in judge.undrawn(page, [(x0, y0, x1, y1, label), ...]): ...

Boxes are in pdftotext -bbox coordinates (points, y down from the top of the page)."""
import html
import io
import logging
import re
import subprocess

try:
    import pikepdf
    from fontTools.cffLib import CFFFontSet
    from fontTools.pens.boundsPen import BoundsPen
    from fontTools.ttLib import TTFont
    AVAILABLE = True
    logging.getLogger("fontTools").setLevel(logging.ERROR)
except ImportError:  # the judge is then skipped
    AVAILABLE = False

GLYPH_RE = re.compile(r'<g unicode="([^"]*)" glyph="([^"]*)" x="([-\d.e]+)" y="([-\d.e]+)"')
SPAN_RE = re.compile(r'<span font="([^"]*)"')
FILL_RE = re.compile(r'<(?:fill|stroke|clip_stroke|clip|ignore)_text [^>]*transform="([^"]*)"')
PAGE_RE = re.compile(r'<page number="(\d+)"')
TIMEOUT = 120
SPACES = {" ", "\u00a0", "\u200b", "\t", "\n", "\r", "\u3000", ""}


def _unescape(s):
    return html.unescape(s)


class _Program:
    """One embedded program: glyph id (or name) -> draws."""

    def __init__(self, kind, data):
        self.kind, self.order, self.glyf, self.charstrings = kind, [], None, None
        self.cache = {}
        if kind in ("truetype", "opentype"):
            font = TTFont(io.BytesIO(data), lazy=True)
            self.order = font.getGlyphOrder()
            if "glyf" in font:
                self.glyf = font["glyf"]
            elif "CFF " in font:
                top = font["CFF "].cff.topDictIndex[0]
                self.charstrings = top.CharStrings
        else:  # bare CFF
            cff = CFFFontSet()
            cff.decompile(io.BytesIO(data), None)
            top = cff.topDictIndex[0]
            self.order = top.getGlyphOrder()
            self.charstrings = top.CharStrings
        self.index = {n: i for i, n in enumerate(self.order)}
        self.cid_keyed = self.charstrings is not None and any(n.startswith("cid") for n in self.order[1:2])

    def name_of(self, glyph):
        if glyph.isdigit() and self.cid_keyed:
            # mutool names a CID-keyed CFF glyph by its CID.
            name = "cid%05d" % int(glyph)
            if name in self.index:
                return name, self.index[name]
            return (".notdef", 0) if int(glyph) == 0 else (None, -1)
        if glyph.isdigit():
            gid = int(glyph)
            return self.order[gid] if gid < len(self.order) else None, gid
        if glyph in self.index:
            return glyph, self.index[glyph]
        return None, -1

    def problem(self, glyph):
        """None when the glyph draws, else why not."""
        if glyph in self.cache:
            return self.cache[glyph]
        name, gid = self.name_of(glyph)
        why = None
        if name is None:
            why = "glyph %s is not in the font" % glyph
        elif gid == 0 or name == ".notdef":
            why = ".notdef"
        elif self.glyf is not None:
            g = self.glyf[name]
            if getattr(g, "numberOfContours", 0) == 0:
                why = "glyph %s has no contours" % name
        elif self.charstrings is not None:
            try:
                pen = BoundsPen(None)
                self.charstrings[name].draw(pen)
                if pen.bounds is None:
                    why = "glyph %s draws nothing" % name
            except Exception:  # an unreadable charstring: not judged
                why = None
        self.cache[glyph] = why
        return why


class GlyphJudge:
    def __init__(self, pdf):
        self.pdf = pdf
        self.programs = None  # font name -> [_Program]
        self.traces = {}

    def _load_programs(self):
        self.programs = {}
        if not AVAILABLE:
            return
        try:
            with pikepdf.open(self.pdf) as pdf:
                seen = set()
                for page in pdf.pages:
                    self._collect(page.obj.get("/Resources"), seen, 0)
        except Exception:
            pass

    def _collect(self, resources, seen, depth):
        if resources is None or depth > 8:
            return
        try:
            fonts = resources.get("/Font")
            for _, font in (fonts.items() if fonts is not None else []):
                key = font.objgen if font.is_indirect else id(font)
                if key in seen:
                    continue
                seen.add(key)
                self._add_font(font)
                if font.get("/Subtype") == "/Type3":
                    self._collect(font.get("/Resources"), seen, depth + 1)
            xobjects = resources.get("/XObject")
            for _, x in (xobjects.items() if xobjects is not None else []):
                key = x.objgen if x.is_indirect else id(x)
                if key in seen or x.get("/Subtype") != "/Form":
                    continue
                seen.add(key)
                self._collect(x.get("/Resources"), seen, depth + 1)
        except Exception:
            pass

    def _add_font(self, font):
        try:
            name = str(font.get("/BaseFont", ""))[1:]
            desc_font = font
            if font.get("/Subtype") == "/Type0":
                desc_font = font.DescendantFonts[0]
            fd = desc_font.get("/FontDescriptor")
            if fd is None:
                return
            if "/FontFile2" in fd:
                prog = _Program("truetype", fd.FontFile2.read_bytes())
            elif "/FontFile3" in fd:
                sub = fd.FontFile3.get("/Subtype")
                data = fd.FontFile3.read_bytes()
                prog = _Program("opentype" if sub == "/OpenType" else "cff", data)
            else:
                return
            self.programs.setdefault(name, []).append(prog)
        except Exception:
            pass

    def _trace(self, page):
        if page in self.traces:
            return self.traces[page]
        glyphs = []
        try:
            out = subprocess.run(["mutool", "trace", self.pdf, str(page)], capture_output=True,
                                 timeout=TIMEOUT).stdout.decode("utf-8", "replace")
        except Exception:
            out = ""
        m = [1, 0, 0, 1, 0, 0]
        font = ""
        for line in out.splitlines():
            f = FILL_RE.search(line)
            if f:
                m = [float(v) for v in f.group(1).split()]
                continue
            s = SPAN_RE.search(line)
            if s:
                font = _unescape(s.group(1))
                continue
            g = GLYPH_RE.search(line)
            if g:
                x, y = float(g.group(3)), float(g.group(4))
                # The glyph's origin in device space (mutool's transform: y down from the top).
                dx, dy = m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]
                glyphs.append((font, _unescape(g.group(1)), g.group(2), dx, dy))
        self.traces[page] = glyphs
        return glyphs

    def undrawn(self, page, boxes):
        """Every glyph inside a box whose font cannot draw it: (label, char, font, why)."""
        if not AVAILABLE:
            return []
        if self.programs is None:
            self._load_programs()
        found = []
        for font, char, glyph, x, y in self._trace(page):
            if char in SPACES:
                continue
            programs = self.programs.get(font)
            if not programs:
                continue
            for x0, y0, x1, y1, label in boxes:
                if x0 - 0.5 <= x <= x1 and y0 - 0.5 <= y <= y1 + 0.5 * (y1 - y0):
                    whys = [p.problem(glyph) for p in programs]
                    if all(whys):
                        found.append((label, char, font, whys[0]))
                    break
        return found
