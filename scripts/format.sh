#!/usr/bin/env bash
# Formats every C++ source and header of the project in place with clang-format 16 and the .clang-format files.
# --check: changes nothing, lists the files that would change and exits non-zero when there are any.
set -euo pipefail

cd "$(dirname "$0")/.."
CLANG_FORMAT=${CLANG_FORMAT:-clang-format-16}
command -v "$CLANG_FORMAT" >/dev/null || { echo "$CLANG_FORMAT not found (make deps installs it)" >&2; exit 2; }

check=false
case "${1:-}" in
  "") ;;
  --check) check=true ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac

mapfile -t files < <(git ls-files -- '*.h' '*.cpp')
if ! $check; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P 4 "$CLANG_FORMAT" -i
  exit 0
fi

# A file would change when its formatted text differs from it.
changed=$(printf '%s\0' "${files[@]}" |
  xargs -0 -n 50 -P 4 sh -c 'for f; do "$0" "$f" | cmp -s - "$f" || echo "$f"; done' "$CLANG_FORMAT" | sort)
[ -z "$changed" ] && exit 0
echo "$changed"
exit 1
