#!/usr/bin/python3
"""Regenerates tests/fixtures/realdocs/*.pdf and its manifest with the document producers
installed on this machine (LibreOffice Writer and Calc, Chromium, pdflatex, pandoc, groff,
ghostscript's ps2pdf, pango/cairo, reportlab). The sources are written to tools/realdocs/src/.

    tools/make-realdocs.py [--only PRODUCER]
    tools/make-realdocs.py --wide [--out DIR] [--only PRODUCER]

--wide runs the producers of WIDE_JOBS (XeLaTeX and LuaLaTeX, pdflatex with microtype, Impress,
Draw, wkhtmltopdf, WeasyPrint, Chromium, fop, a2ps, enscript, paps, Inkscape, asciidoctor-pdf,
matplotlib, gnuplot) on every kind of document, into DIR (by default /work/corpus-gen/realdocs-wide,
outside the project) with its own manifest.json; the files of COMMITTED_WIDE also go to
tests/fixtures/realdocs. Needs the producers only to regenerate; tests use the committed PDFs."""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(HERE, "realdocs"))

import content  # noqa: E402
import more_producers  # noqa: E402
import render  # noqa: E402

SRC = os.path.join(HERE, "realdocs", "src")
OUT = os.path.join(ROOT, "tests", "fixtures", "realdocs")
FONTS = "/usr/share/fonts/truetype"

# (producer, document, options)
JOBS = [
    ("writer-odt", "invoice", {}), ("writer-odt", "contract", {}), ("writer-odt", "letter", {}),
    ("writer-odt", "report", {}), ("writer-odt", "form", {}),
    ("writer-docx", "invoice", {}), ("writer-docx", "contract", {}), ("writer-docx", "letter", {}),
    ("writer-docx", "report", {}),
    ("calc", "invoice", {}),
    ("chromium", "invoice", {}), ("chromium", "contract", {}), ("chromium", "letter", {}),
    ("chromium", "report", {}), ("chromium", "form", {}),
    ("chromium-webfont", "invoice", {}), ("chromium-webfont", "letter", {}),
    ("chromium-webfont", "report", {}),
    ("pdflatex", "invoice", {}), ("pdflatex", "contract", {"cm": True}), ("pdflatex", "letter", {}),
    ("pdflatex", "report", {}),
    ("pandoc", "invoice", {}), ("pandoc", "letter", {}),
    ("groff-pdf", "invoice", {}), ("groff-pdf", "contract", {}), ("groff-pdf", "letter", {}),
    ("groff-ps2pdf", "invoice", {}), ("groff-ps2pdf", "contract", {}), ("groff-ps2pdf", "letter", {}),
    ("pango", "invoice", {}), ("pango", "letter", {}), ("pango", "report", {"font": "DejaVu Serif 10"}),
    ("reportlab", "invoice", {}), ("reportlab", "contract", {}), ("reportlab", "letter", {"ttf": True}),
    ("reportlab", "report", {"ttf": True}), ("reportlab", "form", {}),
]


# The further producers, each on the documents its users make with it.
TEXT_DOCS = ["invoice", "contract", "letter", "report", "statement", "listing"]
WIDE_JOBS = (
    [("xelatex", d, {}) for d in TEXT_DOCS] + [("xelatex", "statement", {"font": "Linux Libertine O", "tag": "libertine"})]
    + [("lualatex", d, {"font": "Liberation Serif"}) for d in TEXT_DOCS]
    + [("pdflatex-microtype", d, {}) for d in TEXT_DOCS] + [("pdflatex-microtype", "invoice", {"landscape": True, "tag": "landscape"})]
    + [("impress", d, {}) for d in ("slides", "invoice", "statement")]
    + [("draw", d, {}) for d in ("slides", "form", "statement")]
    + [(p, d, {}) for p in ("wkhtmltopdf", "weasyprint", "chromium-print", "fop") for d in TEXT_DOCS + ["form"]]
    + [(p, d, {}) for p in ("a2ps", "enscript", "paps") for d in ("invoice", "letter", "listing", "statement")]
    + [("inkscape", d, {}) for d in ("invoice", "statement", "letter")]
    + [("asciidoctor-pdf", d, {}) for d in ("invoice", "contract", "listing", "statement")]
    + [("matplotlib", d, {}) for d in ("invoice", "statement")]
    + [("gnuplot", d, {}) for d in ("invoice", "statement")]
    + [(p, "statement", {}) for p in ("writer-odt", "writer-docx", "pdflatex", "groff-ps2pdf", "groff-pdf", "pandoc")]
)
# The wide documents also committed to tests/fixtures/realdocs: one or two a producer, small ones.
COMMITTED_WIDE = {
    "xelatex-statement", "xelatex-report", "lualatex-contract", "lualatex-invoice", "pdflatex-microtype-statement",
    "pdflatex-microtype-invoice-landscape", "impress-slides", "draw-statement", "wkhtmltopdf-invoice",
    "wkhtmltopdf-statement", "weasyprint-statement", "weasyprint-report", "chromium-print-statement",
    "fop-invoice", "fop-report", "a2ps-invoice", "enscript-listing", "paps-statement", "inkscape-statement",
    "asciidoctor-pdf-invoice", "asciidoctor-pdf-listing", "matplotlib-statement", "gnuplot-invoice",
    "writer-odt-statement", "groff-ps2pdf-statement",
}


def run(cmd, **kw):
    r = subprocess.run(cmd, capture_output=True, text=True, **kw)
    if r.returncode != 0:
        raise RuntimeError("%s failed (%d): %s %s" % (cmd[0], r.returncode, r.stdout[-800:], r.stderr[-800:]))
    return r


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def soffice(src, fmt, outdir, tmp):
    profile = "file://" + os.path.join(tmp, "lo-profile")
    run(["soffice", "-env:UserInstallation=" + profile, "--headless", "--convert-to", fmt,
         "--outdir", outdir, src])


def make(producer, name, opts, tmp):
    blocks = content.DOCS[name]
    base = "%s-%s" % (producer, name) + ("-" + opts["tag"] if opts.get("tag") else "")
    pdf = os.path.join(OUT, base + ".pdf")
    work = os.path.join(tmp, base)
    os.makedirs(work, exist_ok=True)
    if producer in more_producers.TOOLS:
        os.makedirs(SRC, exist_ok=True)
        more_producers.make(producer, name, blocks, opts, work, pdf, os.path.join(SRC, base))
    elif producer in ("writer-odt", "writer-docx"):
        fodt = os.path.join(work, name + ".fodt")
        write(fodt, render.fodt(blocks))
        ext = "odt" if producer == "writer-odt" else "docx"
        soffice(fodt, ext if ext == "odt" else 'docx:MS Word 2007 XML', work, tmp)
        src = os.path.join(SRC, base + "." + ext)
        os.makedirs(SRC, exist_ok=True)
        shutil.copy(os.path.join(work, name + "." + ext), src)
        soffice(src, "pdf:writer_pdf_Export", work, tmp)
        shutil.move(os.path.join(work, base + ".pdf"), pdf)
    elif producer == "calc":
        src = os.path.join(SRC, base + ".fods")
        write(src, render.fods_invoice(blocks))
        soffice(src, "pdf:calc_pdf_Export", work, tmp)
        shutil.move(os.path.join(work, base + ".pdf"), pdf)
    elif producer.startswith("chromium"):
        webfont = None
        if producer == "chromium-webfont":
            webfont = (FONTS + "/dejavu/DejaVuSerif.ttf", FONTS + "/dejavu/DejaVuSerif-Bold.ttf")
        src = os.path.join(SRC, base + ".html")
        write(src, render.html(blocks, webfont))
        run(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-pdf-header-footer",
             "--user-data-dir=" + os.path.join(tmp, "chromium-profile"),
             "--print-to-pdf=" + pdf, "file://" + src])
    elif producer == "pdflatex":
        src = os.path.join(SRC, base + ".tex")
        cm = opts.get("cm", False)
        write(src, render.latex(blocks, twocolumn=(name == "report"), tounicode=not cm, lmodern=not cm))
        run(["pdflatex", "-interaction=nonstopmode", "-halt-on-error", "-output-directory", work, src],
            env=dict(os.environ, SOURCE_DATE_EPOCH="1741910400", FORCE_SOURCE_DATE="1"))
        shutil.move(os.path.join(work, base + ".pdf"), pdf)
    elif producer == "pandoc":
        src = os.path.join(SRC, base + ".md")
        write(src, render.markdown(blocks))
        run(["pandoc", src, "-o", pdf, "-V", "geometry:margin=2.2cm", "-V", "fontsize=11pt"],
            cwd=work, env=dict(os.environ, SOURCE_DATE_EPOCH="1741910400"))
    elif producer in ("groff-pdf", "groff-ps2pdf"):
        src = os.path.join(SRC, base + ".ms")
        write(src, render.ms(blocks))
        if producer == "groff-pdf":
            r = subprocess.run(["groff", "-k", "-t", "-ms", "-Tpdf", src], capture_output=True)
            if r.returncode:
                raise RuntimeError(r.stderr.decode())
            with open(pdf, "wb") as f:
                f.write(r.stdout)
        else:
            ps = os.path.join(work, base + ".ps")
            r = subprocess.run(["groff", "-k", "-t", "-ms", "-Tps", src], capture_output=True)
            if r.returncode:
                raise RuntimeError(r.stderr.decode())
            with open(ps, "wb") as f:
                f.write(r.stdout)
            run(["ps2pdf", "-dPDFSETTINGS=/default", ps, pdf])
    elif producer == "pango":
        import pango_docs
        pango_docs.render(blocks, pdf, **({"font": opts["font"]} if "font" in opts else {}))
    elif producer == "reportlab":
        import reportlab_docs
        ttf = None
        if opts.get("ttf"):
            d = FONTS + "/dejavu/"
            ttf = (d + "DejaVuSans.ttf", d + "DejaVuSans-Bold.ttf", d + "DejaVuSans-Oblique.ttf")
        reportlab_docs.render(blocks, pdf, ttf)
    else:
        raise ValueError(producer)
    return pdf


# ---------------------------------------------------------------- manifest

LIG_STRINGS = {"ff", "fi", "fl", "ffi", "ffl", "\ufb00", "\ufb01", "\ufb02", "\ufb03", "\ufb04"}
LIG_NAMES = {"ff", "fi", "fl", "ffi", "ffl", "f_f", "f_i", "f_l", "f_f_i", "f_f_l",
             "uniFB00", "uniFB01", "uniFB02", "uniFB03", "uniFB04"}


def _cmap_ligature_codes(font):
    """The codes of a font that show a ligature: from its ToUnicode or its encoding's glyph names."""
    codes = set()
    tu = font.get("/ToUnicode")
    if tu is not None:
        data = tu.read_bytes().decode("latin-1")

        def uni(h):
            b = bytes.fromhex(h)
            return b.decode("utf-16-be", errors="replace")
        for block in re.findall(r"beginbfchar(.*?)endbfchar", data, re.S):
            for src, dst in re.findall(r"<([0-9A-Fa-f]+)>\s*<([0-9A-Fa-f]+)>", block):
                if uni(dst) in LIG_STRINGS:
                    codes.add(int(src, 16))
        for block in re.findall(r"beginbfrange(.*?)endbfrange", data, re.S):
            for lo, hi, dst in re.findall(r"<([0-9A-Fa-f]+)>\s*<([0-9A-Fa-f]+)>\s*<([0-9A-Fa-f]+)>", block):
                if int(lo, 16) == int(hi, 16) and uni(dst) in LIG_STRINGS:
                    codes.add(int(lo, 16))
    import pikepdf
    enc = font.get("/Encoding")
    if isinstance(enc, pikepdf.Dictionary) and "/Differences" in enc:
        code = 0
        for item in enc.Differences:
            if isinstance(item, int):
                code = int(item)
            else:
                if str(item)[1:] in LIG_NAMES:
                    codes.add(code)
                code += 1
    return codes


def ligature_glyph_count(path):
    """How many ligature glyphs the pages show: codes that map to a ligature, and marked spans whose
    /ActualText is one."""
    import pikepdf
    n = 0
    with pikepdf.open(path) as pdf:
        for page in pdf.pages:
            fonts = page.Resources.get("/Font", {})
            lig = {}
            two_byte = {}
            for k, f in fonts.items():
                lig[k] = _cmap_ligature_codes(f)
                two_byte[k] = f.get("/Subtype") == "/Type0"
            cur = None
            for operands, op in pikepdf.parse_content_stream(page):
                op = str(op)
                if op == "Tf":
                    cur = str(operands[0])
                elif op == "BDC" and isinstance(operands[1], pikepdf.Dictionary):
                    # Chromium draws a ligature glyph inside /Span <</ActualText (ffi)>>.
                    at = operands[1].get("/ActualText")
                    if at is not None and str(at) in LIG_STRINGS:
                        n += 1
                elif op in ("Tj", "'", '"', "TJ") and cur in lig and lig[cur]:
                    strs = []
                    if op == "TJ":
                        strs = [bytes(x) for x in operands[0] if isinstance(x, pikepdf.String)]
                    else:
                        strs = [bytes(operands[-1])]
                    for s in strs:
                        if two_byte[cur]:
                            cs = [s[i] << 8 | s[i + 1] for i in range(0, len(s) - 1, 2)]
                        else:
                            cs = list(s)
                        n += sum(1 for c in cs if c in lig[cur])
    return n


def words_of(text):
    return re.findall(r"[\w][\w.\-]*[\w]|\w", text)


def manifest_entry(producer, name, pdf):
    blocks = content.DOCS[name]
    text = run(["pdftotext", "-raw", pdf, "-"]).stdout
    norm = " ".join(text.split())
    words, cells = [], []
    for t, _, in_table in content.walk(blocks):
        for w in words_of(t):
            if w not in words:
                words.append(w)
            if in_table and w not in cells:
                cells.append(w)
    present = [w for w in words if re.search(r"(?<!\w)%s(?!\w)" % re.escape(w), norm)]
    # Words with f-ligature letter pairs, kept when the file shows ligature glyphs.
    ligs = ligature_glyph_count(pdf)
    lig_words = [w for w in present if re.search("ff|fi|fl", w)] if ligs else []
    phrases = []
    if re.search(r"Northwind\s+Traders", norm):
        bold = producer != "calc" and any(t.strip() == "Northwind" and st == "b" for t, st, _ in content.walk(blocks))
        phrases.append({"text": "Northwind Traders", "boldFirstWord": bold})
    amounts = sorted(set(re.findall(r"\d+\.\d\d", norm)))
    dates = sorted(set(re.findall(r"\d{4}-\d\d-\d\d", norm)))
    return {
        "file": os.path.basename(pdf),
        "producer": producer,
        "document": name,
        "source": os.path.relpath(os.path.join(SRC, [f for f in os.listdir(SRC)
                                                     if f.startswith(os.path.basename(pdf)[:-4] + ".")][0]), ROOT)
        if producer not in ("pango", "reportlab") else "tools/realdocs/%s_docs.py" % producer,
        "bytes": os.path.getsize(pdf),
        "words": present,
        "tableCellWords": [w for w in cells if w in present],
        "phrases": phrases,
        "ligatureGlyphs": ligs,
        "ligatureWords": lig_words,
        "amounts": amounts,
        "dates": dates,
        "missingWords": [w for w in words if w not in present],
    }


def producer_version(producer):
    cmds = {
        "writer-odt": ["soffice", "--version"], "writer-docx": ["soffice", "--version"],
        "calc": ["soffice", "--version"], "chromium": ["chromium", "--version"],
        "chromium-webfont": ["chromium", "--version"], "pdflatex": ["pdflatex", "--version"],
        "pandoc": ["pandoc", "--version"], "groff-pdf": ["groff", "--version"],
        "groff-ps2pdf": ["gs", "--version"],
    }
    if producer in more_producers.TOOLS:
        return more_producers.version(producer)
    if producer == "pango":
        import cairo
        return "cairo " + cairo.cairo_version_string()
    if producer == "reportlab":
        import reportlab
        return "reportlab " + reportlab.Version
    try:
        out = subprocess.run(cmds[producer], capture_output=True, text=True).stdout
        return out.strip().splitlines()[0] if out.strip() else ""
    except OSError:
        return ""


def main():
    global OUT, SRC
    ap = argparse.ArgumentParser()
    ap.add_argument("--only", help="one producer")
    ap.add_argument("--wide", action="store_true", help="the further producers and documents too")
    ap.add_argument("--out", default="/work/corpus-gen/realdocs-wide", help="where --wide writes")
    ap.add_argument("--force", action="store_true", help="with --wide: remake the files already there")
    args = ap.parse_args()
    if args.wide:
        return wide(args)
    os.makedirs(OUT, exist_ok=True)
    man_path = os.path.join(OUT, "manifest.json")
    old = {}
    if os.path.exists(man_path):
        with open(man_path) as f:
            old = {e["file"]: e for e in json.load(f)["documents"]}
    entries = dict(old)
    with tempfile.TemporaryDirectory() as tmp:
        for producer, name, opts in JOBS:
            if args.only and producer != args.only:
                continue
            tool = {"writer-odt": "soffice", "writer-docx": "soffice", "calc": "soffice",
                    "chromium-webfont": "chromium", "groff-pdf": "groff", "groff-ps2pdf": "ps2pdf"}.get(producer, producer)
            if producer not in ("pango", "reportlab") and not shutil.which(tool):
                print("skip %s-%s: %s is not installed" % (producer, name, tool))
                continue
            pdf = make(producer, name, opts, tmp)
            e = manifest_entry(producer, name, pdf)
            e["producerVersion"] = producer_version(producer)
            entries[e["file"]] = e
            print("%-32s %6d bytes  ligatures %d  missing %s" % (e["file"], e["bytes"], e["ligatureGlyphs"],
                                                                 e["missingWords"]))
    docs = [entries[k] for k in sorted(entries)]
    with open(man_path, "w") as f:
        json.dump({"generator": "tools/make-realdocs.py", "documents": docs}, f, indent=1, ensure_ascii=False)
        f.write("\n")


def wide(args):
    """Every job into args.out with its own manifest; the COMMITTED_WIDE ones also into the project."""
    global OUT, SRC
    out = os.path.abspath(args.out)
    committed_man = os.path.join(OUT, "manifest.json")
    with open(committed_man) as f:
        committed = {e["file"]: e for e in json.load(f)["documents"]}
    wide_man = os.path.join(out, "manifest.json")
    entries = {}
    if os.path.exists(wide_man):
        with open(wide_man) as f:
            entries = {e["file"]: e for e in json.load(f)["documents"]}
    project_out, project_src = OUT, SRC
    OUT, SRC = out, os.path.join(out, "src")
    os.makedirs(SRC, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        def base_of(job):
            return "%s-%s" % job[:2] + ("-" + job[2]["tag"] if job[2].get("tag") else "")
        # The committed ones first; what is already there is kept unless --force.
        for producer, name, opts in sorted(WIDE_JOBS, key=lambda j: base_of(j) not in COMMITTED_WIDE):
            if args.only and producer != args.only:
                continue
            if not args.force and base_of((producer, name, opts)) + ".pdf" in entries and \
                    os.path.exists(os.path.join(out, base_of((producer, name, opts)) + ".pdf")):
                continue
            tool = more_producers.TOOLS.get(producer) or {
                "writer-odt": "soffice", "writer-docx": "soffice", "calc": "soffice", "chromium-webfont": "chromium",
                "groff-pdf": "groff", "groff-ps2pdf": "ps2pdf"}.get(producer, producer)
            if producer not in ("pango", "reportlab") and not shutil.which(tool):
                print("skip %s-%s: %s is not installed" % (producer, name, tool))
                continue
            try:
                pdf = make(producer, name, opts, tmp)
            except Exception as e:  # noqa: BLE001 (one producer failing leaves the others)
                print("FAILED %s-%s: %s" % (producer, name, str(e)[-300:]))
                continue
            e = manifest_entry(producer, name, pdf)
            e["producerVersion"] = producer_version(producer)
            e["source"] = os.path.join(out, e["source"]) if not os.path.isabs(e["source"]) else e["source"]
            e["source"] = os.path.normpath(e["source"])
            entries[e["file"]] = e
            base = e["file"][:-4]
            if base in COMMITTED_WIDE:
                shutil.copy(pdf, os.path.join(project_out, e["file"]))
                src = e["source"]
                if src.startswith(SRC):
                    shutil.copy(src, os.path.join(project_src, os.path.basename(src)))
                    src = os.path.relpath(os.path.join(project_src, os.path.basename(src)), ROOT)
                committed[e["file"]] = dict(e, source=src)
            print("%-40s %6d bytes  missing %s%s" % (e["file"], e["bytes"], e["missingWords"][:6],
                                                     "  (committed)" if base in COMMITTED_WIDE else ""))
            # Written after every file, so that a run cut short keeps what it made.
            for path, ents in ((wide_man, entries), (committed_man, committed)):
                with open(path, "w") as f:
                    json.dump({"generator": "tools/make-realdocs.py", "documents": [ents[k] for k in sorted(ents)]},
                              f, indent=1, ensure_ascii=False)
                    f.write("\n")


if __name__ == "__main__":
    main()
