#pragma once

#include <juce_core/juce_core.h>

// The headless command line: `velmorand-center ORDEN …` for scripts and
// studios, on the window's engine, without a display.
namespace center
{

// True when the program's first argument is one of the command line's
// words (the rest keep the window, or operations mode).
bool esOrdenDeLaLinea(const juce::String& primerArgumento);

// Runs the command the arguments name (the program path left out); the
// process's exit code.
int ejecutarLineaDeOrdenes(const juce::StringArray& argumentos);

} // namespace center
