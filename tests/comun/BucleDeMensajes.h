#pragma once

#include <juce_events/juce_events.h>

// JUCE's own step of its message loop; its public loop with a time limit needs
// modal loops, which the program leaves off.
namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

// The message loop run by hand from a test or benchmark on the message thread.
namespace bucle_de_mensajes
{

// Handles one waiting message; when none waits, sleeps `pausaMs`.
inline void atenderUno(int pausaMs = 1)
{
    if (!juce::dispatchNextMessageOnSystemQueue(true))
        juce::Thread::sleep(pausaMs);
}

// Runs the loop until `hecho()` holds or `ms` have passed; true when it holds.
template <typename Condicion> bool atenderHasta(Condicion hecho, int ms)
{
    const auto limite = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(ms);
    while (!hecho() && juce::Time::getMillisecondCounter() < limite)
        atenderUno(2);
    return hecho();
}

// Runs the loop for `ms`.
inline void atenderDurante(int ms)
{
    atenderHasta([] { return false; }, ms);
}

// Handles what is waiting now, for at most `ms`.
inline void atenderPendientes(int ms = 2000)
{
    const auto limite = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(ms);
    while (juce::dispatchNextMessageOnSystemQueue(true) && juce::Time::getMillisecondCounter() < limite)
    {
    }
}

} // namespace bucle_de_mensajes
