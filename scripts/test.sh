#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds and runs every test twice: plainly, then under AddressSanitizer and UndefinedBehaviorSanitizer.
#   scripts/test.sh [--repeat N] [ctest options...]
# --repeat N runs each whole-program test up to N times, to its first failure: a flake hunt.
set -euo pipefail
cd "$(dirname "$0")/.."

repeat=()
if [ "${1:-}" = --repeat ]; then
  [[ "${2:-}" =~ ^[1-9][0-9]*$ ]] || { echo "scripts/test.sh: --repeat takes a count, such as --repeat 5" >&2; exit 2; }
  repeat=(--repeat "until-fail:$2")
  shift 2
fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export QT_QPA_PLATFORM=offscreen

# Tests on, whatever an earlier scripts/play.sh left in the build's cache.
scripts/setup.sh build -DDUPLINCA_WERROR=ON -DDUPLINCA_TESTS=ON
# The unit tests two at a time; the whole-program tests too, but for those that time closely
# what a player sees, which run alone (RUN_SERIAL in the suites' CMakeLists.txt).
ctest --test-dir build --output-on-failure --timeout 300 -j2 -LE whole_program "$@"
ctest --test-dir build --output-on-failure --timeout 300 -j2 -L whole_program "${repeat[@]}" "$@"

scripts/setup.sh build-sanitize -DDUPLINCA_WERROR=ON -DDUPLINCA_TESTS=ON -DDUPLINCA_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
ctest --test-dir build-sanitize --output-on-failure --timeout 600 -j2 -LE whole_program "$@"
ctest --test-dir build-sanitize --output-on-failure --timeout 600 -j2 -L whole_program "${repeat[@]}" "$@"

# The framer and the receive handler, the start recovery, and what strangers send or paste to
# the network launcher, under libFuzzer for a bounded time each; it needs clang.
if command -v clang++ >/dev/null; then
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DDUPLINCA_FUZZ=ON -DDUPLINCA_TESTS=OFF -DDUPLINCA_WERROR=ON
  cmake --build build-fuzz --target framer_fuzzer recovery_fuzzer strangers_fuzzer
  found=$(mktemp -d)  # what they find stays out of the committed seeds
  trap 'rm -rf "$found"' EXIT
  mkdir "$found/framer" "$found/recovery" "$found/strangers"
  build-fuzz/tests/fuzz/framer_fuzzer -max_total_time=20 -artifact_prefix=build-fuzz/ "$found/framer" tests/fuzz/corpus
  build-fuzz/tests/fuzz/recovery_fuzzer -max_total_time=20 -artifact_prefix=build-fuzz/ "$found/recovery"
  build-fuzz/tests/fuzz/strangers_fuzzer -max_total_time=20 -artifact_prefix=build-fuzz/ "$found/strangers" \
    tests/fuzz/strangers_corpus
else
  echo "clang++ is missing: the fuzzer does not run (scripts/setup.sh installs it)"
fi
