#!/usr/bin/env bash
# Cross-compiles the engine, its native tests and the operations mode for
# Windows with mingw-w64 and runs the tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
raiz=$PWD
build=${VELMORAND_BUILD_WINDOWS:-$raiz/build-windows}

# A throw-away Wine prefix: the tests' profile folders live in it.
export WINEPREFIX
WINEPREFIX=$(mktemp -d /tmp/velmorand-wine-XXXXXX)
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
terminar() {
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX"
}
trap terminar EXIT

wineboot --init >/dev/null 2>&1
# No display here: the null graphics driver still gives JUCE its message window.
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
# A persistent server and one finished program, so that each test does not
# wait for Wine's background processes to start and stop.
wineserver -w
wineserver -p
wine cmd /c exit 0 >/dev/null 2>&1

cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$raiz/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --parallel "${VELMORAND_HILOS_DE_COMPILACION:-4}"

# Tests share the profile's application data folder (Windows takes it from the
# profile, not from the environment), so they run one after another.
salida=$(mktemp)
estado=0
ctest --test-dir "$build" --output-on-failure --timeout 300 2>&1 | tr -d '\r' | tee "$salida" || estado=$?
resumen=$(grep -E "tests passed|tests failed" "$salida" | tail -1 || true)
rm -f "$salida"
echo "Windows (Wine): ${resumen:-sin resumen de CTest}"
exit "$estado"
