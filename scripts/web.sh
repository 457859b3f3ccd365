#!/usr/bin/env bash
# Builds the browser page into build-web/site/ with Debian's emscripten (scripts/deps.sh installs
# it): index.html, its script and style, the worker and marvolen.js with marvolen.wasm. Nothing is
# fetched at build or run time.
#   scripts/web.sh --serve        then serves the site on http://localhost:PORT/ (8765, or
#                                 MARVOLEN_WEB_PORT), with the headers that let Cancel stop a
#                                 calculation where it is
#   scripts/web.sh --test CLI     then tests it against the native marvolen-cli CLI: the WebAssembly
#                                 build in Node on a corpus of requests, and the page in headless
#                                 chromium (screenshots in build-web/screenshots/)
set -euo pipefail
cd "$(dirname "$0")/.."
serve=0
cli=""
while (($#)); do
  case "$1" in
    --serve) serve=1 ;;
    --test) cli=$(realpath "${2:?--test needs the native marvolen-cli}"); shift ;;
    *) echo "usage: scripts/web.sh [--serve | --test MARVOLEN_CLI]" >&2; exit 2 ;;
  esac
  shift
done

# The machine's Node is not Debian's: emscripten's optimizer finds its acorn module only here.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
build=build-web/cmake
if [[ ! -f $build/CMakeCache.txt ]]; then
  emcmake cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DMARVOLEN_WERROR=ON \
    -DMARVOLEN_TESTS=OFF -DMARVOLEN_BENCH=OFF -DMARVOLEN_APP=OFF -DMARVOLEN_PICTURES=OFF \
    -DMARVOLEN_PYTHON=OFF -DCMAKE_CXX_FLAGS="-fwasm-exceptions" -DCMAKE_EXE_LINKER_FLAGS="-fwasm-exceptions" \
    >/dev/null
fi
cmake --build "$build" -j2 --target marvolen_web marvolen_node

site=build-web/site
rm -rf "$site"
mkdir -p "$site"
cp web/index.html web/page.js web/worker.js web/run_command.js web/style.css "$site"/
cp "$build"/web/marvolen.js "$build"/web/marvolen.wasm "$site"/
cp "$build"/web/marvolen-node.js build-web/
echo "site: $site ($(du -cb "$site"/* | tail -1 | cut -f1) bytes)"

if [[ -n $cli ]]; then
  # Debian's Selenium is installed for Debian's interpreter, which may not be the first python3.
  python3 tests/web/wasm_matches_native.py "$cli" build-web/marvolen-node.js
  /usr/bin/python3 tests/web/test_page.py "$cli" "$site" build-web/screenshots
fi
if ((serve)); then
  exec python3 web/serve.py "$site" "${MARVOLEN_WEB_PORT:-8765}"
fi
