#!/usr/bin/env bash
# Sets everything up, builds and runs every benchmark; each prints our figure beside its peer's.
# Arguments name benchmarks to run (those of `all` below); none runs them all.
# Figures are only comparable on a quiet machine.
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

# GNU time reads the peak memory of the tools the C++ benchmarks start (ours and the peers'),
# each from a fresh process of its own; the tests never need it.
if [ ! -x /usr/bin/time ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q time
fi

# The imposition benchmark's peers are pdfjam and pdfbook2 (TeX Live); the tests never need them.
if ! command -v pdfjam >/dev/null || ! command -v pdfbook2 >/dev/null; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends \
    texlive-extra-utils texlive-latex-recommended
fi

names=("$@")
all=(
  page_sizes
  merge
  sheet
  save
  document_fonts
  preflight
  save_memory
  call_caps
  bridge_calls
  gray_save
  open_files
  pageops
  imposition
  page_objects
  object_edit
  annotation
  thumbnail
  window
  large_files
  listing
  page_images
  updater
  update_download
  base64
  colour
  stamp
  image_export
  bleed
  numbering_panel
  page_numbers
  nup_page
  booklet_page
  print
  deskew
  ai_request
  ai_compose
  ai_chat
  layers
  object_layer
  layer_panel
  print_prep
)
[ ${#names[@]} -gt 0 ] || names=("${all[@]}")
for name in "${names[@]}"; do
  echo "== $name"
  if [ -f "$root/bench/${name}_bench.mjs" ]; then
    # The page's benchmarks drive the program in Debian's chromium.
    TARVEXPDF_BIN="$build/tools/pdf-quillmer/shell/tarvexpdf" \
      node "$root/bench/${name}_bench.mjs"
  else
    "$build/bench/tarvex_${name}_bench"
  fi
done
