#pragma once

#include "Motor/Trabajos/Tareas.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <mutex>

namespace center
{

// Lets another thread end a transfer that is blocked in a read: JUCE's web
// stream fills a whole read before it returns, which on a slow line can take
// minutes, and the worker sees its stop request only between reads.
class Interruptor
{
public:
    // The transfer under way, or null when there is none.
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

private:
    std::mutex candado;
    juce::WebInputStream* actual = nullptr;
    bool interrumpido = false;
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

    void aviso(const Tarea& tarea, const juce::String& fase, double avance) const
    {
        if (alAvanzar)
            alAvanzar(tarea, fase, avance);
    }

    // Without a test of its own, the stop request of the calling thread.
    bool pararSolicitado() const { return debeParar ? debeParar() : juce::Thread::currentThreadShouldExit(); }
};

} // namespace center
