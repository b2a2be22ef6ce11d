#!/usr/bin/python3
"""Compares two judge JSON files of bench/realdocs --folder case by case, keyed by
(file, command, mode, kind, search, replace), and prints every verdict that moved.

    bench/judge_moves.py BEFORE.json AFTER.json"""
import collections
import json
import sys


def cases(path):
    with open(path) as f:
        data = json.load(f)
    out = {}
    for c in data["cases"]:
        if c.get("command") == "extract-text":
            key = (c["file"], "extract-text", "", "", "", "")
        else:
            key = (c["file"], c["command"], c.get("mode", ""), c.get("kind", ""), c.get("search", ""),
                   c.get("replace", ""))
        out[key] = c
    return out


def main(before_path, after_path):
    before, after = cases(before_path), cases(after_path)
    moves = collections.Counter()
    for key in sorted(set(before) | set(after)):
        a, b = before.get(key), after.get(key)
        va, vb = a["verdict"] if a else "-", b["verdict"] if b else "-"
        if va == vb:
            continue
        moves[(va, vb)] += 1
        why = (b or {}).get("wrong") or (b or {}).get("warnings") or []
        print("%-8s -> %-8s %s | %s" % (va, vb, " | ".join(str(k) for k in key), "; ".join(why[:2])[:200]))
    print()
    for (va, vb), n in sorted(moves.items()):
        print("%s -> %s: %d" % (va, vb, n))
    bad = sum(n for (va, vb), n in moves.items() if vb == "wrong")
    print("moved to wrong: %d" % bad)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
