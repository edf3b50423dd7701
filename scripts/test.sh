#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test: native unit and integration
# tests, the front end's unit tests with its lint and format check, and the
# end-to-end tests of the real app.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
# Unoptimised and with clang: the sanitizers catch as much, and the build is far
# quicker on 2 cores. The update test's own program (whose update settings the
# environment may replace) is built beside the app.
CC=clang CXX=clang++ TALVU_BUILD_TYPE=Debug "$root/scripts/build.sh" "$root/build-test" -DTALVU_SANITIZE=ON -DTALVU_BUILD_TESTS=ON -DTALVU_BUILD_BENCH=ON \
  -DTALVU_UPDATE_TEST_OVERRIDES=ON

if [[ -f "$root/web/package.json" ]] && grep -q '"test"' "$root/web/package.json"; then
  (cd "$root/web" && npm test --silent && npm run lint --silent)
fi

# Tests that run GTK and WebKit turn leak checks off for themselves: those libraries
# keep allocations until exit by design.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$root/build-test" --output-on-failure -j "$(nproc)"
