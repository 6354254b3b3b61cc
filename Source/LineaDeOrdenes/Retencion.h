#pragma once

#include "LineaDeOrdenes/Catalogo.h"

#include <juce_core/juce_core.h>

#include <vector>

// `retener` and `soltar`: a plug-in kept at the version it has, and let go.
namespace center::ordenes
{

// Holds each installed plug-in at its installed version. A plug-in that is
// not installed ends the command before anything is held (exit 1).
int retener(const std::vector<juce::var>& plugins, const EstadoEnDisco& enDisco, bool json);

// Lets each sku be updated again; one that was not held is said so.
int soltar(const juce::StringArray& skus, bool json);

// The sentence of a plug-in `actualizar` leaves alone because it is held.
juce::String fraseDeRetenido(const juce::String& sku, const juce::String& version);

} // namespace center::ordenes
