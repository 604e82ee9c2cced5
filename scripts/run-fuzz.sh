#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build from the seeds in tests/fuzz/seeds and the example files.
#   run-fuzz.sh [build] [runs]   a bounded, repeatable run: fixed seed, `runs` inputs per target (default
#                                600; targets that build a device per input run a tenth of that)
#   FUZZ_SECONDS=600 run-fuzz.sh [build]   a longer, random run of each target for that many seconds
# New inputs go to a scratch corpus, never into the repository; an input that fails is kept under
# <build>/fuzz-artifacts.
set -euo pipefail
build=${1:-build-fuzz}
runs=${2:-600}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$build" && pwd)
seeds_of() {
  case "$1" in
    device_file) echo "$root/examples/devices" ;;
    design_file) echo "$root/examples/designs" ;;
    onnx_model) echo "$root/tests/fenro_ml/models" ;;
    *) echo "$root/tests/fuzz/seeds/$1" ;;
  esac
}
# Inputs per target in a bounded run: a device file input builds a whole device.
runs_of() {
  case "$1" in
    device_file) echo $((runs / 10 > 0 ? runs / 10 : 1)) ;;
    *) echo "$runs" ;;
  esac
}
# Sanitizer options a target adds: ONNX Runtime is built without frame pointers, so an allocation stack taken by
# walking them can stop before the runtime's frames (on its pool threads it sometimes does) and miss the
# exemption of the runtime's own process-wide allocations; its stacks are unwound from the unwind tables.
asan_options_of() {
  case "$1" in
    onnx_model) echo "fast_unwind_on_malloc=0" ;;
    *) echo "" ;;
  esac
}
mkdir -p "$build/fuzz-artifacts"
status=0
for target in "$build"/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  stem=${name#fuzz_}
  # Targets run in a scratch folder: loading a device writes its delay-model data file there.
  corpus=$(mktemp -d)
  work=$(mktemp -d)
  if [ -n "${FUZZ_SECONDS:-}" ]; then
    bound=(-max_total_time="$FUZZ_SECONDS")
    echo "fuzz: $stem for ${FUZZ_SECONDS}s"
  else
    # The seed fixes the mutations, so a bounded run tries the same inputs every time. The timeout only
    # catches hangs: a loaded machine must not fail a run.
    bound=(-runs="$(runs_of "$stem")" -seed=1)
    echo "fuzz: $stem for $(runs_of "$stem") inputs"
  fi
  asan_options=${ASAN_OPTIONS:-}
  extra=$(asan_options_of "$stem")
  [ -n "$extra" ] && asan_options=${asan_options:+$asan_options:}$extra
  if ! (cd "$work" && ASAN_OPTIONS="$asan_options" "$target" "${bound[@]}" -timeout=120 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$build/fuzz-artifacts/$stem-" "$corpus" "$(seeds_of "$stem")") >"$build/fuzz-$stem.log" 2>&1; then
    echo "fuzz: $stem FAILED (log: $build/fuzz-$stem.log)"
    tail -40 "$build/fuzz-$stem.log"
    status=1
  else
    grep -E "stat::number_of_executed_units" "$build/fuzz-$stem.log" || true
  fi
  rm -rf "$corpus" "$work"
done
exit $status
