"""Whether the glyphs a page draws inside given boxes exist in their fonts: mutool trace names each
drawn glyph (its font's name and its glyph id or name, where it stands in page space); the font's
embedded program (read with pikepdf, parsed with fonttools) says whether that glyph draws. A glyph
is undrawn when it is .notdef (glyph 0: a box or nothing), past the program's glyphs, a TrueType
glyph without contours or a CFF or Type 1 charstring without a path, a Type 3 glyph name without a
/CharProcs procedure or one whose procedure paints nothing, for a character that is not white space.
Type 1 programs (/FontFile) are read through their decrypted /CharStrings (fontTools' psLib, else
the names alone from our own eexec reading); a Type 3 font's glyph is the code mutool shows, named
by the font's /Encoding. A simple font that is not embedded is drawn by the reader's substitute,
which holds every WinAnsi and standard Latin character: its glyph is undrawn when the substitute
showed .notdef, or the character is none of those (the Symbol and ZapfDingbats fonts: .notdef
alone); a composite font that is not embedded is not judged (its substitute's glyphs are the
reader's own).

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
    from fontTools.agl import toUnicode
    from fontTools.cffLib import CFFFontSet
    from fontTools.encodings.MacRoman import MacRoman
    from fontTools.encodings.StandardEncoding import StandardEncoding
    from fontTools.misc import eexec, psCharStrings, psLib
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

    def problem(self, glyph, char=""):
        """None when the glyph draws, else why not."""
        if glyph in self.cache:
            return self.cache[glyph]
        if glyph == "":
            # mutool names no glyph (a TrueType program without glyph names, drawn through an
            # Identity map): nothing to judge it by.
            return None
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


def _winansi_chars():
    """Code -> character of the WinAnsi encoding (Windows-1252), None where it has none."""
    chars = [None] * 256
    for code in range(32, 256):
        try:
            chars[code] = bytes([code]).decode("cp1252")
        except UnicodeDecodeError:
            pass
    return chars


def _encoding_names(encoding):
    """Code -> glyph name of a Type 3 font's /Encoding: a named base encoding (none by default),
    then /Differences."""
    names = [None] * 256
    base = encoding.get("/BaseEncoding") if isinstance(encoding, pikepdf.Dictionary) else encoding
    if base == "/StandardEncoding":
        names = list(StandardEncoding)
    elif base == "/MacRomanEncoding":
        names = list(MacRoman)
    elif base == "/WinAnsiEncoding":
        from fontTools.agl import UV2AGL
        names = [UV2AGL.get(ord(c)) if c else None for c in _winansi_chars()]
    if isinstance(encoding, pikepdf.Dictionary) and isinstance(encoding.get("/Differences"), pikepdf.Array):
        code = -1
        for item in encoding.Differences:
            if isinstance(item, pikepdf.Name):
                if 0 <= code < 256:
                    names[code] = str(item)[1:]
                if code >= 0:
                    code += 1
            else:
                try:
                    code = int(item)
                except Exception:
                    pass
    return [None if n in (None, ".notdef") else n for n in names]


def _type1_names(data):
    """Our own eexec reading: the glyph names of a Type 1 program's /CharStrings."""
    at = data.find(b"eexec")
    if at < 0:
        return set()
    body = data[at + 5:].lstrip(b"\r\n\t ")
    if re.fullmatch(rb"[0-9A-Fa-f\s]+", body[:64]):  # hexadecimal eexec section
        digits = re.match(rb"[0-9A-Fa-f\s]*", body).group(0)
        digits = re.sub(rb"\s", b"", digits)
        body = bytes.fromhex(digits[: len(digits) // 2 * 2].decode())
    plain, _ = eexec.decrypt(body, 55665)
    start = plain.find(b"/CharStrings")
    names, i = set(), max(start, 0)
    pat = re.compile(rb"/([^\s/\[\]{}()<>%]+)\s+(\d+)\s+(\S+) ")
    while start >= 0:
        m = pat.search(plain, i)
        if not m:
            break
        names.add(m.group(1).decode("latin-1"))
        i = m.end() + int(m.group(2))
    return names


def _type1_charstrings(data):
    """Glyph name -> decrypted charstring of a Type 1 program (fontTools' reading, which also
    takes programs without /Subrs)."""
    font = psLib.suckfont(data, "latin-1")
    charstrings, private = font["CharStrings"], font["Private"]
    lenIV = private.get("lenIV", 4)
    subrs = private.get("Subrs", [])
    for i in range(len(subrs)):
        plain, _ = eexec.decrypt(subrs[i], 4330)
        subrs[i] = psCharStrings.T1CharString(plain[lenIV:], subrs=subrs)
    for name, charstring in charstrings.items():
        plain, _ = eexec.decrypt(charstring, 4330)
        charstrings[name] = psCharStrings.T1CharString(plain[lenIV:], subrs=subrs)
    return charstrings


class _Type1Program:
    """An embedded Type 1 program (/FontFile): mutool names each glyph by its charstring name."""

    def __init__(self, data):
        self.charstrings, self.names, self.cache = None, set(), {}
        try:
            self.charstrings = _type1_charstrings(data)
            self.names = set(self.charstrings.keys())
        except Exception:  # fontTools cannot read it: the names alone
            self.charstrings = None
            self.names = _type1_names(data)

    def problem(self, glyph, char=""):
        if glyph in self.cache:
            return self.cache[glyph]
        why = None
        if glyph in (".notdef", "0"):
            why = ".notdef"
        elif glyph not in self.names:
            why = "glyph %s is not in the font" % glyph if self.names else None
        elif self.charstrings is not None:
            try:
                pen = BoundsPen(None)
                self.charstrings[glyph].draw(pen)
                if pen.bounds is None:
                    why = "glyph %s draws nothing" % glyph
            except Exception:
                why = None
        self.cache[glyph] = why
        return why


PAINT_OPS = {"f", "F", "f*", "B", "B*", "b", "b*", "S", "s", "sh", "Do", "INLINE IMAGE", "Tj", "TJ", "'", '"'}


def _unsegment_pfb(data):
    """The bytes of a Type 1 program stored with the segment headers of a .pfb file."""
    out, i = bytearray(), 0
    while i + 6 <= len(data) and data[i] == 0x80 and data[i + 1] in (1, 2):
        n = int.from_bytes(data[i + 2:i + 6], "little")
        out += data[i + 6:i + 6 + n]
        i += 6 + n
    return bytes(out)


def _program_by_content(data):
    """A /FontFile program as a reader takes it: by what its bytes are (a TrueType or bare CFF
    program stored there is read as one), else Type 1."""
    if data[:4] in (b"\x00\x01\x00\x00", b"true", b"OTTO"):
        return _Program("truetype", data)
    if data[:2] == b"\x01\x00" and len(data) > 4 and data[2] >= 4:
        return _Program("cff", data)
    if data[:2] == b"\x80\x01":
        data = _unsegment_pfb(data)
    return _Type1Program(data)


class _Type3Program:
    """A Type 3 font: mutool shows the code as the glyph; the /Encoding names it and /CharProcs must
    hold a procedure of that name that paints something. Read while the file is open."""

    def __init__(self, font):
        self.names = _encoding_names(font.get("/Encoding"))
        self.paints = {}  # glyph name -> whether its procedure paints (None: unreadable)
        procs = font.get("/CharProcs")
        for key, proc in (procs.items() if isinstance(procs, pikepdf.Dictionary) else []):
            try:
                ops = {str(item.operator) for item in pikepdf.parse_content_stream(proc)}
                self.paints[str(key)[1:]] = bool(ops & PAINT_OPS)
            except Exception:
                self.paints[str(key)[1:]] = None
        self.cache = {}

    def problem(self, glyph, char=""):
        if glyph in self.cache:
            return self.cache[glyph]
        why = None
        try:
            code = int(glyph)
        except ValueError:
            code = -1
        name = self.names[code] if 0 <= code < 256 else None
        if name is None:
            why = "code %s has no glyph name" % glyph
        elif name not in self.paints:
            why = "no /CharProcs procedure for /%s" % name
        elif self.paints[name] is False:
            why = "the procedure of /%s paints nothing" % name
        self.cache[glyph] = why
        return why


class _SubstitutedFont:
    """A font that is not embedded: the reader draws it with a substitute of its own."""
    LATIN = None

    def __init__(self, base, composite):
        self.composite = composite
        self.symbolic = any(s in base for s in ("Symbol", "Dingbats"))
        if _SubstitutedFont.LATIN is None:
            latin = {c for c in _winansi_chars() if c}
            for n in StandardEncoding:
                if n and n != ".notdef":
                    latin.add(toUnicode(n))
            _SubstitutedFont.LATIN = latin

    def problem(self, glyph, char=""):
        if self.composite:  # the substitute's glyph ids and coverage are the reader's own
            return None
        if glyph in (".notdef", "0"):
            return ".notdef (substituted font)"
        outside = [ch for ch in char if ch not in _SubstitutedFont.LATIN]
        if not self.symbolic and outside:
            return "U+%04X is not a character a substituted standard font draws" % ord(outside[0])
        return None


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
            if font.get("/Subtype") == "/Type3":
                name = str(font.get("/Name", "/Unnamed-T3"))[1:]
                self.programs.setdefault(name, []).append(_Type3Program(font))
                return
            fd = desc_font.get("/FontDescriptor")
            if fd is None or not any(k in fd for k in ("/FontFile", "/FontFile2", "/FontFile3")):
                prog = _SubstitutedFont(name, font.get("/Subtype") == "/Type0")
            elif "/FontFile" in fd:
                prog = _program_by_content(fd.FontFile.read_bytes())
            elif "/FontFile2" in fd:
                prog = _Program("truetype", fd.FontFile2.read_bytes())
            elif "/FontFile3" in fd:
                sub = fd.FontFile3.get("/Subtype")
                data = fd.FontFile3.read_bytes()
                prog = _Program("opentype" if sub == "/OpenType" else "cff", data)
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
                    whys = [p.problem(glyph, char) for p in programs]
                    if all(whys):
                        found.append((label, char, font, whys[0]))
                    break
        return found
