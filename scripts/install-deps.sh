#!/usr/bin/env bash
# Installs the Debian packages the build needs, only when some are missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libboost1.81-dev libboost-serialization1.81-dev
  libfmt-dev libtbb-dev tcl8.6-dev tcl8.6 libsqlite3-dev sqlite-modern-cpp-dev sqlite3 graphviz
  # The BDD package behind the host's BDD interface (LUT merges, resynthesis checks).
  libbdd-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # The layer check of the includes (scripts/check-layers.py).
  python3
  # The libFuzzer targets: bookworm's default clang (14) lacks C++20 features the sources use.
  clang-16 libclang-rt-16-dev
  # make format: the layout of .clang-format needs clang-format 16.
  clang-format-16
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# ONNX Runtime goes into a folder of the project, not into the system (after the packages: it needs npm).
install_onnxruntime() { "$(dirname "$0")/install-onnxruntime.sh"; }
[ ${#missing[@]} -eq 0 ] && { install_onnxruntime; exit 0; }

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"

# sqlite-modern-cpp-dev lives in bookworm-backports only.
backports=/etc/apt/sources.list.d/bookworm-backports.list
if ! grep -rqs "bookworm-backports" /etc/apt/sources.list /etc/apt/sources.list.d/; then
  echo "deb http://deb.debian.org/debian bookworm-backports main" | $SUDO tee "$backports" >/dev/null
fi

echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
install_onnxruntime
