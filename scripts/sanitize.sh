#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UBSan (the "sanitize" preset, in build-sanitize/)
# and runs the C++ tests under them. Not part of CI: the build takes long and the tests run
# several times slower. TARVEX_JOBS sets the build's parallelism (3), extra arguments go to
# ctest (for example -R reader_replay).
# g++ 12 at -O1 with the sanitizers reports false "may be used uninitialized" warnings inside
# <regex> and <functional>, so the preset turns that one warning off.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "${TARVEX_JOBS:-3}"

# LeakSanitizer is off: the libraries we link (fontconfig, GLib) keep allocations for the
# process's whole life, which it would report. Every other finding stops the test.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The window smoke test runs WebKit's own processes, which are not built with the sanitizers.
ctest --preset sanitize -j "$(( $(nproc) / 2 > 0 ? $(nproc) / 2 : 1 ))" -E window_smoke "$@"
