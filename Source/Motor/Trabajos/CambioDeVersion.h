#pragma once

#include "Motor/Trabajos/Preparacion.h"

#include <optional>

// The jobs of the version store: going back to a kept version, turning a
// plug-in off (its bundle moved into the store, out of every host's sight)
// and on again; and what the other jobs owe the store: an install or update
// keeps the bundle it replaces, and waits while the plug-in is turned off.
namespace center
{

bool esCambioDeVersion(ClaseDeTarea clase);

// `preparar` for every job: the store's own jobs are planned here, and the
// others are prepared as usual and keep what they replace. A job in a folder
// that needs administrator rights keeps nothing yet.
TareaPreparada prepararConAlmacen(const Tarea& tarea, const Seguimiento& seguimiento,
                                  const PruebaDeAdmin& requiereAdminEn = {});

// The page's `cambiarVersion` argument {accion: "revertir" | "desactivar" |
// "activar", sku, nombre, bundle, version (revertir: the one to reach; empty:
// the newest kept)} as a job; nothing when it names no such job.
std::optional<Tarea> tareaDeCambio(const juce::var& argumento);

// Once a job has ended with the engine lock held: the store within its bounds.
void despuesDelTrabajo();

} // namespace center
