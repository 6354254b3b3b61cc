#pragma once

#include "Puente/Resultado.h"

#include <juce_core/juce_core.h>

// The page's `retenerVersion` (sku, version) and `soltarVersion` (sku): their
// arguments checked as anything from outside, and the engine's answers as the
// page's.
namespace center
{

juce::var retenerDesdeLaPagina(const Argumentos& argumentos);
juce::var soltarDesdeLaPagina(const Argumentos& argumentos);

} // namespace center
