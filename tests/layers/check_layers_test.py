#!/usr/bin/env python3
"""The layer check passes a tree whose includes go down and names every include that does not."""

import pathlib
import subprocess
import sys
import tempfile

CHECK = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check-layers.py"

# Headers every planted tree holds, one per layer the cases use.
HEADERS = [
    "kcore/h/ktl_base.h",
    "host/core/h/core_base.h",
    "fitter/tarvon/h/tarvon_base.h",
    "fitter/tarvon/common/tarvon_common_base.h",
    "fitter/tarvon/ostrel_interface/tarvon_graph_base.h",
    "fitter/tarvon/fr/tarvon_fr_base.h",
    "fitter/tarvon/ir/tarvon_ir_base.h",
]

# (case, file planted, what it includes, text the check must report; None: the tree passes).
CASES = [
    ("downward includes pass", "fitter/tarvon/ir/tarvon_ir_user.cpp",
     ["fitter/tarvon/fr/tarvon_fr_base.h", "fitter/tarvon/common/tarvon_common_base.h", "kcore/h/ktl_base.h"],
     None),
    ("core container includes the router", "kcore/h/ktl_user.h", ["fitter/tarvon/h/tarvon_base.h"],
     "kcore/h/ktl_user.h:2: includes \"fitter/tarvon/h/tarvon_base.h\": layer 'kcore' includes higher layer "
     "'router core'"),
    ("common reaches into the graph adapters", "fitter/tarvon/common/tarvon_common_user.cpp",
     ["fitter/tarvon/h/tarvon_base.h", "fitter/tarvon/ostrel_interface/tarvon_graph_base.h"],
     "fitter/tarvon/common/tarvon_common_user.cpp:3: includes \"fitter/tarvon/ostrel_interface/"
     "tarvon_graph_base.h\": layer 'router common' includes higher layer 'router graphs'"),
    ("fit router includes the incremental router", "fitter/tarvon/fr/tarvon_fr_user.h",
     ["fitter/tarvon/ir/tarvon_ir_base.h"], "layer 'global and fit routers' includes higher layer 'incremental router'"),
    ("sibling routers", "fitter/tarvon/gr/tarvon_gr_user.cpp", ["fitter/tarvon/fr/tarvon_fr_base.h"],
     "'fitter/tarvon/gr' includes its sibling 'fitter/tarvon/fr'"),
    ("host includes the router", "host/core/src/core_user.cpp", ["fitter/tarvon/h/tarvon_base.h"],
     "layer 'host core' includes higher layer 'router core'"),
    ("folder in no layer", "fitter/tarvon/new_folder/tarvon_new.cpp", ["kcore/h/ktl_base.h"],
     "fitter/tarvon/new_folder/tarvon_new.cpp is in no layer"),
    ("path not from the repository root", "fitter/tarvon/ir/tarvon_ir_local.cpp", ["tarvon_ir_base.h"],
     "includes \"tarvon_ir_base.h\", which is not a path from the repository root"),
]


def plant(root, path, includes):
    file = root / path
    file.parent.mkdir(parents=True, exist_ok=True)
    file.write_text("#pragma once\n" + "".join(f'#include "{target}"\n' for target in includes))


def run_case(name, path, includes, expected):
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp)
        for header in HEADERS:
            plant(root, header, [])
        plant(root, path, includes)
        result = subprocess.run([sys.executable, str(CHECK), "--root", str(root)], capture_output=True, text=True)
    if expected is None:
        if result.returncode != 0:
            return f"{name}: expected a pass, got {result.returncode}:\n{result.stderr}"
    elif result.returncode != 1 or expected not in result.stderr:
        return f"{name}: expected a failure naming\n  {expected}\ngot {result.returncode}:\n{result.stderr}"
    return None


def main():
    failures = [f for f in (run_case(*case) for case in CASES) if f]
    for failure in failures:
        print(failure, file=sys.stderr)
    print(f"{len(CASES) - len(failures)} of {len(CASES)} cases as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
