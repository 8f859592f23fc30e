#!/usr/bin/env bash
# Sets everything up, builds and starts TarvexPDF. Arguments go to the program
# (for example --serve to run without a window and print the page's address).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
exec "${TARVEX_BUILD_DIR:-$root/build}/tools/pdf-quillmer/shell/tarvexpdf" "$@"
