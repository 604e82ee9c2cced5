#!/usr/bin/env bash
# Puts the ONNX Runtime the optimiser's learned-model filter runs on into a folder of the project
# (default .deps/onnxruntime under the source tree), never into the system: the prebuilt runtime
# library of the npm package onnxruntime-node and the C/C++ API headers of Debian trixie's
# libonnxruntime-dev (bookworm has no package; trixie's library needs a newer glibc, its headers do
# not). Does nothing when the folder is already complete.
set -euo pipefail

RUNTIME_VERSION=1.30.0
root=$(cd "$(dirname "$0")/.." && pwd)
dest=${1:-$root/.deps/onnxruntime}
lib_so=$dest/lib/libonnxruntime.so.1
header=$dest/include/onnxruntime/onnxruntime_cxx_api.h

if [ -f "$lib_so" ] && [ -f "$header" ] && [ -L "$dest/lib/libonnxruntime.so" ] && \
   [ "$(cat "$dest/VERSION" 2>/dev/null)" = "$RUNTIME_VERSION" ]; then
  exit 0
fi

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
if ! command -v npm >/dev/null; then
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends npm
fi

work=$(mktemp -d)
chmod 755 "$work"  # apt-get download writes as its own user
trap 'rm -rf "$work"' EXIT
mkdir -p "$dest/lib" "$dest/include"

echo "install-onnxruntime: runtime library from onnxruntime-node@$RUNTIME_VERSION"
(cd "$work" && npm pack --silent "onnxruntime-node@$RUNTIME_VERSION" >/dev/null)
tar -xzf "$work/onnxruntime-node-$RUNTIME_VERSION.tgz" -C "$work" \
  package/bin/napi-v6/linux/x64/libonnxruntime.so.1
install -m 0644 "$work/package/bin/napi-v6/linux/x64/libonnxruntime.so.1" "$lib_so"
ln -sf libonnxruntime.so.1 "$dest/lib/libonnxruntime.so"

echo "install-onnxruntime: headers from trixie's libonnxruntime-dev"
# A trixie source with pin priority 50 lets apt fetch the .deb without ever preferring trixie for an
# install or upgrade; both files are removed again whatever happens.
list=/etc/apt/sources.list.d/ostrel-onnx-trixie.list
pref=/etc/apt/preferences.d/ostrel-onnx-trixie
cleanup_apt() { $SUDO rm -f "$list" "$pref"; $SUDO apt-get update -qq || true; rm -rf "$work"; }
trap cleanup_apt EXIT
echo "deb http://deb.debian.org/debian trixie main" | $SUDO tee "$list" >/dev/null
printf 'Package: *\nPin: release n=trixie\nPin-Priority: 50\n' | $SUDO tee "$pref" >/dev/null
$SUDO apt-get update -qq
(cd "$work" && apt-get download -qq libonnxruntime-dev/trixie)
dpkg-deb -x "$work"/libonnxruntime-dev_*.deb "$work/dev"
rm -rf "$dest/include/onnxruntime"
cp -r "$work/dev/usr/include/onnxruntime" "$dest/include/onnxruntime"
echo "$RUNTIME_VERSION" > "$dest/VERSION"
echo "install-onnxruntime: ready in $dest"
