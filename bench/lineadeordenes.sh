#!/usr/bin/env bash
# Installs the build and times its command line end to end against curl, jq,
# find, wget and the shell pipeline, all served by nginx on loopback, then
# prints the installed state's in-process figures. Usage:
#   bash bench/lineadeordenes.sh [BUILD] [ROUNDS] [--largo]   (defaults: build 7)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
prefijo=$(mktemp -d)
trap 'rm -rf "$prefijo"' EXIT
cmake --build "$build" --target velmorand-center BancoEstado -j4 >/dev/null
cmake --install "$build" --prefix "$prefijo" >/dev/null
python3 bench/lineadeordenes.py "$prefijo" "${2:-7}" "${@:3}"
echo
"$build/bench/BancoEstado" "${BANCO_CARPETA:-/tmp}"
