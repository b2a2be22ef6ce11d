#!/usr/bin/python3
"""Checks the layering rules: each folder may include only the folders below it.

Inside core, text and cli the folders are ordered too, lowest first:
  core: support < objects < syntax < filters < document < security < write
  text: model < match < extract < analysis < replace < driver
  cli:  json < shapes < run < commands < the files of cli itself
a folder may include only itself and the folders before it. Every violation
is listed and fails the check."""
import os
import re
import sys

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.getcwd()

# The folders of core, text and cli, lowest first. "" is the layer's own
# folder: in cli it holds the command table and the entry, above everything.
CORE_ORDER = ["support", "objects", "syntax", "filters", "document", "security", "write"]
TEXT_ORDER = ["model", "match", "extract", "analysis", "replace", "driver"]
CLI_ORDER = ["json", "shapes", "run", "commands", ""]
ORDERED = {"core": CORE_ORDER, "text": TEXT_ORDER, "cli": CLI_ORDER}

# folder -> folders (of the project) it may include
ALLOWED = {
    "content": {"core", "content", "resources"},
    "text": {"core", "content"},
    "operations": {"core", "content", "text", "operations"},
    "features": {"core", "content", "text", "operations", "features"},
    "cli": {"core", "content", "text", "operations", "features", "resources"},
    "resources": {"resources"},
}
# A folder of an ordered layer may include what its layer may, and itself and
# the folders before it; "" stands for the files directly in the layer.
for top, order in ORDERED.items():
    outside = ALLOWED.pop(top, set())
    for i, name in enumerate(order):
        inside = {top + "/" + below if below else top + "/*" for below in order[: i + 1]}
        ALLOWED[top + "/" + name if name else top] = outside | inside
PROJECT_TOPS = {"core", "content", "text", "operations", "features", "cli", "resources"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def layer_of(rel):
    parts = rel.split("/")
    if parts[0] in ORDERED and len(parts) > 2:
        return parts[0] + "/" + parts[1]
    return parts[0]


def allowed(layer, target):
    for a in ALLOWED.get(layer, ()):
        if a.endswith("/*"):
            # the files directly in that folder
            if os.path.dirname(target) == a[:-2]:
                return True
        elif target == a or target.startswith(a + "/"):
            return True
    return False


def check_file(rel, lines):
    """The violations of one file, given its path relative to the root."""
    layer = layer_of(rel)
    if layer not in ALLOWED:
        orders = "; ".join(f"{top}: {' < '.join(n or '(its own files)' for n in order)}" for top, order in ORDERED.items())
        return [f"{rel}: {layer} has no place in the layering ({orders})"]
    found = []
    for n, line in enumerate(lines, 1):
        m = INCLUDE.match(line)
        if not m:
            continue
        inc = m.group(1)
        if inc.split("/", 1)[0] not in PROJECT_TOPS:
            # relative include: resolve against the file's folder
            inc = os.path.normpath(os.path.join(os.path.dirname(rel), inc))
        if not allowed(layer, inc):
            found.append(f"{rel}:{n}: {layer} may not include {inc}")
    return found


# The rules themselves, on includes that must pass or fail.
SELF_CHECKS = [
    ("core/security/A.cpp", "core/document/PdfDocument.h", True),
    ("core/security/A.cpp", "core/security/B.h", True),
    ("core/write/A.cpp", "core/security/Crypto.h", True),
    ("core/filters/A.cpp", "core/syntax/PdfTokenizer.h", True),
    ("core/document/A.cpp", "core/security/PdfDecryptor.h", False),
    ("core/document/A.cpp", "core/write/PdfRewriter.h", False),
    ("core/objects/A.h", "core/syntax/PdfParser.h", False),
    ("core/support/A.h", "core/objects/PdfObj.h", False),
    ("core/syntax/A.cpp", "../filters/FlateCodec.h", False),
    ("core/Stray.h", "core/support/Bytes.h", False),
    ("core/newfolder/A.h", "core/support/Bytes.h", False),
    ("content/A.cpp", "core/write/PdfRewriter.h", True),
    ("content/A.cpp", "text/B.h", False),
    ("cli/A.cpp", "features/B.h", True),
    ("text/replace/A.cpp", "text/match/B.h", True),
    ("text/replace/A.cpp", "text/replace/B.h", True),
    ("text/driver/A.cpp", "text/replace/B.h", True),
    ("text/match/A.h", "text/replace/B.h", False),
    ("text/model/A.h", "text/match/B.h", False),
    ("text/analysis/A.cpp", "text/extract/B.h", True),
    ("text/extract/A.cpp", "text/analysis/B.h", False),
    ("text/Stray.h", "core/support/Bytes.h", False),
    ("text/newfolder/A.h", "core/support/Bytes.h", False),
    ("text/model/A.h", "content/graphics/PdfColor.h", True),
    ("cli/shapes/A.h", "cli/json/B.h", True),
    ("cli/json/A.h", "cli/shapes/B.h", False),
    ("cli/run/A.h", "cli/shapes/B.h", True),
    ("cli/run/A.h", "cli/commands/B.h", False),
    ("cli/run/A.h", "cli/B.h", False),
    ("cli/commands/A.cpp", "cli/run/B.h", True),
    ("cli/commands/A.cpp", "cli/B.h", False),
    ("cli/A.cpp", "cli/commands/B.h", True),
    ("cli/A.cpp", "cli/B.h", True),
    ("cli/newfolder/A.h", "cli/json/B.h", False),
    ("cli/json/A.cpp", "operations/B.h", True),
]
for rel, inc, ok in SELF_CHECKS:
    if (not check_file(rel, [f'#include "{inc}"'])) != ok:
        print(f"include rules misjudge {rel} including {inc}")
        sys.exit(2)

errors = []
for top in sorted(PROJECT_TOPS):
    base = os.path.join(ROOT, top)
    for dirpath, _, files in os.walk(base):
        for f in files:
            if not f.endswith((".h", ".cpp", ".hpp")):
                continue
            path = os.path.join(dirpath, f)
            rel = os.path.relpath(path, ROOT)
            with open(path, encoding="utf-8", errors="replace") as fh:
                errors.extend(check_file(rel, fh))

for e in errors:
    print(e)
sys.exit(1 if errors else 0)
