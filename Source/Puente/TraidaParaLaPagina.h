#pragma once

#include "Puente/Resultado.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

namespace center
{

// The service's catalogue data, fetched for the page by the engine. On
// Windows the page's origin is https://juce.backend, and a service over plain
// http that is not this computer (a studio's mirror) is mixed content the
// page may not read; the engine reads it under its own rules for small
// answers (agent, time limit, redirects checked, a bound on the size).
//
// `pedir([ruta])`: a GET of `ruta` (under /v1/center/, letters, digits and
// "/-_." only, no step "..") at the service the engine uses. Answers
// {estado, cuerpo} with the status and the body as text, or {error} with a
// Spanish sentence. Requests run on threads of their own; completions come on
// the message thread, never after the object is gone.
class TraidaParaLaPagina
{
public:
    // `servicio` gives the address the requests go to (the engine's, unless
    // a test gives another).
    explicit TraidaParaLaPagina(std::function<juce::String()> servicio);
    // Stops the requests under way and waits for them.
    ~TraidaParaLaPagina();

    void pedir(const Argumentos& argumentos, Completar completar);

    // Whether the page may ask for `ruta` this way.
    static bool rutaAdmitida(const juce::String& ruta);

    static constexpr size_t tamanoMaximo = size_t{16} << 20;

private:
    std::function<juce::String()> servicio;
    juce::ThreadPool hilos{2};
    // Cleared on destruction: completions posted before then do nothing.
    std::shared_ptr<std::atomic<bool>> vivo = std::make_shared<std::atomic<bool>>(true);

    JUCE_DECLARE_NON_COPYABLE(TraidaParaLaPagina)
};

} // namespace center
