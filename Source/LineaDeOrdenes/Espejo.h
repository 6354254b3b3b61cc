#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// A copy of the catalogue and of everything it names (packages, thumbnails,
// banner pictures, videos) under the paths the service uses, so that any
// static web server serving the folder stands in for the service's catalogue
// and downloads. The copied catalogue names only what the folder holds whole.
namespace center::ordenes
{

struct OpcionesDeEspejo
{
    bool json = false;
    bool podar = false;     // remove what the new catalogue no longer names
    bool verificar = false; // hash every package again, not only the changed ones
};

// The exit code: 0, 2 when a file could not be copied, 3 without a
// catalogue, or the signal's code.
int espejo(const juce::String& api, const juce::String& carpeta, const OpcionesDeEspejo& opciones);

// Where a catalogue address goes inside the mirror, as steps below its
// "v1/descargas/" folder: a relative address as it is, an absolute http(s)
// one under "externo/", its host and its decoded steps. Nothing for one the
// mirror cannot hold: empty, "." or ".." steps, or steps that are or decode
// to something with "/", "\", NUL or another control character, and the
// addresses the page resolves against itself ("./").
std::optional<juce::StringArray> pasosEnElEspejo(const juce::String& direccion);

// A failed download's sentence for the command line: when the package at
// `direccion` answers 404, that the server (a mirror that lacks it, most
// likely) does not have it; otherwise `mensaje` as it is.
juce::String conFaltaDelPaquete(const juce::String& direccion, const juce::String& mensaje);

} // namespace center::ordenes
