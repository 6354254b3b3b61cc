#!/usr/bin/env bash
# An unprivileged user and a sudo rule that lets it run the elevated-batch test
# program as root (the stand-in for pkexec's prompt). Run as root with the
# build folder as $1; safe to run again. "$1 --quitar" removes every rule and
# the user; "$1 -- command…" runs the command with them and removes them after.
set -euo pipefail
build=$(realpath "$1")
shift
. "$(dirname "$0")/reglas.bash"
if [ "${1:-}" = "--quitar" ]; then
    quitarTodo
    exit 0
fi
programa=$build/tests/elevacion/prueba-elevacion
# One rule file per build folder, so that several builds on one machine each
# keep theirs (sudo ignores names with a dot, hence the bare hash).
regla=/etc/sudoers.d/velmorand-prueba-$(printf '%s' "$programa" | sha256sum | cut -c1-16)

puedeHacerRegla elevacion.sh "$programa" "$build"
# A set-up cut short leaves nothing behind.
trap quitarTodo EXIT
crearUsuario
instalarRegla "$programa" "$regla" "$build"
prepararY elevacion.sh "$build" "$@"
