#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a few seconds each, from the seeds in tests/fuzz/seeds
# and the example files. New inputs go to a scratch corpus, never into the repository; an input that
# fails is kept under <build>/fuzz-artifacts. Longer runs: pass more seconds, or run a target by hand.
set -euo pipefail
build=${1:-build-fuzz}
seconds=${2:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
seeds_of() {
  case "$1" in
    device_file) echo "$root/examples/devices" ;;
    design_file) echo "$root/examples/designs" ;;
    *) echo "$root/tests/fuzz/seeds/$1" ;;
  esac
}
mkdir -p "$build/fuzz-artifacts"
status=0
for target in "$build"/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  stem=${name#fuzz_}
  corpus=$(mktemp -d)
  echo "fuzz: $stem for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$build/fuzz-artifacts/$stem-" "$corpus" "$(seeds_of "$stem")" >"$build/fuzz-$stem.log" 2>&1; then
    echo "fuzz: $stem FAILED (log: $build/fuzz-$stem.log)"
    tail -40 "$build/fuzz-$stem.log"
    status=1
  else
    grep -E "stat::number_of_executed_units" "$build/fuzz-$stem.log" || true
  fi
  rm -rf "$corpus"
done
exit $status
