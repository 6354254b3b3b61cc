#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
raiz=$PWD

bash scripts/preparar.sh

build=${VELMORAND_BUILD:-$raiz/build}
# The elevated copy's administrator list in the build folder, where the
# elevation tests write it as root (docs/confianza-raiz.md).
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORAND_CARPETAS_DEL_EQUIPO="$build/equipo/carpetas"
cmake --build "$build" --parallel "$(nproc)"

# Test areas that need extra machine set-up (an unprivileged user, a sudo rule
# standing in for the consent prompt) bring their own script. Whatever they
# set up is removed when this run ends, also when it fails half-way.
. scripts/probar.d/reglas.bash
trap quitarTodo EXIT
for extra in scripts/probar.d/*.sh; do
    [ -e "$extra" ] && bash "$extra" "$build"
done

# CI shows the end of this run's output: every failed step is named again there.
estado=0
fallos=()
fallo() {
    fallos+=("$1")
    estado=1
}
(cd "$build" && ctest --output-on-failure --parallel "$(nproc)" --timeout 900) ||
    fallo "ctest en $build: $(tr '\n' ' ' <"$build/Testing/Temporary/LastTestsFailed.log" 2>/dev/null)"
# Nothing later needs the test user or its rules.
quitarTodo

# The native tests under the sanitizers and the fuzz targets, in folders of
# their own.
if [ "${VELMORAND_SIN_A_FONDO:-0}" != 1 ]; then
    VELMORAND_HILOS_DE_COMPILACION=$(nproc) bash scripts/a-fondo.sh 2>&1 | tee "$build/a-fondo.log" ||
        fallo "$(grep '^a fondo:' "$build/a-fondo.log" | tr '\n' ' ')"
fi

# The Windows half: cross-compiled with mingw-w64, its tests run under Wine.
if [ "${VELMORAND_SIN_WINDOWS:-0}" != 1 ]; then
    VELMORAND_HILOS_DE_COMPILACION=$(nproc) bash scripts/windows.sh || fallo "windows.sh"
fi
for f in "${fallos[@]}"; do
    echo "probar: falló $f"
done
[ "$estado" = 0 ] && echo "probar: todo en verde"
exit "$estado"
