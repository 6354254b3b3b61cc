#!/usr/bin/env bash
# An unprivileged user and a sudo rule that lets it run the installed program
# of the whole-program tests as root in operations mode (the stand-in for
# pkexec's prompt). Run as root with the build folder as $1; safe to run again.
# "$1 --quitar" removes every rule and the user; "$1 -- command…" runs the
# command with them and removes them after.
set -euo pipefail
build=$(realpath "$1")
shift
. "$(dirname "$0")/reglas.bash"
if [ "${1:-}" = "--quitar" ]; then
    quitarTodo
    exit 0
fi
programa=$build/tests/programa/instalado/bin/velmorand-center
puedeHacerRegla programa.sh "$programa" "$build"
trap quitarTodo EXIT
crearUsuario

# The rule names only a program inside the build folder: where the user cannot
# reach that folder (a checkout under /root) there is no rule, and the test
# says why it is skipped.
if ! setpriv --reuid "$usuario" --regid "$usuario" --init-groups test -x "$build"; then
    echo "programa.sh: el usuario $usuario no llega a $build; la prueba de elevación del programa se saltará" >&2
    prepararY programa.sh "$build" "$@"
    exit 0
fi

# One rule per program: several checkouts may share the machine.
regla=/etc/sudoers.d/velmorand-programa-$(printf '%s' "$programa" | sha256sum | cut -c1-16)

instalarRegla "$programa" "$regla" "$build"
prepararY programa.sh "$build" "$@"
