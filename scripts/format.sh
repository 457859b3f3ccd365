#!/usr/bin/env bash
# Formats the tracked C++ sources with clang-format and .clang-format (fuzz corpora excepted).
#   scripts/format.sh            formats them in place
#   scripts/format.sh --check    changes nothing; lists the files that differ and exits 1 if any do
#   scripts/format.sh [--check] FILE...   the same for the named files only
set -euo pipefail
cd "$(dirname "$0")/.."
tool=$(command -v clang-format-14 || command -v clang-format || true)
[ -n "$tool" ] || { echo "format.sh: clang-format is not installed (scripts/deps.sh installs it)" >&2; exit 2; }
check=false
if [ "${1:-}" = "--check" ]; then check=true; shift; fi
if (($#)); then
  files=("$@")
else
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.hpp' '*.cc' ':!:fuzz/corpus/**')
fi
if ! $check; then
  printf '%s\0' "${files[@]}" | xargs -0 -r -n 16 -P "$(nproc)" "$tool" -i --style=file
  exit 0
fi
differ=0
for f in "${files[@]}"; do
  if ! "$tool" --style=file "$f" | cmp -s - "$f"; then
    echo "$f"
    differ=1
  fi
done
if ((differ)); then echo "format.sh: the files above differ from .clang-format; run scripts/format.sh" >&2; fi
exit $differ
