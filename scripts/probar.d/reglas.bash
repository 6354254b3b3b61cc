# Sourced by the scripts beside it: the unprivileged test user and the sudo rule
# that lets it run one program as root in operations mode (the stand-in for
# pkexec's prompt).
usuario=velmorand-prueba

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
    id -u "$usuario" >/dev/null 2>&1 || useradd --system --no-create-home --home-dir /nonexistent \
        --shell /usr/sbin/nologin "$usuario"
}

# Only this program, only in operations mode, and PKEXEC_UID kept as pkexec sets it.
instalarRegla() {
    local programa=$1 regla=$2 temporal
    temporal=$(mktemp)
    cat >"$temporal" <<REGLA
Defaults:$usuario env_keep += "PKEXEC_UID"
$usuario ALL=(root) NOPASSWD: $programa --velmorand-operaciones *
REGLA
    if ! visudo -c -q -f "$temporal"; then
        rm -f "$temporal"
        return 1
    fi
    install -m 0440 -o root -g root "$temporal" "$regla"
    rm -f "$temporal"
    visudo -c -q
}
