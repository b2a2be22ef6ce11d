#!/usr/bin/python3
"""Real-producer fixtures for find-replace fitting (table rows, justified text).

Needs reportlab and LibreOffice (soffice) only to regenerate; the tests use
the committed PDFs in tests/fixtures/fitting/.

  /usr/bin/python3 tools/make-fitting-fixtures.py
"""
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "tests", "fixtures", "fitting")


def reportlab_table():
    from reportlab.lib import colors
    from reportlab.lib.pagesizes import A4
    from reportlab.lib.styles import getSampleStyleSheet
    from reportlab.platypus import Paragraph, SimpleDocTemplate, Spacer, Table, TableStyle

    path = os.path.join(OUT, "reportlab-table.pdf")
    doc = SimpleDocTemplate(path, pagesize=A4, invariant=1, compress=0,
                            title="Invoice", author="fixture", creator="reportlab")
    styles = getSampleStyleSheet()
    rows = [["Item", "Qty", "Unit price", "Amount"],
            ["Consulting", "12", "95.00", "1140.00"],
            ["Travel", "3", "80.00", "240.00"]]
    table = Table(rows, colWidths=[170, 60, 90, 90])
    table.setStyle(TableStyle([
        ("GRID", (0, 0), (-1, -1), 0.5, colors.black),
        ("FONTNAME", (0, 0), (-1, -1), "Helvetica"),
        ("FONTSIZE", (0, 0), (-1, -1), 10),
        ("ALIGN", (1, 1), (-1, -1), "RIGHT"),
    ]))
    story = [Paragraph("Invoice 2026-118", styles["Heading2"]), Spacer(1, 12), table]
    doc.build(story)


def reportlab_total_line():
    # One line drawn as two strings on one baseline: the total, and a note
    # far to its right.
    from reportlab.lib.pagesizes import A4
    from reportlab.pdfgen import canvas

    path = os.path.join(OUT, "reportlab-total.pdf")
    c = canvas.Canvas(path, pagesize=A4, invariant=1, pageCompression=0)
    c.setFont("Helvetica", 12)
    c.drawString(72, 700, "Invoice total: 100 EUR")
    c.drawString(430, 700, "Paid in full")
    c.drawString(72, 670, "Terms: Payment is due within 30 days of the invoice date.")
    c.showPage()
    c.save()


FODT = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
<office:font-face-decls>
 <style:font-face style:name="Liberation Serif" svg:font-family="'Liberation Serif'" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"/>
</office:font-face-decls>
<office:styles>
 <style:style style:name="Standard" style:family="paragraph">
  <style:paragraph-properties fo:margin-bottom="0.2cm"/>
  <style:text-properties style:font-name="Liberation Serif" fo:font-size="12pt"/>
 </style:style>
</office:styles>
<office:automatic-styles>
 <style:style style:name="J" style:family="paragraph" style:parent-style-name="Standard">
  <style:paragraph-properties fo:text-align="justify"/>
 </style:style>
 <style:style style:name="Tbl" style:family="table">
  <style:table-properties style:width="16cm" table:align="left"/>
 </style:style>
 <style:style style:name="Tbl.A" style:family="table-column"><style:table-column-properties style:column-width="7cm"/></style:style>
 <style:style style:name="Tbl.B" style:family="table-column"><style:table-column-properties style:column-width="3cm"/></style:style>
 <style:style style:name="Cell" style:family="table-cell">
  <style:table-cell-properties fo:padding="0.1cm" fo:border="0.5pt solid #000000"/>
 </style:style>
</office:automatic-styles>
<office:body><office:text>
%s
</office:text></office:body></office:document>
"""


def cell(text):
    return ('<table:table-cell table:style-name="Cell" office:value-type="string">'
            '<text:p text:style-name="Standard">%s</text:p></table:table-cell>' % text)


def writer_invoice():
    rows = [["Item", "Qty", "Unit price", "Amount"],
            ["Consulting", "12", "95.00", "1140.00"],
            ["Travel", "3", "80.00", "240.00"]]
    body = ['<text:p text:style-name="Standard">Invoice 2026-118</text:p>',
            '<table:table table:name="Items" table:style-name="Tbl">',
            '<table:table-column table:style-name="Tbl.A"/>',
            '<table:table-column table:style-name="Tbl.B" table:number-columns-repeated="3"/>']
    for r in rows:
        body.append("<table:table-row>" + "".join(cell(c) for c in r) + "</table:table-row>")
    body.append("</table:table>")
    return FODT % "\n".join(body)


def writer_contract():
    para = ("The Customer shall make the Payment to the Supplier in full. Payment is due within thirty days "
            "of the date of the invoice, and any Payment received after that date bears interest at the "
            "statutory rate. The Supplier may suspend the services while a Payment is overdue.")
    body = ['<text:p text:style-name="J">%s</text:p>' % para,
            '<text:p text:style-name="J">%s</text:p>' % para]
    return FODT % "\n".join(body)


def libreoffice(name, xml):
    tmp = tempfile.mkdtemp()
    try:
        src = os.path.join(tmp, name + ".fodt")
        with open(src, "w", encoding="utf-8") as f:
            f.write(xml)
        profile = "file://" + os.path.join(tmp, "profile")
        subprocess.run(["soffice", "-env:UserInstallation=" + profile, "--headless", "--convert-to", "pdf",
                        "--outdir", tmp, src], check=True, stdout=subprocess.DEVNULL)
        # Uncompressed streams keep the fixture readable in a diff.
        subprocess.run(["qpdf", "--stream-data=uncompress", "--object-streams=disable",
                        os.path.join(tmp, name + ".pdf"), os.path.join(OUT, name + ".pdf")], check=True)
    finally:
        shutil.rmtree(tmp)


def main():
    os.makedirs(OUT, exist_ok=True)
    reportlab_table()
    reportlab_total_line()
    libreoffice("writer-invoice", writer_invoice())
    libreoffice("writer-contract", writer_contract())


if __name__ == "__main__":
    sys.exit(main())
