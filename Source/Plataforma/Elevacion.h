#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// Running a copy of the program with administrator rights, and what that copy
// must check before it trusts its plan.
namespace center::plataforma
{

struct Lanzamiento
{
    int resultado = 0; // 0 the copy ran and ended, 1 the user refused, 2 it could not start
    int codigo = 0;    // the system's error number for 2
};

// Starts `programa` with `parametros` with administrator rights (on Linux
// through pkexec, on Windows through the consent prompt) and waits for it
// without a time limit. `ventanaPadre` is the native window the prompt belongs
// to, or null.
Lanzamiento ejecutarElevado(const juce::File& programa, const juce::StringArray& parametros,
                            void* ventanaPadre);

// The plan's text, when it may be trusted: a regular file (not a link), owned
// by the user who asked for the elevation and writable by nobody else.
// Nothing otherwise.
std::optional<juce::String> leerPlanConfiable(const juce::File& plan);

// Hands a file the elevated copy wrote over to the user who asked for the
// elevation, so that the unprivileged side can read and delete it.
void entregarAlUsuario(const juce::File& archivo);

} // namespace center::plataforma
