#!/usr/bin/python3
# The BMPs find-images saves for the palette images of wrapped.pdf against
# pdftoppm's render of the page: each image pixel's colour sampled at the
# centre of the block it covers. wrapped.pdf draws its k-th image at 50 x 50
# points with its lower left corner at (60 k, 100); the palette images are
# the 4th to 6th drawn, told apart by size and depth.
# Usage: palette_oracle.py EXE PDF WORKDIR; prints "ok" or the differences.
import json, os, subprocess, sys
from PIL import Image

exe, pdf, work = sys.argv[1:4]
saved = os.path.join(work, "ours")
found = json.loads(subprocess.run([exe, "find-images", "--input", pdf, "--output-dir", saved],
                                  capture_output=True, text=True, check=True).stdout)["data"]
dpi = 288
subprocess.run(["pdftoppm", "-r", str(dpi), "-f", "1", "-l", "1", "-singlefile", pdf, os.path.join(work, "page")],
               check=True)
page = Image.open(os.path.join(work, "page.ppm")).convert("RGB")
scale = dpi / 72.0
problems = []
checked = 0
for img in found["images"]:
    if img["colorSpace"] != "Indexed": continue
    i, w, h = img["index"], img["pixelWidth"], img["pixelHeight"]
    k = {(4, 3, 8): 3, (5, 2, 4): 4, (9, 2, 1): 5}[(w, h, img["bitsPerComponent"])]
    ours = Image.open(os.path.join(saved, "image_%d.bmp" % i)).convert("RGB")
    for y in range(h):
        for x in range(w):
            px = (60 * k + (x + 0.5) * 50.0 / w) * scale
            py = (792 - 150 + (y + 0.5) * 50.0 / h) * scale
            a = ours.getpixel((x, y))
            b = page.getpixel((int(px), int(py)))
            if max(abs(p - q) for p, q in zip(a, b)) > 3:
                problems.append("image %d pixel %d,%d: %s != %s" % (i, x, y, a, b))
    checked += 1
print("ok" if checked == 3 and not problems else "\n".join(problems) or "checked %d" % checked)
