#!/usr/bin/env bash
# Runs clang-tidy with .clang-tidy over the tree's sources; any finding fails the run.
#   scripts/tidy.sh                    every check on every source file
#   scripts/tidy.sh REGEX...           the files whose full path matches one of them, e.g. engine/
#   scripts/tidy.sh --quick [REGEX...] without the static analyzer's path checks (clang-analyzer-*),
#                                      less than half the time
#   scripts/tidy.sh --ci               what the test script runs: every check on the calculation
#                                      core (base, isodata, engine), the quick ones on the rest of the
#                                      program; not the tests, benchmarks and fuzz targets
# The compilation database comes from build-tidy/, configured for clang; only the sources that Qt's
# moc generates are built there.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
mode=all
case "${1:-}" in
  --quick | --ci) mode=${1#--}; shift ;;
esac
CXX=clang++ cmake -S . -B build-tidy -G "Unix Makefiles" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DCMAKE_BUILD_TYPE=Debug -DMARVOLEN_FUZZ=ON >/dev/null
mapfile -t autogen < <(cmake --build build-tidy --target help | grep -o '[A-Za-z0-9_]*_autogen$' | sort -u)
# Only Qt's moc sources are generated, through the targets' dependency-free "/fast" rules: the plain
# rules would first build what each target depends on (the command line, with fuzzing instrumentation
# that does not link outside the sanitizer builds).
((${#autogen[@]} == 0)) || cmake --build build-tidy -j"$(nproc)" --target "${autogen[@]/%//fast}" >/dev/null

core=(base engine isodata)
program=(app cli control display document picture python tidy)
tooling=(bench fuzz tests)
folders() { local IFS='|'; echo "^$root/($*)/"; }
everything=$(folders "${core[@]}" "${program[@]}" "${tooling[@]}")
tidy() { run-clang-tidy-14 -p build-tidy -j"$(nproc)" -quiet -header-filter="$everything" "$@"; }
quick=-checks=-clang-analyzer-*

files=("$@")
((${#files[@]})) || files=("$everything")
case $mode in
  all) tidy "${files[@]}" ;;
  quick) tidy "$quick" "${files[@]}" ;;
  ci)
    status=0
    tidy "$(folders "${core[@]}")" || status=1
    tidy "$quick" "$(folders "${program[@]}")" || status=1
    exit $status
    ;;
esac
