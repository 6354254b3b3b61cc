#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

// One interactive copy of the program per user: a later copy hands its command
// line to the running one and ends. Each platform gives its own
// implementation (InstanciaLinux.cpp, InstanciaWindows.cpp).
namespace center::plataforma
{

// True when the framework's own single-instance lock and hand-over serve on
// this platform; false when Instancia below does the work instead.
bool bloqueoDelMarcoSirve();

class Instancia
{
public:
    enum class Arranque
    {
        primera,   // this copy runs; later copies reach `alLlegarOtra`
        entregada, // another copy runs and has the command line now
    };

    // Keyed by the application's name. Needs the message thread: later
    // copies' command lines are delivered on it.
    explicit Instancia(const juce::String& nombreDeAplicacion);
    ~Instancia();

    // When the channel itself cannot be set up the copy runs on its own
    // (`primera`): a program that will not start is worse than two windows.
    Arranque reclamar(const juce::String& lineaDeOrdenes,
                      std::function<void(const juce::String&)> alLlegarOtra);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace center::plataforma
