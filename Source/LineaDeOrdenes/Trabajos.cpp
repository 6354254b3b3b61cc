/*
 * Runs a list of jobs through the installer on JUCE's message loop and turns the outcome into
 * output and an exit code. Each job that is not omitted is filed under the label the installer
 * reports it with, then handed over from inside the loop. Progress reports and replies mark jobs
 * as finished, and the last one to finish stops the loop. After a signal, the disk is checked for
 * jobs that were left open. The summary and the closing sentences are built from the flags and
 * error text stored in each job.
 */
#include "LineaDeOrdenes/Trabajos.h"

#include "LineaDeOrdenes/Espejo.h"
#include "LineaDeOrdenes/Salida.h"
#include "Motor/EstadoLocal/AlmacenDeVersiones.h"
#include "Motor/EstadoLocal/CandadoDelMotor.h"
#include "Motor/EstadoLocal/Configuracion.h"
#include "Motor/EstadoLocal/Estado.h"
#include "Motor/Trabajos/Instalador.h"
#include "Plataforma/Archivos.h"
#include "Plataforma/Rutas.h"
#include "Plataforma/Senales.h"

#include <juce_events/juce_events.h>

#include <map>

namespace center::ordenes
{

// These words serve as `accion` in the JSON and also complete the sentence "No se pudo …", so they
// have to stay infinitives.
juce::String verbo(ClaseDeTrabajo clase)
{
    switch (clase)
    {
    case ClaseDeTrabajo::instalar:
        return "instalar";
    case ClaseDeTrabajo::actualizar:
        return "actualizar";
    case ClaseDeTrabajo::desinstalar:
        return "desinstalar";
    case ClaseDeTrabajo::mover:
        return "mover";
    case ClaseDeTrabajo::revertir:
        return "revertir";
    case ClaseDeTrabajo::desactivar:
        return "desactivar";
    case ClaseDeTrabajo::activar:
        return "activar";
    }
    return {};
}

// The version hosts load now: of the first search folder that holds the bundle.
juce::String versionEnElDisco(const juce::String& bundle)
{
    for (const auto& c : carpetasDondeBuscar())
        if (const auto copia = plataforma::rutaHija(c, bundle); copia.isDirectory())
            return leerVersion(copia);
    // Empty when no search folder holds the bundle, which `hechoEnElDisco` takes as not active.
    return {};
}

namespace
{

// For going back and turning on, the version is read from the disk after the job, not taken from
// the job.
juce::String hecho(const Trabajo& t, const juce::String& carpeta)
{
    switch (t.clase)
    {
    case ClaseDeTrabajo::instalar:
        return "Instalado: " + t.nombre + " " + t.version + " en " + carpeta;
    case ClaseDeTrabajo::actualizar:
        return "Actualizado: " + t.nombre + " " + t.version + " en " + carpeta;
    case ClaseDeTrabajo::desinstalar:
        return "Desinstalado: " + t.nombre;
    case ClaseDeTrabajo::mover:
        return "Movido: " + t.nombre + " a " + carpeta;
    case ClaseDeTrabajo::revertir:
        return juce::String::fromUTF8("De vuelta a la versión ") + versionEnElDisco(t.bundle) + ": " +
               t.nombre;
    case ClaseDeTrabajo::desactivar:
        return "Desactivado: " + t.nombre;
    case ClaseDeTrabajo::activar:
        return "Activado: " + t.nombre + " " + versionEnElDisco(t.bundle);
    }
    return {};
}

int codigoDeSenal(plataforma::MotivoDeSalida motivo)
{
    switch (motivo)
    {
    case plataforma::MotivoDeSalida::interrupcion:
        return salidaInterrumpido;
    case plataforma::MotivoDeSalida::colgado:
        return salidaColgado;
    case plataforma::MotivoDeSalida::terminacion:
        break;
    }
    // Termination leaves the switch to arrive here, so this is also the code for a reason not
    // listed above.
    return salidaTerminado;
}

// Whether the disk holds what the job was for: the version in the install
// folder, no name of the plug-in anywhere, or the bundle in the install folder
// only.
bool hechoEnElDisco(const Trabajo& t, const juce::String& carpeta)
{
    const auto destino = plataforma::archivoDeRuta(carpeta);
    const auto carpetas = carpetasDondeBuscar();
    // Looks for a copy in the search folders other than the install folder, which each case checks
    // by itself.
    const auto enOtra = [&](const juce::String& bundle)
    {
        for (const auto& c : carpetas)
            if (!plataforma::mismoArchivo(c, destino) && plataforma::rutaHija(c, bundle).isDirectory())
                return true;
        return false;
    };
    switch (t.clase)
    {
    case ClaseDeTrabajo::instalar:
    case ClaseDeTrabajo::actualizar:
    {
        // The name comes from the package request, not from `t.bundle`. A bundle that is there
        // with another version does not count as done.
        const auto bundle = plataforma::rutaHija(destino, t.peticion["bundle"].toString());
        return bundle.isDirectory() && leerVersion(bundle) == t.version;
    }
    case ClaseDeTrabajo::desinstalar:
        // One name left in one folder is enough to call the removal undone.
        for (const auto& b : t.bundles)
            if (plataforma::rutaHija(destino, b).isDirectory() || enOtra(b))
                return false;
        return true;
    case ClaseDeTrabajo::mover:
        // A copy left in another search folder means the move has not ended, even if the new one
        // is in place.
        return plataforma::rutaHija(destino, t.bundle).isDirectory() && !enOtra(t.bundle);
    case ClaseDeTrabajo::revertir:
        return false; // which version it reached is the job's to say
    case ClaseDeTrabajo::desactivar:
        return estaDesactivado(t.bundle);
    case ClaseDeTrabajo::activar:
        // Not being turned off is not enough: a search folder must also hold the bundle with a
        // version that can be read.
        return !estaDesactivado(t.bundle) && versionEnElDisco(t.bundle).isNotEmpty();
    }
    return false;
}

// The engine's job for going back, turning off or on.
Tarea tareaDelAlmacen(const Trabajo& t)
{
    Tarea tarea;
    // Whatever is neither going back nor turning off becomes turning on, so this must only be
    // called for those three kinds, as `ejecutarTrabajos` does.
    tarea.clase = t.clase == ClaseDeTrabajo::revertir     ? claseRevertir
                  : t.clase == ClaseDeTrabajo::desactivar ? claseDesactivar
                                                          : claseActivar;
    tarea.etiqueta = t.sku;
    tarea.bundle = t.bundle;
    tarea.datos.sku = t.sku;
    tarea.datos.nombre = t.nombre;
    tarea.datos.bundle = t.bundle;
    // Takes the version asked for, not `t.version`, which is the one the summary reports.
    tarea.datos.version = t.versionPedida;
    return tarea;
}

juce::var resumen(const std::vector<Trabajo>& trabajos, int codigo)
{
    juce::Array<juce::var> resultados;
    for (const auto& t : trabajos)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty("sku", t.sku);
        o->setProperty("nombre", t.nombre);
        o->setProperty("accion", verbo(t.clase));
        o->setProperty("resultado", resultadoDe(t));
        o->setProperty("version", t.version);
        o->setProperty("omitido", t.omitido);
        // An omitted job counts as ok although its `mensaje` carries text, which is then the
        // reason. A job that did not finish is not ok even without an error.
        o->setProperty("ok", t.omitido || (t.terminado && t.error.isEmpty()));
        o->setProperty("mensaje", t.error);
        resultados.add(juce::var(o));
    }
    auto* o = new juce::DynamicObject();
    o->setProperty("resumen", true);
    o->setProperty("codigo", codigo);
    o->setProperty("resultados", resultados);
    return juce::var(o);
}
} // namespace

// Keeps the `resumen`, `codigo` and `resultados` keys of a real run, with an empty list, so a
// script can read both in the same way.
juce::var resumenSinTrabajos(int codigo, const juce::String& error)
{
    auto* o = new juce::DynamicObject();
    o->setProperty("resumen", true);
    o->setProperty("codigo", codigo);
    o->setProperty("error", error);
    o->setProperty("resultados", juce::Array<juce::var>());
    return juce::var(o);
}

juce::String resultadoDe(const Trabajo& t)
{
    // The order of these tests decides the word. Held comes first, so a job that is both held and
    // omitted reads "retenido" and not "al día".
    if (t.retenido)
        return "retenido";
    if (t.omitido || t.yaEstaba)
        return juce::String::fromUTF8(t.clase == ClaseDeTrabajo::desinstalar ? "no estaba instalado"
                                                                             : "al día");
    // Tested before the error, so a job cut short is never reported by its kind as if it had been
    // done.
    if (!t.terminado)
        return "sin terminar";
    if (t.error.isNotEmpty())
        return "error";
    switch (t.clase)
    {
    case ClaseDeTrabajo::instalar:
        return "instalado";
    case ClaseDeTrabajo::actualizar:
        return "actualizado";
    case ClaseDeTrabajo::desinstalar:
        return "desinstalado";
    case ClaseDeTrabajo::mover:
        return "movido";
    case ClaseDeTrabajo::revertir:
        return "revertido";
    case ClaseDeTrabajo::desactivar:
        return "desactivado";
    case ClaseDeTrabajo::activar:
        return "activado";
    }
    return {};
}

// Blocks until the jobs end or a signal arrives, and leaves the outcome in `trabajos`. The code is
// 0 when nothing failed or was left undone, the signal's when a signal left something undone, and
// `salidaTrabajoFallido` otherwise.
int ejecutarTrabajos(std::vector<Trabajo>& trabajos, bool json, const juce::String& carpeta)
{
    const bool conBarras = !json && salidaDeErroresEsTerminal() && barrasPermitidas();
    Barras barras;
    std::map<juce::String, int> porEtiqueta; // the installer's job key → job
    // Stays -1 for omitted jobs, which get no bar.
    std::vector<int> barraDe(trabajos.size(), -1);
    // Jobs still to finish. It must match the number of jobs handed over, because the loop stops
    // when it reaches zero.
    int abiertos = 0;
    int codigoDeLaSenal = 0;
    bool esperaDicha = false;
    bool permisoDicho = false;

    for (size_t i = 0; i < trabajos.size(); ++i)
    {
        auto& t = trabajos[i];
        if (t.omitido)
            continue;
        ++abiertos;
        // A removal is known by its first bundle name with a dash in front, the others by their
        // sku. A report whose label is not in this map is dropped.
        if (t.clase == ClaseDeTrabajo::desinstalar)
            porEtiqueta["-" + t.bundles[0]] = static_cast<int>(i);
        else
            porEtiqueta[t.sku] = static_cast<int>(i);
        if (conBarras)
            barraDe[i] = barras.agregar(t.nombre, t.tamano);
    }

    // Ends a job once. A job can be ended by a progress report and by a reply, and the check on
    // `terminado` keeps the second from lowering `abiertos` again, which would stop the loop with
    // other jobs still open.
    auto terminar = [&](int i, const juce::String& error)
    {
        auto& t = trabajos[static_cast<size_t>(i)];
        if (t.terminado)
            return;
        if (error.isNotEmpty() && t.error.isEmpty())
            t.error = error;
        t.terminado = true;
        // A removal gets its closing JSON line here, because the installer sends no phases for it.
        if (json && t.clase == ClaseDeTrabajo::desinstalar)
            escribirLineaJson(documentoDeProgreso(t.sku, t.error.isEmpty() ? "listo" : "error",
                                                  t.error.isEmpty() ? 1.0 : 0.0, t.error, {}));
        if (--abiertos == 0)
            juce::MessageManager::getInstance()->stopDispatchLoop();
    };

    Instalador instalador(
        [&](const juce::String& etiqueta, const juce::String& fase, double avance,
            const juce::String& mensajeDelMotor, const juce::String& tarea)
        {
            const auto donde = porEtiqueta.find(etiqueta);
            if (donde == porEtiqueta.end())
                return;
            const int i = donde->second;
            const auto& peticion = trabajos[static_cast<size_t>(i)].peticion;
            // Only errors of jobs with a package request have their message completed, using the
            // package's address; other messages pass as they come.
            const auto mensaje = fase == "error" && peticion.isObject()
                                     ? conFaltaDelPaquete(peticion["url"].toString(), mensajeDelMotor)
                                     : mensajeDelMotor;
            // Waiting has no phase of its own: it is "cola" with a particular message. The bars
            // show it as "esperando", while the JSON line keeps "cola".
            const bool espera = fase == "cola" && mensaje == juce::String::fromUTF8(mensajeDeEspera);
            if (json)
                escribirLineaJson(documentoDeProgreso(etiqueta, fase, avance, mensaje, tarea));
            if (conBarras)
            {
                barras.actualizar(barraDe[static_cast<size_t>(i)], espera ? "esperando" : fase, avance);
                // The last phase of a job is drawn at once, since no later report may come to show
                // it.
                barras.dibujar(fase == "listo" || fase == "error");
            }
            else if (!json && espera && !esperaDicha)
            {
                // Without bars the wait is told once for the whole run, not once per job.
                esperaDicha = true;
                escribirError(mensaje);
            }
            // pkexec asks in the terminal it was started from when the desktop
            // has no agent of its own: the user is told where to look.
            if (fase == "permiso" && !permisoDicho && entradaEsTerminal())
            {
                permisoDicho = true;
                escribirError(juce::String::fromUTF8(
                    "Hace falta la contraseña de administrador: si no aparece una ventana que la pida, "
                    "pkexec la pide aquí, en esta terminal."));
            }
            // Also recognised by its message. The job ends well, but its result then reads "al
            // día" instead of "instalado".
            if (fase == "listo" && mensaje == juce::String::fromUTF8(mensajeYaEstaba))
                trabajos[static_cast<size_t>(i)].yaEstaba = true;
            // An error without text gets "Error.", because an empty one would make the job look
            // successful: success is a finished job with an empty `error`.
            if (fase == "listo" || fase == "error")
                terminar(i, fase == "error" ? (mensaje.isNotEmpty() ? mensaje : juce::String("Error.")) : "");
        });
    instalador.usarOrigen("linea");

    // Stopping is what closing the window does: the job under way is
    // abandoned as the installer abandons it, and the repair of the next run
    // puts the folders right.
    plataforma::AvisoDeSalida avisoDeSalida(
        [&](plataforma::MotivoDeSalida motivo)
        {
            // The code is only kept here. Whether it becomes the exit code is decided below, once
            // it is known what was left undone.
            codigoDeLaSenal = codigoDeSenal(motivo);
            instalador.detener();
            juce::MessageManager::getInstance()->stopDispatchLoop();
        });

    // With every job omitted the loop is not entered: it is the end of a job that stops it, and
    // none would come.
    if (abiertos > 0)
    {
        // The jobs are handed over once the loop is running, because their reports and replies are
        // what ends it.
        juce::MessageManager::callAsync(
            [&]
            {
                juce::Array<juce::var> aMover;
                for (size_t i = 0; i < trabajos.size(); ++i)
                {
                    auto& t = trabajos[i];
                    if (t.omitido)
                        continue;
                    const int indice = static_cast<int>(i);
                    switch (t.clase)
                    {
                    case ClaseDeTrabajo::instalar:
                    case ClaseDeTrabajo::actualizar:
                        // The reply only ends the job when it was refused; a job that is accepted
                        // ends later, with its "listo" or "error" report. `indice` is copied
                        // because the reply may come after this loop has moved on.
                        instalador.instalar({t.peticion},
                                            [&terminar, indice](const juce::var& r)
                                            {
                                                if (!static_cast<bool>(r["ok"]))
                                                    terminar(indice, r["error"].toString());
                                            });
                        break;
                    case ClaseDeTrabajo::desinstalar:
                        // The installer reports no phases of its own for removals.
                        if (json)
                            escribirLineaJson(documentoDeProgreso(t.sku, "desinstalando", 0.0, {}, {}));
                        {
                            // Every name in one job, with one outcome.
                            juce::Array<juce::var> nombres;
                            for (const auto& b : t.bundles)
                                nombres.add(b);
                            // The list goes as a single argument. Here the reply itself ends the
                            // job, with an empty error when the removal went well.
                            instalador.desinstalar({juce::var(nombres)},
                                                   [&terminar, indice](const juce::var& r)
                                                   { terminar(indice, r["error"].toString()); });
                            break;
                        }
                    case ClaseDeTrabajo::mover:
                    {
                        // With the catalogue's package: what root places
                        // in a folder that needs rights.
                        const juce::var elemento(t.peticion.getDynamicObject() != nullptr
                                                     ? t.peticion.getDynamicObject()->clone().get()
                                                     : new juce::DynamicObject());
                        // Written on a clone, since a var shares its object: setting these on the
                        // original would change `t.peticion` too.
                        elemento.getDynamicObject()->setProperty("sku", t.sku);
                        elemento.getDynamicObject()->setProperty("bundle", t.bundle);
                        aMover.add(elemento);
                        break;
                    }
                    case ClaseDeTrabajo::revertir:
                    case ClaseDeTrabajo::desactivar:
                    case ClaseDeTrabajo::activar:
                        // No reply is asked for, so these jobs end only through the progress
                        // reports.
                        instalador.encolar(tareaDelAlmacen(t));
                        break;
                    }
                }
                // The moves are gathered and sent together in one call. Its reply is ignored, as
                // each move ends through its own report.
                if (!aMover.isEmpty())
                    instalador.mover({juce::var(aMover)}, [](const juce::var&) {});
            });
        juce::MessageManager::getInstance()->runDispatchLoop();
    }
    // Runs on every path before the results are read; after a signal it is a second call.
    instalador.detener();
    if (conBarras)
        barras.dibujar(true);

    // A signal stops the reports, not the step under way: placing a bundle
    // ends before the worker does. What the disk holds then is the outcome,
    // and the exit code is the signal's only when something is left undone.
    if (codigoDeLaSenal != 0)
        for (auto& t : trabajos)
            if (!t.omitido && !t.terminado && hechoEnElDisco(t, carpeta))
                t.terminado = true;
    // Takes the signal's code if a job is still open. Three jobs, two finished and the third found
    // done on the disk, give 0 despite the signal. With no signal the value stays 0 and the next
    // loop turns an open job into `salidaTrabajoFallido`.
    int codigo = 0;
    for (const auto& t : trabajos)
        if (!t.omitido && !t.terminado)
            codigo = codigoDeLaSenal;
    for (const auto& t : trabajos)
        if (codigo == 0 && !t.omitido && (!t.terminado || t.error.isNotEmpty()))
            codigo = salidaTrabajoFallido;
    // The outcome is decided: a signal now must not turn it into the signal's.
    avisoDeSalida.ignorarLasQueLleguen();

    if (json)
    {
        // The summary is the last line of the JSON output, after the progress lines.
        escribirLineaJson(resumen(trabajos, codigo));
        return codigo;
    }
    for (const auto& t : trabajos)
    {
        // Tested first, because the `error` of an omitted job is a reason and goes to standard
        // output. Unfinished and failed jobs go to standard error.
        if (t.omitido)
            escribirLinea(t.nombre + ": " + t.error);
        else if (!t.terminado)
            escribirError("Sin terminar: " + t.nombre);
        else if (t.error.isNotEmpty())
            escribirError("No se pudo " + verbo(t.clase) + " " + t.nombre + ": " + t.error);
        else if (t.yaEstaba)
            escribirLinea(t.nombre + juce::String::fromUTF8(
                                         ": ya estaba al día (lo instaló otra copia mientras esperaba)."));
        else
            escribirLinea(hecho(t, carpeta));
    }
    return codigo;
}

} // namespace center::ordenes
