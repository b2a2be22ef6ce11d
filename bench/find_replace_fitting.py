#!/usr/bin/python3
"""Times find-replace on one page of N "(Acme) Tj" operators, with and without
PreserveWidth fitting, for N = 10k, 20k and 40k. Run by hand, never as a test:

    bench/find_replace_fitting.py build/rel/vorn-pdf

Fitting puts a Tz pair around every replaced operator, so the fitted run
writes three times the operators; its time should stay within a small factor
of the plain run and grow linearly with N."""
import os
import subprocess
import sys
import tempfile
import time

COUNTS = (10000, 20000, 40000)
REPEATS = 3


def make_pdf(path, count):
    # Hand-written: a simple font with its own widths, so that Acme and Zeta
    # measure differently and every replacement gets fitted.
    widths = " ".join(str(400 + (c % 7) * 50) for c in range(32, 127))
    ops = ["BT", "/F1 1 Tf", "10 10 Td"]
    ops += ["(Acme) Tj" if i % 2 == 0 else "(Acme) Tj 0.001 0 Td" for i in range(count)]
    ops.append("ET")
    content = ("\n".join(ops) + "\n").encode("latin-1")
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
        b"/Contents 4 0 R >>",
        b"<< /Length " + str(len(content)).encode() + b" >>\nstream\n" + content + b"endstream",
        ("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /FirstChar 32 "
         "/LastChar 126 /Widths [" + widths + "] >>").encode(),
    ]
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += str(number).encode() + b" 0 obj\n" + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 " + str(len(objects) + 1).encode() + b"\n0000000000 65535 f \n"
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size " + str(len(objects) + 1).encode() + b" /Root 1 0 R >>\nstartxref\n"
    out += str(xref).encode() + b"\n%%EOF\n"
    with open(path, "wb") as f:
        f.write(out)


def best_time(args):
    best = None
    for _ in range(REPEATS):
        start = time.perf_counter()
        subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def main():
    exe = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/rel/vorn-pdf")
    with tempfile.TemporaryDirectory() as work:
        print(f"{'operators':>10} {'plain s':>9} {'fitted s':>9} {'ratio':>6}")
        rows = []
        for count in COUNTS:
            doc = os.path.join(work, f"acme-{count}.pdf")
            make_pdf(doc, count)
            base = [exe, "find-replace", "--input", doc, "--output", os.path.join(work, "out.pdf"),
                    "--search", "Acme", "--replace", "Zeta"]
            plain = best_time(base)
            fitted = best_time(base + ["--options", '{"textFitting":"PreserveWidth"}'])
            rows.append((count, plain, fitted))
            print(f"{count:>10} {plain:>9.3f} {fitted:>9.3f} {fitted / plain:>6.2f}")
        first, last = rows[0], rows[-1]
        print(f"growth {first[0]} -> {last[0]} operators: plain x{last[1] / first[1]:.2f}, "
              f"fitted x{last[2] / first[2]:.2f} (linear: x{last[0] / first[0]:.0f})")


if __name__ == "__main__":
    main()
