#!/usr/bin/python3
"""Writes one-page PDFs whose content is hostile to a reader's memory.

  make-content-bombs.py FOLDER [GIB]

flate-bomb.pdf   one line of text, then GIB (default 10) GiB of spaces in one
                 Flate stream of about a thousandth of that size: identical
                 fully flushed deflate blocks of one MiB each, repeated.
ops-flood.pdf    "(a)Tj" ten million times in one Flate stream.
path-flood.pdf   "0 0 m 1 1 l" five million times in one Flate stream.

The files are written by hand (offsets counted here), so no PDF library is
needed; they are made for benches and are not committed.
"""
import os
import sys
import zlib


def deflate_repeated(head, block, count, tail=b""):
    """head, then block count times, then tail, as one zlib stream."""
    z = zlib.compressobj(9)
    parts = [z.compress(head), z.flush(zlib.Z_FULL_FLUSH)]
    packed = z.compress(block) + z.flush(zlib.Z_FULL_FLUSH)
    parts.append(packed * count)
    parts.append(z.compress(tail) + z.flush(zlib.Z_FINISH))
    return b"".join(parts)


def write_pdf(path, content):
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
        b"<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
        b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(content) + content + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for at in offsets:
        out += b"%010d 00000 n \n" % at
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    with open(path, "wb") as f:
        f.write(out)


def main():
    folder = sys.argv[1]
    gib = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    os.makedirs(folder, exist_ok=True)
    head = b"BT /F1 12 Tf 72 700 Td (Readable line before the bomb) Tj ET\n"
    write_pdf(os.path.join(folder, "flate-bomb.pdf"), deflate_repeated(head, b" " * (1 << 20), gib * 1024))
    flood = b"BT /F1 12 Tf 72 700 Td\n"
    write_pdf(os.path.join(folder, "ops-flood.pdf"), deflate_repeated(flood, b"(a)Tj" * 100000, 100, b"\nET\n"))
    write_pdf(os.path.join(folder, "path-flood.pdf"), deflate_repeated(b"", b"0 0 m 1 1 l " * 100000, 50, b"S\n"))


if __name__ == "__main__":
    main()
