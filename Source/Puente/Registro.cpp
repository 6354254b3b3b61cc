/*
 * Checks the bridge's table entry by entry and stops at the first fault.
 */
#include "Puente/Registro.h"

#include <set>

namespace center
{

juce::Result comprobarTabla(const TablaDelPuente& tabla)
{
    std::set<juce::String> vistos;
    for (const auto& [nombre, funcion] : tabla)
    {
        // Tested first so that the two sentences below have a name to quote.
        if (nombre.isEmpty())
            return juce::Result::fail(juce::String::fromUTF8("Una función del puente no tiene nombre."));
        if (!funcion)
            return juce::Result::fail(juce::String::fromUTF8("La función del puente \"") + nombre +
                                      "\" no tiene código.");
        // insert reports false when the name was already there, so of "abrir", "mover", "abrir"
        // the third entry fails.
        if (!vistos.insert(nombre).second)
            return juce::Result::fail(juce::String::fromUTF8("La función del puente \"") + nombre +
                                      "\" está dos veces.");
    }
    return juce::Result::ok();
}

} // namespace center
