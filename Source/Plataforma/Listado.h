#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

// Listing a folder as the file system holds it, links included as links.
namespace center::plataforma
{

enum class TipoDeEntrada
{
    archivo, // a regular file
    carpeta, // a real folder, not a link to one
    enlace,  // a symbolic link or a junction, whatever it points to
    otro,    // anything else (a device, a pipe, a socket)
};

struct Entrada
{
    juce::String nombre;
    TipoDeEntrada tipo = TipoDeEntrada::otro;
};

// Every entry directly inside the folder, hidden ones included, "." and ".."
// left out, in no particular order. Links are never followed. False when the
// folder cannot be read, or not all of it: entries that cannot be examined or
// whose names are not valid text (UTF-8 here) are left out of the list.
bool listarCarpeta(const juce::File& carpeta, std::vector<Entrada>& entradas);

// Whether the bytes are well-formed UTF-8 without NUL: no overlong forms, no
// surrogates, nothing past U+10FFFF. The framework's own check lets overlong
// forms through, and a String holding an overlong NUL is later copied past
// its end.
bool esUtf8Valido(const char* texto, size_t largo);

// For tests: called with a folder's path each time a listing or a tree walk
// has read the names in it, before anything looks at them, so that a test can
// swap an entry at exactly that moment. Empty to stop.
void alListarCarpeta(std::function<void(const juce::File&)> llamada);

// Tells the test's call, if any, that `carpeta` has been read.
void carpetaListada(const juce::File& carpeta);

} // namespace center::plataforma
