#!/usr/bin/env bash
# The native tests again under AddressSanitizer + UndefinedBehaviorSanitizer
# and under ThreadSanitizer, and each fuzz target for a bounded time, in build
# folders of their own (only the engine and the native tests are built there).
#   bash scripts/a-fondo.sh                    (scripts/probar.sh runs it after ctest)
#   VELMORAND_SEGUNDOS_DE_FUZZ=600 bash scripts/a-fondo.sh     (a longer search)
set -uo pipefail
cd "$(dirname "$0")/.."
raiz=$PWD
hilos=${VELMORAND_HILOS_DE_COMPILACION:-$(nproc)}
segundos=${VELMORAND_SEGUNDOS_DE_FUZZ:-40}
asan=${VELMORAND_BUILD_ASAN:-$raiz/build-asan}
tsan=${VELMORAND_BUILD_TSAN:-$raiz/build-tsan}
estado=0
fallo() { echo "a fondo: $*"; estado=1; }

# clang for libFuzzer; the same folder holds the native tests under ASan + UBSan.
objetivos=(velmorand-fuzz-zip velmorand-fuzz-config velmorand-fuzz-plan velmorand-fuzz-textos velmorand-fuzz-json
    velmorand-fuzz-lista velmorand-fuzz-servicio)
if CC=clang CXX=clang++ cmake -S . -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DVELMORAND_SANITIZAR=ON -DVELMORAND_FUZZ=ON -DVELMORAND_BENCH=OFF -DVELMORAND_ASERCIONES=ON >/dev/null &&
    cmake --build "$asan" --parallel "$hilos" --target pruebas-nativas "${objetivos[@]}"; then
    # libX11 is loaded on demand and unloaded at exit, which hides from the
    # leak check what its own tables still hold: keep it loaded.
    x11=$(ls /usr/lib/x86_64-linux-gnu/libX11.so.6 2>/dev/null || true)
    # The leak check needs to stop threads the way a debugger does; where the
    # machine forbids that, the other checks still run.
    fugas=1
    if ASAN_OPTIONS=detect_leaks=1 "$asan/tests/nativos/pruebas-nativas" --gtest_filter='MensajeDeResultado.*' 2>&1 |
        grep -q "LeakSanitizer has encountered a fatal error"; then
        echo "a fondo: esta máquina no deja buscar fugas de memoria; sigue sin esa búsqueda"
        fugas=0
    fi
    (cd "$asan" && LD_PRELOAD="$x11" \
        ASAN_OPTIONS=detect_leaks=$fugas:halt_on_error=1:abort_on_error=0 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest -L nativas --output-on-failure --parallel "$(nproc)" --timeout 900) ||
        fallo "pruebas nativas con ASan + UBSan: $(tr '\n' ' ' <"$asan/Testing/Temporary/LastTestsFailed.log")"

    for objetivo in "${objetivos[@]}"; do
        nombre=${objetivo#velmorand-fuzz-}
        corpus=$(mktemp -d)
        cp fuzz/semillas/"$nombre"/* "$corpus"/
        registro=$(mktemp)
        (cd "$corpus" && "$asan/fuzz/$objetivo" -max_total_time="$segundos" -timeout=20 -rss_limit_mb=2048 \
            -print_final_stats=1 -artifact_prefix="$asan/fuzz/$nombre-" "$corpus" >"$registro" 2>&1) ||
            { tail -n 60 "$registro"; fallo "fuzz $nombre encontró un fallo (guardado en $asan/fuzz/)"; }
        ejecuciones=$(awk '/stat::number_of_executed_units/ {print $2}' "$registro")
        echo "fuzz $nombre: ${ejecuciones:-0} ejecuciones en $segundos s, corpus de $(ls "$corpus" | wc -l) entradas"
        rm -rf "$corpus" "$registro"
    done
else
    fallo "no se pudo compilar la carpeta $asan"
fi

# ThreadSanitizer: the queue, the worker, the progress channel, the cached
# settings read from several threads.
# Its run-time cannot place its shadow memory under the address randomisation
# of newer kernels: the build (which lists the tests by running them) and the
# tests run without it.
sinAzar=()
command -v setarch >/dev/null && sinAzar=(setarch "$(uname -m)" -R)
if cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORAND_HILOS=ON -DVELMORAND_ASERCIONES=ON \
        -DVELMORAND_BENCH=OFF >/dev/null &&
    "${sinAzar[@]}" cmake --build "$tsan" --parallel "$hilos" --target pruebas-nativas; then
    (cd "$tsan" && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
        "${sinAzar[@]}" ctest -L nativas --output-on-failure --parallel "$(nproc)" --timeout 900) ||
        fallo "pruebas nativas con TSan: $(tr '\n' ' ' <"$tsan/Testing/Temporary/LastTestsFailed.log")"
else
    fallo "no se pudo compilar la carpeta $tsan"
fi
exit "$estado"
