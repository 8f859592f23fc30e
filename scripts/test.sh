#!/usr/bin/env bash
# Sets everything up, builds, and runs every test: C++ (CTest, including the window smoke test
# under Xvfb), the page's unit tests (Vitest), the browser tests (Playwright in Chromium) and the
# few browser tests in the program's own window (WebKitGTK through WebKitWebDriver). Before them,
# the C++ sources are checked against the project's .clang-format and the page against its
# Prettier configuration.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${TARVEX_BUILD_DIR:-$root/build}"
frontend="$root/tools/pdf-quillmer/frontend"

"$root/scripts/setup.sh" || exit 1

status=0

# Every C++ file of the repository as clang-format writes it with the project's .clang-format.
mapfile -d '' cpp_files < <(find "$root/tools" "$root/bench" "$root/testing" "$root/tarvex_updater" \
  \( -name node_modules -o -name dist \) -prune -o \( -name '*.cpp' -o -name '*.hpp' \) -print0)
if ! printf '%s\0' "${cpp_files[@]}" | xargs -0 -n 50 clang-format --dry-run -Werror; then
  echo "test: C++ files differ from .clang-format (clang-format -i FILE)" >&2
  status=1
fi
if ! "$root/scripts/format-page.sh" --check; then
  echo "test: the page differs from its Prettier configuration (scripts/format-page.sh)" >&2
  status=1
fi
# The print tests' own scheduler (scripts/print-scheduler.sh), stopped however the run ends; the
# program under test and the scheduler tests (CTest label "scheduler") find it through its
# environment.
# In /tmp, not a private TMPDIR: the scheduler's own user runs the filters from that folder.
scheduler_dir="$(mktemp -d /tmp/tarvex-print-scheduler-XXXXXX)"
trap '"$root/scripts/print-scheduler.sh" stop "$scheduler_dir"; rm -rf "$scheduler_dir"' EXIT
if "$root/scripts/print-scheduler.sh" start "$scheduler_dir"; then
  set -a
  # shellcheck disable=SC1091
  . "$scheduler_dir/env"
  set +a
elif [ "${CI:-}" = true ]; then
  echo "test: the print scheduler did not start" >&2
  status=1
fi

ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" --timeout 300 || status=1
(cd "$frontend" && npx vitest run) || status=1
(cd "$frontend" && TARVEXPDF_BIN="$build_dir/tools/pdf-quillmer/shell/tarvexpdf" npm run --silent e2e) ||
  status=1
# The few browser tests in the program's own window (WebKitGTK), beside the Chromium suite.
"$root/scripts/window-tests.sh" "$build_dir/tools/pdf-quillmer/shell/tarvexpdf" || status=1

if [ "$status" -eq 0 ]; then echo "all test suites passed"; else echo "some tests failed" >&2; fi
exit "$status"
