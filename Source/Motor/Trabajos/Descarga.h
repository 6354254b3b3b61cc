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

// The package's file name inside the work folder: `archivo` (or sku + ".zip")
// with every character outside letters, digits, "-", "_", "." and space dropped.
juce::String nombreDePaquete(const DatosPlugin& datos);

} // namespace center
