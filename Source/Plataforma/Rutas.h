#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// The path rules of the platform, kept in one place: what counts as absolute,
// how a parent is found from text, and when two paths name the same folder.
namespace center::plataforma
{

// The separator of the platform's paths.
juce::juce_wchar separador();

// True when the text is an absolute path of the platform.
bool esRutaAbsoluta(const juce::String& ruta);

// The parent cut from the text at its last separator; a path whose only
// separator is the first character has the root as parent; a path without
// separator is its own parent.
juce::String padreDeTexto(const juce::String& ruta);

// Whether two paths name the same file as the file system sees them.
bool mismaRuta(const juce::String& a, const juce::String& b);
bool mismaRuta(const juce::File& a, const juce::File& b);

// `ruta` is `base` or lies beneath it, step by step (both normalised).
bool mismaOMasAdentro(const juce::String& ruta, const juce::String& base);

// The text with every run of separators made one, as the file system reads
// it ("//X.vst3" is "/X.vst3"); a trailing separator goes, except the root's.
// On Windows the two leading backslashes of a network path stay.
juce::String normalizarRuta(const juce::String& ruta);

// A text equal for two paths exactly when `mismaRuta` says they are the same:
// for sets and maps of paths.
juce::String claveDeRuta(const juce::String& ruta);

// What is wrong with one name of a package's path on this file system, as
// the end of a sentence about the entry; nothing when it is fine. Windows
// applies its rules (NombresDeWindows.h); Linux takes every name.
std::optional<juce::String> problemaDelNombre(const juce::String& segmento);

// The path made from text in the file class's form (separators of the platform,
// no trailing separator).
juce::File archivoDeRuta(const juce::String& ruta);

// The same path in the form the file system takes past the old limit of 260
// characters, for the file class's own calls (folders, streams, times) deep
// inside a bundle: the \\?\ form on Windows (RutaWin32.h), the path itself
// elsewhere. For the calls only: never shown to the user or kept.
juce::File formaLarga(const juce::File& ruta);

// The child `nombre` of a folder, the name taken literally as one component.
// File::getChildFile reads a name that begins with "~" as a home folder ("~"
// is the user's own, "~root" root's): never use it with a name read from disk,
// a package or the page.
juce::File rutaHija(const juce::File& carpeta, const juce::String& nombre);

} // namespace center::plataforma
