#!/usr/bin/env python3
"""A PDF of N pages, each showing one lossless (Flate) RGB image of S x S
pixels, written by hand with zlib.

    python3 bench/make_image_pages.py out.pdf [pages=30] [size=2000]
"""
import sys
import zlib


def write_pdf(out, objects, kids):
    """Writes objects 1..n (object 1 the catalog, 2 the page tree over kids)
    with a classic cross-reference table."""
    objects[0] = b"<< /Type /Catalog /Pages 2 0 R >>"
    objects[1] = b"<< /Type /Pages /Count %d /Kids [%s] >>" % (len(kids), b" ".join(b"%d 0 R" % k for k in kids))
    body = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for n, obj in enumerate(objects, 1):
        offsets.append(len(body))
        body += b"%d 0 obj\n" % n + obj + b"\nendobj\n"
    xref = len(body)
    body += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for off in offsets:
        body += b"%010d 00000 n \n" % off
    body += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    with open(out, "wb") as f:
        f.write(body)


def main():
    out = sys.argv[1]
    pages = int(sys.argv[2]) if len(sys.argv) > 2 else 30
    size = int(sys.argv[3]) if len(sys.argv) > 3 else 2000
    objects = []  # bodies, object n at index n - 1

    def add(body):
        objects.append(body)
        return len(objects)

    add(b"")  # 1: catalog, filled in below
    add(b"")  # 2: page tree
    kids = []
    for p in range(pages):
        # A gradient varying per page and row, so no two streams are alike.
        line = bytes(((x * 255) // size + p * 7) & 0xFF for x in range(size) for _ in range(3))
        raw = b"".join(bytes((b + y) & 0xFF for b in line[:6]) + line[6:] for y in range(size))
        data = zlib.compress(raw, 6)
        image = add(b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB "
                    b"/BitsPerComponent 8 /Filter /FlateDecode /Length %d >>\nstream\n" % (size, size, len(data))
                    + data + b"\nendstream")
        content = b"q 612 0 0 612 0 0 cm /Im0 Do Q"
        contents = add(b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
        kids.append(add(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 612] /Resources << /XObject << /Im0 %d 0 R >> >> "
                        b"/Contents %d 0 R >>" % (image, contents)))
    write_pdf(out, objects, kids)


if __name__ == "__main__":
    main()
