#pragma once

#include "Motor/Archivos/Operaciones.h"
#include "Plataforma/Elevacion.h"

#include <vector>

// What the elevated copy accepts when it acts for another user: the
// administrator approved installing plug-ins into that user's VST3 folders,
// and nothing else.
namespace center
{

// Marks as unusable ("invalida", code 1) every operation outside the rule:
// the source of "poner" must lie inside one of the user's unpack folders
// ("nuevo-…") in the folder that holds the plan, a real folder of that user
// that nobody else may write; every other path must be a bundle directly
// inside a folder the user's own configuration names (the install folder, the
// folders searched, the per-user and computer-wide folders), and an existing
// bundle there must belong to that user or to root.
void admitirPlan(std::vector<Operacion>& operaciones, const plataforma::CarpetaDelPlan& carpeta,
                 juce::int64 usuario);

// The folders that user's configuration names, read from their own file (a
// regular file of theirs, never through a link).
juce::Array<juce::File> carpetasDelUsuario(juce::int64 usuario);

} // namespace center
