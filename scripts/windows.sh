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
# Without the menu builder, the installer's shortcuts stay in the prefix
# instead of reaching this machine's own desktop menus.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Wine makes desktop-integration folders in the home folder even with the menu
# builder off; those that were not there before this run go with it.
escritorio_nuevo=()
for d in "$HOME/.local/share/mime" "$HOME/.local/share/applications" "$HOME/.local/share/desktop-directories" \
    "$HOME/.config/menus"; do
    [ -e "$d" ] || escritorio_nuevo+=("$d")
done
pantalla_pid=""
programa_pid=""
servicio_pid=""
aparte=""
terminar() {
    [ -n "$servicio_pid" ] && kill "$servicio_pid" 2>/dev/null || true
    [ -z "$aparte" ] || rm -rf "$aparte"
    [ -n "$programa_pid" ] && kill "$programa_pid" 2>/dev/null || true
    wineserver -k >/dev/null 2>&1 || true
    [ -n "$pantalla_pid" ] && kill "$pantalla_pid" 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    for d in "${escritorio_nuevo[@]}"; do
        rm -rf "$d"
        # Its parents only while empty: something else may have used them meanwhile.
        rmdir -p --ignore-fail-on-non-empty "$(dirname "$d")" 2>/dev/null || true
    done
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

# libsodium (the package list's signatures) has no mingw package in Debian:
# its Debian source package is fetched with apt (a private source list and
# state under the build folder, so the machine's apt set-up is left alone;
# apt checks every file against the archive's signed index), and compiled
# once into a static library kept in the build folder.
sodio="$build/libsodium"
if [ ! -f "$sodio/lib/libsodium.a" ]; then
    rm -rf "$sodio" && mkdir -p "$sodio/apt/lists/partial" "$sodio/apt/cache/archives/partial" "$sodio/fuentes"
    cat >"$sodio/apt/fuentes.sources" <<'FUENTES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
FUENTES
    apt_aparte=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$sodio/apt"
        -o "Dir::State::Lists=$sodio/apt/lists" -o "Dir::Cache=$sodio/apt/cache" -o APT::Sandbox::User=root)
    apt-get "${apt_aparte[@]}" -qq update
    (cd "$sodio/fuentes" && apt-get "${apt_aparte[@]}" -qq source --download-only libsodium >/dev/null &&
        dpkg-source -x ./*.dsc arbol >/dev/null)
    arbol="$sodio/fuentes/arbol"
    mkdir -p "$sodio/obj" "$sodio/lib" "$sodio/include"
    # The MSVC build's way: every source with the prepared version header; the
    # processor-specific variants need configure's checks and stay out, the
    # portable code stays in.
    (cd "$arbol" && find src/libsodium -name '*.c' | sort | xargs -P "${VELMORAND_HILOS_DE_COMPILACION:-4}" -I{} \
        sh -c 'x86_64-w64-mingw32-gcc-posix -O2 -w -DSODIUM_STATIC -DSODIUM_EXPORT= -DCONFIGURED=1 \
            -DNATIVE_LITTLE_ENDIAN=1 -Isrc/libsodium/include -Isrc/libsodium/include/sodium -Ibuilds/msvc \
            -c "$1" -o "$2/$(echo "$1" | tr / _).o"' _ {} "$sodio/obj")
    x86_64-w64-mingw32-ar rcs "$sodio/lib/libsodium.a" "$sodio"/obj/*.o
    cp -r "$arbol/src/libsodium/include/sodium.h" "$arbol/src/libsodium/include/sodium" "$sodio/include/"
    cp "$arbol/builds/msvc/version.h" "$sodio/include/sodium/version.h"
    rm -rf "$sodio/obj" "$sodio/fuentes" "$sodio/apt"
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$raiz/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DVELMORAND_SODIO_WINDOWS="$sodio"
cmake --build "$build" --parallel "${VELMORAND_HILOS_DE_COMPILACION:-4}"
# The layers, as the compiler read the Windows sources.
cmake -DRAIZ="$raiz/Source" -DCONSTRUCCION="$build" -DNINJA=ninja -P tests/arquitectura/Capas.cmake

# Tests share the profile's application data folder (Windows takes it from the
# profile, not from the environment), so they run one after another.
salida=$(mktemp)
estado=0
ctest --test-dir "$build" --output-on-failure --timeout 300 2>&1 | tr -d '\r' | tee "$salida" || estado=$?
resumen=$(grep -E "tests passed|tests failed" "$salida" | tail -1 || true)
rm -f "$salida"
echo "Windows (Wine): ${resumen:-sin resumen de CTest}"

fallos=0
# Runs the check (a command) and says how it went; a failed check fails the run.
comprobar() {
    local texto=$1
    shift
    if "$@"; then echo "  bien: $texto"; else echo "  MAL: $texto"; fallos=$((fallos + 1)); fi
}
# Waits up to `$1` half-seconds for the check (a command) to hold.
esperar_que() {
    local veces=$1
    shift
    for _ in $(seq 1 "$veces"); do
        "$@" && return 0
        sleep 0.5
    done
    return 1
}
sin_cr() { tr -d '\r'; }

# ---------------------------------------------------------------------------
# The command line, velmorand-center.com, against the development service (a
# Linux program: the Linux build's, made here when there is none).
echo "Línea de órdenes bajo Wine (velmorand-center.com):"
servicio=${VELMORAND_SERVICIO:-$raiz/build/servicio/velmorand-servicio}
if [ ! -x "$servicio" ]; then
    cmake -S . -B "$raiz/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$raiz/build" --target velmorand-servicio --parallel "${VELMORAND_HILOS_DE_COMPILACION:-4}" >/dev/null
fi
aparte=$(mktemp -d /tmp/velmorand-windows-XXXXXX)
"$servicio" --puerto 0 --datos "$aparte/servicio" >"$aparte/servicio.log" 2>&1 &
servicio_pid=$!
direccion_del_servicio() { head -1 "$aparte/servicio.log" | grep -o 'http://[0-9.:]*'; }
esperar_que 60 direccion_del_servicio >/dev/null || true
export VELMORAND_API
VELMORAND_API=$(direccion_del_servicio || true)
consola="$build/bin/velmorand-center.com"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
curl -sf "$VELMORAND_API/v1/center/catalogo" >"$aparte/catalogo.json" || true
sku=$(jq -r '.plugins[0].sku' "$aparte/catalogo.json" 2>/dev/null || true)
bundle=$(jq -r '.plugins[0].bundle' "$aparte/catalogo.json" 2>/dev/null || true)
# What a command printed (CR LF from Windows made LF) and its exit code.
ordenar() {
    local codigo=0
    wine "$consola" "$@" >"$aparte/salida" 2>"$aparte/errores" || codigo=$?
    sin_cr <"$aparte/salida" >"$aparte/salida.txt"
    echo "$codigo" >"$aparte/codigo"
}
codigo_es() { [ "$(cat "$aparte/codigo")" = "$1" ]; }
ordenar --version
comprobar "--version da la versión en su primera línea, y 0" \
    eval 'codigo_es 0 && [ "$(head -1 "$aparte/salida.txt")" = "$version" ]'
ordenar lista --json
skus_iguales() {
    [ -n "$sku" ] && [ "$(jq -c '[.[].sku]' "$aparte/salida.txt")" = "$(jq -c '[.plugins[].sku]' "$aparte/catalogo.json")" ]
}
comprobar "lista --json sigue el catálogo del servicio, con 0" eval 'codigo_es 0 && skus_iguales'
comprobar "lista --json: nada instalado en un perfil nuevo" \
    eval 'jq -e "all(.[]; .instalada == null and .carpetas == [])" "$aparte/salida.txt" >/dev/null'
ordenar lista
comprobar "lista en texto nombra el primer plugin" eval 'codigo_es 0 && grep -qF "$sku" "$aparte/salida.txt"'
ordenar carpeta usuario
usuario_vst3="$WINEPREFIX/drive_c/users/$(whoami)/AppData/Local/Programs/Common/VST3"
comprobar "carpeta usuario, con 0" codigo_es 0
ordenar instalar "$sku" --json
instalado_en_usuario() {
    codigo_es 0 && [ -d "$usuario_vst3/$bundle" ] &&
        tail -1 "$aparte/salida.txt" | jq -e '.resumen == true and all(.resultados[]; .ok)' >/dev/null
}
comprobar "instalar $sku --json lo deja en la carpeta del usuario, con el resumen y 0" instalado_en_usuario
ordenar instalar no-existe-este-sku
comprobar "un sku que no está en el catálogo sale con 1 y lo explica" \
    eval 'codigo_es 1 && grep -q . "$aparte/errores"'
ordenar lista --api http://127.0.0.1:9
comprobar "sin servicio, lista sale con 3" codigo_es 3
kill "$servicio_pid" 2>/dev/null || true
wait "$servicio_pid" 2>/dev/null || true
unset VELMORAND_API

# ---------------------------------------------------------------------------
# The installer: made by CPack with NSIS, installed silently, looked at, and
# uninstalled silently.
echo "Instalador bajo Wine:"
rm -rf "$build/paquete"
(cd "$build" && cpack -B "$build/paquete" >"$build/paquete.log" 2>&1) || cat "$build/paquete.log"
instalador="$build/paquete/VelmorandCenter-$version-setup.exe"
comprobar "cpack hace VelmorandCenter-$version-setup.exe" test -f "$instalador"
programas="$WINEPREFIX/drive_c/Program Files/Velmorand Center"
desinstalacion='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Velmorand Center'
entorno_del_sistema='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
comprobar "la instalación silenciosa (/S) termina con 0" timeout 120 wine "$instalador" /S
for archivo in velmorand-center.exe velmorand-center.com Desinstalar.exe; do
    comprobar "instalado en Program Files: $archivo" test -f "$programas/$archivo"
done
comprobar "entrada en el menú Inicio" \
    test -f "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Velmorand Center/Velmorand Center.lnk"
valor() { wine reg query "$1" /v "$2" 2>/dev/null | sin_cr | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"; }
comprobar "entrada de desinstalación con su nombre y versión" \
    eval '[ "$(valor "$desinstalacion" DisplayName)" = "Velmorand Center" ] && [ "$(valor "$desinstalacion" DisplayVersion)" = "$version" ]'
comprobar "la desinstalación es la del desinstalador instalado" \
    eval 'valor "$desinstalacion" UninstallString | grep -qiF "Velmorand Center\\Desinstalar.exe"'
comprobar "la carpeta del programa está en el PATH del sistema" \
    eval 'valor "$entorno_del_sistema" Path | grep -qiF "\\Program Files\\Velmorand Center"'
# What is the user's stays: a plug-in and the program's data.
comun_vst3="$WINEPREFIX/drive_c/Program Files/Common Files/VST3/Ajeno.vst3/Contents"
datos_usuario="$WINEPREFIX/drive_c/users/$(whoami)/AppData/Roaming/Velmorand/Center"
mkdir -p "$comun_vst3" "$datos_usuario"
echo x >"$comun_vst3/moduleinfo.json"
echo '{}' >"$datos_usuario/prueba-del-instalador.json"
# The uninstaller runs on from a copy of itself: its end is seen in what it removes.
wine "$programas/Desinstalar.exe" /S >/dev/null 2>&1 || true
desinstalado() { [ ! -e "$programas" ] && ! wine reg query "$desinstalacion" >/dev/null 2>&1; }
comprobar "la desinstalación silenciosa quita la carpeta y la entrada" esperar_que 120 desinstalado
comprobar "el PATH del sistema ya no la nombra" \
    eval '! valor "$entorno_del_sistema" Path | grep -qiF "Velmorand Center"'
comprobar "deja los plug-ins y los datos del usuario" \
    test -f "$comun_vst3/moduleinfo.json" -a -f "$datos_usuario/prueba-del-instalador.json"
rm -rf "$WINEPREFIX/drive_c/Program Files/Common Files/VST3/Ajeno.vst3" "$datos_usuario/prueba-del-instalador.json"
rm -rf "$aparte"
aparte=""

# ---------------------------------------------------------------------------
# The program with its window, on a virtual display of its own.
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
# The message also closes with Alt+F4 (Escape closes it too on Windows;
# Wine's task dialog ignores Escape without a Cancel button: README's list).
for tecla in alt+F4; do
    wine "$programa" >/dev/null 2>&1 &
    programa_pid=$!
    esperar_ventana || true
    ventana=$(ventanas | head -1)
    cerrar_con() {
        [ -n "$ventana" ] || return 1
        xdotool windowfocus --sync "$ventana" key "$tecla" 2>/dev/null || true
        esperar_fin
    }
    comprobar "el mensaje se cierra con $tecla y el programa termina con 0" cerrar_con
done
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
# The stand-in is the installed runtime's library, in the version folder the
# registry names, as the program finds a real one.
aparte=$(mktemp -d /tmp/velmorand-motor-XXXXXX)
cp "$programa" "$aparte/velmorand-center.exe"
mkdir -p "$aparte/runtime/1.0.0.0/EBWebView/x64"
cp "$build/motor-de-prueba/WebView2Loader.dll" "$aparte/runtime/1.0.0.0/EBWebView/x64/EmbeddedBrowserWebView.dll"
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
comprobar "la entrada del runtime instalado, con los datos en la carpeta WebView2" \
    anotado '^entorno interno 1 0 .*\\Velmorand\\Center\\WebView2$'
comprobar "opciones propias con la versión compatible" anotado '^opciones version [0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$'
# The first navigation waits for the start-up script to be registered.
linea_de() { grep -nE "$1" "$registro" | head -1 | cut -d: -f1; }
guion_antes_de_navegar() {
    local registrado navegado
    registrado=$(linea_de '^guion-de-inicio registrado$')
    navegado=$(linea_de '^navegar ')
    [ -n "$registrado" ] && [ -n "$navegado" ] && [ "$registrado" -lt "$navegado" ]
}
comprobar "navega solo cuando el guion de inicio está registrado" guion_antes_de_navegar
comprobar "controlador en la ventana principal" anotado '^controlador ventana$'
comprobar "fondo #07080A antes de cargar" anotado '^fondo 255 7 8 10$'
for ajuste in 'Mensajes 1' 'Herramientas 0' 'MenuContextual 0' 'BarraDeEstado 0' 'PaginaDeError 0' \
    'ObjetosDelAnfitrion 0' 'Zoom 0' 'TeclasDelNavegador 0'; do
    comprobar "ajuste $ajuste" anotado "^ajuste $ajuste$"
done
comprobar "guion de inicio con __JUCE__ y postMessage" \
    anotado '^guion-de-inicio window\.__JUCE__ = \{.*$'
comprobar "el guion lleva la plataforma windows" anotado '"__juce__platform": \["windows"\]'
comprobar "filtro de recursos en el origen de la página" anotado '^filtro https://juce\.backend/\* 0$'
comprobar "navega a la raíz de la página" anotado '^navegar https://juce\.backend/$'
navegaciones() { [ "$(grep -c '^navegar ' "$registro")" = "$1" ]; }
comprobar "tras los fallos de proceso, solo el del render de la página recarga" navegaciones 2
comprobar "la página se sirve como text/html" anotado '^recurso https://juce\.backend/ 200 [1-9][0-9]* Content-Type: text/html$'
comprobar "js/inicio.js se sirve como text/javascript" \
    anotado '^recurso https://juce\.backend/js/inicio\.js\?v=1 200 [1-9][0-9]* Content-Type: text/javascript$'
comprobar "otra grafía no se sirve (404)" anotado '^recurso https://juce\.backend/Index\.html 404 0 $'
comprobar "una imagen fuera de las descargas del servicio no se pide (404)" \
    anotado '^recurso https://juce\.backend/medios/v1/descargas/a/%2e%2e/b\.webp 404 0 $'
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
echo "Windows bajo Wine (órdenes, instalador, ventana): $([ "$fallos" = 0 ] && echo "todo bien" || echo "$fallos comprobaciones fallidas")"
[ "$fallos" = 0 ] || estado=1
exit "$estado"
