#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: the plain build first, the browser page,
# clang-tidy's static checks, then the whole suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, the threading tests under ThreadSanitizer, and a short run of each
# fuzz target. `scripts/test.sh --plain` stops
# after the plain run.
# With CI=true warnings are errors and the plain build is the Release configuration that users
# run (in build-release/), so that the optimiser's warnings and behaviour are tested too.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
start=$SECONDS
stage() { echo "== $((SECONDS - start)) s: $1"; }

stage "house format"
bash scripts/format.sh --check

build=build
if [ "${CI:-}" = "true" ]; then
  build=build-release
  stage "Release build"
  BUILD_DIR=$build bash scripts/build.sh -DCMAKE_BUILD_TYPE=Release
else
  stage "plain build"
  bash scripts/build.sh
fi
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
[ "${1:-}" = "--plain" ] && exit 0

# The page: the core in WebAssembly against the native program, and the page in headless chromium.
stage "browser page"
bash scripts/web.sh --test "$build/cli/marvolen-cli"

# clang-tidy: every check over the calculation core, the checks without the static analyzer over the
# rest; the analyzer over the whole tree (scripts/tidy.sh alone) would take three times as long.
stage "static checks"
bash scripts/tidy.sh --ci

stage "address and undefined-behaviour sanitizers"
bash scripts/sanitize.sh asan
stage "thread sanitizer"
bash scripts/sanitize.sh tsan
stage "fuzz smoke runs"
bash scripts/fuzz.sh --smoke
stage "done"
