#!/usr/bin/python3
"""Writes the font fixtures of the content tests (run with Debian's python3,
which has reportlab):

  standard14-differences.pdf  Helvetica with an /Encoding dictionary whose
                              /Differences move glyphs to other codes
  truetype-subset.pdf         Arimo embedded as TrueType subsets with ToUnicode
                              (two subsets: more than 256 characters)
  winansi-high.pdf            Helvetica and Times showing WinAnsi codes 128-255,
                              and one TJ array

Usage: make_font_fixtures.py OUTPUT_DIR
"""
import codecs
import os
import sys

from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
from reportlab.pdfgen import canvas

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def new_canvas(name):
    c = canvas.Canvas(os.path.join(out, name), pageCompression=0, invariant=1)
    return c


# Standard-14 font with /Differences. reportlab encodes text through the
# Python codec of the encoding's name, so the same table is registered as one.
DIFFERENCES = ((0x41, 'B', 'B'), (0x42, 'A', 'A'), (0x80, 'eacute', '\u00e9'), (0xE9, 'Euro', '\u20ac'),
               (0x24, 'fi', '\ufb01'), (0x25, 'germandbls', '\u00df'), (0x7E, 'quotedblleft', '\u201c'),
               (0x7F, 'quotedblright', '\u201d'))
table = [bytes([b]).decode('cp1252', errors='ignore') or chr(b) for b in range(256)]
for code, _, char in DIFFERENCES:
    table[code] = char
decoding = ''.join(table)
encoding_map = codecs.charmap_build(decoding)


def search(name):
    if name != 'vorndiffencoding':
        return None
    return codecs.CodecInfo(name=name, encode=lambda s, e='strict': codecs.charmap_encode(s, e, encoding_map),
                            decode=lambda b, e='strict': codecs.charmap_decode(b, e, decoding))


codecs.register(search)
enc = pdfmetrics.Encoding('VornDiffEncoding', 'WinAnsiEncoding')
for code, glyph, _ in DIFFERENCES:
    enc[code] = glyph
pdfmetrics.registerEncoding(enc)
pdfmetrics.registerFont(pdfmetrics.Font('Helvetica-VornDiff', 'Helvetica', 'VornDiffEncoding'))
c = new_canvas('standard14-differences.pdf')
c.setFont('Helvetica-VornDiff', 14)
y = 760
for line in ['AB BA ABBA', 'caf\u00e9 costs 5\u20ac', '\ufb01ne Stra\u00dfe', '\u201cquoted\u201d text',
             'plain words 123 (x) [y]']:
    c.drawString(72, y, line)
    y -= 24
t = c.beginText(72, y)
t.setFont('Helvetica-VornDiff', 12)
t.textLine('text object AB')
c.drawText(t)
c.showPage()
c.save()

# TrueType subsets with ToUnicode.
pdfmetrics.registerFont(TTFont('ArimoSub', '/usr/share/fonts/truetype/croscore/Arimo-Regular.ttf'))
c = new_canvas('truetype-subset.pdf')
c.setFont('ArimoSub', 12)
y = 760
lines = ['The quick brown fox jumps over the lazy dog.',
         '\u0141\u00f3d\u017a \u017c\u00f3\u0142w \u0160\u0165astn\u00fd \u0131stanbul',
         '\u03a9\u03b1\u03b2\u03b3 \u0416\u0438\u0437\u043d\u044c',
         '\u2013\u2014\u2018\u2019\u201c\u201d\u2020\u2021\u2022\u2026\u2030\u20ac\u2122']
extra = ''.join(chr(cp) for cp in range(0x100, 0x17F))
lines += [extra[i:i + 40] for i in range(0, len(extra), 40)]
for line in lines:
    c.drawString(40, y, line)
    y -= 20
c.showPage()
c.save()

# WinAnsi codes 128-255 (the five codes Windows-1252 leaves undefined
# omitted; reportlab writes the bullet as 0x7F, so it is shown only in the
# TJ array, as 0x95).
c = new_canvas('winansi-high.pdf')
chars = [bytes([b]).decode('cp1252') for b in range(0x80, 0x100) if b not in (0x81, 0x8D, 0x8F, 0x90, 0x95, 0x9D)]
y = 760
for font in ('Helvetica', 'Times-Roman'):
    c.setFont(font, 12)
    for i in range(0, len(chars), 20):
        c.drawString(40, y, ' '.join(chars[i:i + 20]))
        y -= 18
# A TJ array with kerning numbers, written directly into the text object.
t = c.beginText(40, y)
t.setFont('Helvetica', 12)
t._code.append(r'[(T) 120 (J array) -300 (\200\351\377) 50.5 <41E995>] TJ')
c.drawText(t)
c.showPage()
c.save()
