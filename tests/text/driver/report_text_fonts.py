#!/usr/bin/python3
# Reads page 1's content with pikepdf and prints, one a line, the font
# resource selected at each text-showing operator and the bytes it shows
# (latin-1): "F1 Say Hel". q and Q save and restore the font.
import sys
import pikepdf

pdf = pikepdf.open(sys.argv[1])
font = "-"
saved = []
for operands, op in pikepdf.parse_content_stream(pdf.pages[0]):
    op = str(op)
    if op == "q":
        saved.append(font)
    elif op == "Q" and saved:
        font = saved.pop()
    elif op == "Tf" and operands:
        font = str(operands[0]).lstrip("/")
    elif op in ("Tj", "'", '"', "TJ") and operands:
        shown = operands[-1]
        items = list(shown) if isinstance(shown, pikepdf.Array) else [shown]
        data = b"".join(bytes(s) for s in items if isinstance(s, pikepdf.String))
        if data:
            print(font, data.decode("latin-1"))
