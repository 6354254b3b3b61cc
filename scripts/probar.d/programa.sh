#!/usr/bin/env bash
# An unprivileged user and a sudo rule that lets it run the installed program
# of the whole-program tests as root in operations mode (the stand-in for
# pkexec's prompt). Run as root with the build folder as $1; safe to run again.
set -euo pipefail
build=$(realpath "$1")
usuario=velmorand-prueba
programa=$build/tests/programa/instalado/bin/velmorand-center
if [ "$(id -u)" -ne 0 ]; then
    echo "programa.sh: hace falta root para crear el usuario $usuario y su regla de sudo" >&2
    exit 0
fi
case "$programa" in
*[[:space:]]* | *[,:=\\]*)
    echo "programa.sh: la carpeta de compilación tiene caracteres que sudoers no admite: $build" >&2
    exit 0
    ;;
esac

id -u "$usuario" >/dev/null 2>&1 || useradd --system --no-create-home --home-dir /nonexistent \
    --shell /usr/sbin/nologin "$usuario"

# A build folder the user cannot reach (a checkout under /root): the test runs
# the program from a root-owned copy in /opt, named for the build folder.
if ! setpriv --reuid "$usuario" --regid "$usuario" --init-groups test -x "$build"; then
    programa=/opt/velmorand-programa-$(printf '%s' "$build" | sha256sum | cut -c1-16)/bin/velmorand-center
fi

# One rule per program: several checkouts may share the machine.
regla=/etc/sudoers.d/velmorand-programa-$(printf '%s' "$programa" | sha256sum | cut -c1-16)

# Only this program, only in operations mode, and PKEXEC_UID kept as pkexec sets it.
temporal=$(mktemp)
trap 'rm -f "$temporal"' EXIT
cat >"$temporal" <<REGLA
Defaults:$usuario env_keep += "PKEXEC_UID"
$usuario ALL=(root) NOPASSWD: $programa --velmorand-operaciones *
REGLA
visudo -c -q -f "$temporal"
install -m 0440 -o root -g root "$temporal" "$regla"
visudo -c -q
