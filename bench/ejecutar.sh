#!/usr/bin/env bash
# Builds and runs the install engine's benchmarks: the same 1 GiB package and
# bundle through our download, digest, unpacking and placing, and through the
# single-purpose tools (curl, openssl, unzip, cp), then 300 small install jobs
# queued at once against the development service. Usage:
#   bash bench/ejecutar.sh [MiB] [files] [rounds] [jobs]   (defaults 1024 5000 3 300)
# BANCO_CARPETA chooses where the inputs go (default: /tmp); it needs about
# six times the size free.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VELMORAND_BUILD:-$PWD/build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target BancoInstalador BancoCarga velmorand-servicio -j4 >/dev/null
estado=0
"$build/bench/BancoInstalador" "${BANCO_CARPETA:-/tmp}" "${1:-1024}" "${2:-5000}" "${3:-3}" || estado=$?
echo
"$build/bench/BancoCarga" "$build/servicio/velmorand-servicio" "${4:-300}" || estado=$?
exit "$estado"
