#pragma once

#include <juce_core/juce_core.h>

// Which addresses a download may ask, and how they are written and followed.
namespace center
{

inline constexpr int tiempoDeConexionMs = 20000;
inline constexpr int redireccionesMaximas = 5;

// True for an absolute http:// or https:// address (the scheme in any case)
// with a host; every other scheme, and text without one, is refused.
bool esDireccionDeDescarga(const juce::String& direccion);

// The address as given, with only what may not stand bare in a request
// (blanks, control and non-ASCII characters) percent-encoded, as a browser does.
juce::String direccionParaPedir(const juce::String& direccion);

// Where a redirect leads, from the address that answered with it.
juce::String resolverDireccion(const juce::String& base, const juce::String& destino);

} // namespace center
