#!/usr/bin/env bash
# Figures of the development service: how long it takes to start (until it
# listens, and until the first catalogue answer), how long the digest of a
# large package takes, and the speed at which that package is served over
# loopback.
#   bash bench/servicio.sh [EJECUTABLE] [MiB]     (defaults: build/servicio/velmorand-servicio, 1024)
set -euo pipefail
exe=${1:-build/servicio/velmorand-servicio}
mib=${2:-1024}
datos=$(mktemp -d)
pid=
terminar() { [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; rm -rf "$datos"; }
trap terminar EXIT

ms() { echo $(( ($2 - $1) / 1000000 )); }

arrancar() {
    coproc SERVICIO { exec "$exe" --puerto 0 --datos "$datos" --control 2>/dev/null; }
    pid=$SERVICIO_PID
    read -r linea <&"${SERVICIO[0]}"
    puerto=${linea##*:}
    read -r linea <&"${SERVICIO[0]}"
    ficha=${linea##* }
}

echo "Arranque (10 veces, carpeta de datos nueva la primera):"
for i in $(seq 1 10); do
    t0=$(date +%s%N)
    arrancar
    t1=$(date +%s%N)
    curl -sf -o /dev/null "http://127.0.0.1:$puerto/v1/center/catalogo"
    t2=$(date +%s%N)
    echo "  escucha en $(ms "$t0" "$t1") ms; primer catálogo a los $(ms "$t0" "$t2") ms"
    kill "$pid"; wait "$pid" 2>/dev/null || true; pid=
done

arrancar
u="http://127.0.0.1:$puerto"
t0=$(date +%s%N)
respuesta=$(curl -sf -H 'Content-Type: application/json' -H "X-Velmorand-Control: $ficha" -d "{\"mib\": $mib}" "$u/control/grande")
t1=$(date +%s%N)
archivo=$(echo "$respuesta" | sed -E 's/.*"archivo": "([^"]*)".*/\1/')
sha=$(echo "$respuesta" | sed -E 's/.*"sha256": "([^"]*)".*/\1/')
echo "Paquete grande de $mib MiB: digesto calculado en $(ms "$t0" "$t1") ms"
rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
echo "  memoria del servicio: $((rss / 1024)) MiB"

for i in 1 2 3; do
    curl -s -o /dev/null -w "%{size_download} %{time_total}\n" \
        -H 'User-Agent: VelmorandCenter/1.0.7' "$u/v1/descargas/$archivo" |
        awk -v i="$i" '{ printf "  descarga %d: %d bytes en %.3f s, %.0f MiB/s\n", i, $1, $2, $1 / $2 / 1048576 }'
done
rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
echo "  memoria del servicio después de servirlo: $((rss / 1024)) MiB"

recibido=$(curl -s "$u/v1/descargas/$archivo" | sha256sum | cut -d' ' -f1)
[ "$recibido" = "$sha" ] && echo "  el SHA-256 de lo recibido coincide con el anunciado" || { echo "  ¡el SHA-256 no coincide!"; exit 1; }
