#!/usr/bin/env bash
# Rewrites the page's scripts and style sheets as the repository's Prettier configuration
# (tools/pdf-quillmer/frontend/.prettierrc.json, .prettierignore) writes them. With --check it
# only lists the files that differ and fails when there are any.
set -euo pipefail
frontend="$(cd "$(dirname "${BASH_SOURCE[0]}")/../tools/pdf-quillmer/frontend" && pwd)"
cd "$frontend"
if [ "${1:-}" = --check ]; then
  exec npx prettier --check --log-level warn .
fi
exec npx prettier --write --log-level warn .
