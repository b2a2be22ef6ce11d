# Runs the further producers on a document's blocks: make(producer, name, blocks, opts, work, pdf, src_base)
# writes the producer's source to src_base + its extension and the PDF to pdf.
import os
import shutil
import subprocess

import more_render as mr

EPOCH = "1741910400"
ENV = dict(os.environ, SOURCE_DATE_EPOCH=EPOCH, FORCE_SOURCE_DATE="1")

# producer: the program that must be on PATH
TOOLS = {
    "xelatex": "xelatex", "lualatex": "lualatex", "pdflatex-microtype": "pdflatex", "impress": "soffice",
    "draw": "soffice", "wkhtmltopdf": "wkhtmltopdf", "weasyprint": "weasyprint", "fop": "fop",
    "a2ps": "a2ps", "enscript": "enscript", "paps": "paps", "inkscape": "inkscape",
    "asciidoctor-pdf": "asciidoctor-pdf", "matplotlib": "python3", "gnuplot": "gnuplot",
    "chromium-print": "chromium",
}


def run(cmd, **kw):
    r = subprocess.run(cmd, capture_output=True, env=kw.pop("env", ENV), **kw)
    if r.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (cmd[0], r.returncode, (r.stdout + r.stderr)[-800:]))
    return r


def write(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return path


def version(producer):
    tool = TOOLS[producer]
    if producer == "matplotlib":
        import matplotlib
        return "matplotlib " + matplotlib.__version__
    args = {"fop": ["fop", "-version"], "paps": ["paps", "--version"], "impress": ["soffice", "--version"],
            "draw": ["soffice", "--version"], "gnuplot": ["gnuplot", "--version"]}.get(producer, [tool, "--version"])
    r = subprocess.run(args, capture_output=True, text=True)
    out = (r.stdout or r.stderr).strip()
    return out.splitlines()[0][:80] if out else tool


def make(producer, name, blocks, opts, work, pdf, src_base):
    if producer in ("xelatex", "lualatex"):
        src = write(src_base + ".tex", mr.xetex(blocks, font=opts.get("font", "DejaVu Serif"),
                                                 twocolumn=name == "report", landscape=opts.get("landscape", False)))
        run([producer, "-interaction=nonstopmode", "-halt-on-error", "-output-directory", work, src])
        shutil.move(os.path.join(work, os.path.basename(src_base) + ".pdf"), pdf)
    elif producer == "pdflatex-microtype":
        src = write(src_base + ".tex", mr.pdftex_microtype(blocks, landscape=opts.get("landscape", False)))
        run(["pdflatex", "-interaction=nonstopmode", "-halt-on-error", "-output-directory", work, src])
        shutil.move(os.path.join(work, os.path.basename(src_base) + ".pdf"), pdf)
    elif producer in ("impress", "draw"):
        ext = "fodp" if producer == "impress" else "fodg"
        src = write(src_base + "." + ext, mr.odf_drawing(blocks, producer))
        profile = "file://" + os.path.join(work, "lo-profile")
        filt = "impress_pdf_Export" if producer == "impress" else "draw_pdf_Export"
        run(["soffice", "-env:UserInstallation=" + profile, "--headless", "--convert-to", "pdf:" + filt,
             "--outdir", work, src])
        shutil.move(os.path.join(work, os.path.basename(src_base) + ".pdf"), pdf)
    elif producer == "wkhtmltopdf":
        src = write(src_base + ".html", mr.html(blocks, "'Liberation Serif', serif"))
        run(["wkhtmltopdf", "-q", "--enable-local-file-access", "-s", "A4", src, pdf])
    elif producer == "weasyprint":
        src = write(src_base + ".html", mr.html(blocks, "'DejaVu Serif', serif"))
        run(["weasyprint", src, pdf])
    elif producer == "chromium-print":
        src = write(src_base + ".html", mr.html(blocks, "'Liberation Sans', sans-serif"))
        cmd = ["chromium", "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               "--no-pdf-header-footer", "--user-data-dir=" + os.path.join(work, "chromium-profile"),
               "--print-to-pdf=" + pdf, "file://" + src]
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            cmd.insert(1, "--no-sandbox")
        run(cmd)
    elif producer == "fop":
        src = write(src_base + ".fo", mr.fo(blocks, columns=2 if name == "report" else 1))
        run(["fop", "-q", "-fo", src, "-pdf", pdf])
    elif producer in ("a2ps", "enscript", "paps"):
        src = write(src_base + ".txt", mr.text(blocks))
        ps = os.path.join(work, "out.ps")
        if producer == "a2ps":
            run(["a2ps", "-q", "-1", "--portrait", "-B", "--borders=no", "--encoding=latin1", "-o", ps, src])
        elif producer == "enscript":
            run(["enscript", "-q", "-B", "-X", "latin1", "-f", "Courier10", "-o", ps, src])
        else:
            with open(ps, "wb") as f:
                f.write(run(["paps", "--font=DejaVu Sans Mono 10", src]).stdout)
        if producer == "paps" and open(ps, "rb").read(4) == b"%PDF":
            shutil.move(ps, pdf)
        else:
            run(["ps2pdf", ps, pdf])
    elif producer == "inkscape":
        src = write(src_base + ".svg", mr.svg(blocks))
        run(["inkscape", "--export-type=pdf", "--export-filename=" + pdf, src], env=dict(ENV, HOME=work))
    elif producer == "asciidoctor-pdf":
        src = write(src_base + ".adoc", mr.adoc(blocks))
        run(["asciidoctor-pdf", "-o", pdf, src])
    elif producer == "matplotlib":
        src = write(src_base + ".py", chart_script(blocks, pdf))
        run(["/usr/bin/python3", src])
    elif producer == "gnuplot":
        src = write(src_base + ".gp", gnuplot_script(blocks, pdf))
        run(["gnuplot", src])
    else:
        raise ValueError(producer)
    return src


def _table(blocks):
    for b in blocks:
        if b[0] == "table":
            return b[1]
    return None


def _amount(c):
    try:
        return float(c.replace("€", "").replace(",", "").strip())
    except ValueError:
        return None


def chart_script(blocks, pdf):
    """A bar chart of a table's last column with its labels, the title and a caption."""
    rows = _table(blocks) or [["Item", "Amount"], ["Consulting", "1140.00"], ["Freight", "2750.00"]]
    data = [(r[-2] or r[0], _amount(r[-1])) for r in rows[1:] if _amount(r[-1]) is not None]
    title = next((b[1] for b in blocks if b[0] == "title"), "Northwind Traders Ltd")
    return f"""import matplotlib
matplotlib.use("pdf")
matplotlib.rcParams["pdf.fonttype"] = 42
matplotlib.rcParams["svg.hashsalt"] = "realdocs"
import matplotlib.pyplot as plt
data = {data!r}
fig, ax = plt.subplots(figsize=(8.27, 5.8))
ax.bar([d[0] for d in data], [d[1] for d in data], color="#4a7")
for i, (label, v) in enumerate(data):
    ax.text(i, v, "{{:,.2f}} EUR".format(v), ha="center", va="bottom", fontsize=9)
ax.set_title({title!r} + " — amounts by item")
ax.set_ylabel("Amount (EUR)")
plt.xticks(rotation=30, ha="right")
fig.text(0.02, 0.02, "Source: Northwind Traders Ltd, billing@northwind.example, 2025-03-14", fontsize=8)
fig.tight_layout(rect=(0, 0.05, 1, 1))
fig.savefig({pdf!r}, metadata={{"CreationDate": None}})
"""


def gnuplot_script(blocks, pdf):
    rows = _table(blocks) or [["Item", "Amount"], ["Consulting", "1140.00"], ["Freight", "2750.00"]]
    data = [((r[-2] or r[0]).replace('"', ""), _amount(r[-1])) for r in rows[1:] if _amount(r[-1]) is not None]
    lines = "\n".join('%d "%s" %.2f' % (i, l, v) for i, (l, v) in enumerate(data))
    return f"""set terminal pdfcairo enhanced font "DejaVu Sans,10" size 21cm,14cm
set output "{pdf}"
set title "Northwind Traders Ltd — amounts (EUR)"
set ylabel "Amount in EUR"
set style fill solid 0.6
set boxwidth 0.6
set yrange [0:*]
set label 1 "checked by Zoë Ångström on 2025-03-14" at graph 0.02, graph 0.95
$data << EOD
{lines}
EOD
plot $data using 1:3:xtic(2) with boxes notitle, '' using 1:3:(sprintf("%.2f", $3)) with labels offset 0,1 notitle
"""
