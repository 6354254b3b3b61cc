#pragma once

#include "Motor/Archivos/LoteElevado.h"
#include "Motor/EstadoLocal/CandadoDelMotor.h"
#include "Motor/Trabajos/Preparacion.h"
#include "Motor/Trabajos/Tareas.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace center
{

// The install data as a job takes it: the digest in lower case, and of
// `anteriores` the acceptable bundle names other than `bundle`, each once
// (ignoring case), in their order.
DatosPlugin datosDeInstalacion(DatosPlugin datos);

// The message of the "listo" of a job that found the version it was asked
// for already in place (another copy had just put it there).
inline const char* const mensajeYaEstaba = "Ya estaba al día.";

// Runs the long jobs (install, uninstall, move) one at a time on one worker
// thread, holds back those that need administrator rights until the queue is
// dry and runs them as one elevated batch, and reports every phase to the page.
class Instalador : public juce::Thread
{
public:
    explicit Instalador(Emisor emisor);
    ~Instalador() override;

    // The three kinds of job, as the window and the command line ask for
    // them (message thread).
    // Queues an install of `datos` (made sound by `datosDeInstalacion`).
    void instalar(DatosPlugin datos);
    // Queues the removal of one plug-in under every name it has had (the
    // current one first): one job, one outcome, told to `alTerminar` with
    // the sentence of its failure, empty on success.
    void desinstalar(const juce::StringArray& nombres, std::function<void(const juce::String&)> alTerminar);
    // Queues a move of each plug-in whose bundle name is sound (with its
    // catalogue package, which the elevated copy places in a folder that
    // needs rights); how many were queued, those later refused as duplicates
    // included.
    int mover(const std::vector<DatosPlugin>& plugins);

    // Message thread. Cancels the job of that etiqueta: a queued one leaves the
    // queue, one under way stops its download (the partial file stays for the
    // next try) or is dropped before its plan touches a folder. Its end comes
    // as a "cancelado" event (as "listo" when its plan was already running).
    // False when no such job is queued or under way.
    bool cancelar(const juce::String& etiqueta);

    // Message thread. A job whose etiqueta is busy is dropped (a desinstalar
    // caller hears so after this returns).
    void encolar(Tarea tarea);

    // Where the native handle of the main window comes from (null while it has
    // none); the administrator prompt belongs to that window.
    void usarVentana(std::function<void*()> ventanaActual);

    // How the elevated copy is started (the platform's prompt unless told).
    void usarLanzador(Lanzador lanzador);

    // Which folders need administrator rights (the write probe unless told).
    void usarPruebaDeAdmin(PruebaDeAdmin prueba);

    // Who asks for the jobs, as the history says it: "ventana" unless told.
    void usarOrigen(const juce::String& origen);
    // The folders an administrator admits for the elevated copy (the
    // platform's list unless told).
    void usarCarpetasDelEquipo(std::function<juce::Array<juce::File>()> carpetas);

    // Drops every later report, stops the worker and waits for it: up to
    // 20000 ms, and then for as long as a running elevated copy or file
    // operation needs, so that nothing is destroyed under it. Called by the
    // owner before the web view goes; the destructor does it too.
    void detener();

private:
    void run() override;
    void terminar(TareaPreparada& tarea, const juce::String& mensaje);
    void anotar(const TareaPreparada& tarea, const juce::String& mensaje);
    // Waits for the engine lock (saying so to the jobs that wait); false when
    // the worker is asked to stop first, or every job that waits is cancelled.
    bool tomarCandado(const std::vector<const Tarea*>& esperan);
    // Ends, as cancelled, the jobs of `tareas` whose cancel came.
    void terminarCanceladas(std::vector<TareaPreparada>& tareas);
    // Ends as cancelled a job that never began (no lock, no history).
    void dejarSinEmpezar(const Tarea& tarea);
    void guardarVentana();

    CanalDeProgreso canal;
    Interruptor interruptor;
    juce::WaitableEvent finDelTrabajador{true}; // signalled as `run` returns
    std::atomic<void*> ventanaPadre{nullptr};
    std::function<void*()> ventanaActual;
    Lanzador lanzador;
    PruebaDeAdmin pruebaDeAdmin;
    std::function<juce::Array<juce::File>()> carpetasDelEquipo;
    bool detenido = false;
    CandadoDelMotor candadoDelMotor;                     // worker thread only
    juce::String origen{"ventana"};                      // set before the first job
    std::map<juce::String, juce::String> versionesAntes; // worker thread only: by etiqueta

    // While the worker runs: starts the downloads of newly queued installs
    // when a batch is downloading already (called from `encolar`).
    std::mutex cerrojoDelAnticipo;
    std::function<void()> anticipoAlEncolar;

    juce::CriticalSection candado; // guards `cola`, `enCurso` and `cancelaciones` only
    std::deque<Tarea> cola;
    juce::StringArray enCurso;
    std::map<juce::String, std::shared_ptr<std::atomic<bool>>> cancelaciones; // by etiqueta, while busy
};

} // namespace center
