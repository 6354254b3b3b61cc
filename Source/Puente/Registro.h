#pragma once

#include "Puente/Resultado.h"

#include <vector>

// The bridge's native functions as one ordered table of name → function. The
// order is the one the page receives in `__juce__functions`; the page binds
// each name it knows and finds the functions by name.
namespace center
{

struct FuncionDelPuente
{
    juce::String nombre;
    FuncionNativa funcion;
};

using TablaDelPuente = std::vector<FuncionDelPuente>;

// Ok when every entry has a name and a function and no name appears twice;
// else the sentence names the first fault.
juce::Result comprobarTabla(const TablaDelPuente& tabla);

} // namespace center
