#!/usr/bin/env bash
# Sets everything up, builds and runs every benchmark; each prints our figure beside its peer's.
# Arguments name benchmarks to run (page_sizes merge sheet save gray_save open_files thumbnail
# updater); none runs them all. Figures are only comparable on a quiet machine.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TARVEX_BUILD_DIR:-$root/build}"
"$root/scripts/setup.sh"

names=("$@")
[ ${#names[@]} -gt 0 ] || names=(page_sizes merge sheet save gray_save open_files thumbnail updater)
for name in "${names[@]}"; do
  echo "== $name"
  if [ "$name" = thumbnail ]; then
    TARVEXPDF_BIN="$build/tools/pdf-quillmer/shell/tarvexpdf" \
      node "$root/bench/thumbnail_bench.mjs"
  else
    "$build/bench/tarvex_${name}_bench"
  fi
done
