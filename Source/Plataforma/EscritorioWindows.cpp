#include "Plataforma/Escritorio.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdlib>
#include <utility>

namespace center::plataforma
{

bool abrirEnElEscritorio(const juce::String& direccionORuta)
{
    if (direccionORuta.isEmpty())
        return false;
    // The default verb of whatever the text names; the shell answers a value
    // above 32 when it took the request.
    const auto respuesta =
        ShellExecuteW(nullptr, nullptr, direccionORuta.toWideCharPointer(), L"", nullptr, SW_SHOWDEFAULT);
    return reinterpret_cast<INT_PTR>(respuesta) > 32;
}

bool tieneElFoco(void* ventana)
{
    const auto propia = static_cast<HWND>(ventana);
    if (propia == nullptr)
        return false;
    const HWND activa = GetForegroundWindow();
    return activa != nullptr && (activa == propia || GetAncestor(activa, GA_ROOT) == propia);
}

namespace
{
static_assert(sizeof(FLASHWINFO) == 32, "the structure Windows expects on 64 bits");

void parpadear(HWND ventana, DWORD modo, UINT veces)
{
    FLASHWINFO datos{};
    datos.cbSize = sizeof(datos);
    datos.hwnd = ventana;
    datos.dwFlags = modo;
    datos.uCount = veces;
    datos.dwTimeout = 0; // the cursor's blink rate
    FlashWindowEx(&datos);
}
} // namespace

void pedirAtencion(void* ventana)
{
    // The taskbar button only, three times, and then lit until the window
    // comes to the front; the caption does not flash.
    if (ventana != nullptr)
        parpadear(static_cast<HWND>(ventana), FLASHW_TRAY | FLASHW_TIMERNOFG, 3);
}

void dejarDePedirAtencion(void* ventana)
{
    if (ventana != nullptr)
        parpadear(static_cast<HWND>(ventana), FLASHW_STOP, 0);
}

namespace
{
// A colour icon from straight ARGB rows: a top-down 32-bit section carries the
// alpha, and the mask is ignored for such icons but must be there.
HICON iconoDe(const IconoArgb& icono)
{
    BITMAPV5HEADER cabecera{};
    cabecera.bV5Size = sizeof(cabecera);
    cabecera.bV5Width = icono.ancho;
    cabecera.bV5Height = -icono.alto;
    cabecera.bV5Planes = 1;
    cabecera.bV5BitCount = 32;
    cabecera.bV5Compression = BI_BITFIELDS;
    cabecera.bV5RedMask = 0x00ff0000;
    cabecera.bV5GreenMask = 0x0000ff00;
    cabecera.bV5BlueMask = 0x000000ff;
    cabecera.bV5AlphaMask = 0xff000000;
    void* bits = nullptr;
    HDC pantalla = GetDC(nullptr);
    HBITMAP color = CreateDIBSection(pantalla, reinterpret_cast<BITMAPINFO*>(&cabecera), DIB_RGB_COLORS,
                                     &bits, nullptr, 0);
    ReleaseDC(nullptr, pantalla);
    if (color == nullptr)
        return nullptr;
    // Windows blends icons with premultiplied colours.
    auto* destino = static_cast<juce::uint32*>(bits);
    for (size_t i = 0; i < icono.pixeles.size(); ++i)
    {
        const auto p = icono.pixeles[i];
        const auto a = p >> 24;
        const auto canal = [a](juce::uint32 c) { return (c * a + 127) / 255; };
        destino[i] =
            (a << 24) | (canal((p >> 16) & 0xff) << 16) | (canal((p >> 8) & 0xff) << 8) | canal(p & 0xff);
    }
    HBITMAP mascara = CreateBitmap(icono.ancho, icono.alto, 1, 1, nullptr);
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = color;
    info.hbmMask = mascara;
    HICON hecho = CreateIconIndirect(&info);
    DeleteObject(color);
    if (mascara != nullptr)
        DeleteObject(mascara);
    return hecho;
}

// The picture closest to what the system draws at that place.
const IconoArgb* masCercano(const std::vector<IconoArgb>& iconos, int lado)
{
    const IconoArgb* mejor = nullptr;
    for (const auto& icono : iconos)
    {
        const bool valido =
            icono.ancho > 0 && icono.alto > 0 &&
            icono.pixeles.size() == static_cast<size_t>(icono.ancho) * static_cast<size_t>(icono.alto);
        if (valido && (mejor == nullptr || std::abs(icono.ancho - lado) < std::abs(mejor->ancho - lado)))
            mejor = &icono;
    }
    return mejor;
}
} // namespace

void ponerIconos(void* ventana, const std::vector<IconoArgb>& iconos)
{
    const auto propia = static_cast<HWND>(ventana);
    if (propia == nullptr)
        return;
    // The title bar takes the small one, the taskbar and Alt+Tab the big one.
    const std::pair<WPARAM, int> lugares[] = {{ICON_SMALL, GetSystemMetrics(SM_CXSMICON)},
                                              {ICON_BIG, GetSystemMetrics(SM_CXICON)}};
    for (const auto& [lugar, lado] : lugares)
        if (const auto* icono = masCercano(iconos, lado))
            if (HICON hecho = iconoDe(*icono))
                // Given once per window and kept for its whole life.
                SendMessageW(propia, WM_SETICON, lugar, reinterpret_cast<LPARAM>(hecho));
}

// Windows shows its own start feedback and ends it when the window appears.
juce::String tomarIdDeArranque()
{
    return {};
}

void terminarArranque(void*, const juce::String&) {}

bool estaMaximizada(void* ventana)
{
    return ventana != nullptr && IsZoomed(static_cast<HWND>(ventana)) != FALSE;
}

} // namespace center::plataforma
