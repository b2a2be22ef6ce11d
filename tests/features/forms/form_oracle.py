#!/usr/bin/python3
"""What pikepdf and qpdf --json say about a form: one fact per line.

  catalog <keys>                 the catalog's keys, sorted
  needappearances <bool>
  field <name> V=<value> AS=<state> AP=<yes|no>
  kid <name> <index> AS=<state> AP=<yes|no>
  qpdf <name> <value>            qpdf's acroform listing
  page <n> annots <count>

Run with Debian's interpreter (pikepdf): /usr/bin/python3 form_oracle.py file.pdf
"""
import json
import subprocess
import sys

import pikepdf


def text(value):
    if value is None:
        return "-"
    if isinstance(value, pikepdf.String):
        return str(value)
    return str(value)


def walk(node, prefix, seen):
    if node.objgen in seen and node.objgen != (0, 0):
        return
    seen.add(node.objgen)
    name = prefix
    if "/T" in node:
        name = (prefix + "." if prefix else "") + str(node.T)
    kids = node.get("/Kids")
    if kids is not None and any("/T" in k for k in kids):
        for k in kids:
            walk(k, name, seen)
        return
    print("field %s V=%s AS=%s AP=%s" % (name, text(node.get("/V")), text(node.get("/AS")),
                                         "yes" if "/AP" in node else "no"))
    if kids is not None:
        for i, k in enumerate(kids):
            print("kid %s %d AS=%s AP=%s" % (name, i, text(k.get("/AS")), "yes" if "/AP" in k else "no"))


def main(path):
    pdf = pikepdf.open(path)
    root = pdf.Root
    print("catalog " + " ".join(sorted(str(k) for k in root.keys())))
    if "/Names" in root:
        print("names " + " ".join(sorted(str(k) for k in root.Names.keys())))
    if "/AcroForm" in root:
        form = root.AcroForm
        print("needappearances %s" % bool(form.get("/NeedAppearances", False)))
        seen = set()
        for f in form.get("/Fields", []):
            walk(f, "", seen)
    for i, page in enumerate(pdf.pages):
        print("page %d annots %d" % (i + 1, len(page.obj.get("/Annots", []))))
    out = subprocess.run(["qpdf", "--json=2", "--json-key=acroform", path], capture_output=True, text=True)
    data = json.loads(out.stdout)
    for f in data.get("acroform", {}).get("fields", []):
        print("qpdf %s %s" % (f.get("fullname"), f.get("value")))


if __name__ == "__main__":
    main(sys.argv[1])
