#pragma once

#include <juce_core/juce_core.h>

// A copy of the catalogue and of everything it names (packages, thumbnails,
// banner pictures, videos) under the paths the service uses, so that any
// static web server serving the folder stands in for the service's catalogue
// and downloads.
namespace center::ordenes
{

// The exit code: 0, 2 when a file could not be copied, 3 without a
// catalogue, or the signal's code.
int espejo(const juce::String& api, const juce::String& carpeta, bool json);

// Where a catalogue address goes inside the mirror (relative to its
// "v1/descargas/" folder, steps as they are on disk): a relative address as it
// is, an absolute http(s) one under "externo/" and its host; nothing for one
// that is not safe to write (empty, "." or ".." steps, control characters,
// backslashes) or that the page resolves against itself ("./").
juce::String rutaEnElEspejo(const juce::String& direccion);

} // namespace center::ordenes
