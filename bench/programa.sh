#!/usr/bin/env bash
# Installs the build and prints the start-up time and resting memory of the
# program and of the floor (a bare WebKitGTK browser showing the same page), with their ratios.
# bench/programa.sh [BUILD] [VECES]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
prefijo=$(mktemp -d)
trap 'rm -rf "$prefijo"' EXIT
cmake --install "$build" --prefix "$prefijo" >/dev/null
# The build's version, which the service then offers as the newest Center.
VELMORAND_VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
export VELMORAND_VERSION
python3 bench/programa.py "$prefijo" "${2:-3}"
