#pragma once

#include "Motor/Archivos/Operaciones.h"
#include "Plataforma/Elevacion.h"

#include <memory>
#include <vector>

// What the elevated copy accepts when it acts for another user: folders the
// administrator chose, never what that user's configuration or environment
// names.
namespace center
{

// The folders opened for a plan, kept open while it runs.
using Anclas = std::vector<std::unique_ptr<plataforma::CarpetaAnclada>>;

// Refuses as unusable (`CodigoDeOperacion::inutilizable`) every operation outside the rule and
// points the others at folders opened once through descriptors: "poner" is
// never admitted (root copies no tree a user prepared); the package and list
// files of "paquete" must lie directly in the folder that holds the plan, a
// real folder of that user that nobody else may write; every bundle written or
// removed must lie directly in `admitidas` or a folder beneath one, each step
// root's and closed to others, and an existing bundle there must belong to
// that user or to root. A move must stay within those folders: a user's own
// folders are the user's own copy's to change.
void admitirPlan(std::vector<Operacion>& operaciones, const plataforma::CarpetaDelPlan& carpeta,
                 juce::int64 usuario, const juce::Array<juce::File>& admitidas, Anclas& anclas);

// As the user, before any prompt: the sentence for the first folder of the
// plan that needs rights (`requiereAdminEn`) and is not among `admitidas`;
// empty when there is none.
juce::String carpetaSinAdmitir(const std::vector<Operacion>& operaciones,
                               const std::function<bool(const juce::String&)>& requiereAdminEn,
                               const juce::Array<juce::File>& admitidas);

} // namespace center
