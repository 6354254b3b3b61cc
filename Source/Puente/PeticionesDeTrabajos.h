#pragma once

#include "Motor/Trabajos/Instalador.h"
#include "Puente/Resultado.h"

#include <juce_core/juce_core.h>

// The page's `instalar`, `desinstalar` and `mover`: their arguments read into
// the engine's typed requests, and the engine's answers as the page's.
namespace center
{

// An entry of the page's install request, its members as text.
DatosPlugin datosDeLaPagina(const juce::var& objeto);

// (request): ok once queued; "Falta el plugin." without one.
void instalarDesdeLaPagina(Instalador& instalador, const Argumentos& argumentos, const Completar& completar);

// (names, or one name): answered when the job ends, with its sentence when it failed.
void desinstalarDesdeLaPagina(Instalador& instalador, const Argumentos& argumentos, Completar completar);

// (list of requests): ok with "cantidad", how many moves were queued.
void moverDesdeLaPagina(Instalador& instalador, const Argumentos& argumentos, const Completar& completar);

} // namespace center
