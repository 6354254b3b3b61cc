#include "Plataforma/Pantalla.h"

#include <windows.h>

namespace center::plataforma
{

bool hayPantalla()
{
    // A service or a scheduled task without a desktop runs in a window
    // station that is not visible: no window of it reaches the user.
    HWINSTA estacion = GetProcessWindowStation();
    if (estacion == nullptr)
        return false;
    USEROBJECTFLAGS banderas{};
    DWORD necesarios = 0;
    if (!GetUserObjectInformationW(estacion, UOI_FLAGS, &banderas, sizeof(banderas), &necesarios))
        return true; // nothing says otherwise
    return (banderas.dwFlags & WSF_VISIBLE) != 0;
}

std::optional<double> escalaPedida()
{
    return std::nullopt;
}

} // namespace center::plataforma
