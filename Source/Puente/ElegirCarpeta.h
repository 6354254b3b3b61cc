#pragma once

#include "Puente/Resultado.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace center
{

// Opens the system's folder dialog and answers when it closes. The dialog is
// kept in `pendiente` (the window's member); a new call replaces and destroys the
// one before, whose call is then never answered.
void elegirCarpeta(std::unique_ptr<juce::FileChooser>& pendiente, const Argumentos& argumentos,
                   Completar completar);

} // namespace center
