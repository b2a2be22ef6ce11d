#!/usr/bin/python3
"""Checks the layering rules: each folder may include only the folders below it."""
import os
import re
import sys

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.getcwd()

# folder -> folders (of the project) it may include
ALLOWED = {
    "core/support": {"core/support"},
    "core": {"core"},
    "content": {"core", "content", "resources"},
    "text": {"core", "content", "text"},
    "operations": {"core", "content", "text", "operations"},
    "features": {"core", "content", "text", "operations", "features"},
    "cli": {"core", "content", "text", "operations", "features", "cli", "resources"},
    "resources": {"resources"},
}
PROJECT_TOPS = {"core", "content", "text", "operations", "features", "cli", "resources"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def layer_of(rel):
    if rel.startswith("core/support/"):
        return "core/support"
    return rel.split("/", 1)[0]


def allowed(layer, target):
    for a in ALLOWED[layer]:
        if target == a or target.startswith(a + "/"):
            return True
    return False


errors = []
for top in sorted(PROJECT_TOPS):
    base = os.path.join(ROOT, top)
    for dirpath, _, files in os.walk(base):
        for f in files:
            if not f.endswith((".h", ".cpp", ".hpp")):
                continue
            path = os.path.join(dirpath, f)
            rel = os.path.relpath(path, ROOT)
            layer = layer_of(rel)
            with open(path, encoding="utf-8", errors="replace") as fh:
                for n, line in enumerate(fh, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    inc = m.group(1)
                    if inc.split("/", 1)[0] not in PROJECT_TOPS:
                        # relative include: resolve against the file's folder
                        inc = os.path.normpath(os.path.join(os.path.dirname(rel), inc))
                    if not allowed(layer, inc):
                        errors.append(f"{rel}:{n}: {layer} may not include {inc}")

for e in errors:
    print(e)
sys.exit(1 if errors else 0)
