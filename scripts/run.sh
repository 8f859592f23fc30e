#!/usr/bin/env bash
# Sets everything up, builds TarvexPDF as a release (optimised, stripped, in build-release/ so the
# tests' build stays as it is) and starts it. Arguments go to the program (for example --serve to
# run without a window and print the page's address).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TARVEX_BUILD_DIR:-$root/build-release}"
TARVEX_BUILD_DIR="$build" TARVEX_BUILD_TYPE=Release "$root/scripts/setup.sh"
exec "$build/tools/pdf-quillmer/shell/tarvexpdf" "$@"
