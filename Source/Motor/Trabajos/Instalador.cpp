#include "Motor/Trabajos/Instalador.h"

#include "Motor/Archivos/Operaciones.h"
#include "Motor/Trabajos/CambioDeVersion.h"
#include "Motor/EstadoLocal/Estado.h"
#include "Motor/EstadoLocal/FinDeTrabajos.h"
#include "Motor/EstadoLocal/Historial.h"
#include "Motor/Archivos/Reparacion.h"
#include "Motor/EstadoLocal/Configuracion.h"
#include "Motor/EstadoLocal/DatosDeInicio.h"
#include "Motor/Trabajos/Descarga.h"
#include "Motor/Trabajos/DescargasALaVez.h"
#include "Motor/Trabajos/Paquete.h"
#include "Motor/Trabajos/Parciales.h"
#include "Motor/Trabajos/Preparacion.h"
#include "Motor/EstadoLocal/Anotados.h"
#include "Motor/EstadoLocal/Retenidos.h"
#include "Motor/EstadoLocal/Ubicaciones.h"
#include "Plataforma/Elevacion.h"
#include "Plataforma/Entorno.h"
#include "Plataforma/Rutas.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace center
{

namespace
{
constexpr int esperaAlDetenerMs = 20000;
constexpr int esperaDelCandadoMs = 200;
// Contains non-ASCII letters, so it must go through `String::fromUTF8`; the plain `const char*`
// constructor of juce::String expects ASCII.
const char* const errorOcupado = "Ya se está haciendo: espera a que termine.";
const char* const errorCancelado = "Cancelado.";

// The bundle an uninstall removes first (none when it found none).
std::optional<juce::File> quitadoPor(const TareaPreparada& t)
{
    for (const auto& op : t.operaciones)
        if (op.tipo == "quitar")
            return plataforma::archivoDeRuta(op.destino);
    return std::nullopt;
}

// The version of the job's bundle where the job works: the folder it installs
// or moves into, or the copy it removes. Empty when there is none.
juce::String versionDe(const TareaPreparada& t)
{
    if (t.clase == claseDesinstalar)
    {
        const auto bundle = quitadoPor(t);
        return bundle && bundle->isDirectory() ? leerVersion(*bundle) : juce::String();
    }
    if (t.carpetaDestino.isEmpty() || !esNombreDeBundle(t.bundle))
        return {};
    const auto bundle = plataforma::rutaHija(plataforma::archivoDeRuta(t.carpetaDestino), t.bundle);
    return bundle.isDirectory() ? leerVersion(bundle) : juce::String();
}

// "X.vst3 quedó en CARPETA." for the first bundle an uninstall's plan removes
// that is still there; empty when every one is gone.
juce::String loQueQuedo(const TareaPreparada& tarea)
{
    for (const auto& operacion : tarea.operaciones)
    {
        const auto bundle = plataforma::archivoDeRuta(operacion.destino);
        if (operacion.tipo == "quitar" && hayAlgo(bundle))
            return bundle.getFileName() + juce::String::fromUTF8(" quedó en ") +
                   bundle.getParentDirectory().getFullPathName() + ".";
    }
    return {};
}
// The job's sentence once the disk is looked at: an uninstall is done only
// when none of its names is left, whichever copy ran the plan.
juce::String mensajeFinal(const TareaPreparada& tarea, const juce::String& mensajeDelPlan)
{
    if (tarea.clase != claseDesinstalar || tarea.error.isNotEmpty())
        return mensajeDelPlan;
    const auto quedo = loQueQuedo(tarea);
    if (quedo.isEmpty())
        return mensajeDelPlan;
    return mensajeDelPlan.isEmpty() ? "No se pudo desinstalar del todo: " + quedo
                                    : mensajeDelPlan + " " + quedo;
}

// What the job leaves installed, in the record that keeps a plug-in the
// catalogue withdraws within reach.
void anotarLoInstalado(const TareaPreparada& tarea, const juce::String& mensaje)
{
    if (mensaje.isNotEmpty() || tarea.error.isNotEmpty())
        return;
    if (tarea.clase == claseInstalar)
    {
        const auto& d = tarea.datos;
        anotarInstalado({d.sku, d.nombre.isNotEmpty() ? d.nombre : d.sku, tarea.bundle, d.version});
        revisarRetenidoTrasTrabajo(d.sku, d.version);
    }
    else if (tarea.clase == claseDesinstalar)
    {
        auto nombres = tarea.datos.anteriores;
        nombres.add(tarea.bundle);
        for (const auto& anotado : leerAnotados())
            if (nombres.contains(anotado.bundle))
                revisarRetenidoTrasTrabajo(anotado.sku, {});
        olvidarAnotados(nombres);
    }
    else if (tarea.clase == claseRevertir)
    {
        // Gone back on purpose: the next "update everything" would undo it.
        if (const auto version = versionDe(tarea); version.isNotEmpty())
            retenerVersion(tarea.datos.sku, version);
    }
}

} // namespace

DatosPlugin datosDeInstalacion(DatosPlugin d)
{
    d.sha256 = d.sha256.toLowerCase();
    juce::StringArray anteriores;
    for (const auto& nombre : d.anteriores)
        if (esNombreDeBundle(nombre) && nombre != d.bundle && !anteriores.contains(nombre, true))
            anteriores.add(nombre);
    d.anteriores = anteriores;
    return d;
}

// The thread is not started here but by the first job in `encolar`, which leaves room to call the
// setters first.
Instalador::Instalador(Emisor emisor)
    : juce::Thread("Velmorand Center - instalador"), canal(std::move(emisor))
{
}

Instalador::~Instalador()
{
    // `run` uses this class's members, so the worker must have ended before they are destroyed.
    // After an explicit stop this does nothing.
    detener();
}

void Instalador::detener()
{
    if (detenido)
        return;
    detenido = true;
    canal.cerrar();
    signalThreadShouldExit();
    interruptor.interrumpir();
    notify();
    // A stalled download gives up on its own time-out and an elevated copy ends
    // on its own; neither may find the queue gone. JUCE's wait looks again
    // every 2 ms, a tenth of a small install from the command line: the
    // worker says when its run is over, and the few instructions of its exit
    // after that are waited for without sleeping.
    if (!isThreadRunning())
        return;
    if (finDelTrabajador.wait(esperaAlDetenerMs))
    {
        while (isThreadRunning())
            std::this_thread::yield();
        return;
    }
    waitForThreadToExit(-1);
}

void Instalador::usarVentana(std::function<void*()> actual)
{
    ventanaActual = std::move(actual);
}

// The worker reads this without a lock, as it does the admin test, so set both before the first
// job is queued.
void Instalador::usarLanzador(Lanzador nuevo)
{
    lanzador = std::move(nuevo);
}

void Instalador::usarOrigen(const juce::String& nuevo)
{
    origen = nuevo;
}

void Instalador::usarPruebaDeAdmin(PruebaDeAdmin prueba)
{
    pruebaDeAdmin = std::move(prueba);
}

void Instalador::usarCarpetasDelEquipo(std::function<juce::Array<juce::File>()> carpetas)
{
    carpetasDelEquipo = std::move(carpetas);
}

// Runs on the caller's thread, so the worker never calls `ventanaActual` and reads just the stored
// handle. A null handle leaves the previous one in place.
void Instalador::guardarVentana()
{
    if (ventanaActual)
        if (auto* ventana = ventanaActual(); ventana != nullptr)
            ventanaPadre.exchange(ventana);
}

void Instalador::instalar(DatosPlugin datos)
{
    guardarVentana();
    Tarea tarea;
    tarea.clase = claseInstalar;
    tarea.datos = datosDeInstalacion(std::move(datos));
    const auto& d = tarea.datos;
    tarea.etiqueta = d.sku;
    tarea.bundle = d.bundle;
    encolar(std::move(tarea));
}

void Instalador::desinstalar(const juce::StringArray& nombres,
                             std::function<void(const juce::String&)> alTerminar)
{
    guardarVentana();
    Tarea tarea;
    tarea.clase = claseDesinstalar;
    // One plug-in's every name (the current one first, then former ones) is
    // one job with one outcome.
    for (const auto& nombre : nombres)
    {
        if (tarea.bundle.isEmpty())
            tarea.bundle = nombre;
        else if (esNombreDeBundle(nombre) && nombre != tarea.bundle &&
                 !tarea.datos.anteriores.contains(nombre, true))
            tarea.datos.anteriores.add(nombre);
    }
    tarea.datos.bundle = tarea.bundle;
    tarea.etiqueta = "-" + tarea.bundle;
    tarea.alTerminar = std::move(alTerminar);
    encolar(std::move(tarea));
}

int Instalador::mover(const std::vector<DatosPlugin>& plugins)
{
    guardarVentana();
    int cantidad = 0;
    for (const auto& datos : plugins)
    {
        if (!esNombreDeBundle(datos.bundle))
            continue;
        Tarea tarea;
        tarea.clase = claseMover;
        // The catalogue's package, for a move into a folder that needs
        // rights (the elevated copy places it, not the user's copy).
        tarea.datos = datosDeInstalacion(datos);
        tarea.etiqueta = datos.sku;
        tarea.bundle = datos.bundle;
        encolar(std::move(tarea));
        ++cantidad; // a job later refused as a duplicate still counts
    }
    return cantidad;
}

bool Instalador::cancelar(const juce::String& etiqueta)
{
    if (detenido || etiqueta.isEmpty())
        return false;
    std::optional<Tarea> sacada;
    {
        const juce::ScopedLock cierre(candado);
        const auto bandera = cancelaciones.find(etiqueta);
        if (bandera == cancelaciones.end())
            return false;
        bandera->second->store(true);
        for (auto t = cola.begin(); t != cola.end(); ++t)
            if (t->etiqueta == etiqueta)
            {
                sacada = std::move(*t);
                cola.erase(t);
                break;
            }
        if (!sacada)
            return true; // the worker has it and sees the flag
    }
    dejarSinEmpezar(*sacada);
    return true;
}

void Instalador::dejarSinEmpezar(const Tarea& tarea)
{
    {
        const juce::ScopedLock cierre(candado);
        enCurso.removeString(tarea.etiqueta);
        cancelaciones.erase(tarea.etiqueta);
    }
    // Nothing of it reached the disk or the history.
    if (tarea.clase != claseDesinstalar)
        canal.avisarProgreso(tarea, "cancelado", 0.0, juce::String::fromUTF8(errorCancelado));
    else if (tarea.alTerminar)
        canal.publicar([alTerminar = tarea.alTerminar]
                       { alTerminar(juce::String::fromUTF8(errorCancelado)); });
}

void Instalador::encolar(Tarea tarea)
{
    if (detenido)
        return;
    {
        const juce::ScopedLock cierre(candado);
        if (enCurso.contains(tarea.etiqueta))
        {
            if (tarea.alTerminar)
                canal.publicar([alTerminar = tarea.alTerminar]
                               { alTerminar(juce::String::fromUTF8(errorOcupado)); });
            return;
        }
        enCurso.add(tarea.etiqueta);
        cancelaciones[tarea.etiqueta] = tarea.cancelacion;
        // Posted before the worker can see the job, so no later event of the
        // job can overtake it.
        if (tarea.clase != claseDesinstalar)
            canal.avisarProgreso(tarea, "cola", 0.0);
        cola.push_back(std::move(tarea));
    }
    if (isThreadRunning())
    {
        notify();
        const std::lock_guard<std::mutex> cierre(cerrojoDelAnticipo);
        if (anticipoAlEncolar)
            anticipoAlEncolar();
    }
    else
        startThread();
}

void Instalador::terminar(TareaPreparada& tarea, const juce::String& mensaje)
{
    if (tarea.carpetaTemporal.isNotEmpty())
        juce::File(tarea.carpetaTemporal).deleteRecursively(false);
    for (const auto& archivo : tarea.archivosParaRoot)
        juce::File(archivo).deleteFile();
    tarea.candadoTemporal.reset();
    anotar(tarea, mensaje);
    if (candadoDelMotor.tomado())
    {
        anotarLoInstalado(tarea, mensaje);
        despuesDelTrabajo();
    }
    // Let go before the end is told, so that whoever hears it finds the
    // folders (and the work folder) as the job left them; a window of
    // another copy hears it through the mark.
    candadoDelMotor.soltar();
    marcarFinDeTrabajo();
    {
        const juce::ScopedLock cierre(candado);
        enCurso.removeString(tarea.etiqueta);
        cancelaciones.erase(tarea.etiqueta);
    }
    if (tarea.clase != claseDesinstalar)
    {
        if (mensaje.isNotEmpty())
            canal.avisarProgreso(tarea, tarea.cancelada() ? "cancelado" : "error", 0.0, mensaje);
        else
            canal.avisarProgreso(tarea, "listo", 1.0,
                                 tarea.yaEstaba ? juce::String::fromUTF8(mensajeYaEstaba) : juce::String());
    }
    else if (tarea.alTerminar)
    {
        canal.publicar([alTerminar = tarea.alTerminar, mensaje] { alTerminar(mensaje); });
    }
}

void Instalador::anotar(const TareaPreparada& tarea, const juce::String& mensaje)
{
    EntradaDeHistorial e;
    e.origen = origen;
    const auto antes = versionesAntes.find(tarea.etiqueta);
    e.antes = antes != versionesAntes.end() ? antes->second : versionDe(tarea);
    if (antes != versionesAntes.end())
        versionesAntes.erase(antes);
    e.despues = versionDe(tarea);
    switch (tarea.clase)
    {
    case claseInstalar:
        e.accion = e.antes.isEmpty() ? "instalar" : e.antes == e.despues ? "reinstalar" : "actualizar";
        break;
    case claseDesinstalar:
        e.accion = "desinstalar";
        break;
    case claseMover:
        e.accion = "mover";
        break;
    case claseRevertir:
        e.accion = "revertir";
        break;
    case claseDesactivar:
        e.accion = "desactivar";
        break;
    case claseActivar:
        e.accion = "activar";
        break;
    default:
        break;
    }
    e.sku = tarea.datos.sku.isNotEmpty() ? tarea.datos.sku : tarea.clase == claseMover ? tarea.etiqueta : "";
    e.bundle = tarea.bundle;
    const auto quitado = tarea.clase == claseDesinstalar ? quitadoPor(tarea) : std::nullopt;
    e.carpeta = quitado ? quitado->getParentDirectory().getFullPathName() : tarea.carpetaDestino;
    e.bien = mensaje.isEmpty();
    e.mensaje = mensaje;
    anotarEnElHistorial(e);
}

bool Instalador::tomarCandado(const std::vector<const Tarea*>& esperan)
{
    if (candadoDelMotor.intentar())
        return true;
    for (const auto* tarea : esperan)
        canal.avisarProgreso(*tarea, "cola", 0.0, juce::String::fromUTF8(mensajeDeEspera));
    const auto todasCanceladas = [&esperan]
    { return std::all_of(esperan.begin(), esperan.end(), [](const Tarea* t) { return t->cancelada(); }); };
    while (!threadShouldExit() && !todasCanceladas())
    {
        wait(esperaDelCandadoMs);
        if (candadoDelMotor.intentar())
            return true;
    }
    return false;
}

void Instalador::terminarCanceladas(std::vector<TareaPreparada>& tareas)
{
    const auto primera = std::stable_partition(tareas.begin(), tareas.end(),
                                               [](const TareaPreparada& t) { return !t.cancelada(); });
    for (auto t = primera; t != tareas.end(); ++t)
        terminar(*t, juce::String::fromUTF8(errorCancelado));
    tareas.erase(primera, tareas.end());
}

void Instalador::run()
{
    const struct AlSalir
    {
        juce::WaitableEvent& fin;
        ~AlSalir() { fin.signal(); }
    } alSalir{finDelTrabajador};
    Seguimiento seguimiento;
    seguimiento.alAvanzar = [this](const Tarea& tarea, const juce::String& fase, double avance)
    { canal.avisarProgreso(tarea, fase, avance); };
    seguimiento.debeParar = [this] { return threadShouldExit(); };
    seguimiento.interruptor = &interruptor;
    // One signed package list per service for each run of queued jobs: fetched
    // by the first install that needs it (the worker or a transfer's thread),
    // dropped when the queue runs dry.
    std::mutex cerrojoDeListas;
    std::map<juce::String, ListaAceptada> listasDelLote;
    seguimiento.listaFirmada = [&](const juce::String& servicio)
    {
        const std::lock_guard<std::mutex> cierre(cerrojoDeListas);
        auto lista = listasDelLote.find(servicio);
        if (lista == listasDelLote.end())
            lista = listasDelLote
                        .emplace(servicio, traerListaFirmada(servicio, [&seguimiento]
                                                             { return seguimiento.pararSolicitado(); }))
                        .first;
        return lista->second;
    };

    // The packages of the installs queued behind the one under way download
    // meanwhile, a few at once, each checked against the signed list as the
    // job itself checks it again before using it. Declared after all they
    // use: it is gone, its threads ended, before any of it.
    std::function<void(const Tarea*)> anticipar;
    DescargasALaVez aLaVez(leerConfiguracion().descargasALaVez, [&anticipar] { anticipar(nullptr); });
    const auto traerPara = [this, &seguimiento](const Tarea& tarea)
    {
        return [this, &seguimiento, tarea](const std::function<bool()>& abandonada)
        {
            Seguimiento propio;
            // The row shows its transfer; the rest of the job is told by the worker.
            propio.alAvanzar = [this](const Tarea& t, const juce::String& fase, double avance)
            {
                if (fase == "descargando" || fase == "verificando")
                    canal.avisarProgreso(t, fase, avance);
            };
            propio.debeParar = [this, abandonada] { return threadShouldExit() || abandonada(); };
            propio.interruptor = &interruptor;
            propio.listaFirmada = seguimiento.listaFirmada;
            const auto& d = tarea.datos;
            EntradaFirmada firmada;
            const auto fallo = buscarPaqueteFirmado(
                propio.lista(d.servicio.isNotEmpty() ? d.servicio : direccionDelServicio()), d.sku, d.bundle,
                d.version, d.sha256, firmada);
            if (fallo != FalloDeConfianza::ninguno)
                return DescargasALaVez::Hecha{{{}, fraseDeConfianza(fallo)}, {}};
            const auto destino = carpetaDeInstalacion();
            if (const auto sinLugar = faltaLugarPara(firmada.tamano, destino, espacioLibreEn(destino));
                sinLugar.isNotEmpty())
                return DescargasALaVez::Hecha{{{}, sinLugar}, firmada.sha256};
            auto descarga = descargar(tarea, propio, firmada);
            const bool cortada =
                descarga.error.isNotEmpty() && (propio.pararSolicitado() || tarea.cancelada());
            return DescargasALaVez::Hecha{std::move(descarga), firmada.sha256, cortada};
        };
    };
    anticipar = [this, &aLaVez, traerPara](const Tarea* actual)
    {
        if (threadShouldExit())
            return;
        std::vector<Tarea> siguientes;
        if (actual != nullptr && actual->clase == claseInstalar)
            siguientes.push_back(*actual);
        {
            const juce::ScopedLock cierre(candado);
            for (const auto& t : cola)
                if (t.clase == claseInstalar && !t.cancelada() &&
                    siguientes.size() < maximoDeDescargasALaVez + 1u)
                    siguientes.push_back(t);
        }
        for (const auto& t : siguientes)
        {
            if (aLaVez.llena())
                break;
            if (!aLaVez.empezada(t.etiqueta))
                aLaVez.empezar(t.etiqueta, t.datos.sha256, traerPara(t));
        }
    };
    // A job queued while a batch downloads joins it at once, not when the
    // next transfer ends. Cleared before the transfers go.
    {
        const std::lock_guard<std::mutex> cierre(cerrojoDelAnticipo);
        anticipoAlEncolar = [&aLaVez, &anticipar]
        {
            if (aLaVez.alguna())
                anticipar(nullptr);
        };
    }
    const struct SinAnticipo
    {
        Instalador& instalador;
        ~SinAnticipo()
        {
            const std::lock_guard<std::mutex> cierre(instalador.cerrojoDelAnticipo);
            instalador.anticipoAlEncolar = nullptr;
        }
    } sinAnticipo{*this};
    seguimiento.descargaHecha =
        [&aLaVez](const Tarea& tarea, const juce::String& sha256, juce::String& archivo, juce::String& error)
    {
        auto hecha = aLaVez.recoger(tarea.etiqueta);
        if (!hecha)
            return false;
        // Checked against another digest than the job's own check found, or
        // cut for a job of the same name that was cancelled: the job
        // downloads its package itself.
        if (hecha->sha256 != sha256 || (hecha->cortada && !tarea.cancelada()))
        {
            if (hecha->resultado.archivo.isNotEmpty())
                juce::File(hecha->resultado.archivo).deleteFile();
            return false;
        }
        archivo = hecha->resultado.archivo;
        error = hecha->resultado.error;
        return true;
    };

    // Partial packages of an earlier run are kept only for a job queued now.
    // Another copy of the user's may be downloading one: it holds the engine
    // lock while it does, and then its files wait for a later start.
    if (candadoDelMotor.intentar())
    {
        juce::StringArray enUso;
        {
            const juce::ScopedLock cierre(candado);
            for (const auto& t : cola)
                enUso.add(t.datos.sha256);
        }
        if (const auto carpeta = plataforma::prepararCarpetaDeTrabajo())
            limpiarParciales(*carpeta, enUso);
        limpiarRestos();
        candadoDelMotor.soltar();
    }

    std::vector<TareaPreparada> pendientes;
    while (!threadShouldExit())
    {
        std::optional<Tarea> siguiente;
        {
            const juce::ScopedLock cierre(candado);
            if (!cola.empty())
            {
                siguiente = std::move(cola.front());
                cola.pop_front();
            }
        }

        if (siguiente)
        {
            // Another process of the user may be changing the same folders.
            if (!tomarCandado({&*siguiente}))
            {
                if (threadShouldExit())
                    break;
                aLaVez.descartar(siguiente->etiqueta);
                dejarSinEmpezar(*siguiente);
                continue;
            }
            anticipar(&*siguiente);
            auto preparada = prepararConAlmacen(*siguiente, seguimiento, pruebaDeAdmin);
            aLaVez.descartar(preparada.etiqueta); // a job that ended before it used its download
            // A cancel that came while it was prepared: no plan of it runs.
            if (preparada.cancelada() && preparada.error.isEmpty())
                preparada.error = juce::String::fromUTF8(errorCancelado);
            // Read now, before anything of the plan runs.
            versionesAntes[preparada.etiqueta] = versionDe(preparada);
            if (preparada.error.isEmpty() && preparada.requiereAdmin)
            {
                const PruebaDeAdmin requiereAdminEn =
                    pruebaDeAdmin
                        ? pruebaDeAdmin
                        : PruebaDeAdmin([](const juce::String& carpeta) { return necesitaAdmin(carpeta); });
                preparada.error = repartirTrabajo(preparada, requiereAdminEn,
                                                  carpetasDelEquipo ? carpetasDelEquipo()
                                                                    : plataforma::carpetasDelEquipo());
                // Nothing left for root: the user's own part is all there is.
                if (preparada.error.isEmpty() && preparada.operaciones.empty())
                {
                    terminar(preparada,
                             ejecutarYExplicar(preparada.despues, preparada.clase, preparada.carpetaDestino));
                    continue;
                }
            }
            if (preparada.error.isNotEmpty() || preparada.operaciones.empty())
                terminar(preparada, mensajeFinal(preparada, preparada.error));
            else if (preparada.requiereAdmin)
            {
                pendientes.push_back(std::move(preparada));
                candadoDelMotor.soltar();
            }
            else
                terminar(preparada,
                         mensajeFinal(preparada, ejecutarYExplicar(preparada.operaciones, preparada.clase,
                                                                   preparada.carpetaDestino)));
            continue;
        }

        {
            const std::lock_guard<std::mutex> cierre(cerrojoDeListas);
            listasDelLote.clear();
        }
        terminarCanceladas(pendientes);
        if (!pendientes.empty())
        {
            std::vector<const Tarea*> esperan;
            for (const auto& tarea : pendientes)
                esperan.push_back(&tarea);
            const bool tomado = tomarCandado(esperan);
            if (!tomado && threadShouldExit())
                break;
            // A cancel that came meanwhile is dealt with at the top, without the lock.
            if (!tomado || std::any_of(pendientes.begin(), pendientes.end(),
                                       [](const TareaPreparada& t) { return t.cancelada(); }))
            {
                candadoDelMotor.soltar();
                continue;
            }
            bool abandonado = false;
            auto mensajes = ejecutarLote(pendientes, seguimiento, ventanaPadre.load(), lanzador, &abandonado);
            // The program is closing and the elevated copy may still run:
            // what it reads stays for it, and a later start removes it.
            if (abandonado)
                for (auto& tarea : pendientes)
                {
                    tarea.carpetaTemporal.clear();
                    tarea.archivosParaRoot.clear();
                }
            // Recorded while the lock is held: each end lets it go.
            for (size_t i = 0; i < pendientes.size(); ++i)
            {
                mensajes[i] = mensajeFinal(pendientes[i], mensajes[i]);
                anotar(pendientes[i], mensajes[i]);
            }
            for (size_t i = 0; i < pendientes.size(); ++i)
                terminar(pendientes[i], mensajes[i]);
            pendientes.clear();
        }
        else
        {
            wait(-1);
        }
    }

    for (auto& tarea : pendientes)
        terminar(tarea, juce::String::fromUTF8(errorCancelado));
    candadoDelMotor.soltar();
}

} // namespace center
