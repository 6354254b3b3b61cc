/*
 * Probes the X display and works out the scale the desktop asks for. Both probes load libX11 at
 * run time and close the display and the library before returning, so a system without the library
 * simply has no display and no X scale. escalaPedida gathers the two texts and escalaDe decides
 * from them alone.
 */
#include "Plataforma/Pantalla.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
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

std::optional<double> escalaDe(const char* gdkScale, const char* recursos)
{
    std::optional<double> escala;
    // Exactly one digit counts: "2" gives 2.0, while "0", "9", "10" and "1.5" are passed over.
    if (gdkScale != nullptr && gdkScale[0] >= '1' && gdkScale[0] <= '8' && gdkScale[1] == '\0')
        escala = gdkScale[0] - '0';
    // One resource a line, "Xft.dpi:\t144"; a number from 97 to 960 counts.
    for (const char* linea = recursos; linea != nullptr && *linea != '\0';)
    {
        const char* fin = std::strchr(linea, '\n');
        static constexpr char nombre[] = "Xft.dpi:";
        if (std::strncmp(linea, nombre, sizeof nombre - 1) == 0)
        {
            char* resto = nullptr;
            const char* valor = linea + sizeof nombre - 1;
            while (*valor == ' ' || *valor == '\t')
                ++valor;
            const double dpi = std::strtod(valor, &resto);
            // The number must end at white space or at the end of the text: "144" counts and
            // "144x" does not.
            const bool leido =
                resto != valor && (*resto == '\0' || std::isspace(static_cast<unsigned char>(*resto)));
            // 144 dpi is 1.5: it wins over a GDK_SCALE of 1 and loses to 2. At 96 or below escala
            // stays as it was, possibly empty. With several such lines the largest counts.
            if (leido && dpi > 96.0 && dpi <= 960.0)
                escala = std::max(escala.value_or(1.0), dpi / 96.0);
        }
        linea = fin != nullptr ? fin + 1 : nullptr;
    }
    return escala;
}

std::optional<double> escalaPedida()
{
    std::string recursos;
    if (const char* nombre = std::getenv("DISPLAY"); nombre != nullptr && *nombre != '\0')
        if (void* xlib = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL); xlib != nullptr)
        {
            using Abrir = void* (*)(const char*);
            using Cerrar = int (*)(void*);
            using Recursos = char* (*)(void*);
            auto abrir = reinterpret_cast<Abrir>(::dlsym(xlib, "XOpenDisplay"));
            auto cerrar = reinterpret_cast<Cerrar>(::dlsym(xlib, "XCloseDisplay"));
            auto leer = reinterpret_cast<Recursos>(::dlsym(xlib, "XResourceManagerString"));
            if (abrir != nullptr && cerrar != nullptr && leer != nullptr)
                if (void* pantalla = abrir(nombre); pantalla != nullptr)
                {
                    // The display's copy of the root window's RESOURCE_MANAGER, owned by it.
                    if (const char* texto = leer(pantalla); texto != nullptr)
                        recursos = texto;
                    // Closing frees the display's text, so recursos took its copy first.
                    cerrar(pantalla);
                }
            ::dlclose(xlib);
        }
    // Without a display or its resources, recursos is still empty and GDK_SCALE alone decides.
    return escalaDe(std::getenv("GDK_SCALE"), recursos.c_str());
}

} // namespace center::plataforma
