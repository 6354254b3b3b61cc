#include "Plataforma/Escritorio.h"

#include <windows.h>

#include <shellapi.h>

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

} // namespace center::plataforma
