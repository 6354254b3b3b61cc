/*
 * Hands job progress to the message thread: both posting methods wrap their work with `vigencia`
 * before `callAsync`, and `cerrar` ends that same `vigencia`, which stops work still waiting
 * there.
 */
#include "Motor/Trabajos/Tareas.h"

#include <juce_events/juce_events.h>

namespace center
{

CanalDeProgreso::CanalDeProgreso(Emisor e) : emisor(std::move(e)) {}

CanalDeProgreso::~CanalDeProgreso()
{
    cerrar();
}

void CanalDeProgreso::avisarProgreso(const Tarea& tarea, const juce::String& fase, double avance,
                                     const juce::String& mensaje) const
{
    // Classes are compared by value: apart from `claseMover`, one at or above `claseRevertir`
    // reports as "version" and one below it as "instalar", so their order matters.
    const juce::String clase = tarea.clase == claseMover      ? "mover"
                               : tarea.clase >= claseRevertir ? "version" // the version store's jobs
                                                              : "instalar";
    // The delivery carries its own copies: it may run after this channel is gone.
    juce::MessageManager::callAsync(vigencia.mientrasSiga(
        [entregar = emisor, sku = tarea.etiqueta, fase, avance, mensaje, clase]
        {
            // Calling an empty `std::function` would throw, here on the message thread.
            if (entregar)
                entregar(sku, fase, avance, mensaje, clase);
        }));
}

void CanalDeProgreso::publicar(std::function<void()> entrega) const
{
    juce::MessageManager::callAsync(vigencia.mientrasSiga(
        [entrega = std::move(entrega)]
        {
            if (entrega)
                entrega();
        }));
}

void CanalDeProgreso::cerrar()
{
    vigencia.terminar();
}

juce::var documentoDeProgreso(const juce::String& sku, const juce::String& fase, double avance,
                              const juce::String& mensaje, const juce::String& tarea)
{
    auto* objeto = new juce::DynamicObject();
    // The `var` holds a counted reference, so `objeto` stays valid while it is filled and needs no
    // delete.
    juce::var documento(objeto);
    objeto->setProperty("sku", sku);
    objeto->setProperty("fase", fase);
    objeto->setProperty("avance", avance);
    objeto->setProperty("mensaje", mensaje);
    objeto->setProperty("tarea", tarea);
    return documento;
}

} // namespace center
