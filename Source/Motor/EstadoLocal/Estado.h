#pragma once

#include "Puente/Resultado.h"

#include <juce_core/juce_core.h>

// Which plug-in bundles are installed, in which version and in which folders.
namespace center
{

// The `estado` document for the page's arguments (skus, bundle names).
juce::var estado(const Argumentos& argumentos);

// The version written in a bundle's "Contents/Resources/moduleinfo.json".
juce::String leerVersion(const juce::File& bundle);

// -1, 0 or 1: how version a compares with version b.
int compararVersiones(const juce::String& a, const juce::String& b);

} // namespace center
