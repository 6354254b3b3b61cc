#!/usr/bin/env bash
# Draws the page's pictures from their vector sources: the emblem and the three
# banner pictures, as WebP files in web/img/. The generated files are kept in the
# repository (the build packs them), so run this after editing a source.
set -euo pipefail
cd "$(dirname "$0")/.."

for herramienta in rsvg-convert cwebp; do
    command -v "$herramienta" >/dev/null || { echo "Falta $herramienta (bash scripts/preparar.sh)" >&2; exit 1; }
done

fuentes=web/img/fuentes
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# name  width  height  quality
while read -r nombre ancho alto calidad; do
    rsvg-convert -w "$ancho" -h "$alto" "$fuentes/$nombre.svg" -o "$tmp/$nombre.png"
    cwebp -quiet -q "$calidad" -m 6 -alpha_q 100 "$tmp/$nombre.png" -o "web/img/$nombre.webp"
    echo "web/img/$nombre.webp $(stat -c %s "web/img/$nombre.webp") bytes"
done <<'LISTA'
emblema 512 512 92
banner-torvela 784 480 90
banner-quendra 784 480 90
banner-sauvrenik 784 480 90
LISTA
