#!/usr/bin/python3
# Renders the top 260 points of page 1 of two PDFs with pdftoppm at 144 dpi
# and prints, in points
# from the page's top-left corner (as pdftotext -bbox gives words):
#   "diff <count> <x0> <y0> <x1> <y1>" for the pixels that differ;
#   "<class> <count> <x0> <y0> <x1> <y1>" for the second file's red, yellow
#   and dark pixels, only those inside the band from y0 to y1 when two
#   more arguments give it;
# a count of 0 prints no box.
import re
import subprocess
import sys
import tempfile

DPI = 144
TOP = 260


def render(pdf, prefix):
    subprocess.run(["pdftoppm", "-q", "-r", str(DPI), "-f", "1", "-l", "1", "-x", "0", "-y", "0", "-W", "100000",
                    "-H", str(TOP * DPI // 72), "-singlefile", pdf, prefix], check=True)
    data = open(prefix + ".ppm", "rb").read()
    fields, at = [], 2
    while len(fields) < 3:
        while data[at] in b" \t\r\n":
            at += 1
        start = at
        while data[at] in b"0123456789":
            at += 1
        fields.append(int(data[start:at]))
    return fields[0], fields[1], data[at + 1:]


class Box:
    def __init__(self):
        self.count, self.x0, self.y0, self.x1, self.y1 = 0, 1 << 30, 1 << 30, -1, -1

    def add(self, x, y):
        self.count += 1
        self.x0, self.y0, self.x1, self.y1 = min(self.x0, x), min(self.y0, y), max(self.x1, x), max(self.y1, y)

    def line(self, name):
        if not self.count:
            return "%s 0" % name
        s = 72.0 / DPI
        return "%s %d %.2f %.2f %.2f %.2f" % (name, self.count, self.x0 * s, self.y0 * s, (self.x1 + 1) * s,
                                             (self.y1 + 1) * s)


def classes(r, g, b):
    if r > 180 and g < 110 and b < 110:
        yield "red"
    if r > 200 and g > 200 and b < 100:
        yield "yellow"
    if r < 90 and g < 90 and b < 90:
        yield "dark"


# A row read pixel by pixel from its start: runs of white pixels, or runs of
# pixels none of which is white. Every match is a whole number of pixels, so
# each starts on a pixel.
PIXEL_RUNS = re.compile(rb"(\xff\xff\xff)+|(?:(?!\xff\xff\xff)...)+", re.S)


def marked(row):
    """The byte offsets of a row's pixels that are not white: a white pixel
    is none of the classes, and most of a page is white, so the white runs
    are passed over whole instead of a pixel at a time."""
    for run in PIXEL_RUNS.finditer(row):
        if run.group(1) is None:
            yield from range(run.start(), run.end(), 3)


with tempfile.TemporaryDirectory() as tmp:
    w, h, a = render(sys.argv[1], tmp + "/a")
    w2, h2, b = render(sys.argv[2], tmp + "/b")
    if (w, h) != (w2, h2):
        sys.exit("page sizes differ")
    band = (float(sys.argv[3]) * DPI / 72, float(sys.argv[4]) * DPI / 72) if len(sys.argv) > 4 else (0, h)
    boxes = {"diff": Box(), "red": Box(), "yellow": Box(), "dark": Box()}
    stride = w * 3
    for y in range(h):
        ra, rb = a[y * stride:(y + 1) * stride], b[y * stride:(y + 1) * stride]
        if ra != rb:
            for i in range(0, stride, 3):
                if ra[i:i + 3] != rb[i:i + 3]:
                    boxes["diff"].add(i // 3, y)
        if not band[0] <= y < band[1]:
            continue
        for i in marked(rb):
            for name in classes(rb[i], rb[i + 1], rb[i + 2]):
                boxes[name].add(i // 3, y)
    for name, box in boxes.items():
        print(box.line(name))
