# Shared by the shell tests that start the real program on a private X server.
# Sourced; expects $raiz (a temporary folder) and $cerrar (the window-closing
# tool, which without a window only creates the window manager's atoms).

# A private Xvfb of that size (WIDTHxHEIGHT): sets $xvfb and DISPLAY. The
# window manager's atoms are made before anything else connects: the program
# looks them up once at start, and ignores the close button without them.
abrir_pantalla() {
    Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp -noreset 3>"$raiz/pantalla" 2>"$raiz/xvfb.log" &
    xvfb=$!
    for _ in $(seq 100); do [ -s "$raiz/pantalla" ] && break; sleep 0.1; done
    [ -s "$raiz/pantalla" ] || { cat "$raiz/xvfb.log"; echo "FALLO: Xvfb no arrancó" >&2; exit 1; }
    export DISPLAY=:$(head -n1 "$raiz/pantalla")
    : >"$raiz/pantalla"
    local atomos=""
    for _ in $(seq 100); do "$cerrar" && atomos=si && break; sleep 0.1; done
    [ -n "$atomos" ] || { echo "FALLO: no se pudieron crear los átomos del gestor de ventanas" >&2; exit 1; }
}

# Every folder the program touches inside $raiz, and no service.
entorno_aparte() {
    mkdir -p "$raiz"/{casa,config,estado,runtime,tmp,sistema}
    chmod 700 "$raiz/runtime"
    export HOME=$raiz/casa XDG_CONFIG_HOME=$raiz/config XDG_STATE_HOME=$raiz/estado XDG_RUNTIME_DIR=$raiz/runtime
    export TMPDIR=$raiz/tmp VELMORAND_VST3_SISTEMA=$raiz/sistema
    export VELMORAND_API=http://127.0.0.1:9 # nothing listens: the page works offline
    unset VELMORAND_VISTA WAYLAND_DISPLAY
}

# The program's window once shown, in $ventana (empty after 30 s).
esperar_ventana() {
    ventana=""
    for _ in $(seq 300); do
        ventana=$(xdotool search --onlyvisible --name '^Velmorand Center$' 2>/dev/null | head -n1)
        [ -n "$ventana" ] && return 0
        sleep 0.1
    done
    return 1
}
