"""PDF syntax the font fixture scripts share: a file of numbered objects with a
classic cross-reference table, and a stream object."""
import zlib

FREE = b'0000000000 65535 f \n'


def pdf_file(path, objects, root=1, unused=FREE):
    """objects: (number, bytes) in file order, streams already formatted; a
    number below the largest that no object takes gets the entry `unused`."""
    data = bytearray(b'%PDF-1.5\n%\xe2\xe3\xcf\xd3\n')
    offsets = {}
    for num, body in objects:
        offsets[num] = len(data)
        data += b'%d 0 obj\n' % num + body + b'\nendobj\n'
    size = max(offsets) + 1
    xref = len(data)
    data += b'xref\n0 %d\n' % size + FREE
    for n in range(1, size):
        data += b'%010d 00000 n \n' % offsets[n] if n in offsets else unused
    data += b'trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n' % (size, root, xref)
    with open(path, 'wb') as f:
        f.write(data)


def stream(dict_body, content, compress=False, level=-1):
    if compress:
        content = zlib.compress(content, level)
        dict_body += b' /Filter /FlateDecode'
    return b'<< ' + dict_body + b' /Length %d >>\nstream\n' % len(content) + content + b'\nendstream'
