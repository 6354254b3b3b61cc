#include "Interfaz/Centro.h"

#include "Acciones.h"
#include "Ajustes.h"
#include "Estado.h"
#include "Interfaz/ElegirCarpeta.h"
#include "Sesion.h"

// The bridge's functions. Adding one is one line here; the registry
// (Puente/Registro.h) puts it in its place.
namespace center
{

namespace
{
// A function that answers at once with what `f` returns for the arguments.
template <typename F> FuncionNativa alMomento(F f)
{
    return [f](const Argumentos& a, Completar listo) { listo(f(a)); };
}

// The main window's native handle, for the desktop's attention request.
void* ventanaNativa(juce::Component& componente)
{
    auto* peer = componente.getTopLevelComponent()->getPeer();
    return peer != nullptr ? peer->getNativeHandle() : nullptr;
}
} // namespace

TablaDelPuente Centro::funcionesDelPuente(Centro& centro)
{
    TablaDelPuente tabla;
    tabla["estado"] = alMomento([](const Argumentos& a) { return estado(a); });
    // PENDIENTE: `instalar`, `desinstalar` and `mover` join with the installer (Instalador.h).
    tabla["ajustes"] = alMomento([](const Argumentos& a) { return ajustes(a); });
    tabla["guardarAjustes"] = alMomento([](const Argumentos& a) { return guardarAjustes(a); });
    tabla["elegirCarpeta"] = [&centro](const Argumentos& a, Completar listo)
    { elegirCarpeta(centro.selectorDeCarpeta, a, std::move(listo)); };
    tabla["sesion"] = alMomento([](const Argumentos& a) { return sesion(a); });
    tabla["guardarSesion"] = alMomento([](const Argumentos& a) { return guardarSesion(a); });
    tabla["cerrarSesion"] = alMomento([](const Argumentos& a) { return cerrarSesion(a); });
    tabla["abrir"] = alMomento([](const Argumentos& a) { return abrir(a); });
    tabla["abrirCarpeta"] = alMomento([](const Argumentos& a) { return abrirCarpeta(a); });
    tabla["avisar"] = [&centro](const Argumentos&, Completar listo) { listo(avisar(ventanaNativa(centro))); };
    return tabla;
}

} // namespace center
