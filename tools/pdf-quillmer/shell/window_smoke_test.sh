#!/usr/bin/env bash
# Starts the real program in a real window on a virtual screen (with a session bus, as a desktop
# has) and waits until the page in the web view reports that it has loaded. Then a 3-page PDF is
# dropped onto the window through the window's own drop layer (the test hook of --test-hooks: a
# file manager cannot drag onto a virtual screen), and its pages must arrive in a tab. Then the
# program is ended. A window state stored before the start (1200 x 700 at 100, 80) must be where
# the window opens once the page is ready. The waits are generous: a loaded machine starts a web view slowly.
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

# The name needs escaping in a file URI (space, "%", Korean), so the drop's decoding is tested too.
fixture="$work/드롭 파일 100%.pdf"
printf '%%%%MediaBox 0 0 595 842\n0 0 1 rg 50 50 200 200 re f\n' >"$work/page.txt"
mutool create -o "$fixture" "$work/page.txt" "$work/page.txt" "$work/page.txt"
export TARVEX_TEST_FILE_DROP="{\"x\": 700, \"y\": 420, \"paths\": [\"$fixture\"]}"

mkdir -p "$XDG_CONFIG_HOME/TarvexPDF"
printf '{"x": 100, "y": 80, "width": 1200, "height": 700, "maximised": false, "hasPosition": true}\n' \
  >"$XDG_CONFIG_HOME/TarvexPDF/tarvexPDF.window.json"

# "x y width height" of the program's window as the X server sees it.
window_geometry() {
  xwininfo -name "Tarvex PDF 1.0.7" 2>/dev/null | awk '
    /Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF} END {print x, y, w, h}'
}

"$program" --test-hooks >"$log" 2>"$work/stderr.log" &
pid=$!

fail() {
  echo "window smoke: $1" >&2
  echo "--- stdout" >&2
  cat "$log" >&2
  echo "--- stderr" >&2
  tail -n 40 "$work/stderr.log" >&2
  exit 1
}

ready=""
for _ in $(seq 3000); do
  if [ -z "$ready" ] && grep -qx "tarvex: page ready" "$log"; then ready=1; fi
  if grep -qx "tarvex: test drop: no workspace" "$log"; then
    fail "the workspace did not start, so nothing could be dropped"
  fi
  if [ -n "$ready" ] && grep -qx "tarvex: test drop done" "$log"; then
    grep -qxF "tarvex: test drop tab: pages=3 files=[\"$fixture\"]" "$log" ||
      fail "the dropped file's 3 pages did not arrive in a tab"
    placed=""
    for _ in $(seq 50); do
      [ "$(window_geometry)" = "100 80 1200 700" ] && { placed=1; break; }
      sleep 0.1
    done
    [ -n "$placed" ] || fail "the window is at '$(window_geometry)', not at the stored 100 80 1200 700"
    kill -TERM "$pid"
    wait "$pid" && code=0 || code=$?
    pid=""
    if [ "$code" -ne 0 ]; then
      echo "window smoke: the program ended with code $code after SIGTERM" >&2
      exit 1
    fi
    [ -s "$XDG_CONFIG_HOME/TarvexPDF/port" ] || { echo "window smoke: no port stored" >&2; exit 1; }
    [ -d "$XDG_DATA_HOME/TarvexPDF/webview" ] || { echo "window smoke: no web data folder" >&2; exit 1; }
    echo "window smoke: page ready, stored window state applied, dropped file opened"
    exit 0
  fi
  if ! kill -0 "$pid" 2>/dev/null; then
    pid=""
    fail "the program ended before the dropped file was opened"
  fi
  sleep 0.1
done
[ -n "$ready" ] || fail "no 'tarvex: page ready' within 300 s"
fail "no answer to the test drop within 300 s"
