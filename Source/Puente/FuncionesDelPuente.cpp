#include "Puente/FuncionesDelPuente.h"

#include "Motor/EstadoLocal/Ajustes.h"
#include "Puente/Acciones.h"
#include "Puente/ElegirCarpeta.h"
#include "Puente/EstadoParaLaPagina.h"
#include "Puente/LecturaDeEstado.h"
#include "Puente/PeticionesDeTrabajos.h"
#include "Puente/RetenidosDeLaPagina.h"
#include "Puente/SesionDeLaPagina.h"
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
    return [f](const Argumentos& a, Completar listo) { listo(f(a)); };
}
} // namespace

TablaDelPuente funcionesDelPuente(ContextoDelPuente contexto)
{
    auto& instalador = contexto.instalador;
    auto& selector = contexto.selectorDeCarpeta;
    auto ventana = contexto.ventanaNativa;

    // Shared by the table's copies; the last one to go waits for a reading
    // under way.
    auto lectura =
        std::make_shared<LecturaDeEstado>([](const Argumentos& a) { return estadoParaLaPagina(a); });
    auto traida = std::make_shared<TraidaParaLaPagina>([] { return direccionDelServicio(); });

    TablaDelPuente tabla{
        {"estado", [lectura](const Argumentos& a, Completar listo) { lectura->pedir(a, std::move(listo)); }},
        {"instalar", [&instalador](const Argumentos& a, Completar listo)
         { instalarDesdeLaPagina(instalador, a, listo); }},
        {"desinstalar", [&instalador](const Argumentos& a, Completar listo)
         { desinstalarDesdeLaPagina(instalador, a, std::move(listo)); }},
        {"mover",
         [&instalador](const Argumentos& a, Completar listo) { moverDesdeLaPagina(instalador, a, listo); }},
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
        {"cancelar", [&instalador](const Argumentos& a, Completar listo)
         { cancelarDesdeLaPagina(instalador, a, listo); }},
        {"traer", [traida](const Argumentos& a, Completar listo) { traida->pedir(a, std::move(listo)); }},
        // Going back to a kept version, turning a plug-in off and on.
        {"cambiarVersion", [&instalador](const Argumentos& a, Completar listo)
         { cambiarVersionDesdeLaPagina(instalador, a, listo); }},
    };
    [[maybe_unused]] const auto comprobada = comprobarTabla(tabla);
    jassert(comprobada.wasOk());
    return tabla;
}

} // namespace center
