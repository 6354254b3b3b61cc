#pragma once

#include "Motor/Trabajos/Seguimiento.h"
#include "Motor/Trabajos/Tareas.h"

#include <juce_core/juce_core.h>

namespace center
{

struct ResultadoDeDescarga
{
    juce::String archivo; // the verified package file, when `error` is empty
    juce::String error;
};

// Fetches an install job's package into the work folder, reporting
// "descargando", "verificando" and "instalando", and checks its SHA-256.
ResultadoDeDescarga descargar(const Tarea& tarea, const Seguimiento& seguimiento);

// True for an absolute http:// or https:// address (the scheme in any case)
// with a host; every other scheme, and text without one, is refused.
bool esDireccionDeDescarga(const juce::String& direccion);

// Opens `direccion` for reading, following up to five redirects itself so
// that every address on the way passes `esDireccionDeDescarga`; nothing, with
// the sentence in `error`, when it cannot.
std::unique_ptr<juce::InputStream> abrirSiguiendoRedirecciones(const juce::String& direccion,
                                                               juce::String& error);

// The package's file name inside the work folder: `archivo` (or sku + ".zip")
// with every character outside letters, digits, "-", "_", "." and space dropped.
juce::String nombreDePaquete(const DatosPlugin& datos);

} // namespace center
