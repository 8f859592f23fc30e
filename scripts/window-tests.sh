#!/usr/bin/env bash
# The browser tests in the program's own window (WebKitGTK through WebKitWebDriver) on a virtual
# screen with a session bus. Usage: scripts/window-tests.sh [path/to/tarvexpdf]
# Skipped where no virtual screen can be started, except under CI=true, where that fails.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
program="${1:-${TARVEX_BUILD_DIR:-$root/build}/tools/pdf-quillmer/shell/tarvexpdf}"
frontend="$root/tools/pdf-quillmer/frontend"

missing=""
for tool in xvfb-run dbus-run-session WebKitWebDriver mutool xdotool; do
  command -v "$tool" >/dev/null || missing="$missing $tool"
done
if [ -n "$missing" ]; then
  if [ "${CI:-}" = "true" ]; then
    echo "window tests: missing$missing" >&2
    exit 1
  fi
  echo "window tests skipped: missing$missing"
  exit 0
fi

cd "$frontend" &&
  TARVEXPDF_BIN="$program" dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" \
    node --test --test-concurrency=1 e2e-window/
