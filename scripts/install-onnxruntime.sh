#!/usr/bin/env bash
# Puts the ONNX Runtime the optimiser's learned-model filter runs on into a folder of the project
# (default .deps/onnxruntime under the source tree, or the folder given as $1), never into the system:
# the prebuilt runtime library of the npm package onnxruntime-node and the C/C++ API headers of Debian
# trixie's libonnxruntime-dev (bookworm has no package; trixie's library needs a newer glibc, its
# headers do not). Does nothing when the folder is already complete. The two fetched packages are kept
# in a per-user cache, so further checkouts of the project install without fetching again.
set -euo pipefail

RUNTIME_VERSION=1.30.0
root=$(cd "$(dirname "$0")/.." && pwd)
dest=${1:-$root/.deps/onnxruntime}
cache=${OSTREL_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ostrel}
lib_so=$dest/lib/libonnxruntime.so.1
header=$dest/include/onnxruntime/onnxruntime_cxx_api.h

complete() {
  [ -f "$lib_so" ] && [ -f "$header" ] && [ -L "$dest/lib/libonnxruntime.so" ] &&
    [ "$(cat "$dest/VERSION" 2>/dev/null)" = "$RUNTIME_VERSION" ]
}
complete && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
mkdir -p "$cache"
# One installer at a time: checkouts configured in parallel share the cache and apt's source list.
exec 8>"$cache/install-onnxruntime.lock"
flock 8
complete && exit 0

work=$(mktemp -d)
list=/etc/apt/sources.list.d/ostrel-onnx-trixie.list
pref=/etc/apt/preferences.d/ostrel-onnx-trixie
cleanup() {
  if [ -f "$list" ]; then $SUDO rm -f "$list" "$pref"; $SUDO apt-get update -qq || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

tarball=$cache/onnxruntime-node-$RUNTIME_VERSION.tgz
if [ ! -f "$tarball" ]; then
  echo "install-onnxruntime: fetching onnxruntime-node@$RUNTIME_VERSION"
  if ! command -v npm >/dev/null; then
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends npm
  fi
  (cd "$work" && npm pack --silent "onnxruntime-node@$RUNTIME_VERSION" >/dev/null)
  mv "$work/onnxruntime-node-$RUNTIME_VERSION.tgz" "$tarball"
fi

deb=$(ls "$cache"/libonnxruntime-dev_*.deb 2>/dev/null | head -1 || true)
if [ -z "$deb" ]; then
  echo "install-onnxruntime: fetching trixie's libonnxruntime-dev"
  # A trixie source with pin priority 50 lets apt fetch the .deb without ever preferring trixie for an
  # install or upgrade; both files are removed again whatever happens.
  echo "deb http://deb.debian.org/debian trixie main" | $SUDO tee "$list" >/dev/null
  printf 'Package: *\nPin: release n=trixie\nPin-Priority: 50\n' | $SUDO tee "$pref" >/dev/null
  $SUDO apt-get update -qq
  (cd "$work" && apt-get download -qq libonnxruntime-dev/trixie)
  mv "$work"/libonnxruntime-dev_*.deb "$cache/"
  deb=$(ls "$cache"/libonnxruntime-dev_*.deb | head -1)
fi

mkdir -p "$dest/lib" "$dest/include"
tar -xzf "$tarball" -C "$work" package/bin/napi-v6/linux/x64/libonnxruntime.so.1
install -m 0644 "$work/package/bin/napi-v6/linux/x64/libonnxruntime.so.1" "$lib_so"
ln -sf libonnxruntime.so.1 "$dest/lib/libonnxruntime.so"
dpkg-deb -x "$deb" "$work/dev"
rm -rf "$dest/include/onnxruntime"
cp -r "$work/dev/usr/include/onnxruntime" "$dest/include/onnxruntime"
echo "$RUNTIME_VERSION" > "$dest/VERSION"
echo "install-onnxruntime: ready in $dest"
