#include "Interfaz/Centro.h"

// The bridge's functions. Adding one is one line here; the registry
// (Puente/Registro.h) puts it in its place.
namespace center
{

TablaDelPuente Centro::funcionesDelPuente(Centro& centro)
{
    juce::ignoreUnused(centro);
    TablaDelPuente tabla;
    // PENDIENTE: `estado` (Estado.h) is registered here once it is built:
    //   tabla["estado"] = [](const Argumentos& a, Completar listo) { listo(estado(a)); };
    return tabla;
}

} // namespace center
