#!/usr/bin/python3
"""Contact sheets for checking bench/realdocs --folder by eye: for up to N runs of each verdict, the
input and the output cropped around the first occurrence (rendered with pdftoppm), one sheet a
verdict with each run's label and the judge's reasons.

    bench/judge_crops.py --json RUNS.json --keep KEEPDIR --out DIR [-n 30] [--command find-replace]

RUNS.json and KEEPDIR come from bench/realdocs --folder ... --json RUNS.json --keep KEEPDIR. Needs
Pillow (Debian python3-pil) and poppler-utils."""
import argparse
import json
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import corpus_judge as cj  # noqa: E402

DPI = 110


def crop(pdf, page, box, tmp, tag):
    from PIL import Image
    prefix = os.path.join(tmp, tag)
    subprocess.run(["pdftoppm", "-r", str(DPI), "-png", "-f", str(page), "-l", str(page), "-singlefile", pdf, prefix],
                   capture_output=True)
    if not os.path.exists(prefix + ".png"):
        return None
    im = Image.open(prefix + ".png").convert("RGB")
    s = DPI / 72.0
    return im.crop(tuple(int(v * s) for v in box))


def kept_output(case, keep):
    base = case["file"][:-4]
    if case["command"] == "redact":
        return os.path.join(keep, "%s--redact-%s.pdf" % (base, case["kind"]))
    return os.path.join(keep, "%s--%s-%s.pdf" % (base, case["kind"], case["mode"]))


def label_font():
    """A face that writes any label (terms in Greek, Hebrew, arrows); PIL's own writes Latin-1 only."""
    from PIL import ImageFont
    for path in ("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                 "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf"):
        if os.path.exists(path):
            return ImageFont.truetype(path, 10)
    return None


def save_sheet(tiles, path):
    """Input beside output, eight runs a sheet so that each stays readable."""
    from PIL import Image, ImageDraw
    width = max(t[2].width for t in tiles) * 2 + 30
    height = sum(max(t[2].height, t[3].height if t[3] else 0) + 30 for t in tiles)
    sheet = Image.new("RGB", (max(width, 700), height), "white")
    d = ImageDraw.Draw(sheet)
    font = label_font()
    y = 0
    for label, why, a, b in tiles:
        d.text((4, y), label, fill=(200, 0, 0), font=font)
        d.text((4, y + 11), why, fill=(0, 0, 160), font=font)
        sheet.paste(a, (4, y + 24))
        if b is not None:
            sheet.paste(b, (a.width + 20, y + 24))
        d.rectangle([a.width + 10, y + 24, a.width + 12, y + 24 + a.height], fill=(0, 160, 0))
        y += max(a.height, b.height if b else 0) + 30
    sheet.save(path)
    print(path, len(tiles))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--json", required=True)
    ap.add_argument("--keep", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("-n", type=int, default=30)
    ap.add_argument("--command", default="find-replace")
    args = ap.parse_args()
    with open(args.json) as f:
        runs = json.load(f)
    folder = runs["folder"]
    cases = [c for c in runs["cases"] if c.get("command") == args.command]
    os.makedirs(args.out, exist_ok=True)
    rnd = random.Random(7)
    listing = []
    with tempfile.TemporaryDirectory() as tmp:
        for verdict in ("right", "warned", "wrong", "silent"):
            sel = [c for c in cases if c["verdict"] == verdict]
            rnd.shuffle(sel)
            tiles = []
            for k, c in enumerate(sel[:args.n]):
                src = os.path.join(folder, c["file"])
                out = kept_output(c, args.keep)
                pages = cj.read_pages(src) or []
                task = cj.Task(c["kind"], c["search"], c["replace"], c["regex"])
                where = None
                for pno, p in enumerate(pages, 1):
                    occ = cj.occurrences(task.pattern(), p.words)
                    if occ:
                        ws = [p.words[i] for i in occ[0]]
                        h = max(w.h for w in ws)
                        box = (max(0, min(w.x0 for w in ws) - 120), max(0, min(w.y0 for w in ws) - 2.5 * h),
                               min(p.w, max(w.x1 for w in ws) + 120), min(p.h, max(w.y1 for w in ws) + 2.5 * h))
                        where = (pno, box)
                        break
                if where is None:
                    continue
                a = crop(src, where[0], where[1], tmp, "a%d" % k)
                b = crop(out, where[0], where[1], tmp, "b%d" % k) if os.path.exists(out) else None
                label = "%d. %s p%d %s %s %r->%r" % (k + 1, c["file"][:40], where[0], c["kind"], c.get("mode", ""),
                                                    c["search"][:30], c["replace"][:30])
                why = "; ".join(c.get("wrong") or c.get("warnings") or [])[:160]
                listing.append("%s %s | %s" % (verdict, label, why))
                tiles.append((label, why, a, b))
            for part in range(0, len(tiles), 8):
                save_sheet(tiles[part:part + 8], os.path.join(args.out, "%s-%s-%d.png" % (args.command, verdict,
                                                                                         part // 8 + 1)))
    with open(os.path.join(args.out, "%s-list.txt" % args.command), "w") as f:
        f.write("\n".join(listing) + "\n")


if __name__ == "__main__":
    main()
