#pragma once

#include <juce_core/juce_core.h>

// How the program was asked to run, read from its argument list.
namespace center
{

// Operations mode: one of the flags of `esOpcionDeOperaciones` (Motor/Archivos/LoteElevado.h),
// compared exactly, starts a copy that only carries out a plan of file operations.
struct ModoDeArranque
{
    bool operaciones = false; // the flag is present
    juce::String plan;        // the argument after its first occurrence; empty when none
};

ModoDeArranque leerModoDeArranque(const juce::StringArray& argumentos);

// The exit code of an operations copy: the plan executor's result when the
// plan argument is an absolute path, else 1.
int ejecutarModoDeOperaciones(const ModoDeArranque& modo);

} // namespace center
