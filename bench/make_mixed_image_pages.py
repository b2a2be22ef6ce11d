#!/usr/bin/python3
"""A PDF of N pages, each showing a JPEG (DCT, W x H, RGB) and a lossless
Flate RGB image (S x S), written by hand; the JPEGs come from Pillow.

    /usr/bin/python3 bench/make_mixed_image_pages.py out.pdf [pages=500] [jpeg=1024x768] [flate=512]
"""
import io
import sys
import zlib

from PIL import Image

from make_image_pages import write_pdf


def jpeg(width, height, page):
    # A smooth colour field with a per-page offset: a photo-like JPEG.
    img = Image.new("RGB", (width, height))
    img.putdata([((x + page * 5) & 0xFF, (y * 2) & 0xFF, ((x + y) // 3 + page) & 0xFF)
                 for y in range(height) for x in range(width)])
    out = io.BytesIO()
    img.save(out, "JPEG", quality=85)
    return out.getvalue()


def main():
    out = sys.argv[1]
    pages = int(sys.argv[2]) if len(sys.argv) > 2 else 500
    jw, jh = (int(v) for v in (sys.argv[3] if len(sys.argv) > 3 else "1024x768").split("x"))
    size = int(sys.argv[4]) if len(sys.argv) > 4 else 512
    objects = []

    def add(body):
        objects.append(body)
        return len(objects)

    add(b"")  # 1: catalog
    add(b"")  # 2: page tree
    kids = []
    base = jpeg(jw, jh, 0)
    for p in range(pages):
        # Every page its own JPEG bytes (a comment segment makes them differ) and its own gradient.
        marker = b"page %d" % p
        data = base[:2] + b"\xff\xfe" + (len(marker) + 2).to_bytes(2, "big") + marker + base[2:]
        dct = add(b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB "
                  b"/BitsPerComponent 8 /Filter /DCTDecode /Length %d >>\nstream\n" % (jw, jh, len(data))
                  + data + b"\nendstream")
        line = bytes(((x * 255) // size + p * 7) & 0xFF for x in range(size) for _ in range(3))
        raw = b"".join(bytes((b + y) & 0xFF for b in line[:6]) + line[6:] for y in range(size))
        raw = bytes((p >> 8, p & 0xFF, 0)) + raw[3:]  # no two pages alike
        packed = zlib.compress(raw, 6)
        flate = add(b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB "
                    b"/BitsPerComponent 8 /Filter /FlateDecode /Length %d >>\nstream\n" % (size, size, len(packed))
                    + packed + b"\nendstream")
        content = b"q 400 0 0 300 100 450 cm /Im0 Do Q q 250 0 0 250 100 100 cm /Im1 Do Q"
        contents = add(b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
        kids.append(add(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                        b"/Resources << /XObject << /Im0 %d 0 R /Im1 %d 0 R >> >> /Contents %d 0 R >>"
                        % (dct, flate, contents)))
    write_pdf(out, objects, kids)


if __name__ == "__main__":
    main()
