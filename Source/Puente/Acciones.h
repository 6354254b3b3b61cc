#pragma once

#include "Puente/Resultado.h"

#include <juce_core/juce_core.h>

#include <functional>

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

// Unless the main window (its native handle; null when there is none) has
// the focus: marks it as wanting attention and, when the arguments hold a
// title (and a text), hands them to `notificar` for a desktop notification.
// Always `ok` true.
using Notificar = std::function<void(const juce::String& titulo, const juce::String& texto)>;
juce::var avisar(void* ventanaPrincipal, const Argumentos& argumentos = {}, const Notificar& notificar = {});

} // namespace center
