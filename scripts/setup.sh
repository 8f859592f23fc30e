#!/usr/bin/env bash
# Installs what is missing (Debian packages, the page's npm packages) and builds everything.
# Safe to run again: it installs and rebuilds only what changed. TARVEX_BUILD_DIR picks the build
# folder (build/), TARVEX_BUILD_TYPE the CMake build type (RelWithDebInfo, the tests' build).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${TARVEX_BUILD_DIR:-$root/build}"
build_type="${TARVEX_BUILD_TYPE:-RelWithDebInfo}"
frontend="$root/tools/pdf-quillmer/frontend"

packages=(
  build-essential cmake ninja-build pkg-config g++ clang-format
  libqpdf-dev qpdf zlib1g-dev libjpeg-dev
  libmupdf-dev mupdf-tools libmujs-dev libgumbo-dev libopenjp2-7-dev libjbig2dec0-dev libharfbuzz-dev
  libcairo2-dev libfreetype-dev libfmt-dev nlohmann-json3-dev libcpp-httplib-dev
  libcurl4-openssl-dev libssl-dev libzip-dev libsodium-dev libpugixml-dev
  libpng-dev libgif-dev libtiff-dev libwebp-dev libcups2-dev cups printer-driver-cups-pdf
  libwebkit2gtk-4.1-dev libgtk-3-dev fonts-nanum fonts-noto-cjk fonts-dejavu-core
  xvfb xauth dbus dbus-x11 webkit2gtk-driver xdotool chromium libgtest-dev libgmock-dev poppler-utils unzip
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "setup: installing ${missing[*]}"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
fi

command -v node >/dev/null || { echo "setup: node is required (Node 20 with npm)" >&2; exit 1; }
# npm ci only when the installed tree does not match the lock file.
if ! cmp -s "$frontend/package-lock.json" "$frontend/node_modules/.package-lock.json.ci" 2>/dev/null; then
  (cd "$frontend" && npm ci --no-audit --no-fund)
  cp "$frontend/package-lock.json" "$frontend/node_modules/.package-lock.json.ci"
fi

cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" >/dev/null
cmake --build "$build_dir"
