#pragma once

#include "Motor/Archivos/Admision.h"
#include "Motor/Archivos/Operaciones.h"

#include <vector>

// Root's version store as the elevated copy reaches it: every folder of it
// opened through descriptors beneath `plataforma::almacenDelEquipo()`, root's
// and closed to others, and only bundles of root's moved into or out of it.
// Its paths come from here, never from the plan.
namespace center
{

// "revertir", "desactivar" or "activar".
bool esDelAlmacen(const Operacion& operacion);

// Turns one of those into a "mover" between root's store and `destino` (the
// admitted bundle, as opened), keeping in the store a bundle it replaces.
// False when it cannot: the store cannot be opened, the entry is not there,
// or a bundle to move is not root's.
bool admitirDelAlmacen(Operacion& operacion, const juce::String& destino, Anclas& anclas);

// For a "paquete" asked to keep what it replaces: `guardarEn` set to a new
// entry of root's store when a bundle of root's is there to be replaced.
// False when the store cannot be opened.
bool guardarAlReemplazar(Operacion& operacion, Anclas& anclas);

// Once a plan that reached root's store has run: the store put right and
// within its bound.
void despuesDelPlan(const std::vector<Operacion>& operaciones);

} // namespace center
