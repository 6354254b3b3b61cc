#pragma once

#include <juce_core/juce_core.h>

// The program's JSON files: JUCE's multi-line layout, UTF-8 without a
// byte-order mark, CR LF line ends, replaced whole through a temporary file.
namespace center
{

// Reads a regular file as text; a missing or unreadable file, anything but a
// regular file (a pipe, a device, a link) and one larger than `maximo` give
// empty text.
constexpr size_t textoMaximo = 16 << 20;
juce::String leerTexto(const juce::File& archivo, size_t maximo = textoMaximo);

// Parses a file; a missing file or text that does not parse gives a void value.
juce::var leerJson(const juce::File& archivo);

// Parses text read elsewhere; text that does not parse gives a void value.
juce::var jsonDeTexto(const juce::String& texto);

// The file's text for a value.
juce::String textoJson(const juce::var& valor);

bool escribirJson(const juce::File& archivo, const juce::var& valor, bool soloUsuario = false);

} // namespace center
