#!/usr/bin/env bash
# Installs what building, running and testing Marvolen needs on Debian 12 (run as root).
set -euo pipefail
packages=(cmake g++ make libgtest-dev libbenchmark-dev qt6-base-dev qt6-svg-dev libgl1-mesa-dev
          fonts-liberation xvfb xauth clang libclang-rt-14-dev emf2svg locales
          clang-format-14 clang-tidy-14)
# The Python module (python/): its build, its tests, and pandas for result.to_pandas().
packages+=(pybind11-dev python3-dev python3-numpy python3-pytest python3-pandas python3-setuptools python3-wheel python3-pip)
# marvolen.dask's tests: Dask and its distributed scheduler (optional for the package itself).
packages+=(python3-dask python3-distributed)
# The browser page (scripts/web.sh): emscripten for the WebAssembly build, chromium and Selenium for
# its tests.
packages+=(emscripten chromium chromium-driver python3-selenium)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Locales with a decimal comma, for the test that numbers are written the same under any locale.
for loc in de_DE fr_FR; do
  locale -a | grep -qix "$loc.utf-\?8" || localedef -i "$loc" -c -f UTF-8 "$loc.UTF-8"
done
