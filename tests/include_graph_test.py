#!/usr/bin/env python3
"""Holds the include graph of the code against the one docs/architecture.md
draws, edge by edge: an include that crosses into a unit the page does not
let it use fails, and so does an edge the page names that no include makes
any more, so the page never drifts from the code. The drawn graph itself
must have no cycle, and the page names every file of the program.

A unit is a top folder; platform/ and app/ count by their sub-folders, as
the page describes them. Tests, benchmarks and fuzz targets are left out:
they may use every unit.

  include_graph_test.py SOURCE_DIR           compare
  include_graph_test.py SOURCE_DIR --print   print the graph the code makes,
                                             in the page's form
  include_graph_test.py SOURCE_DIR --update  draw it into the page anew
"""
import os
import re
import sys

OPEN_MARK = "<!-- include graph: derived by tests/include_graph_test.py -->"
CLOSE_MARK = "<!-- end of include graph -->"
LEFT_OUT = {"tests", "bench", "fuzz", "build", "packaging", "resources", "docs"}
SPLIT_FOLDERS = {"platform", "app"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def unit_of(path):
    parts = path.split("/")
    if len(parts) < 2:
        return None
    if parts[0] in SPLIT_FOLDERS and len(parts) > 2:
        return parts[0] + "/" + parts[1]
    return parts[0]


def derive(top, code_files=None):
    edges = {}
    for folder, subfolders, files in os.walk(top):
        relative = os.path.relpath(folder, top)
        first = relative.split(os.sep)[0]
        if relative != "." and first.startswith(".") or first in LEFT_OUT or first.startswith("build"):
            subfolders[:] = []
            continue
        for name in files:
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(relative, name).replace(os.sep, "/")
            source = unit_of(path)
            if source is None:
                continue
            if code_files is not None:
                code_files.append(path)
            with open(os.path.join(top, path), encoding="utf-8", errors="replace") as f:
                text = f.read()
            edges.setdefault(source, {})
            for included in INCLUDE.findall(text):
                target = unit_of(included)
                if target is None or target == source:
                    continue
                if not os.path.exists(os.path.join(top, included)):
                    continue
                edges[source].setdefault(target, f"{path} includes {included}")
    return edges


def unnamed_files(top, code_files):
    """Files of the program whose name (without .h/.cpp) the page never
    names in backticks, alone or in a longer name."""
    with open(os.path.join(top, "docs", "architecture.md"), encoding="utf-8") as f:
        named = set()
        prose = re.sub(r"^```.*?^```", "", f.read(), flags=re.M | re.S)
        for quoted in re.findall(r"`([^`\n]+)`", prose):
            named.update(re.findall(r"[A-Za-z0-9_]+", quoted))
    return sorted(path for path in code_files
                  if os.path.splitext(os.path.basename(path))[0] not in named)


def documented(top):
    page = os.path.join(top, "docs", "architecture.md")
    with open(page, encoding="utf-8") as f:
        text = f.read()
    start, end = text.find(OPEN_MARK), text.find(CLOSE_MARK)
    if start < 0 or end < start:
        sys.exit(f"{page}: no include graph between the marks")
    edges = {}
    for line in text[start + len(OPEN_MARK):end].splitlines():
        line = line.strip()
        if not line or line.startswith("```"):
            continue
        unit, _, uses = line.partition(":")
        edges[unit.strip()] = set(uses.split())
    return edges


def cycle(edges):
    """A cycle of the graph as a list of units, or None."""
    state = {}

    def visit(unit, trail):
        state[unit] = "open"
        for used in sorted(edges.get(unit, ())):
            if state.get(used) == "open":
                return trail[trail.index(used):] + [used] if used in trail else [unit, used]
            if used not in state:
                found = visit(used, trail + [used])
                if found:
                    return found
        state[unit] = "done"
        return None

    for unit in sorted(edges):
        if unit not in state:
            found = visit(unit, [unit])
            if found:
                return found
    return None


def layered(edges):
    """The units by layer: each after every unit it uses, the lowest first."""
    depth = {}

    def depth_of(unit):
        if unit not in depth:
            depth[unit] = 0
            depth[unit] = 1 + max((depth_of(used) for used in edges.get(unit, ())), default=-1)
        return depth[unit]

    return sorted(edges, key=lambda unit: (depth_of(unit), unit))


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    top = sys.argv[1]
    code_files = []
    code = derive(top, code_files)
    drawing = "".join(f"{unit}: {' '.join(sorted(code.get(unit, {})))}".rstrip() + "\n"
                      for unit in layered({u: set(t) for u, t in code.items()}))
    if sys.argv[2:] == ["--print"]:
        print(drawing, end="")
        return 0
    if sys.argv[2:] == ["--update"]:
        page = os.path.join(top, "docs", "architecture.md")
        with open(page, encoding="utf-8") as f:
            text = f.read()
        start, end = text.find(OPEN_MARK), text.find(CLOSE_MARK)
        if start < 0 or end < start:
            sys.exit(f"{page}: no include graph between the marks")
        text = text[:start] + OPEN_MARK + "\n```\n" + drawing + "```\n" + text[end:]
        with open(page, "w", encoding="utf-8") as f:
            f.write(text)
        return 0
    page = documented(top)
    faults = []
    found = cycle(page)
    if found:
        faults.append("the drawn graph has a cycle: " + " -> ".join(found))
    for unit in sorted(code):
        if unit not in page:
            faults.append(f"{unit}: a unit the page does not draw")
            continue
        for used, example in sorted(code[unit].items()):
            if used not in page[unit]:
                faults.append(f"{unit} -> {used}: against the drawn layers ({example})")
    for unit in sorted(page):
        for used in sorted(page[unit]):
            if used not in code.get(unit, {}):
                faults.append(f"{unit} -> {used}: drawn, but no include makes it")
    for path in unnamed_files(top, code_files):
        faults.append(f"{path}: a file the page does not name")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} differences; `{sys.argv[0]} {top} --print` shows the code's graph")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
