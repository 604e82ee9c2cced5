#!/usr/bin/env python3
"""Fails when a source of the libraries or the driver includes a header of a higher layer.

Every quoted #include of the files under kcore/, host/ and fitter/ must name a file of its own layer or
of a lower one. Layers are listed lowest first (README, "Layout"); an entry of the list is a folder or
a single file, and the longest entry that a path starts with places it. Entries of one layer may include
each other, except where a layer is marked as siblings: the routers gr and fr stand side by side and
neither may see the other. Exit status 1 names each offending file:line with both layers.

Usage: check-layers.py [--root DIR]   (DIR defaults to the repository holding this script)
"""

import argparse
import pathlib
import re
import sys

# (layer, entries, siblings): lowest first. With siblings, an entry may include only itself and lower layers.
LAYERS = [
    ("kcore", ["kcore"], False),
    ("host core", ["host/core"], False),
    ("host bdd", ["host/bdd"], False),
    ("host tcl", ["host/tcl"], False),
    ("host netlist", ["host/netlist"], False),
    ("host device", ["host/device"], False),
    ("host dygr", ["host/dygr"], False),
    ("host misc", ["host/misc"], False),
    ("host fitcc", ["host/fitcc"], False),
    ("host fitcore", ["host/fitcore"], False),
    ("host timing", ["host/timing"], False),
    ("host place", ["host/place"], False),
    ("host session", ["host/session"], False),
    ("router internal error", ["fitter/tarvon/h/tarvon_internal_error.h"], False),
    ("host exports", ["fitter/h"], False),
    ("router core", ["fitter/tarvon/h", "fitter/tarvon/core"], False),
    ("router common", ["fitter/tarvon/common"], False),
    ("router graphs", ["fitter/tarvon/ostrel_interface"], False),
    ("global and fit routers", ["fitter/tarvon/gr", "fitter/tarvon/fr"], True),
    ("incremental router", ["fitter/tarvon/ir"], False),
    ("min-delay router", ["fitter/tarvon/mindr"], False),
    ("host vcm", ["host/vcm"], False),
    ("optimiser headers", ["fitter/fenro/h"], False),
    ("optimiser", ["fitter/fenro"], False),
    ("driver", ["host/driver"], False),
]

SOURCE_ROOTS = ["kcore", "host", "fitter"]
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def place(path):
    """(layer index, entry) of the longest entry `path` starts with, or None."""
    best = None
    for index, (_, entries, _) in enumerate(LAYERS):
        for entry in entries:
            if path == entry or path.startswith(entry + "/"):
                if best is None or len(entry) > len(best[1]):
                    best = (index, entry)
    return best


def problem(source, target):
    """Why `source` may not include `target`, or None when it may."""
    where_from, where_to = place(source), place(target)
    if where_from is None:
        return f"{source} is in no layer"
    if where_to is None:
        return f"{target} is in no layer"
    (i, entry_from), (j, entry_to) = where_from, where_to
    if j > i:
        return f"layer '{LAYERS[i][0]}' includes higher layer '{LAYERS[j][0]}'"
    if j == i and LAYERS[i][2] and entry_from != entry_to:
        return f"'{entry_from}' includes its sibling '{entry_to}' (layer '{LAYERS[i][0]}')"
    return None


def check(root):
    faults = []
    for top in SOURCE_ROOTS:
        for file in sorted((root / top).rglob("*")):
            if file.suffix not in SOURCE_SUFFIXES or not file.is_file():
                continue
            source = file.relative_to(root).as_posix()
            with open(file, encoding="utf-8", errors="replace") as text:
                for number, line in enumerate(text, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    target = match.group(1)
                    if not (root / target).is_file():
                        faults.append(f"{source}:{number}: includes \"{target}\", which is not a path from the "
                                      "repository root")
                        continue
                    why = problem(source, target)
                    if why:
                        faults.append(f"{source}:{number}: includes \"{target}\": {why}")
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", type=pathlib.Path, default=pathlib.Path(__file__).resolve().parent.parent)
    root = parser.parse_args().root
    faults = check(root)
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"{len(faults)} include(s) against the layer order (README, Layout)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
