#!/usr/bin/env bash
# Sets everything up, builds and runs every benchmark; each prints our figure beside its peer's.
# Arguments name benchmarks to run (page_sizes merge sheet save save_memory gray_save open_files
# pageops bleed page_objects thumbnail listing updater update_download); none runs them all. Figures are
# only comparable on a quiet machine.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TARVEX_BUILD_DIR:-$root/build}"
"$root/scripts/setup.sh"

# The page-operations benchmark's peer is Ghostscript; the tests never need it.
if ! command -v gs >/dev/null; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q ghostscript
fi

names=("$@")
[ ${#names[@]} -gt 0 ] || names=(page_sizes merge sheet save save_memory gray_save open_files pageops bleed page_objects thumbnail listing updater update_download)
for name in "${names[@]}"; do
  echo "== $name"
  if [ "$name" = thumbnail ] || [ "$name" = listing ]; then
    # The page's benchmarks drive the program in Debian's chromium.
    TARVEXPDF_BIN="$build/tools/pdf-quillmer/shell/tarvexpdf" \
      node "$root/bench/${name}_bench.mjs"
  else
    "$build/bench/tarvex_${name}_bench"
  fi
done
