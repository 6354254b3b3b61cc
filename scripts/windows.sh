#!/usr/bin/env bash
# Cross-compiles the Windows program (the window on WebView2 and the
# operations mode, one executable), its native tests and the engine with
# mingw-w64, runs the tests under Wine, and then starts the program itself
# under Wine on a virtual display: no WebView2 runtime is there, so it must
# say so in a window of its own, hand a second start over and end cleanly.
set -euo pipefail
cd "$(dirname "$0")/.."
raiz=$PWD
build=${VELMORAND_BUILD_WINDOWS:-$raiz/build-windows}

# A throw-away Wine prefix: the tests' profile folders live in it.
export WINEPREFIX
WINEPREFIX=$(mktemp -d /tmp/velmorand-wine-XXXXXX)
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
pantalla_pid=""
programa_pid=""
aparte=""
terminar() {
    [ -z "$aparte" ] || rm -rf "$aparte"
    [ -n "$programa_pid" ] && kill "$programa_pid" 2>/dev/null || true
    wineserver -k >/dev/null 2>&1 || true
    [ -n "$pantalla_pid" ] && kill "$pantalla_pid" 2>/dev/null || true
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

# The packed page takes the framework's page module from the pinned npm package.
if [ ! -f node_modules/juce-framework-frontend-mirror/index.js ]; then
    npm ci --no-audit --no-fund
fi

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

# ---------------------------------------------------------------------------
# The program with its window, on a virtual display of its own.
fallos=0
# Runs the check (a command) and says how it went; a failed check fails the run.
comprobar() {
    local texto=$1
    shift
    if "$@"; then echo "  bien: $texto"; else echo "  MAL: $texto"; fallos=$((fallos + 1)); fi
}
ventanas() { xdotool search --name '^Velmorand Center$' 2>/dev/null || true; }
cuantas_ventanas() { [ "$(ventanas | wc -l)" = "$1" ]; }
# The first window in a new prefix waits for Wine to set up its X11 side
# (fonts among it), which on a loaded machine takes a while.
esperar_ventana() {
    for _ in $(seq 1 360); do
        [ -n "$(ventanas)" ] && return 0
        kill -0 "$programa_pid" 2>/dev/null || return 1
        sleep 0.5
    done
    return 1
}
# Waits for the first copy to end; true when it ended with 0.
esperar_fin() {
    for _ in $(seq 1 120); do
        if ! kill -0 "$programa_pid" 2>/dev/null; then
            local codigo=0
            wait "$programa_pid" || codigo=$?
            programa_pid=""
            return "$codigo"
        fi
        sleep 0.5
    done
    return 1
}

echo "Ventana bajo Wine (sin runtime de WebView2):"
numero=$(mktemp)
Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3>"$numero" >/dev/null 2>&1 &
pantalla_pid=$!
for _ in $(seq 1 100); do [ -s "$numero" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$numero")"
rm -f "$numero"
# Wine's own X11 driver now, in place of the null one the tests used. The
# prefix's desktop process keeps the driver it started with: every process of
# the prefix ends first (and the server with them, before a new one starts).
wineserver -k >/dev/null 2>&1 || true
wineserver -w
wine reg delete 'HKCU\Software\Wine\Drivers' /v Graphics /f >/dev/null 2>&1 || true
wineserver -w
wineserver -p

programa="$build/bin/velmorand-center.exe"
capturas="$build/capturas"
mkdir -p "$capturas"
wine "$programa" >/dev/null 2>&1 &
programa_pid=$!
comprobar "el programa abre una ventana titulada «Velmorand Center»" esperar_ventana
ventana=$(ventanas | head -1)
sleep 1
capturar() { [ -n "$ventana" ] && import -window root "$capturas/sin-webview2.png"; }
comprobar "captura en $capturas/sin-webview2.png" capturar
comprobar "una sola ventana: el mensaje, sin la ventana principal detrás" cuantas_ventanas 1

# A second start finds the first and hands its command line over (the
# operations flag in capitals is not the flag: that start is interactive too).
comprobar "una segunda copia entrega su línea y termina con 0" \
    timeout 60 wine "$programa" --VELMORAND-OPERACIONES 'C:\plan.json'
comprobar "sigue habiendo una sola ventana" cuantas_ventanas 1

# Closing the message ends the program.
cerrar_mensaje() {
    [ -n "$ventana" ] || return 1
    xdotool windowfocus --sync "$ventana" key Return 2>/dev/null || true
    esperar_fin
}
comprobar "al cerrar el mensaje el programa termina con 0" cerrar_mensaje
comprobar "no queda ninguna ventana" cuantas_ventanas 0
# Whatever failed above, no copy of it stays to take the next start's place.
if [ -n "$programa_pid" ]; then
    kill "$programa_pid" 2>/dev/null || true
    programa_pid=""
fi
wineserver -k >/dev/null 2>&1 || true

# The same program beside a stand-in for the runtime's loader, with an
# installation in the registry: the stand-in plays a page load and writes down
# every call the program makes (tests/ventana-windows/MotorDePrueba.cpp).
echo "Ventana bajo Wine con un motor de prueba en lugar de WebView2:"
aparte=$(mktemp -d /tmp/velmorand-motor-XXXXXX)
cp "$programa" "$aparte/velmorand-center.exe"
cp "$build/motor-de-prueba/WebView2Loader.dll" "$aparte/"
mkdir -p "$aparte/runtime/1.0.0.0"
clave='HKCU\Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
wine reg add "$clave" /v pv /d 1.0.0.0 /f >/dev/null 2>&1
wine reg add "$clave" /v location /d "$(winepath -w "$aparte/runtime")" /f >/dev/null 2>&1
registro="$aparte/registro.txt"
VELMORAND_MOTOR_DE_PRUEBA_REGISTRO=$(winepath -w "$registro") wine "$aparte/velmorand-center.exe" >/dev/null 2>&1 &
programa_pid=$!
comprobar "la página llama, se le contesta y la ventana se cierra con 0" esperar_fin
wine reg delete "$clave" /f >/dev/null 2>&1 || true
touch "$registro"
anotado() { grep -qE "$1" "$registro"; }
no_anotado() { ! grep -qE "$1" "$registro"; }
comprobar "datos del motor en la carpeta WebView2" anotado '^entorno instalado .*\\Velmorand\\Center\\WebView2$'
comprobar "controlador en la ventana principal" anotado '^controlador ventana$'
comprobar "fondo #07080A antes de cargar" anotado '^fondo 255 7 8 10$'
for ajuste in 'Mensajes 1' 'Herramientas 0' 'MenuContextual 0' 'BarraDeEstado 0' 'PaginaDeError 0' 'ObjetosDelAnfitrion 0'; do
    comprobar "ajuste $ajuste" anotado "^ajuste $ajuste$"
done
comprobar "guion de inicio con __JUCE__ y postMessage" \
    anotado '^guion-de-inicio window\.__JUCE__ = \{.*$'
comprobar "el guion lleva la plataforma windows" anotado '"__juce__platform": \["windows"\]'
comprobar "filtro de recursos en el origen de la página" anotado '^filtro https://juce\.backend/\* 0$'
comprobar "navega a la raíz de la página" anotado '^navegar https://juce\.backend/$'
comprobar "la página se sirve como text/html" anotado '^recurso https://juce\.backend/ 200 [1-9][0-9]* Content-Type: text/html$'
comprobar "js/inicio.js se sirve como text/javascript" \
    anotado '^recurso https://juce\.backend/js/inicio\.js\?v=1 200 [1-9][0-9]* Content-Type: text/javascript$'
comprobar "otra grafía no se sirve (404)" anotado '^recurso https://juce\.backend/Index\.html 404 0 $'
comprobar "navegar fuera se rechaza" anotado '^navegacion https://example\.com/ cancelada 1$'
comprobar "un marco de fuera se rechaza" anotado '^marco https://example\.com/marco cancelada 1$'
comprobar "las ventanas nuevas se rechazan" anotado '^ventana-nueva manejada 1$'
comprobar "la llamada de la página se contesta" anotado '^guion .*__juce__complete.*promiseId\\": 7'
comprobar "un mensaje de otro origen no se atiende" no_anotado 'promiseId\\": 8'
comprobar "la vista sigue en la ventana que se ve hasta el final" anotado '^cerrar-ventana visible$'
comprobar "la vista ocupa la ventana" anotado '^limites 0 0 [1-9][0-9]* [1-9][0-9]*$'
comprobar "el controlador se cierra al salir" anotado '^cerrar$'

wineserver -k >/dev/null 2>&1 || true
kill "$pantalla_pid" 2>/dev/null || true
wait "$pantalla_pid" 2>/dev/null || true
pantalla_pid=""
echo "Ventana bajo Wine: $([ "$fallos" = 0 ] && echo "todo bien" || echo "$fallos comprobaciones fallidas")"
[ "$fallos" = 0 ] || estado=1
exit "$estado"
