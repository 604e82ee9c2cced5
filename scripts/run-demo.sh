#!/usr/bin/env bash
# Runs the stand-in host driver on the built-in example device and design.
set -euo pipefail
build=${1:-build}
shift || true
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root/examples"
exec "$root/$build/ostrel_host_driver" --device devices/tiny29.dev --design designs/pipe.net --fit-route "$@"
