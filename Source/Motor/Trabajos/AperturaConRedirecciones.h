#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace center
{

// Opens `direccion` for reading with JUCE's web stream, following up to five
// redirects itself so that every address on the way passes
// `esDireccionDeDescarga`; nothing, with the sentence in `error`, when it
// cannot. For small answers read whole (a catalogue, a picture); packages go
// through `descargarArchivo`.
std::unique_ptr<juce::InputStream> abrirSiguiendoRedirecciones(const juce::String& direccion,
                                                               juce::String& error);

} // namespace center
