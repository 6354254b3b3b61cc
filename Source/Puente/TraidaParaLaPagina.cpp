/*
 * Fetches service data for the page off the message thread. A request is checked and its address
 * built on the calling thread; a pool job then does the blocking fetch and posts the answer to the
 * message thread. The shared flag `vivo` ties these stages together: the fetch polls it to stop
 * early, and the posted completion checks it before calling back.
 */
#include "Puente/TraidaParaLaPagina.h"

#include "Motor/Trabajos/TraidaEnMemoria.h"

#include <juce_events/juce_events.h>

namespace center
{

TraidaParaLaPagina::TraidaParaLaPagina(std::function<juce::String()> s) : servicio(std::move(s)) {}

TraidaParaLaPagina::~TraidaParaLaPagina()
{
    // Cleared before the wait, which has no time limit: the running fetches see the flag and give
    // up.
    vivo->store(false);
    hilos.removeAllJobs(true, -1);
}

bool TraidaParaLaPagina::rutaAdmitida(const juce::String& ruta)
{
    static const juce::String prefijo = "/v1/center/";
    if (!ruta.startsWith(prefijo) || ruta.length() == prefijo.length() || ruta.length() > 200)
        return false;
    if (!ruta.containsOnly("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/-_."))
        return false;
    juce::StringArray pasos;
    // Without its leading slash the path yields no empty first step, so an empty one means a
    // doubled or final slash: "/v1/center/a//b" gives v1, center, a, "", b and is refused.
    pasos.addTokens(ruta.substring(1), "/", {});
    return !pasos.contains("") && !pasos.contains(".") && !pasos.contains("..");
}

void TraidaParaLaPagina::pedir(const Argumentos& argumentos, Completar completar)
{
    const auto ruta = argumento(argumentos, 0).toString();
    if (!rutaAdmitida(ruta))
    {
        completar(resultado(false, "Pedido al servicio no admitido."));
        return;
    }
    const auto direccion = servicio().trimCharactersAtEnd("/") + ruta;
    // The job and its completion share the flag itself, so neither touches `this`.
    auto seguir = vivo;
    hilos.addJob(
        [direccion, seguir, completar = std::move(completar)]() mutable
        {
            const auto traida = traerEnMemoria(direccion, tamanoMaximo, [seguir] { return !seguir->load(); });
            auto* respuesta = new juce::DynamicObject();
            if (traida.error != nullptr)
            {
                respuesta->setProperty("ok", false);
                respuesta->setProperty("error", juce::String::fromUTF8(traida.error));
            }
            else
            {
                respuesta->setProperty("estado", traida.estado);
                respuesta->setProperty(
                    "cuerpo", juce::String::fromUTF8(static_cast<const char*>(traida.cuerpo.getData()),
                                                     static_cast<int>(traida.cuerpo.getSize())));
            }
            juce::MessageManager::callAsync(
                [seguir, completar = std::move(completar), valor = juce::var(respuesta)]
                {
                    if (seguir->load())
                        completar(valor);
                });
        });
}

} // namespace center
