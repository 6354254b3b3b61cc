#pragma once

#include <juce_core/juce_core.h>

// The standard places of the program and the two checks applied to plug-in
// folders. Nothing is cached and nothing is created here.
namespace center
{

juce::File carpetaVst3Usuario();
juce::File carpetaVst3Sistema();
juce::File carpetaDeDatos();
juce::File carpetaDeTrabajo();

// An acceptable plug-in bundle folder name, such as "Torvela.vst3".
bool esNombreDeBundle(const juce::String& nombre);

// True when creating a file in the folder (or, for a missing folder, in its
// nearest existing ancestor) is refused to this process.
bool necesitaAdmin(const juce::String& carpeta);

// The folder that check writes its probe file in: the folder, or its nearest
// existing ancestor (nothing when none exists).
juce::File carpetaDeLaPrueba(const juce::String& carpeta);

// Removes the probe files (".velmorand-prueba-…") of this user that a killed
// copy left in the folder; a probe lives a moment, so any older than a
// minute is one.
void limpiarPruebasDeEscritura(const juce::File& carpeta);

} // namespace center
