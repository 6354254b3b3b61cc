#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>
#include <vector>

namespace center
{

// The catalogue's pictures and videos, fetched for the page by the engine.
// From WebView2's https://juce.backend a service over plain http that is not
// this computer (a studio's mirror) is mixed content: the browser will not
// show its <img> and <video>. There the page asks its own origin for
// `prefijo` + the service path instead, and the engine reads that path from
// the service it already uses, under its own rules (agent, time limit,
// redirects checked) and a bound on the size.
namespace medios
{

// What the page asks for, before the service's own path.
inline constexpr const char* prefijo = "/medios";

inline constexpr size_t tamanoMaximo = size_t{48} << 20;

struct Medio
{
    std::vector<std::byte> datos;
    juce::String tipoMime;
};

// The service path for a page request (`/medios/v1/descargas/...`), when it
// names a picture or a video the page may have this way; nothing for any
// other path, a step "." or "..", or an encoded separator.
std::optional<juce::String> rutaEnElServicio(const juce::String& pedida);

// The media type a file of that name is served with; empty when it is none of ours.
juce::String tipoDe(const juce::String& ruta);

// Reads the request's file from `servicio` (blocking, within the engine's
// time limit); nothing for a refused path, a failed fetch or an answer other
// than 200.
std::optional<Medio> traer(const juce::String& servicio, const juce::String& pedida);

} // namespace medios
} // namespace center
