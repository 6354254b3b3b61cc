#!/usr/bin/env bash
# Sets the machine up, builds, installs into ./instalado and runs Velmorand Center. When the
# development service is built, it runs too and the program talks to it;
# otherwise the program runs offline. The service keeps its data and its port
# in the install folder (instalado/servicio/) between runs, so a signed-in user
# stays signed in; --de-cero (first) starts it afresh. Other arguments go to
# the program.
set -euo pipefail
cd "$(dirname "$0")/.."
raiz=$PWD
build=${VELMORAND_BUILD:-$raiz/build}
prefijo=${VELMORAND_PREFIJO:-$raiz/instalado}
de_cero=""
if [ "${1:-}" = --de-cero ]; then
    de_cero=si
    shift
fi

bash scripts/preparar.sh
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j4
cmake --install "$build" --prefix "$prefijo" >/dev/null

servicio=""
terminar() {
    [ -n "$servicio" ] && kill "$servicio" 2>/dev/null && wait "$servicio" 2>/dev/null
    return 0
}
trap terminar EXIT

# Starts the service on port $1 (0: a free one); sets $direccion when it listens.
arrancar_servicio() {
    "$ejecutable" --puerto "$1" --datos "$datos" --control >"$salida" 2>&1 &
    servicio=$!
    direccion=""
    for _ in $(seq 100); do
        direccion=$(sed -n 's/^Escuchando en \(http:[^ ]*\).*/\1/p' "$salida" | head -n1)
        [ -n "$direccion" ] && return 0
        kill -0 "$servicio" 2>/dev/null || break
        sleep 0.1
    done
    wait "$servicio" 2>/dev/null
    servicio=""
    return 1
}

if [ -x "$prefijo/bin/velmorand-servicio" ] || [ -x "$build/servicio/velmorand-servicio" ]; then
    ejecutable=$prefijo/bin/velmorand-servicio
    [ -x "$ejecutable" ] || ejecutable=$build/servicio/velmorand-servicio
    estado=$prefijo/servicio
    datos=$estado/datos
    salida=$estado/salida
    [ -n "$de_cero" ] && rm -rf "$estado"
    mkdir -p "$estado"
    puerto=$(cat "$estado/puerto" 2>/dev/null || true)
    [[ "$puerto" =~ ^[0-9]+$ ]] || puerto=0
    if ! arrancar_servicio "$puerto"; then
        if [ "$puerto" = 0 ]; then
            echo "El servicio de desarrollo no arrancó:" >&2
            cat "$salida" >&2
            exit 1
        fi
        # Someone else has the port now: the program will see another service
        # address, and its user signs in again there.
        echo "El puerto $puerto está ocupado; el servicio de desarrollo usa otro." >&2
        arrancar_servicio 0 || { echo "El servicio de desarrollo no arrancó:" >&2; cat "$salida" >&2; exit 1; }
    fi
    echo "${direccion##*:}" >"$estado/puerto"
    echo "Servicio de desarrollo en $direccion (datos en $datos; --de-cero empieza de nuevo)"
    # Its control interface (faults, publications, the mailbox) answers only with this token.
    ficha=$(sed -n 's/^Ficha de control: //p' "$salida" | head -n1)
    echo "Control: curl -H 'X-Velmorand-Control: $ficha' $direccion/control/estado"
    VELMORAND_API=$direccion "$prefijo/bin/velmorand-center" "$@"
else
    echo "Sin servicio de desarrollo: el programa arranca sin conexión."
    "$prefijo/bin/velmorand-center" "$@"
fi
