#!/usr/bin/python3
"""Writes examples/sample.pdf: a two-page invoice in Helvetica, made with
reportlab (invariant mode, so the bytes do not depend on the clock).

Run with Debian's interpreter: /usr/bin/python3 examples/make_sample.py
"""
import os

from reportlab.lib.pagesizes import A4
from reportlab.pdfgen import canvas

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    path = os.path.join(HERE, "sample.pdf")
    c = canvas.Canvas(path, pagesize=A4, invariant=1, pageCompression=1)
    c.setTitle("Sample invoice")
    width, height = A4

    c.setFont("Helvetica-Bold", 20)
    c.drawString(72, height - 90, "INVOICE 2024-017")
    c.setFont("Helvetica", 11)
    lines = [
        "Acme Widgets Ltd, 12 Harbour Road, Portsmouth",
        "Bill to: Northwind Traders, 4 Mill Lane, Leeds",
        "Date: 3 March 2024    Due: 2 April 2024",
    ]
    y = height - 130
    for line in lines:
        c.drawString(72, y, line)
        y -= 16

    y -= 20
    c.setFont("Helvetica-Bold", 11)
    c.drawString(72, y, "Item")
    c.drawString(360, y, "Qty")
    c.drawString(440, y, "Amount")
    c.setFont("Helvetica", 11)
    items = [("Blue widget", "4", "48.00"), ("Red widget", "2", "30.00"), ("Widget stand", "1", "15.50")]
    for name, qty, amount in items:
        y -= 18
        c.drawString(72, y, name)
        c.drawString(360, y, qty)
        c.drawString(440, y, amount)
    y -= 30
    c.setFont("Helvetica-Bold", 11)
    c.drawString(360, y, "Total")
    c.drawString(440, y, "93.50")
    c.setFont("Helvetica", 9)
    c.drawString(72, 60, "Acme Widgets Ltd - thank you for your business.")
    c.showPage()

    c.setFont("Helvetica", 11)
    c.drawString(72, height - 90, "Payment terms")
    c.drawString(72, height - 110, "Please pay Acme Widgets Ltd within 30 days by bank transfer.")
    c.drawString(72, height - 126, "Quote the invoice number on every payment.")
    c.showPage()
    c.save()


if __name__ == "__main__":
    main()
