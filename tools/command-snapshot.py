#!/usr/bin/python3
"""Runs the built commands over every PDF of the test corpus and writes what
they print and write into one folder, so two builds can be compared byte for
byte (diff -r). Usage: command-snapshot.py EXE OUTDIR"""
import hashlib, json, os, re, subprocess, sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
exe, out = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
os.makedirs(out, exist_ok=True)

pdfs = []
for base in ("tests", "examples"):
    for dirpath, _, files in os.walk(os.path.join(ROOT, base)):
        pdfs += [os.path.join(dirpath, f) for f in files if f.endswith(".pdf")]
pdfs.sort()
extra = sys.argv[3:]  # further PDFs (generated dense documents)
pdfs += extra

def run(tag, args, outfile=None):
    try:
        p = subprocess.run([exe] + args, capture_output=True, timeout=120)
        rec = p.stdout + b"\nrc=" + str(p.returncode).encode() + b"\n"
    except subprocess.TimeoutExpired:
        rec = b"TIMEOUT\n"
    if outfile and os.path.exists(outfile):
        with open(outfile, "rb") as f:
            rec += b"out-sha256=" + hashlib.sha256(f.read()).hexdigest().encode() + b"\n"
        os.remove(outfile)
    with open(os.path.join(out, tag), "wb") as f:
        f.write(rec)

FITS = [None, "PreserveWidth", "Adaptive", "FitToPage"]
for i, pdf in enumerate(pdfs):
    label = os.path.relpath(pdf, ROOT) if pdf.startswith(ROOT + os.sep) else os.path.basename(pdf)
    name = "%03d-%s" % (i, re.sub(r"[^A-Za-z0-9.-]", "_", label))
    run(name + ".inspect", ["inspect", "--input", pdf])
    run(name + ".dump", ["dump-structure", "--input", pdf])
    run(name + ".analyze", ["analyze-pages", "--input", pdf])
    run(name + ".text", ["extract-text", "--input", pdf])
    run(name + ".stext", ["extract-text", "--input", pdf, "--structured"])
    # Words to search for: taken from the plain text when there is any.
    words = []
    try:
        t = json.loads(subprocess.run([exe, "extract-text", "--input", pdf], capture_output=True,
                                      timeout=120).stdout)
        txt = json.dumps(t.get("data"))
        words = sorted(set(w for w in re.findall(r"[A-Za-z]{3,}", txt)
                           if w not in ("text", "pages", "pageNumber", "data", "totalPages", "warnings")))[:3]
    except Exception:
        pass
    words = words or ["the"]
    tmp = os.path.join(out, "tmp.pdf")
    for w in words:
        for fit in FITS:
            for full in (False, True):
                opts = {}
                if fit:
                    opts["textFitting"] = fit
                if full:
                    opts["useIncrementalUpdate"] = False
                tag = "%s.fr-%s-%s-%s" % (name, w, fit or "none", "full" if full else "inc")
                run(tag, ["find-replace", "--input", pdf, "--output", tmp, "--search", w,
                          "--replace", w + "-longer-word", "--options", json.dumps(opts)], tmp)
        run("%s.fr-%s-short" % (name, w), ["find-replace", "--input", pdf, "--output", tmp, "--search", w,
                                           "--replace", "x"], tmp)
    run(name + ".fr-regex", ["find-replace", "--input", pdf, "--output", tmp, "--pairs",
                             json.dumps([{"search": "[a-z]+e", "replace": "Q$0"}]),
                             "--options", json.dumps({"useRegex": True, "caseSensitive": False,
                                                      "textFitting": "Adaptive"})], tmp)
print(len(pdfs), "documents")
