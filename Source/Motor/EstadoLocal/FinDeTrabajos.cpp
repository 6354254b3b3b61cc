#include "Motor/EstadoLocal/FinDeTrabajos.h"

#include "Motor/EstadoLocal/Ubicaciones.h"

#include <atomic>

namespace center
{
namespace
{
juce::File marca()
{
    return carpetaDeDatos().getChildFile("fin-de-trabajo");
}

// Tells this process's marks from the others'.
const juce::String& estaCopia()
{
    static const juce::String id = juce::Uuid().toString();
    return id;
}
} // namespace

void marcarFinDeTrabajo()
{
    static std::atomic<juce::int64> cuenta{0};
    const auto archivo = marca();
    // Written beside and renamed into place: a reader never sees half of it.
    if (archivo.getParentDirectory().createDirectory())
        archivo.replaceWithText(estaCopia() + " " + juce::String(++cuenta));
}

VigiaDeTrabajos::VigiaDeTrabajos(std::function<void()> alTerminarOtro, int cadaMs)
    : aviso(std::move(alTerminarOtro)), visto(marca().loadFileAsString())
{
    startTimer(cadaMs);
}

VigiaDeTrabajos::~VigiaDeTrabajos()
{
    stopTimer();
}

void VigiaDeTrabajos::revisar()
{
    const auto ahora = marca().loadFileAsString();
    if (ahora == visto)
        return;
    visto = ahora;
    if (ahora.upToFirstOccurrenceOf(" ", false, false) != estaCopia() && aviso)
        aviso();
}

} // namespace center
