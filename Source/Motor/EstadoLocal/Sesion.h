#pragma once

#include "Puente/Resultado.h"

#include <juce_core/juce_core.h>

// The signed-in session (token and e-mail address), kept across runs in
// "sesion.bin" in the application data folder, protected for the current user.
// The token is never looked into, logged or shown.
namespace center
{

juce::File archivoDeSesion();

// The stored record {token, email}, or a void value when there is none that can
// be read: a missing, empty, unreadable, altered or foreign file.
juce::var sesion(const Argumentos& argumentos = {});

// Arguments: the token and the e-mail address. `ok` false, without text, when
// fewer than two were passed or nothing could be written; an earlier session
// then stays as it was.
juce::var guardarSesion(const Argumentos& argumentos);

// Forgets the session; always `ok` true.
juce::var cerrarSesion(const Argumentos& argumentos = {});

} // namespace center
