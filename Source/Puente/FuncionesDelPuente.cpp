/*
 * Builds the table that ties each name the page can call to the code that answers it. Some entries
 * compute their answer within the call, others hand the completion to the installer or to a reader
 * shared by the table's copies. The installer and the dialog's holder are kept by reference, so
 * both must outlive every copy of the table. The finished table goes through comprobarTabla before
 * it is returned.
 */
#include "Puente/FuncionesDelPuente.h"

#include "Motor/EstadoLocal/Ajustes.h"
#include "Motor/EstadoLocal/Estado.h"
#include "Motor/EstadoLocal/Retenidos.h"
#include "Motor/EstadoLocal/Sesion.h"
#include "Motor/Trabajos/CambioDeVersion.h"
#include "Puente/Acciones.h"
#include "Puente/ElegirCarpeta.h"
#include "Puente/LecturaDeEstado.h"
#include "Puente/TraidaParaLaPagina.h"
#include "Motor/EstadoLocal/DatosDeInicio.h"

// The bridge's functions. Adding one is one line of the table below.
namespace center
{

namespace
{
// A function that answers at once with what `f` returns for the arguments.
template <typename F> FuncionNativa alMomento(F f)
{
    // The completion runs before the entry returns, on the caller's thread, so the caller is held
    // for as long as `f` takes: fit for short work only.
    return [f](const Argumentos& a, Completar listo) { listo(f(a)); };
}
} // namespace

TablaDelPuente funcionesDelPuente(ContextoDelPuente contexto)
{
    // `contexto` is a parameter and ends with this call. Capturing these references by reference
    // binds to the objects they name, not to `contexto`, so the entries stay valid; `ventana` is
    // copied for the same reason.
    auto& instalador = contexto.instalador;
    auto& selector = contexto.selectorDeCarpeta;
    auto ventana = contexto.ventanaNativa;

    // Shared by the table's copies; the last one to go waits for a reading
    // under way.
    auto lectura = std::make_shared<LecturaDeEstado>(
        [](const Argumentos& a)
        {
            auto documento = estado(a);
            documento.getDynamicObject()->setProperty("retenidos", documentoDeRetenidos());
            return documento;
        });
    // The address is given as a function, not as text, so building the table does not read it.
    auto traida = std::make_shared<TraidaParaLaPagina>([] { return direccionDelServicio(); });

    // Entries are std::function, whose closures must be copyable; LecturaDeEstado is not, hence
    // the shared pointers. The window's handle is asked for at each call, since it may not exist
    // yet when the table is built.
    TablaDelPuente tabla{
        {"estado", [lectura](const Argumentos& a, Completar listo) { lectura->pedir(a, std::move(listo)); }},
        {"instalar",
         [&instalador](const Argumentos& a, Completar listo) { instalador.instalar(a, std::move(listo)); }},
        {"desinstalar", [&instalador](const Argumentos& a, Completar listo)
         { instalador.desinstalar(a, std::move(listo)); }},
        {"mover",
         [&instalador](const Argumentos& a, Completar listo) { instalador.mover(a, std::move(listo)); }},
        {"ajustes", alMomento([](const Argumentos& a) { return ajustes(a); })},
        {"guardarAjustes", alMomento([](const Argumentos& a) { return guardarAjustes(a); })},
        {"elegirCarpeta", [&selector, ventana](const Argumentos& a, Completar listo)
         { elegirCarpeta(selector, ventana ? ventana() : nullptr, a, std::move(listo)); }},
        {"sesion", alMomento([](const Argumentos& a) { return sesion(a); })},
        {"guardarSesion", alMomento([](const Argumentos& a) { return guardarSesion(a); })},
        {"cerrarSesion", alMomento([](const Argumentos& a) { return cerrarSesion(a); })},
        {"abrir", alMomento([](const Argumentos& a) { return abrir(a); })},
        {"abrirCarpeta", alMomento([](const Argumentos& a) { return abrirCarpeta(a); })},
        {"avisar", [ventana, notificar = contexto.notificar](const Argumentos& a, Completar listo)
         { listo(avisar(ventana ? ventana() : nullptr, a, notificar)); }},
        {"retenerVersion", alMomento([](const Argumentos& a) { return retenerDesdeLaPagina(a); })},
        {"soltarVersion", alMomento([](const Argumentos& a) { return soltarDesdeLaPagina(a); })},
        {"cancelar",
         [&instalador](const Argumentos& a, Completar listo) { instalador.cancelar(a, std::move(listo)); }},
        {"traer", [traida](const Argumentos& a, Completar listo) { traida->pedir(a, std::move(listo)); }},
        // Going back to a kept version, turning a plug-in off and on.
        {"cambiarVersion",
         [&instalador](const Argumentos& a, Completar listo)
         {
             auto tarea = tareaDeCambio(argumento(a, 0));
             // An empty task must leave here, before the dereference below, and the call still
             // gets its one answer.
             if (!tarea)
             {
                 listo(resultado(false, "Falta el plugin."));
                 return;
             }
             instalador.encolar(std::move(*tarea));
             // Says that the job was queued, not that the change has been made.
             listo(resultado(true));
         }},
    };
    // The check runs in every build but jassert stops only a debug one; where it expands to
    // nothing the result goes unread, hence maybe_unused.
    [[maybe_unused]] const auto comprobada = comprobarTabla(tabla);
    jassert(comprobada.wasOk());
    return tabla;
}

} // namespace center
