#!/usr/bin/env bash
# Runs clang-tidy with .clang-tidy over the tree's sources; any finding fails the run.
#   scripts/tidy.sh            every source file
#   scripts/tidy.sh REGEX...   the files whose full path matches one of them, e.g. engine/
# The compilation database comes from build-tidy/, configured for clang; only the sources that Qt's
# moc generates are built there.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
CXX=clang++ cmake -S . -B build-tidy -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DCMAKE_BUILD_TYPE=Debug \
  -DMARVOLEN_FUZZ=ON >/dev/null
mapfile -t autogen < <(cmake --build build-tidy --target help | grep -o '[A-Za-z0-9_]*_autogen$' | sort -u)
# Only Qt's moc sources are generated, through the targets' dependency-free "/fast" rules: the plain
# rules would first build what each target depends on (the command line, with fuzzing instrumentation
# that does not link outside the sanitizer builds).
((${#autogen[@]} == 0)) || cmake --build build-tidy -j"$(nproc)" --target "${autogen[@]/%//fast}" >/dev/null
dirs='(app|base|bench|cli|control|display|document|engine|fuzz|isodata|picture|python|tests|tidy)'
files=("$@")
((${#files[@]})) || files=("^$root/$dirs/")
run-clang-tidy-14 -p build-tidy -j"$(nproc)" -quiet -header-filter="^$root/$dirs/" "${files[@]}"
