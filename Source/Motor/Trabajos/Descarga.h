#pragma once

#include "Motor/Confianza/ListaFirmada.h"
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
// "descargando", "verificando" and "instalando": the body is cut as soon as
// it passes the signed size (when `firmada.tamano` is above 0), and kept only
// with that size and the SHA-256, which must be 64 hex digits.
ResultadoDeDescarga descargar(const Tarea& tarea, const Seguimiento& seguimiento,
                              const EntradaFirmada& firmada);

// The package's file name inside the work folder: `archivo` (or sku + ".zip")
// with every character outside letters, digits, "-", "_", "." and space dropped.
juce::String nombreDePaquete(const DatosPlugin& datos);

} // namespace center
