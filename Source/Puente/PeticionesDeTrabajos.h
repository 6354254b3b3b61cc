#pragma once

#include "Motor/Trabajos/Instalador.h"
#include "Puente/Resultado.h"

#include <juce_core/juce_core.h>

// The page's `instalar`, `desinstalar`, `mover`, `cancelar` and
// `cambiarVersion`: their arguments read into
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

// (sku): ok once the job of that sku is cancelled; a sentence when none is
// queued or under way.
void cancelarDesdeLaPagina(Instalador& instalador, const Argumentos& argumentos, const Completar& completar);

// ({accion: "revertir" | "desactivar" | "activar", sku, nombre, bundle,
// version (revertir: the one to reach; empty: the newest kept)}): ok once
// queued; "Falta el plugin." when it names no such job.
void cambiarVersionDesdeLaPagina(Instalador& instalador, const Argumentos& argumentos,
                                 const Completar& completar);

} // namespace center
