#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstddef>
#include <functional>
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
// time limit); nothing for a refused path, a failed fetch, an answer other
// than 200, or when `debeParar` says so.
std::optional<Medio> traer(const juce::String& servicio, const juce::String& pedida,
                           const std::function<bool()>& debeParar = {});

} // namespace medios

// The page's requests for them, each read on a thread of its own so that the
// window never waits on the network.
class MediosParaLaPagina
{
public:
    // `servicio` gives the address the requests go to (the engine's, unless
    // a test gives another).
    explicit MediosParaLaPagina(std::function<juce::String()> servicio);
    // Stops the requests under way and waits for them.
    ~MediosParaLaPagina();

    // False, with nothing started, for a path that is not one of ours; else
    // `listo` is called once, on a worker thread, with the file or nothing.
    bool pedir(const juce::String& pedida, std::function<void(std::optional<medios::Medio>)> listo);

private:
    std::function<juce::String()> servicio;
    juce::ThreadPool hilos{4};
    std::atomic<bool> parar{false};

    JUCE_DECLARE_NON_COPYABLE(MediosParaLaPagina)
};
} // namespace center
