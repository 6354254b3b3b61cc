#!/usr/bin/env bash
# The whole program under a private Xvfb with the real web view helper: the
# packed page is shown, a second start brings the first window forward and
# ends with 0, closing the window (or SIGTERM) ends the program and its helper.
# Arguments: the program, the window-closing tool, a folder for the screenshot.
set -uo pipefail
programa=$1
cerrar=$2
salidas=$3
mkdir -p "$salidas"

fallos=0
falla() { echo "FALLO: $*" >&2; fallos=$((fallos + 1)); }
bien() { echo "bien: $*"; }

raiz=$(mktemp -d)
xvfb=""
pids=()
limpiar() {
    for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null; done
    sleep 0.5
    for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null; done
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    rm -rf "$raiz"
}
trap limpiar EXIT

# A display of our own; Xvfb picks a free number and tells it.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$raiz/pantalla" 2>"$raiz/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [ -s "$raiz/pantalla" ] && break; sleep 0.1; done
[ -s "$raiz/pantalla" ] || { cat "$raiz/xvfb.log"; echo "FALLO: Xvfb no arrancó" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$raiz/pantalla")
# The window manager's atoms, as on a desktop (kept: -noreset). The program
# looks them up once at start, so they must be there before it: retry while
# a busy server is still refusing connections.
atomos=""
for _ in $(seq 100); do "$cerrar" && atomos=si && break; sleep 0.1; done
[ -n "$atomos" ] || { echo "FALLO: no se pudieron crear los átomos del gestor de ventanas" >&2; exit 1; }

mkdir -p "$raiz"/{casa,config,runtime,tmp,sistema}
chmod 700 "$raiz/runtime"
export HOME=$raiz/casa XDG_CONFIG_HOME=$raiz/config XDG_RUNTIME_DIR=$raiz/runtime TMPDIR=$raiz/tmp
export VELMORAND_VST3_SISTEMA=$raiz/sistema
export VELMORAND_API=http://127.0.0.1:9 # nothing listens: the page works offline
unset VELMORAND_VISTA WAYLAND_DISPLAY

# Colours in the window's area: a blank window has one or two, the page many.
colores() {
    timeout 20 import -window "$1" "$raiz/c.png" 2>/dev/null && timeout 20 convert "$raiz/c.png" -format %k info: 2>/dev/null || echo 0
}

# The descendants of the process (the helper and WebKit's processes).
descendientes() {
    local hijos
    hijos=$(pgrep -P "$1" 2>/dev/null) || return 0
    for h in $hijos; do echo "$h"; descendientes "$h"; done
}

arrancar() {
    "$programa" "$@" >>"$raiz/programa.log" 2>&1 &
    primero=$!
    pids+=("$primero")
    ventana=""
    for _ in $(seq 200); do
        ventana=$(xdotool search --onlyvisible --name '^Velmorand Center$' 2>/dev/null | head -n1)
        [ -n "$ventana" ] && break
        sleep 0.1
    done
}

# WebKit's own processes end when their helper's connection closes.
sin_vivos() { # description, pids
    local que=$1 p i
    shift
    for p in "$@"; do
        for i in $(seq 100); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
        kill -0 "$p" 2>/dev/null && falla "$que: el proceso $p de la vista sigue vivo"
    done
    return 0
}

esperar_fin() { # pid, seconds: the exit code, or 124 when it did not end
    local i
    for i in $(seq $(($2 * 10))); do
        kill -0 "$1" 2>/dev/null || { wait "$1"; return $?; }
        sleep 0.1
    done
    return 124
}

# --- the packed page is shown -------------------------------------------------
arrancar
[ -n "$ventana" ] || { cat "$raiz/programa.log"; falla "no apareció la ventana"; exit 1; }
bien "ventana $ventana"
n=0
for _ in $(seq 60); do
    n=$(colores "$ventana")
    [ "$n" -gt 200 ] && break
    sleep 0.5
done
sleep 1
timeout 20 import -window root "$salidas/captura-programa.png"
[ "$n" -gt 200 ] && bien "la página se ve ($n colores; $salidas/captura-programa.png)" ||
    falla "la ventana no muestra la página ($n colores)"
read -r ancho alto < <(xwininfo -id "$ventana" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w, h}')
[ "$ancho" = 1360 ] && [ "$alto" = 860 ] && bien "tamaño 1360x860" || falla "tamaño ${ancho}x${alto}"
ayudantes=$(descendientes "$primero" | tr '\n' ' ')
[ -n "$ayudantes" ] && bien "procesos de la vista: $ayudantes" || falla "no hay proceso de la vista"

# --- a second start hands over and brings the first forward ------------------
xmessage -geometry 1500x950+0+0 "otra ventana" &
otra=$!
pids+=("$otra")
otra_ventana=""
for _ in $(seq 100); do
    otra_ventana=$(xdotool search --onlyvisible --name '^xmessage$' 2>/dev/null | head -n1)
    [ -n "$otra_ventana" ] && break
    sleep 0.1
done
xdotool windowraise "$otra_ventana" windowfocus --sync "$otra_ventana" 2>/dev/null
enfocada() { xdotool getwindowfocus 2>/dev/null; }
[ "$(enfocada)" = "$otra_ventana" ] || falla "la otra ventana no tomó el foco"

# Any spelling of the flag but the exact one starts an interactive copy.
inicio=$(date +%s%N)
"$programa" --VELMORAND-OPERACIONES "$raiz/plan.json" >>"$raiz/programa.log" 2>&1
codigo=$?
ms=$((($(date +%s%N) - inicio) / 1000000))
[ "$codigo" = 0 ] && bien "la segunda copia termina con 0 en $ms ms" || falla "la segunda copia terminó con $codigo"
sleep 0.5
cuantas=$(xdotool search --onlyvisible --name '^Velmorand Center$' 2>/dev/null | wc -l)
[ "$cuantas" = 1 ] && bien "una sola ventana" || falla "$cuantas ventanas"
# The keys must reach the page: the X focus on the embedded view's window.
foco=$(enfocada)
if xwininfo -tree -id "$ventana" | grep -qi "$(printf '0x%x' "$foco")" &&
    [ "$(xdotool getwindowname "$foco" 2>/dev/null)" = velmorand-vista ]; then
    bien "el foco del teclado está en la página"
else
    falla "el foco quedó en $foco ($(xdotool getwindowname "$foco" 2>/dev/null))"
fi
arriba=$(xwininfo -root -children | awk '/^ +0x/{print $1}' | while read -r w; do
    [ $((w)) = "$ventana" ] && echo programa
    [ $((w)) = "$otra_ventana" ] && echo otra
done | tail -n1)
[ "$arriba" = programa ] && bien "la ventana del programa está delante" || falla "delante está: $arriba"
kill "$otra" 2>/dev/null

# An operations copy never takes part in the single-instance rule.
"$programa" --velmorand-operaciones >>"$raiz/programa.log" 2>&1
codigo=$?
[ "$codigo" = 1 ] && bien "copia de operaciones sin plan: 1" || falla "copia de operaciones: $codigo"

# --- closing the window ends the program and its helper -----------------------
"$cerrar" "$ventana"
esperar_fin "$primero" 20
codigo=$?
[ "$codigo" = 0 ] && bien "cerrar la ventana termina con 0" || falla "al cerrar: código $codigo"
sin_vivos "al cerrar" $ayudantes

# --- SIGTERM quits the same way, and the next start is the first again --------
arrancar
[ -n "$ventana" ] && bien "arranca de nuevo tras cerrar" || falla "no arrancó de nuevo"
for _ in $(seq 100); do ayudantes=$(descendientes "$primero" | tr '\n' ' '); [ -n "$ayudantes" ] && break; sleep 0.1; done
kill -TERM "$primero"
esperar_fin "$primero" 20
codigo=$?
[ "$codigo" = 0 ] && bien "SIGTERM termina con 0" || falla "SIGTERM: código $codigo"
sin_vivos "tras SIGTERM" $ayudantes

if [ "$fallos" -gt 0 ]; then
    echo "--- programa.log" >&2
    cat "$raiz/programa.log" >&2
    exit 1
fi
echo "todo bien: la vista y sus procesos terminaron con el programa"
