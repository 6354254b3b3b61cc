#pragma once

#include "Motor/Trabajos/Seguimiento.h"
#include "Motor/Trabajos/Tareas.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace center
{

// Whether writing into a folder needs administrator rights (`necesitaAdmin`
// unless told otherwise).
using PruebaDeAdmin = std::function<bool(const juce::String& carpeta)>;

// Turns a queued job into its plan of file operations: validates it, for an
// install downloads, verifies and unpacks the package, and plans. Never throws;
// a failure is the prepared job's `error`, with no operations.
TareaPreparada preparar(const Tarea& tarea, const Seguimiento& seguimiento,
                        const PruebaDeAdmin& requiereAdminEn = {});

// The three plans, for a job whose `carpetaDestino` is set. `carpetas` are the
// search folders, the install folder among them.
void planearInstalacion(TareaPreparada& tarea, const juce::String& origen,
                        const juce::Array<juce::File>& carpetas, const PruebaDeAdmin& requiereAdminEn);
void planearDesinstalacion(TareaPreparada& tarea, const juce::Array<juce::File>& carpetas,
                           const PruebaDeAdmin& requiereAdminEn);
void planearMovimiento(TareaPreparada& tarea, const juce::Array<juce::File>& carpetas,
                       const PruebaDeAdmin& requiereAdminEn);

} // namespace center
