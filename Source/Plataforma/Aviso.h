#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// A message the program shows on its own, before or without its window.
namespace center::plataforma
{

// Shows `texto` with a warning icon under `titulo`, with one button, and
// calls `alCerrar` once it is closed. It closes with its button, Escape,
// Alt+F4 and its title bar's close button; the web addresses in the text are
// links that open in the user's browser (on Windows; on Linux they are text).
void mostrarAviso(const juce::String& titulo, const juce::String& texto, std::function<void()> alCerrar);

// The text with each "https://…" address (up to a space) marked as a link,
// as the Windows task dialog reads links; the rest is unchanged.
juce::String conEnlaces(const juce::String& texto);

} // namespace center::plataforma
