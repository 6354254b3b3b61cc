#pragma once

#include <cstddef>
#include <vector>

namespace center
{

// The emblem as the build draws it for desktops (PNG bytes), one per size.
struct IconoDeVentana
{
    int tamano;
    const unsigned char* datos;
    size_t bytes;
};

const std::vector<IconoDeVentana>& iconosDeVentana();

} // namespace center
