#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// Puts right what a bundle change cut short (the program killed, the computer
// switched off) leaves in the plug-in folders, so that a host never finds a
// bundle missing or half-copied.
namespace center
{

// One step of a repair, decided before anything is changed.
struct Arreglo
{
    enum Tipo
    {
        devolver,               // a set-aside bundle takes its own name again
        borrarCopiaSinTerminar, // "nuevo": a copy that never reached its place
        terminarDeBorrar,       // "borrar": a removal cut short
        borrarViejo,            // "viejo" beside its replacement
    } tipo;
    juce::File ruta;   // the set-aside entry
    juce::File bundle; // the bundle it belongs to
};

// What `repararCarpeta` would do to one folder, without changing anything.
std::vector<Arreglo> arreglosDeCarpeta(const juce::File& carpeta);

// One folder: a bundle set aside while being replaced or moved ("viejo",
// "moviendo") goes back under its own name when that name is free (the newest
// one when there are several); copies that never reached their place
// ("nuevo") and bundles whose removal had begun ("borrar") are deleted, and so
// is an old bundle ("viejo") whose replacement is in place. Names of any other
// form are never touched.
void repararCarpeta(const juce::File& carpeta);

// Every folder where installed bundles are looked for.
void repararCarpetas();

// What a copy killed mid-job left outside the bundles' names: write probes in
// the search folders, unpack folders and packages in the work folder. With
// the engine lock held.
void limpiarRestos();

// What `repararCarpetas` would do, and each step as a sentence for the user.
std::vector<Arreglo> arreglosPendientes();
juce::String fraseDeArreglo(const Arreglo& arreglo);

} // namespace center
