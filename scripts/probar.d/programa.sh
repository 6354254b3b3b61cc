#!/usr/bin/env bash
# An unprivileged user and a sudo rule that lets it run the installed program
# of the whole-program tests as root in operations mode (the stand-in for
# pkexec's prompt). Run as root with the build folder as $1; safe to run again.
set -euo pipefail
build=$(realpath "$1")
. "$(dirname "$0")/reglas.bash"
programa=$build/tests/programa/instalado/bin/velmorand-center
puedeHacerRegla programa.sh "$programa" "$build"
crearUsuario

# A build folder the user cannot reach (a checkout under /root): the test runs
# the program from a root-owned copy in /opt, named for the build folder.
if ! setpriv --reuid "$usuario" --regid "$usuario" --init-groups test -x "$build"; then
    programa=/opt/velmorand-programa-$(printf '%s' "$build" | sha256sum | cut -c1-16)/bin/velmorand-center
fi

# One rule per program: several checkouts may share the machine.
regla=/etc/sudoers.d/velmorand-programa-$(printf '%s' "$programa" | sha256sum | cut -c1-16)

instalarRegla "$programa" "$regla"
