# Sourced by the scripts beside it and by scripts/probar.sh: the unprivileged
# test user and the sudo rules that let it run one program as root in
# operations mode (the stand-in for pkexec's prompt), and their removal.
usuario=velmorand-prueba
# The user's home: the elevated copy finds the asking user's configuration
# there, as it does for a real user.
casa=/var/lib/velmorand-prueba

# Ends the calling script with 0, having said why, when it cannot make a rule
# for the program: it is not run as root, or the path has characters sudoers
# does not take.
puedeHacerRegla() {
    local guion=$1 programa=$2 build=$3
    if [ "$(id -u)" -ne 0 ]; then
        echo "$guion: hace falta root para crear el usuario $usuario y su regla de sudo" >&2
        exit 0
    fi
    case "$programa" in
    *[[:space:]]* | *[,:=\\]*)
        echo "$guion: la carpeta de compilación tiene caracteres que sudoers no admite: $build" >&2
        exit 0
        ;;
    esac
}

crearUsuario() {
    if ! id -u "$usuario" >/dev/null 2>&1; then
        useradd --system --no-create-home --home-dir "$casa" --shell /usr/sbin/nologin "$usuario"
    elif [ "$(getent passwd "$usuario" | cut -d: -f6)" != "$casa" ]; then
        usermod --home "$casa" "$usuario"
    fi
    install -d -m 0700 -o "$usuario" -g "$usuario" "$casa"
}

# Only this program, only in operations mode (one flag per kind of batch); PKEXEC_UID kept as pkexec sets
# it, and nothing else of the user's environment: the elevated copy takes its
# folders from the build and from the administrator's list, which the tests
# write as root (the build's VELMORAND_CARPETAS_DEL_EQUIPO).
instalarRegla() {
    local programa=$1 regla=$2 build=$3 temporal
    # Never a rule for a program outside the build folder.
    case "$programa" in
    "$build"/*) ;;
    *)
        echo "reglas.bash: $programa no está en la carpeta de compilación $build; no hay regla" >&2
        return 1
        ;;
    esac
    temporal=$(mktemp)
    cat >"$temporal" <<REGLA
Defaults:$usuario env_keep += "PKEXEC_UID"
$usuario ALL=(root) NOPASSWD: $programa --velmorand-operaciones *, $programa --velmorand-operaciones-mover *, \\
    $programa --velmorand-operaciones-desinstalar *, $programa --velmorand-operaciones-varias *
REGLA
    if ! visudo -c -q -f "$temporal"; then
        rm -f "$temporal"
        return 1
    fi
    install -m 0440 -o root -g root "$temporal" "$regla"
    rm -f "$temporal"
    visudo -c -q
}

# Every rule these scripts make, on any build folder, the test user and its
# home: what a run leaves must not let anyone become root.
quitarTodo() {
    [ "$(id -u)" -eq 0 ] || return 0
    rm -f /etc/sudoers.d/velmorand-prueba-* /etc/sudoers.d/velmorand-programa-*
    # The administrator's list a test build reads, if a test left one.
    if [ -n "${build:-}" ] && [ -f "$build/equipo/carpetas" ]; then
        rm -f "$build/equipo/carpetas"
    fi
    if id -u "$usuario" >/dev/null 2>&1 && ! userdel "$usuario"; then
        echo "reglas.bash: no se pudo quitar el usuario $usuario (¿tiene procesos todavía?)" >&2
    fi
    if getent group "$usuario" >/dev/null; then
        groupdel "$usuario" 2>/dev/null || true
    fi
    rm -rf "$casa"
}

# The common end of the scripts beside this one. With "--quitar" instead of a
# command: undo every set-up. With "-- command…": run it with the set-up in
# place and undo it afterwards, also on failure. Without either: leave the
# set-up for the tests, saying how to undo it.
prepararY() {
    local guion=$1 build=$2
    shift 2
    if [ "${1:-}" = "--" ]; then
        shift
        trap quitarTodo EXIT
        "$@"
        return
    fi
    trap - EXIT
    echo "$guion: listo; «bash scripts/probar.d/$guion $build --quitar» quita el usuario y las reglas" >&2
}
