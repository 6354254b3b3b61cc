#pragma once

#include "Puente/Resultado.h"

#include <array>
#include <map>

// The bridge's native functions: the fixed set of names and the order in
// which the web view receives them.
namespace center
{

inline constexpr std::array<const char*, 13> nombresDelPuente{
    "estado", "instalar",      "desinstalar",  "mover", "ajustes",      "guardarAjustes", "elegirCarpeta",
    "sesion", "guardarSesion", "cerrarSesion", "abrir", "abrirCarpeta", "avisar",
};

using TablaDelPuente = std::map<juce::String, FuncionNativa>;

// The table's functions in registry order; names of the table outside the
// registry are left out.
std::vector<std::pair<juce::String, FuncionNativa>> enOrdenDelPuente(const TablaDelPuente& tabla);

} // namespace center
