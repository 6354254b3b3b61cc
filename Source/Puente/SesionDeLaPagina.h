#pragma once

#include "Motor/EstadoLocal/Sesion.h"
#include "Puente/Resultado.h"

#include <juce_core/juce_core.h>

// The page's `sesion`, `guardarSesion` and `cerrarSesion` over the engine's
// stored session.
namespace center
{

// The stored record {token, email}, or a void value when there is none.
juce::var sesion(const Argumentos& argumentos = {});

// Arguments: the token and the e-mail address, each taken as text. `ok` false,
// without text, when fewer than two were passed or nothing could be written.
juce::var guardarSesion(const Argumentos& argumentos);

// Forgets the session; always `ok` true.
juce::var cerrarSesion(const Argumentos& argumentos = {});

} // namespace center
