#!/usr/bin/env bash
# Starts the real program in a real window on a virtual screen (with a session bus, as a desktop
# has) and waits until the page in the web view reports that it has loaded; then ends it.
# Usage: window_smoke_test.sh path/to/tarvexpdf
set -euo pipefail

program="$1"
if [ -z "${TARVEX_SMOKE_INNER:-}" ]; then
  export TARVEX_SMOKE_INNER=1
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
fi

work="$(mktemp -d)"
log="$work/stdout.log"
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  # The web view's helper processes may still be writing their caches for a moment.
  for _ in $(seq 20); do rm -rf "$work" 2>/dev/null && break; sleep 0.2; done
  return 0
}
trap cleanup EXIT

mkdir -m 700 "$work/runtime"
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export XDG_RUNTIME_DIR="$work/runtime"
"$program" --test-hooks >"$log" 2>"$work/stderr.log" &
pid=$!

for _ in $(seq 600); do
  if grep -qx "tarvex: page ready" "$log"; then
    kill -TERM "$pid"
    wait "$pid" && code=0 || code=$?
    pid=""
    if [ "$code" -ne 0 ]; then
      echo "window smoke: the program ended with code $code after SIGTERM" >&2
      exit 1
    fi
    [ -s "$XDG_CONFIG_HOME/TarvexPDF/port" ] || { echo "window smoke: no port stored" >&2; exit 1; }
    [ -d "$XDG_DATA_HOME/TarvexPDF/webview" ] || { echo "window smoke: no web data folder" >&2; exit 1; }
    echo "window smoke: page ready"
    exit 0
  fi
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "window smoke: the program ended before the page was ready" >&2
    cat "$work/stderr.log" >&2
    exit 1
  fi
  sleep 0.1
done
echo "window smoke: no 'tarvex: page ready' within 60 s" >&2
cat "$work/stderr.log" >&2
exit 1
