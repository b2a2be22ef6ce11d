#!/usr/bin/python3
# find-images against poppler's pdfimages: the listing (page, object, size,
# colour, bits) and the saved files (JPEGs byte for byte as "pdfimages -all"
# writes them, BMPs pixel for pixel against its PNG or TIFF files).
# Usage: image_oracle.py EXE PDF WORKDIR; prints "ok" or the differences.
import glob, json, os, subprocess, sys
from PIL import Image

exe, pdf, work = sys.argv[1:4]
saved = os.path.join(work, "ours")
found = json.loads(subprocess.run([exe, "find-images", "--input", pdf, "--output-dir", saved],
                                  capture_output=True, text=True, check=True).stdout)["data"]
colours = {"RGB": "rgb", "Gray": "gray", "CMYK": "cmyk", "Indexed": "index"}
ours = sorted((p, img["pixelWidth"], img["pixelHeight"], colours.get(img["colorSpace"], img["colorSpace"]),
               img["bitsPerComponent"]) for img in found["images"] for p in img["pageNumbers"])

listing = subprocess.run(["pdfimages", "-list", pdf], capture_output=True, text=True, check=True).stdout
rows = [line.split() for line in listing.splitlines()[2:]]
def row_key(r): return (int(r[0]), int(r[3]), int(r[4]), r[5], int(r[7]))
drawn = sorted(row_key(r) for r in rows if r[2] == "image")
masks = sorted(row_key(r) for r in rows if r[2] == "smask")
problems = []
# Every drawn image is listed; anything else listed is a soft mask that the
# page's resources name as well.
rest = list(ours)
for k in drawn:
    if k in rest: rest.remove(k)
    else: problems.append("not listed: %s" % (k,))
for k in rest:
    if k not in masks: problems.append("listed, not drawn: %s" % (k,))

# pdfimages' file of each image, by page, size, colour and bits (unique in
# these files); -all writes JPEGs as stored, CMYK as TIFF, the rest as PNG.
subprocess.run(["pdfimages", "-all", pdf, os.path.join(work, "p")], check=True)
files = sorted(glob.glob(os.path.join(work, "p-*")))
by_key = {}
for r, f in zip(rows, files): by_key.setdefault(row_key(r), f)
for img in found["images"]:
    key = (img["pageNumbers"][0], img["pixelWidth"], img["pixelHeight"],
           colours.get(img["colorSpace"], img["colorSpace"]), img["bitsPerComponent"])
    if key not in by_key: continue
    # pdfimages writes 1-bit palette images as their raw indices; those are
    # checked against pdftoppm's render instead (palette_oracle.py).
    if img["colorSpace"] == "Indexed" and img["bitsPerComponent"] == 1: continue
    mine = glob.glob(os.path.join(saved, "image_%d.*" % img["index"]))
    if len(mine) != 1:
        problems.append("image %d: files %s" % (img["index"], mine)); continue
    if mine[0].endswith(".jpg"):
        if open(mine[0], "rb").read() != open(by_key[key], "rb").read():
            problems.append("image %d: JPEG bytes differ" % img["index"])
        continue
    a = Image.open(mine[0]).convert("RGB").tobytes()
    theirs = Image.open(by_key[key])
    if theirs.mode == "CMYK":  # exported as R = max(0, 255 - C - K), and so on
        raw = theirs.tobytes()
        b = bytes(max(0, 255 - raw[i + c] - raw[i + 3]) for i in range(0, len(raw), 4) for c in range(3))
    else:
        b = theirs.convert("RGB").tobytes()
    if a != b: problems.append("image %d (%s): pixels %s != %s" % (img["index"], by_key[key], a.hex(), b.hex()))
print("ok" if not problems else "\n".join(problems))
