#!/usr/bin/env bash
# Installs everything the project needs on Debian 12. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

sudo_si_hace_falta() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

paquetes=(
    build-essential cmake ninja-build pkg-config git ca-certificates
    juce-modules-source juce-modules-source-data
    libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev
    libxext-dev libxcomposite-dev libasound2-dev libpng-dev libjpeg-dev
    libgtk-3-dev libwebkit2gtk-4.1-dev
    libcurl4-gnutls-dev libssl-dev libsodium-dev libcpp-httplib-dev
    libgtest-dev libgmock-dev
    clang-format clang libclang-rt-14-dev
    xvfb xdotool imagemagick x11-utils zenity openbox xdg-utils policykit-1 sudo python3
    fonts-inter fonts-jetbrains-mono fonts-liberation webp librsvg2-bin
    chromium unzip zip curl openssl nginx jq wget
    lintian desktop-file-utils appstream dbus-daemon python3-dbus python3-gi
    libatk-bridge2.0-dev at-spi2-core gir1.2-atspi-2.0
    g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest wine wine64 nsis
)

# The machine image may bring its own Node.js with npm; Debian's only when none is there.
command -v npm >/dev/null 2>&1 || paquetes+=(nodejs npm)

faltan=()
for p in "${paquetes[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || faltan+=("$p")
done
if [ "${#faltan[@]}" -gt 0 ]; then
    sudo_si_hace_falta apt-get update
    sudo_si_hace_falta env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${faltan[@]}"
fi

# Front-end packages (juce.js, Playwright), pinned by package-lock.json.
if [ -f package-lock.json ]; then
    if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
        npm ci --no-audit --no-fund
    fi
fi
