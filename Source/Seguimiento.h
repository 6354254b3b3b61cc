#pragma once

#include "Tareas.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace center
{

// What a job being prepared needs from the thread that runs it: a way to report
// its phases and to learn that it should give up. The installer wires both to
// its progress channel and to its own stop request; tests record them.
struct Seguimiento
{
    std::function<void(const Tarea&, const juce::String& fase, double avance)> avisar;
    std::function<bool()> debeParar;

    void aviso(const Tarea& tarea, const juce::String& fase, double avance) const
    {
        if (avisar)
            avisar(tarea, fase, avance);
    }

    // Without a test of its own, the stop request of the calling thread.
    bool pararSolicitado() const { return debeParar ? debeParar() : juce::Thread::currentThreadShouldExit(); }
};

} // namespace center
