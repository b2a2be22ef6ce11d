#!/usr/bin/python3
"""Writes every object of an encrypted PDF as qpdf decrypts it (via pikepdf).

    /usr/bin/python3 dump_with_pikepdf.py FILE PASSWORD OUT

OUT holds, per object in the file's object table:
    OBJ <number> <generation> <byte count>\n<object syntax>\n
and for a stream, after its dictionary's syntax:
    DATA <byte count>\n<raw data, still filtered>\n
"""

import sys

import pikepdf


def main():
    path, password, out_path = sys.argv[1:4]
    try:
        pdf = pikepdf.open(path, password=password)
    except pikepdf.PasswordError:
        # Revisions 2 to 4 take the password as ISO-8859-1 bytes; pikepdf
        # gives qpdf UTF-8.
        pdf = pikepdf.open(path, password=password.encode("latin-1"))
    with open(out_path, "wb") as out:
        for obj in pdf.objects:
            if obj is None or obj.objgen == (0, 0):
                continue
            number, generation = obj.objgen
            if isinstance(obj, pikepdf.Stream):
                text = obj.stream_dict.unparse()
                data = obj.read_raw_bytes()
            else:
                text = obj.unparse(resolved=True)
                data = None
            out.write(b"OBJ %d %d %d\n" % (number, generation, len(text)) + text + b"\n")
            if data is not None:
                out.write(b"DATA %d\n" % len(data) + data + b"\n")


if __name__ == "__main__":
    main()
