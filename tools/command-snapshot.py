#!/usr/bin/python3
"""Runs the built commands over every PDF of the test corpus and writes what
they print and write into one folder, so two builds can be compared byte for
byte (diff -r). Usage: command-snapshot.py EXE OUTDIR [PDF ...]

Every command is run: the reports, find-replace in each fitting mode, the page
and document commands, forms, marking, redaction, metadata, PDF/A, images,
encryption and signing. Written files are recorded by their SHA-256 after the
clock's traces are blanked (PDF dates and XMP dates, and the signature
contents of a signed file), so two runs of one build agree. Encrypted outputs
depend on random salts: they are recorded through their decryption. Runs go
in parallel (SNAPSHOT_JOBS, default the number of processors)."""
import concurrent.futures, hashlib, json, os, re, shutil, subprocess, sys, tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
exe, out = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
os.makedirs(out, exist_ok=True)
work = tempfile.mkdtemp(prefix="snapshot-")

pdfs = []
for base in ("tests", "examples"):
    for dirpath, _, files in os.walk(os.path.join(ROOT, base)):
        pdfs += [os.path.join(dirpath, f) for f in files if f.endswith(".pdf")]
pdfs.sort()
pdfs += sys.argv[3:]  # further PDFs (generated dense documents)

STAMP = os.path.join(ROOT, "tests/fixtures/marking/stamp.pdf")
PHOTO = os.path.join(ROOT, "tests/fixtures/images/photo.jpg")
CERT = os.path.join(ROOT, "tests/fixtures/signatures/signer.p12")

PDF_DATE = re.compile(rb"D:\d{4,14}(?:[Z+\-](?:\d\d'?(?:\d\d'?)?)?)?")
XMP_DATE = re.compile(rb"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(?:\.\d+)?(?:Z|[+\-]\d\d:\d\d)?")
SIG_CONTENTS = re.compile(rb"/Contents\s*<[0-9A-Fa-f]*>")


def blank(data, signed=False):
    data = PDF_DATE.sub(lambda m: b"D:" + b"0" * (len(m.group(0)) - 2), data)
    data = XMP_DATE.sub(lambda m: b"0" * len(m.group(0)), data)
    if signed:
        data = SIG_CONTENTS.sub(lambda m: b"/Contents <" + b"0" * (len(m.group(0)) - 12) + b">", data)
    return data


def digest(path, signed=False):
    with open(path, "rb") as f:
        return hashlib.sha256(blank(f.read(), signed)).hexdigest().encode()


def execute(args, env=None):
    try:
        p = subprocess.run([exe] + args, capture_output=True, timeout=120, env=env)
        # The scratch folder's name is random: outputs name it as WORK.
        return p.stdout.replace(work.encode(), b"WORK") + b"\nrc=" + str(p.returncode).encode() + b"\n", p
    except subprocess.TimeoutExpired:
        return b"TIMEOUT\n", None


def record(tag, rec):
    with open(os.path.join(out, tag), "wb") as f:
        f.write(rec)


def run(tag, args, outfile=None, signed=False):
    rec, _ = execute(args)
    if outfile and os.path.exists(outfile):
        rec += b"out-sha256=" + digest(outfile, signed) + b"\n"
        os.remove(outfile)
    record(tag, rec)


def run_dir(tag, args, folder):
    rec, _ = execute(args)
    if os.path.isdir(folder):
        for name in sorted(os.listdir(folder)):
            rec += name.encode() + b" " + digest(os.path.join(folder, name)) + b"\n"
        shutil.rmtree(folder)
    record(tag, rec)


def run_encrypt(tag, pdf, tmp):
    enc, dec = tmp + ".enc.pdf", tmp + ".dec.pdf"
    rec, _ = execute(["encrypt", "--input", pdf, "--output", enc, "--user-password", "u",
                      "--owner-password", "o", "--permissions", "Print,CopyText"])
    if os.path.exists(enc):
        r2, _ = execute(["decrypt", "--input", enc, "--output", dec, "--password", "o"])
        rec += b"decrypt: " + r2
        if os.path.exists(dec):
            rec += b"out-sha256=" + digest(dec) + b"\n"
            os.remove(dec)
        os.remove(enc)
    record(tag, rec)


def words_of(pdf):
    try:
        t = json.loads(subprocess.run([exe, "extract-text", "--input", pdf], capture_output=True,
                                      timeout=120).stdout)
        txt = json.dumps(t.get("data"))
        return sorted(set(w for w in re.findall(r"[A-Za-z]{3,}", txt)
                          if w not in ("text", "pages", "pageNumber", "data", "totalPages", "warnings")))[:3]
    except Exception:
        return []


def field_names(pdf):
    try:
        t = json.loads(subprocess.run([exe, "list-fields", "--input", pdf], capture_output=True,
                                      timeout=120).stdout)
        data = t.get("data") or []
        if isinstance(data, dict):
            data = data.get("fields") or []
        return [f.get("name") for f in data if isinstance(f, dict) and f.get("name")][:3]
    except Exception:
        return []


FITS = [None, "PreserveWidth", "Adaptive", "FitToPage"]


def document(i, pdf):
    label = os.path.relpath(pdf, ROOT) if pdf.startswith(ROOT + os.sep) else os.path.basename(pdf)
    name = "%03d-%s" % (i, re.sub(r"[^A-Za-z0-9.-]", "_", label))
    tmp = os.path.join(work, "%03d" % i)
    o = tmp + ".pdf"
    run(name + ".inspect", ["inspect", "--input", pdf])
    run(name + ".dump", ["dump-structure", "--input", pdf])
    run(name + ".analyze", ["analyze-pages", "--input", pdf])
    run(name + ".text", ["extract-text", "--input", pdf])
    run(name + ".stext", ["extract-text", "--input", pdf, "--structured"])
    words = words_of(pdf) or ["the"]
    for w in words:
        for fit in FITS:
            for full in (False, True):
                opts = {}
                if fit:
                    opts["textFitting"] = fit
                if full:
                    opts["useIncrementalUpdate"] = False
                tag = "%s.fr-%s-%s-%s" % (name, w, fit or "none", "full" if full else "inc")
                run(tag, ["find-replace", "--input", pdf, "--output", o, "--search", w,
                          "--replace", w + "-longer-word", "--options", json.dumps(opts)], o)
        run("%s.fr-%s-short" % (name, w), ["find-replace", "--input", pdf, "--output", o, "--search", w,
                                           "--replace", "x"], o)
    run(name + ".fr-regex", ["find-replace", "--input", pdf, "--output", o, "--pairs",
                             json.dumps([{"search": "[a-z]+e", "replace": "Q$0"}]),
                             "--options", json.dumps({"useRegex": True, "caseSensitive": False,
                                                      "textFitting": "Adaptive"})], o)
    run(name + ".fr-greek", ["find-replace", "--input", pdf, "--output", o, "--search", words[0],
                             "--replace", "\u03a9\u03bc\u03ad\u03b3\u03b1"], o)
    # Reports.
    for cmd in ("bookmarks", "list-fields", "get-metadata", "find-images", "verify"):
        run(name + "." + cmd, [cmd, "--input", pdf])
    run(name + ".verify-all", ["verify", "--input", pdf, "--all"])
    run(name + ".pdfa-validate-1b", ["pdfa-validate", "--input", pdf, "--level", "1b"])
    run(name + ".pdfa-validate-3u", ["pdfa-validate", "--input", pdf, "--level", "3u"])
    run_dir(name + ".find-images-dir", ["find-images", "--input", pdf, "--output-dir", tmp + ".img"],
            tmp + ".img")
    # Pages and documents.
    run(name + ".merge", ["merge", "--inputs", pdf, pdf, "--output", o], o)
    run_dir(name + ".split", ["split", "--input", pdf, "--output-dir", tmp + ".split"], tmp + ".split")
    run_dir(name + ".split-bm", ["split", "--input", pdf, "--output-dir", tmp + ".splitbm",
                                 "--by-bookmarks", "--max-depth", "2"], tmp + ".splitbm")
    run(name + ".extract-pages", ["extract-pages", "--input", pdf, "--output", o, "--pages", "1,1"], o)
    run(name + ".rotate", ["rotate", "--input", pdf, "--output", o, "--angle", "90"], o)
    run(name + ".crop", ["crop", "--input", pdf, "--output", o, "--rect",
                         '{"x":36,"y":36,"width":300,"height":400}'], o)
    run(name + ".reorder", ["reorder", "--input", pdf, "--output", o, "--order", "1"], o)
    run(name + ".delete-pages", ["delete-pages", "--input", pdf, "--output", o, "--pages", "1"], o)
    run(name + ".insert-blank", ["insert-blank-pages", "--input", pdf, "--output", o, "--insertions",
                                 '[{"afterPage":0,"size":"A4"},{"afterPage":1}]'], o)
    run(name + ".optimize", ["optimize", "--input", pdf, "--output", o], o)
    run(name + ".optimize-all", ["optimize", "--input", pdf, "--output", o, "--options",
                                 json.dumps({"compressStreams": True, "removeDuplicateObjects": True,
                                             "downsampleImages": True, "maxImageDpi": 72,
                                             "removeMetadata": True})], o)
    # Forms.
    fields = field_names(pdf)
    if fields:
        values = json.dumps({f: "Snapshot" for f in fields})
        run(name + ".fill", ["fill-form", "--input", pdf, "--output", o, "--fields", values], o)
        run(name + ".fill-flat", ["fill-form", "--input", pdf, "--output", o, "--fields", values,
                                  "--flatten"], o)
    # Marking and redaction.
    run(name + ".redact", ["redact", "--input", pdf, "--output", o, "--redactions",
                           json.dumps([{"text": words[0]}, {"text": "\\d+", "isRegex": True},
                                       {"area": {"x": 0, "y": 0, "width": 100, "height": 100},
                                        "pageNumber": 1}])], o)
    run(name + ".watermark", ["watermark", "--input", pdf, "--output", o, "--text", "DRAFT"], o)
    run(name + ".watermark-top", ["watermark", "--input", pdf, "--output", o, "--text", "Top",
                                  "--options", '{"position":"Top","opacity":0.3}'], o)
    run(name + ".stamp", ["stamp", "--input", pdf, "--output", o, "--stamp", STAMP], o)
    run(name + ".stamp-under", ["stamp", "--input", pdf, "--output", o, "--stamp", STAMP,
                                "--mode", "underlay", "--options", '{"opacity":0.5}'], o)
    run(name + ".bates", ["bates-stamp", "--input", pdf, "--output", o, "--options",
                          '{"prefix":"S-","confidentialityLabel":"C"}'], o)
    # Metadata and PDF/A.
    run(name + ".set-info", ["set-info", "--input", pdf, "--output", o, "--info",
                             '{"title":"Snapshot","custom":{"K":"V"}}'], o)
    run(name + ".set-xmp", ["set-xmp", "--input", pdf, "--output", o, "--xmp",
                            '<x:xmpmeta xmlns:x="adobe:ns:meta/"/>'], o)
    for cmd in ("remove-xmp", "remove-info", "remove-metadata"):
        run(name + "." + cmd, [cmd, "--input", pdf, "--output", o], o)
    for level in ("1b", "2u", "3b"):
        run(name + ".pdfa-" + level, ["pdfa-convert", "--input", pdf, "--output", o, "--level", level], o)
    # Images, security, signatures.
    run(name + ".replace-image", ["replace-image", "--input", pdf, "--output", o, "--image", PHOTO,
                                  "--options", '{"scaleMode":"ScaleToFit"}'], o)
    run_encrypt(name + ".encrypt", pdf, tmp)
    run(name + ".decrypt", ["decrypt", "--input", pdf, "--output", o, "--password", "test"], o)
    run(name + ".sign", ["sign", "--input", pdf, "--output", o, "--cert", CERT, "--cert-password",
                         "test-pass", "--reason", "Snapshot", "--visible", "--page", "1", "--rect",
                         '{"x":40,"y":40,"width":160,"height":50}'], o, signed=True)


jobs = int(os.environ.get("SNAPSHOT_JOBS", os.cpu_count() or 1))
with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
    for f in [pool.submit(document, i, pdf) for i, pdf in enumerate(pdfs)]:
        f.result()
shutil.rmtree(work, ignore_errors=True)
print(len(pdfs), "documents")
