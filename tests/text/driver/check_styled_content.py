#!/usr/bin/python3
# Reads page 1's content with pikepdf and prints, one a line:
#   "inside <op>" for a path-construction or painting operator or q/Q inside BT ... ET;
#   "unbalanced" when a Q has no q or a q is never closed;
#   "stroke <colour operators> w <width>" at each S;
#   "fill <text> <colour operators>" at each Tj, with the text it shows.
import sys
import pikepdf

PATH = {"m", "l", "c", "v", "y", "h", "re", "S", "s", "f", "F", "f*", "B", "B*", "b", "b*", "n", "W", "W*", "sh"}
FILL = {"g", "rg", "k", "cs", "sc", "scn"}
STROKE = {"G", "RG", "K", "CS", "SC", "SCN"}


def text(operands, op):
    return pikepdf.unparse_content_stream([(operands, op)]).decode("latin-1").strip()


pdf = pikepdf.open(sys.argv[1])
state = {"fill": [], "stroke": [], "w": "1"}
saved = []
in_text = False
depth = 0
for operands, op in pikepdf.parse_content_stream(pdf.pages[0]):
    op = str(op)
    if in_text and (op in PATH or op in ("q", "Q")):
        print("inside", op)
    if op == "BT":
        in_text = True
    elif op == "ET":
        in_text = False
    elif op == "q":
        depth += 1
        saved.append({k: list(v) if isinstance(v, list) else v for k, v in state.items()})
    elif op == "Q":
        depth -= 1
        if depth < 0:
            print("unbalanced")
            depth = 0
        elif saved:
            state = saved.pop()
    elif op == "w":
        state["w"] = text(operands, "w").split()[0]
    elif op in ("cs", "CS"):
        state["fill" if op == "cs" else "stroke"] = [text(operands, op)]
    elif op in ("sc", "scn", "SC", "SCN"):
        key = "fill" if op in FILL else "stroke"
        state[key] = [x for x in state[key] if x.endswith((" cs", " CS"))] + [text(operands, op)]
    elif op in FILL or op in STROKE:
        state["fill" if op in FILL else "stroke"] = [text(operands, op)]
    if op == "S":
        print("stroke", " ".join(state["stroke"]), "w", state["w"])
    if op == "Tj":
        print("fill", bytes(operands[0]).decode("latin-1"), "|", " ".join(state["fill"]))
if depth != 0:
    print("unbalanced")
