#pragma once

#include "Puente/Resultado.h"

#include <juce_core/juce_core.h>

// Small requests handed to the desktop: a web address, the install folder, and
// the user's attention.
namespace center
{

// Argument: the address. Only "https://" addresses are opened (exact, letter
// case included); `ok` false, without text, for anything else or a refusal.
juce::var abrir(const Argumentos& argumentos);

// Opens the effective install folder, creating it first when that needs no
// administrator rights; `ok` false with a sentence when it does not exist.
juce::var abrirCarpeta(const Argumentos& argumentos = {});

// Marks the main window (its native handle; null when there is none) as
// wanting attention unless it has the focus. Always `ok` true.
juce::var avisar(void* ventanaPrincipal);

} // namespace center
