#include "Plataforma/Pantalla.h"

#include <cstdlib>
#include <dlfcn.h>

namespace center::plataforma
{

bool hayPantalla()
{
    const char* nombre = std::getenv("DISPLAY");
    if (nombre == nullptr || *nombre == '\0')
        return false;
    // The framework loads Xlib itself at run time; do the same for one probe.
    void* xlib = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (xlib == nullptr)
        return false;
    using Abrir = void* (*)(const char*);
    using Cerrar = int (*)(void*);
    auto abrir = reinterpret_cast<Abrir>(::dlsym(xlib, "XOpenDisplay"));
    auto cerrar = reinterpret_cast<Cerrar>(::dlsym(xlib, "XCloseDisplay"));
    bool hay = false;
    if (abrir != nullptr && cerrar != nullptr)
        if (void* pantalla = abrir(nombre); pantalla != nullptr)
        {
            hay = true;
            cerrar(pantalla);
        }
    ::dlclose(xlib);
    return hay;
}

std::optional<int> escalaPedida()
{
    const char* valor = std::getenv("GDK_SCALE");
    if (valor == nullptr || valor[0] < '1' || valor[0] > '8' || valor[1] != '\0')
        return std::nullopt;
    return valor[0] - '0';
}

} // namespace center::plataforma
