/*
 * Builds a bridge answer as a reference-counted object that the returned value then owns.
 */
#include "Puente/Resultado.h"

namespace center
{

juce::var resultado(bool ok, const juce::String& error)
{
    auto* objeto = new juce::DynamicObject();
    objeto->setProperty("ok", ok);
    if (error.isNotEmpty())
        objeto->setProperty("error", error);
    return juce::var(objeto);
}

} // namespace center
