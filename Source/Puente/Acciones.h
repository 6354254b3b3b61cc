#pragma once

#include "Puente/Resultado.h"

#include <juce_core/juce_core.h>

#include <functional>

// Small requests handed to the desktop: a web address, the install folder, and
// the user's attention.
namespace center
{

// Whether an address may be handed to the desktop: "https://" ones (exact,
// letter case included); "http://" ones only in a development build, and only
// below the service's own address (`servicio`), where the development service
// offers its downloads. Nothing else: no other scheme, host or local path.
bool sePuedeAbrir(const juce::String& direccion, bool compilacionDeDesarrollo, const juce::String& servicio);

// Argument: the address, opened when sePuedeAbrir allows it for this build
// and the service it talks to; `ok` false with a sentence for a refused
// address or when the desktop could not open it.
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
