/*
 * Builds the table that ties each name the page can call to native code. Functions that need only
 * their arguments are wrapped by `alMomento`; those that need the installer, the folder dialog or
 * the window's handle capture `centro` by reference, so the table must not be used after it is
 * gone. Results go back through `listo`.
 */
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
    // `listo` runs before this call returns, so a slow `f` holds up the caller for its whole
    // duration.
    return [f](const Argumentos& a, Completar listo) { listo(f(a)); };
}
} // namespace

TablaDelPuente Centro::funcionesDelPuente(Centro& centro)
{
    TablaDelPuente tabla;
    tabla["estado"] = alMomento([](const Argumentos& a) { return estado(a); });
    // The completion is moved into the installer, which becomes responsible for answering; nothing
    // here touches `listo` afterwards.
    tabla["instalar"] = [&centro](const Argumentos& a, Completar listo)
    { centro.instalador.instalar(a, std::move(listo)); };
    tabla["desinstalar"] = [&centro](const Argumentos& a, Completar listo)
    { centro.instalador.desinstalar(a, std::move(listo)); };
    tabla["mover"] = [&centro](const Argumentos& a, Completar listo)
    { centro.instalador.mover(a, std::move(listo)); };
    tabla["ajustes"] = alMomento([](const Argumentos& a) { return ajustes(a); });
    tabla["guardarAjustes"] = alMomento([](const Argumentos& a) { return guardarAjustes(a); });
    tabla["elegirCarpeta"] = [&centro](const Argumentos& a, Completar listo)
    { elegirCarpeta(centro.selectorDeCarpeta, a, std::move(listo)); };
    tabla["sesion"] = alMomento([](const Argumentos& a) { return sesion(a); });
    tabla["guardarSesion"] = alMomento([](const Argumentos& a) { return guardarSesion(a); });
    tabla["cerrarSesion"] = alMomento([](const Argumentos& a) { return cerrarSesion(a); });
    tabla["abrir"] = alMomento([](const Argumentos& a) { return abrir(a); });
    tabla["abrirCarpeta"] = alMomento([](const Argumentos& a) { return abrirCarpeta(a); });
    // The handle is read at each call, since the window may have none when the table is built.
    tabla["avisar"] = [&centro](const Argumentos&, Completar listo)
    { listo(avisar(centro.ventanaNativa())); };
    return tabla;
}

} // namespace center
