#!/usr/bin/env bash
# Where the window opens, under a real window manager (openbox) on a private
# Xvfb: on a screen smaller than the page's minimum it opens maximised and
# wholly on the screen, title bar included; on a large screen the place, size
# and maximised state the user left are there at the next start, kept in the
# state folder (XDG_STATE_HOME); with GDK_SCALE=2 it has twice the pixels,
# with Xft.dpi 144 in the X resources half as many again.
# Arguments: the program, the window-closing tool, the maximising tool.
set -uo pipefail
programa=$1
cerrar=$2
maximizar=$3

source "$(dirname "$0")/../comun/pantalla.bash"

fallos=0
falla() { echo "FALLO: $*" >&2; fallos=$((fallos + 1)); }
bien() { echo "bien: $*"; }
command -v openbox >/dev/null || { echo "SALTADA: falta openbox"; exit 77; }

raiz=$(mktemp -d)
xvfb=""
gestor=""
pids=()
parar_pantalla() {
    [ -n "$gestor" ] && kill "$gestor" 2>/dev/null && wait "$gestor" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    gestor="" xvfb=""
}
limpiar() {
    for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
    parar_pantalla
    rm -rf "$raiz"
}
trap limpiar EXIT

entorno_aparte

pantalla() { # WIDTHxHEIGHT: a fresh X server with openbox managing it
    abrir_pantalla "$1"
    openbox --sm-disable >"$raiz/openbox.log" 2>&1 &
    gestor=$!
    for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && return; sleep 0.1; done
    echo "FALLO: openbox no arrancó" >&2
    exit 1
}

arrancar() {
    "$programa" >>"$raiz/programa.log" 2>&1 &
    proceso=$!
    pids+=("$proceso")
    esperar_ventana || { cat "$raiz/programa.log"; echo "FALLO: no apareció la ventana" >&2; exit 1; }
}

cerrar_programa() {
    "$cerrar" "$ventana"
    for _ in $(seq 600); do kill -0 "$proceso" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$proceso" 2>/dev/null && falla "el programa no terminó al cerrar"
    wait "$proceso" 2>/dev/null
}

# The window's content: x y width height (root coordinates).
contenido() {
    xwininfo -id "$ventana" | awk '/Absolute upper-left X:/{x=$4} /Absolute upper-left Y:/{y=$4}
        /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}'
}
# The whole window with its frame.
con_marco() {
    local X Y WIDTH HEIGHT extremos izq der arr aba
    read -r X Y WIDTH HEIGHT < <(contenido)
    extremos=$(xprop -id "$ventana" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p' | tr -d ' ')
    IFS=, read -r izq der arr aba <<<"${extremos:-0,0,0,0}"
    echo "$((X - izq)) $((Y - arr)) $((WIDTH + izq + der)) $((HEIGHT + arr + aba))"
}
maximizada() { xprop -id "$ventana" _NET_WM_STATE 2>/dev/null | grep -q '_NET_WM_STATE_MAXIMIZED_VERT.*_NET_WM_STATE_MAXIMIZED_HORZ\|_NET_WM_STATE_MAXIMIZED_HORZ.*_NET_WM_STATE_MAXIMIZED_VERT'; }
esperar() { # seconds, command...: until the command succeeds
    local s=$1
    shift
    for _ in $(seq $((s * 10))); do "$@" && return 0; sleep 0.1; done
    return 1
}
cabe() { # ancho alto: the framed window lies wholly on the screen
    read -r x y w h < <(con_marco)
    [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le "$1" ] && [ $((y + h)) -le "$2" ]
}

# --- a screen smaller than the page's minimum --------------------------------
pantalla 1280x720
arrancar
esperar 10 maximizada && bien "en 1280x720 abre maximizada" || falla "en 1280x720 no está maximizada: $(xprop -id "$ventana" _NET_WM_STATE)"
esperar 10 cabe 1280 720 && bien "entera en la pantalla: $(con_marco)" || falla "fuera de la pantalla: $(con_marco)"
cerrar_programa
parar_pantalla

# --- a large screen: the place the user left is kept --------------------------
rm -rf "$XDG_STATE_HOME/Velmorand"
pantalla 1920x1080
arrancar
esperar 10 cabe 1920 1080 && bien "entera en 1920x1080: $(con_marco)" || falla "fuera de 1920x1080: $(con_marco)"
maximizada && falla "en 1920x1080 se abrió maximizada"
xdotool windowsize --sync "$ventana" 1200 760 windowmove --sync "$ventana" 300 200 2>/dev/null
tamano() { [ "$(contenido | cut -d' ' -f3-)" = "$1" ]; }
esperar 10 tamano "1200 760" || falla "no cambió de tamaño: $(contenido)"
antes=$(contenido)
cerrar_programa
[ -s "$XDG_STATE_HOME/Velmorand/Center/ventana.json" ] && bien "guardado en XDG_STATE_HOME" || falla "no hay $XDG_STATE_HOME/Velmorand/Center/ventana.json"
arrancar
igual() { [ "$(contenido)" = "$antes" ]; }
esperar 10 igual
despues=$(contenido)
[ "$antes" = "$despues" ] && bien "mismo lugar al volver: $despues" || falla "antes $antes, después $despues"

# Maximised by the user, it opens maximised, and back from it has its place again.
"$maximizar" "$ventana" 1
esperar 10 maximizada || falla "no se maximizó"
cerrar_programa
arrancar
esperar 10 maximizada && bien "maximizada al volver" || falla "no volvió maximizada: $(xprop -id "$ventana" _NET_WM_STATE)"
"$maximizar" "$ventana" 0
esperar 10 igual && bien "sin maximizar, en su lugar: $(contenido)" || falla "sin maximizar: $(contenido), no $antes"
cerrar_programa

parar_pantalla

# --- GDK_SCALE=2: the window in logical pixels, twice as many on the screen ----
rm -rf "$XDG_STATE_HOME/Velmorand"
pantalla 3840x2160
export GDK_SCALE=2
arrancar
tamano2() { [ "$(contenido | cut -d' ' -f3-)" = "2720 1720" ]; }
esperar 10 tamano2 && bien "con GDK_SCALE=2: $(contenido)" || falla "con GDK_SCALE=2: $(contenido), no 2720x1720"
esperar 10 cabe 3840 2160 || falla "con GDK_SCALE=2 fuera de la pantalla: $(con_marco)"
cerrar_programa
unset GDK_SCALE

# --- Xft.dpi 144 alone (KDE, Xfce): a scale of 1.5 -----------------------------
rm -rf "$XDG_STATE_HOME/Velmorand"
xprop -root -format RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "$(printf 'Xft.antialias:\t1\nXft.dpi:\t144\n')"
arrancar
tamano15() { [ "$(contenido | cut -d' ' -f3-)" = "2040 1290" ]; }
esperar 10 tamano15 && bien "con Xft.dpi 144: $(contenido)" || falla "con Xft.dpi 144: $(contenido), no 2040x1290"
cerrar_programa

if [ "$fallos" -gt 0 ]; then
    echo "--- programa.log" >&2
    cat "$raiz/programa.log" >&2
    exit 1
fi
echo "todo bien: la ventana abre en su pantalla y recuerda su lugar"
