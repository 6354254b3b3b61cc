#pragma once

#include "Puente/Resultado.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace center
{

// Answers the page's `estado` from a thread of its own, so that reading
// thousands of bundles never holds the message thread. A call that arrives
// while a reading is under way waits for the next one, and every call waiting
// when a reading starts is answered by it (calls with other arguments by a
// reading of their own in the same round): a burst of finished jobs costs
// two readings, not one each. Completions run on the message thread, in the
// order the calls came.
class LecturaDeEstado : private juce::Thread
{
public:
    using Leer = std::function<juce::var(const Argumentos&)>;

    // `leer` makes the document (the engine's `estado` unless a test gives
    // another).
    explicit LecturaDeEstado(Leer leer);
    // Waits for the reading under way; calls not yet read are dropped (the
    // page that made them is going away).
    ~LecturaDeEstado() override;

    void pedir(const Argumentos& argumentos, Completar completar);

private:
    struct Pedido
    {
        Argumentos argumentos;
        Completar completar;
    };

    void run() override;

    Leer leer;
    std::mutex cerrojo;
    std::vector<Pedido> pendientes;
    // Cleared on destruction: completions posted before then do nothing.
    std::shared_ptr<std::atomic<bool>> vivo = std::make_shared<std::atomic<bool>>(true);

    JUCE_DECLARE_NON_COPYABLE(LecturaDeEstado)
};

} // namespace center
