#!/usr/bin/env bash
# Sets the machine up, builds, installs into ./instalado and runs Velmorand Center. When the
# development service is built, it runs too, on a free port with a fresh data
# folder, and the program talks to it; otherwise the program runs offline.
# Extra arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
raiz=$PWD
build=${VELMORAND_BUILD:-$raiz/build}
prefijo=${VELMORAND_PREFIJO:-$raiz/instalado}

bash scripts/preparar.sh
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j4
cmake --install "$build" --prefix "$prefijo" >/dev/null

servicio=""
datos=""
terminar() {
    [ -n "$servicio" ] && kill "$servicio" 2>/dev/null && wait "$servicio" 2>/dev/null
    [ -n "$datos" ] && rm -rf "$datos"
    return 0
}
trap terminar EXIT

if [ -x "$prefijo/bin/velmorand-servicio" ] || [ -x "$build/servicio/velmorand-servicio" ]; then
    ejecutable=$prefijo/bin/velmorand-servicio
    [ -x "$ejecutable" ] || ejecutable=$build/servicio/velmorand-servicio
    datos=$(mktemp -d)
    salida=$datos/salida
    "$ejecutable" --puerto 0 --datos "$datos/servicio" --control >"$salida" 2>&1 &
    servicio=$!
    direccion=""
    for _ in $(seq 100); do
        direccion=$(sed -n 's/^Escuchando en \(http:[^ ]*\).*/\1/p' "$salida" | head -n1)
        [ -n "$direccion" ] && break
        kill -0 "$servicio" 2>/dev/null || break
        sleep 0.1
    done
    if [ -z "$direccion" ]; then
        echo "El servicio de desarrollo no arrancó:" >&2
        cat "$salida" >&2
        exit 1
    fi
    echo "Servicio de desarrollo en $direccion (datos en $datos/servicio)"
    # Its control interface (faults, publications, the mailbox) answers only with this token.
    ficha=$(sed -n 's/^Ficha de control: //p' "$salida" | head -n1)
    echo "Control: curl -H 'X-Velmorand-Control: $ficha' $direccion/control/estado"
    VELMORAND_API=$direccion "$prefijo/bin/velmorand-center" "$@"
else
    echo "Sin servicio de desarrollo: el programa arranca sin conexión."
    "$prefijo/bin/velmorand-center" "$@"
fi
