#pragma once

#include <juce_core/juce_core.h>

// Puts right what a bundle change cut short (the program killed, the computer
// switched off) leaves in the plug-in folders, so that a host never finds a
// bundle missing or half-copied.
namespace center
{

// One folder: a bundle set aside while being replaced or moved ("viejo",
// "moviendo") goes back under its own name when that name is free (the newest
// one when there are several); copies that never reached their place
// ("nuevo") and bundles whose removal had begun ("borrar") are deleted, and so
// is an old bundle ("viejo") whose replacement is in place. Names of any other
// form are never touched.
void repararCarpeta(const juce::File& carpeta);

// Every folder where installed bundles are looked for.
void repararCarpetas();

} // namespace center
