#!/usr/bin/python3
"""Describes a PDF as pikepdf reads it, one fact a line, for the assembly tests.

    /usr/bin/python3 assembly_oracle.py file.pdf

pages N            page count
page-objects N     objects of /Type /Page in the file (plain copies of
                   source pages dragged in by links would show here)
info KEY VALUE     each Info entry (indirect values shown as their value)
outline L|T|P      each outline item: level from 1, title, 1-based page of
                   its explicit destination or GoTo action (0 for none)
link P -> Q        each link annotation of page P with an explicit
                   destination: the page it names (null when its page
                   reference is null, ? when it names no page of the file)
"""

import sys

import pikepdf


def main():
    pdf = pikepdf.open(sys.argv[1])
    index = {page.obj.objgen: n + 1 for n, page in enumerate(pdf.pages)}
    print("pages", len(pdf.pages))
    count = 0
    for obj in pdf.objects:
        if isinstance(obj, pikepdf.Dictionary) and obj.get("/Type") == pikepdf.Name.Page:
            count += 1
    print("page-objects", count)
    for key, value in pdf.trailer.get("/Info", pikepdf.Dictionary()).items():
        print("info", key, str(value))

    def target(dest):
        if isinstance(dest, pikepdf.Array) and len(dest) > 0:
            first = dest[0]
            if first is None or (hasattr(first, "is_null") and first.is_null):
                return "null"
            if isinstance(first, pikepdf.Dictionary):
                return str(index.get(first.objgen, "?"))
        return "0"

    with pdf.open_outline() as outline:
        def walk(items, level):
            for item in items:
                dest = item.destination
                if dest is None and item.action is not None and item.action.get("/S") == pikepdf.Name.GoTo:
                    dest = item.action.get("/D")
                print("outline %d|%s|%s" % (level, item.title, target(dest)))
                walk(item.children, level + 1)
        walk(outline.root, 1)

    for n, page in enumerate(pdf.pages, start=1):
        for annot in page.obj.get("/Annots", []):
            if annot.get("/Subtype") == pikepdf.Name.Link and "/Dest" in annot:
                print("link %d -> %s" % (n, target(annot.Dest)))


if __name__ == "__main__":
    main()
