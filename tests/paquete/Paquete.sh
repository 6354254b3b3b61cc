#!/usr/bin/env bash
# The Debian package as a user gets it: made by cpack, checked by lintian,
# appstreamcli and desktop-file-validate, unpacked into a throwaway root (never
# installed on the machine) and started from there under a private Xvfb, as a
# launcher starts it (DESKTOP_STARTUP_ID): the page is shown, the window has
# its icons in every size, and the launcher is told the start is complete.
# Arguments: the build folder, the window-closing tool, the startup listener.
set -uo pipefail
construccion=$1
cerrar=$2
escuchar=$3

source "$(dirname "$0")/../comun/pantalla.bash"

fallos=0
falla() { echo "FALLO: $*" >&2; fallos=$((fallos + 1)); }
bien() { echo "bien: $*"; }

for herramienta in cpack lintian appstreamcli desktop-file-validate dpkg-deb Xvfb xdotool xprop; do
    command -v "$herramienta" >/dev/null || { echo "FALLO: falta $herramienta (bash scripts/preparar.sh)" >&2; exit 1; }
done

raiz=$(mktemp -d)
xvfb=""
pids=()
limpiar() {
    for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    rm -rf "$raiz"
}
trap limpiar EXIT

# --- the package --------------------------------------------------------------
cpack -G DEB --config "$construccion/CPackConfig.cmake" -B "$raiz/cpack" >"$raiz/cpack.log" 2>&1 ||
    { cat "$raiz/cpack.log"; echo "FALLO: cpack" >&2; exit 1; }
deb=$(ls "$raiz"/cpack/*.deb 2>/dev/null | head -n1)
[ -n "$deb" ] || { cat "$raiz/cpack.log"; echo "FALLO: cpack no hizo el .deb" >&2; exit 1; }
bien "paquete $(basename "$deb") ($(stat -c %s "$deb") bytes)"

# Errors fail; warnings are shown.
if lintian --fail-on error "$deb" >"$raiz/lintian.log" 2>&1; then
    bien "lintian sin errores"
else
    falla "lintian: $(cat "$raiz/lintian.log")"
fi
grep -v '^N:' "$raiz/lintian.log" | sed 's/^/  /'

depende=$(dpkg-deb -f "$deb" Depends)
for paquete in libwebkit2gtk-4.1-0 libgtk-3-0 libsodium23 libcurl3-gnutls libx11-6 libxrandr2 xdg-utils; do
    [[ ", $depende," == *", $paquete"[\ ,]* ]] || falla "Depends no nombra $paquete: $depende"
done

instalado=$raiz/instalado
dpkg-deb -x "$deb" "$instalado" || { echo "FALLO: dpkg-deb -x" >&2; exit 1; }
esperados=(
    usr/bin/velmorand-center
    usr/libexec/velmorand-center/velmorand-vista
    usr/share/applications/velmorand-center.desktop
    usr/share/metainfo/com.velmorand.center.metainfo.xml
    usr/share/polkit-1/actions/com.velmorand.center.policy
    usr/share/man/man1/velmorand-center.1.gz
    usr/share/doc/velmorand-center/copyright
    usr/share/icons/hicolor/scalable/apps/velmorand-center.svg
)
for tamano in 16 32 48 64 128 256; do
    esperados+=("usr/share/icons/hicolor/${tamano}x${tamano}/apps/velmorand-center.png")
done
for archivo in "${esperados[@]}"; do
    [ -s "$instalado/$archivo" ] || falla "falta /$archivo"
done
for tamano in 16 32 48 64 128 256; do
    medida=$(identify -format %wx%h "$instalado/usr/share/icons/hicolor/${tamano}x${tamano}/apps/velmorand-center.png" 2>/dev/null)
    [ "$medida" = "${tamano}x${tamano}" ] || falla "icono de $tamano: $medida"
done
# Nothing of the development service or of the tests goes in.
printf '%s\n' "${esperados[@]}" usr/share/doc/velmorand-center/changelog.gz | sort >"$raiz/esperados"
(cd "$instalado" && find . -type f -printf '%P\n' | sort) >"$raiz/hay"
otros=$(comm -13 "$raiz/esperados" "$raiz/hay" | tr '\n' ' ')
[ -z "$otros" ] && bien "el paquete lleva solo el programa" || falla "archivos de más: $otros"
grep -q '<annotate key="org.freedesktop.policykit.exec.path">/usr/bin/velmorand-center</annotate>' \
    "$instalado/usr/share/polkit-1/actions/com.velmorand.center.policy" ||
    falla "la acción de polkit no nombra /usr/bin/velmorand-center"

appstreamcli validate --no-net "$instalado/usr/share/metainfo/com.velmorand.center.metainfo.xml" >"$raiz/as.log" 2>&1 &&
    bien "appstreamcli validate" || falla "appstreamcli: $(cat "$raiz/as.log")"
desktop-file-validate "$instalado/usr/share/applications/velmorand-center.desktop" >"$raiz/dfv.log" 2>&1 &&
    [ ! -s "$raiz/dfv.log" ] && bien "desktop-file-validate" || falla "desktop-file-validate: $(cat "$raiz/dfv.log")"
man -l "$instalado/usr/share/man/man1/velmorand-center.1.gz" 2>"$raiz/man.log" | grep -q "desinstalar SKU" &&
    [ ! -s "$raiz/man.log" ] && bien "la página de manual se lee" || falla "man: $(cat "$raiz/man.log")"

# --- the installed program under Xvfb, started as a launcher starts it --------
abrir_pantalla 1600x1000
entorno_aparte

"$escuchar" 60 >"$raiz/arranque.log" 2>&1 &
escucha=$!
pids+=("$escucha")
for _ in $(seq 100); do grep -q escuchando "$raiz/arranque.log" && break; sleep 0.1; done
id="velmorand-prueba-$$_TIME0"
DESKTOP_STARTUP_ID=$id "$instalado/usr/bin/velmorand-center" >"$raiz/programa.log" 2>&1 &
programa=$!
pids+=("$programa")
esperar_ventana || { cat "$raiz/programa.log"; echo "FALLO: el programa instalado no abrió su ventana" >&2; exit 1; }
bien "el programa instalado abre su ventana ($ventana)"

colores=0
for _ in $(seq 60); do
    timeout 20 import -window "$ventana" "$raiz/c.png" 2>/dev/null &&
        colores=$(timeout 20 convert "$raiz/c.png" -format %k info: 2>/dev/null || echo 0)
    [ "$colores" -gt 200 ] && break
    sleep 0.5
done
[ "$colores" -gt 200 ] && bien "la página se ve ($colores colores)" || falla "la ventana no muestra la página ($colores colores)"

# _NET_WM_ICON: width and height before each picture.
tamanos=$(xprop -id "$ventana" -notype 32c _NET_WM_ICON 2>/dev/null | tr -d ' ' | cut -d= -f2 | tr ',' '\n' |
    awk 'NR==1{p=1} p==1{w=$1; p=2; next} p==2{h=$1; print w "x" h; n=w*h; p=3; next} p==3{n--; if(n==0) p=1}' | tr '\n' ' ')
[ "$tamanos" = "16x16 32x32 48x48 64x64 128x128 256x256 " ] && bien "_NET_WM_ICON: $tamanos" || falla "_NET_WM_ICON: $tamanos"

# The launcher's start ends with "remove" for its id, and the id is not
# handed on to the helper (nor to what the program opens).
for _ in $(seq 200); do kill -0 "$escucha" 2>/dev/null || break; sleep 0.1; done
if grep -qx "remove: ID=\"$id\"" "$raiz/arranque.log"; then
    bien "el lanzador recibe «remove» para $id"
else
    falla "no llegó «remove» para $id: $(cat "$raiz/arranque.log")"
fi
[ "$(xprop -id "$ventana" -notype _NET_STARTUP_ID 2>/dev/null)" = "_NET_STARTUP_ID = \"$id\"" ] &&
    bien "_NET_STARTUP_ID en la ventana" || falla "_NET_STARTUP_ID: $(xprop -id "$ventana" _NET_STARTUP_ID 2>&1)"
for hijo in $(pgrep -P "$programa"); do
    tr '\0' '\n' <"/proc/$hijo/environ" 2>/dev/null | grep -q '^DESKTOP_STARTUP_ID=' &&
        falla "el proceso $hijo heredó DESKTOP_STARTUP_ID"
done

"$cerrar" "$ventana"
for _ in $(seq 200); do kill -0 "$programa" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$programa" 2>/dev/null; then
    falla "el programa no terminó al cerrar la ventana"
else
    wait "$programa"
    codigo=$?
    [ "$codigo" = 0 ] && bien "cerrar la ventana termina con 0" || falla "al cerrar: código $codigo"
fi

if [ "$fallos" -gt 0 ]; then
    echo "--- programa.log" >&2
    cat "$raiz/programa.log" >&2
    exit 1
fi
echo "todo bien: el paquete se instala y el programa instalado arranca"
