#pragma once

#include "Motor/Confianza/ListaDelServicio.h"
#include "Motor/Trabajos/Tareas.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <mutex>

namespace center
{

// Lets another thread end every transfer at once: a download asks `activo`
// several times a second, whether bytes arrive or not; a JUCE web stream
// under `vigilar` (which fills a whole read before it returns) is cancelled.
class Interruptor
{
public:
    // The web stream under way, or null when there is none.
    void vigilar(juce::WebInputStream* flujo)
    {
        const std::lock_guard<std::mutex> cierre(candado);
        actual = flujo;
        if (actual != nullptr && interrumpido)
            actual->cancel();
    }

    // From now on every transfer is cut at once.
    void interrumpir()
    {
        const std::lock_guard<std::mutex> cierre(candado);
        interrumpido = true;
        if (actual != nullptr)
            actual->cancel();
    }

    bool activo() const { return interrumpido.load(); }

private:
    std::mutex candado;
    juce::WebInputStream* actual = nullptr;
    std::atomic<bool> interrumpido{false};
};

// What a job being prepared needs from the thread that runs it: a way to report
// its phases and to learn that it should give up. The installer wires both to
// its progress channel and to its own stop request; tests record them.
struct Seguimiento
{
    // Called by `aviso` for each phase the job reaches.
    std::function<void(const Tarea&, const juce::String& fase, double avance)> alAvanzar;
    std::function<bool()> debeParar;
    Interruptor* interruptor = nullptr; // optional
    // The signed package list of a service, as the runner keeps it for a batch
    // (fetched once, not per package); without it each job fetches its own.
    std::function<ListaAceptada(const juce::String& servicio)> listaFirmada;
    // A download of this job's package already made elsewhere (the
    // installer's transfers at once), waited for: true with its file or its
    // error, the file checked against `sha256`. Without it, or when it
    // answers false, the job downloads its package itself.
    std::function<bool(const Tarea&, const juce::String& sha256, juce::String& archivo, juce::String& error)>
        descargaHecha;

    ListaAceptada lista(const juce::String& servicio) const
    {
        return listaFirmada ? listaFirmada(servicio)
                            : traerListaFirmada(servicio, [this] { return pararSolicitado(); });
    }

    void aviso(const Tarea& tarea, const juce::String& fase, double avance) const
    {
        if (alAvanzar)
            alAvanzar(tarea, fase, avance);
    }

    // Without a test of its own, the stop request of the calling thread.
    bool pararSolicitado() const
    {
        if (interruptor != nullptr && interruptor->activo())
            return true;
        return debeParar ? debeParar() : juce::Thread::currentThreadShouldExit();
    }
};

} // namespace center
