#!/usr/bin/python3
"""Describes the document-wide parts of a PDF's catalog as pikepdf reads
them, one fact a line, for the page-edit, split and merge tests.

    /usr/bin/python3 catalog_oracle.py file.pdf

labels L,L,...       each page's label (pikepdf's Page.label)
field NAME FT pN     each terminal field: fully qualified name, type, the
                     1-based page whose /Annots holds its first widget (p0
                     for none)
form KEY VALUE       /NeedAppearances, /DA and the /DR font names
dest NAME -> P       each named destination (/Dests and the /Names tree):
                     the page it leads to
link P -> Q          each link of page P: the page its /Dest or GoTo action
                     leads to, named destinations resolved
outline L|T|P        each outline item, named destinations resolved
catalog KEY VALUE    /Lang, /PageMode and /ViewerPreferences
"""

import sys

import pikepdf


def main():
    pdf = pikepdf.open(sys.argv[1])
    root = pdf.Root
    index = {page.obj.objgen: n + 1 for n, page in enumerate(pdf.pages)}
    widgets = {}
    for n, page in enumerate(pdf.pages, start=1):
        for annot in page.obj.get("/Annots", []):
            if isinstance(annot, pikepdf.Dictionary) and annot.is_indirect:
                widgets.setdefault(annot.objgen, n)
    if "/PageLabels" in root:
        print("labels", ",".join(page.label for page in pdf.pages))

    named = {}
    if isinstance(root.get("/Dests"), pikepdf.Dictionary):
        for key, value in root.Dests.items():
            named[key[1:]] = value
    names = root.get("/Names")
    if isinstance(names, pikepdf.Dictionary) and "/Dests" in names:
        for key, value in pikepdf.NameTree(names.Dests).items():
            named[key] = value

    def page_of(dest, depth=0):
        if depth > 5 or dest is None:
            return "0"
        if isinstance(dest, (pikepdf.Name, pikepdf.String)):
            key = str(dest)[1:] if isinstance(dest, pikepdf.Name) else str(dest)
            return page_of(named.get(key), depth + 1) if key in named else "missing"
        if isinstance(dest, pikepdf.Dictionary):
            return page_of(dest.get("/D"), depth + 1)
        if isinstance(dest, pikepdf.Array) and len(dest) > 0:
            first = dest[0]
            if isinstance(first, pikepdf.Dictionary):
                return str(index.get(first.objgen, "?"))
            return "null"
        return "0"

    def target(item):
        if "/Dest" in item:
            return page_of(item.Dest)
        action = item.get("/A")
        if isinstance(action, pikepdf.Dictionary) and action.get("/S") == pikepdf.Name.GoTo:
            return page_of(action.get("/D"))
        return "0"

    form = root.get("/AcroForm")
    if isinstance(form, pikepdf.Dictionary):
        def walk(field, parent, seen):
            if field.objgen in seen:
                return
            seen.add(field.objgen)
            name = parent
            if "/T" in field:
                name = (parent + "." if parent else "") + str(field.T)
            kids = [k for k in field.get("/Kids", []) if isinstance(k, pikepdf.Dictionary)]
            if any("/T" in k for k in kids):
                for kid in kids:
                    walk(kid, name, seen)
                return
            first = kids[0] if kids else field
            ft = field.get("/FT")
            print("field %s %s p%d" % (name, str(ft) if ft is not None else "-", widgets.get(first.objgen, 0)))
        seen = set()
        for field in form.get("/Fields", []):
            walk(field, "", seen)
        print("form NeedAppearances", bool(form.get("/NeedAppearances", False)))
        if "/DA" in form:
            print("form DA", str(form.DA))
        fonts = form.get("/DR", {}).get("/Font", {})
        print("form DR-fonts", " ".join(sorted(fonts.keys())))

    for key in sorted(named):
        print("dest %s -> %s" % (key, page_of(named[key])))
    for n, page in enumerate(pdf.pages, start=1):
        for annot in page.obj.get("/Annots", []):
            if isinstance(annot, pikepdf.Dictionary) and annot.get("/Subtype") == pikepdf.Name.Link:
                print("link %d -> %s" % (n, target(annot)))
    with pdf.open_outline() as outline:
        def items(entries, level):
            for item in entries:
                print("outline %d|%s|%s" % (level, item.title, target(item.obj)))
                items(item.children, level + 1)
        items(outline.root, 1)
    for key in ("/Lang", "/PageMode", "/ViewerPreferences"):
        if key in root:
            value = root[key]
            text = str(value) if not isinstance(value, pikepdf.Dictionary) else \
                " ".join("%s=%s" % (k, v) for k, v in sorted(value.items()))
            print("catalog %s %s" % (key[1:], text))


if __name__ == "__main__":
    main()
