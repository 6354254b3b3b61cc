#pragma once

#include "Motor/Trabajos/FallosDeDescarga.h"

#include <juce_core/juce_core.h>

#include <functional>

// Small answers read whole (a catalogue, a picture, a list), over the same
// HTTP client, proxy, certificate checks and redirect rules as packages.
namespace center
{

struct TraidaEnMemoria
{
    int estado = 0;           // the status of the last answer; its caller judges it
    juce::MemoryBlock cuerpo; // that answer's body
    // `ninguno` when an answer came whole.
    FalloDeDescarga fallo = FalloDeDescarga::ninguno;
    bool demasiadoGrande = false; // the body passed `tamanoMaximo` and was cut off there (`fallo` set)
};

// GET `direccion` (checked by `esDireccionDeDescarga`), following up to five
// redirects, each address checked like the first. A body longer than
// `tamanoMaximo` bytes ends the request.
TraidaEnMemoria traerEnMemoria(const juce::String& direccion, size_t tamanoMaximo,
                               const std::function<bool()>& debeParar = {});

} // namespace center
