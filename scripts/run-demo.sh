#!/usr/bin/env bash
# Runs the stand-in host driver on the built-in example device and the example design that fails timing in several
# domains, with the example settings: Post APL-BLE and Post Quench on the placed design (estimated delays), the fit
# route, the reroute and Post Route, each optimiser phase ending with its per-domain timing tables.
# The run writes its files (the delay-model data file, router logs and traces) into <build>/demo, never into
# the source tree, so runs do not change tracked files.
set -euo pipefail
build=${1:-build}
shift || true
root=$(cd "$(dirname "$0")/.." && pwd)
examples="$root/examples"
work="$root/$build/demo"
mkdir -p "$work"
cd "$work"
export OSTREL_INI="${OSTREL_INI:-$examples/ostrel.ini}"
exec "$root/$build/ostrel_host_driver" --device "$examples/devices/tiny29.dev" \
    --design "$examples/designs/structures.net" --fit-route --flow apl,quench,route,reroute,post "$@"
