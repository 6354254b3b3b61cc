#include "LineaDeOrdenes/Espejo.h"

#include "LineaDeOrdenes/Salida.h"

namespace center::ordenes
{

// The mirror's folder is written through the Linux platform layer's folder
// walks by descriptor (Plataforma/Recinto.h), which Windows does not have yet:
// the command says so and does nothing.
int espejo(const juce::String&, const juce::String&, const OpcionesDeEspejo&)
{
    escribirError(juce::String::fromUTF8("La orden espejo todavía no está en Windows: haz el espejo con "
                                         "Velmorand Center para Linux (o en WSL) y "
                                         "sírvelo desde cualquier servidor web."));
    return 1;
}

} // namespace center::ordenes
