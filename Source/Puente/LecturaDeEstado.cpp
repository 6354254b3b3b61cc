/*
 * Gathers `estado` calls into rounds: pedir queues a call and wakes the thread, and run takes the
 * whole queue, reads it and posts a single message that completes the round. The mutex guards the
 * queue alone and is never held during a reading.
 */
#include "Puente/LecturaDeEstado.h"

#include <juce_events/juce_events.h>

#include <unordered_map>

namespace center
{

LecturaDeEstado::LecturaDeEstado(Leer l) : juce::Thread("estado"), leer(std::move(l)) {}

LecturaDeEstado::~LecturaDeEstado()
{
    vivo->store(false);
    signalThreadShouldExit();
    notify();
    // Waits without limit because the thread uses `leer` and the queue, members destroyed right
    // after this.
    stopThread(-1);
}

void LecturaDeEstado::pedir(const Argumentos& argumentos, Completar completar)
{
    {
        const std::lock_guard<std::mutex> bloqueo(cerrojo);
        pendientes.push_back({argumentos, std::move(completar)});
    }
    if (isThreadRunning())
        notify();
    else
        startThread();
}

void LecturaDeEstado::run()
{
    while (!threadShouldExit())
    {
        std::vector<Pedido> ronda;
        {
            const std::lock_guard<std::mutex> bloqueo(cerrojo);
            ronda.swap(pendientes);
        }
        if (ronda.empty())
        {
            // A notify sent between the swap and this wait is not lost: the thread's event stays
            // signalled, so wait returns at once and the loop finds the call.
            wait(-1);
            continue;
        }
        // Calls with the same arguments share one document.
        std::unordered_map<juce::String, juce::var> leidos;
        std::vector<juce::var> respuestas;
        respuestas.reserve(ronda.size());
        for (const auto& pedido : ronda)
        {
            // The arguments' JSON text is the key: calls A, B, A cost two readings and still get
            // three answers, matched by index below.
            const auto clave = juce::JSON::toString(juce::var(pedido.argumentos), true);
            auto hecho = leidos.find(clave);
            if (hecho == leidos.end())
            {
                if (threadShouldExit())
                    return;
                hecho = leidos.emplace(clave, leer(pedido.argumentos)).first;
            }
            respuestas.push_back(hecho->second);
        }
        juce::MessageManager::callAsync(
            [seguir = vivo, ronda = std::move(ronda), respuestas = std::move(respuestas)]
            {
                if (!seguir->load())
                    return;
                for (size_t i = 0; i < ronda.size(); ++i)
                    ronda[i].completar(respuestas[i]);
            });
    }
}

} // namespace center
