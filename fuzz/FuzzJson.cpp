// JSON texts and the page's messages as any text: the depth bound holds
// before JUCE's parser runs, whatever parses reads back the same after being
// written again, and a message is a message or nothing.
#include "Entorno.h"
#include "Json/Json.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t tamano)
{
    const auto* crudo = reinterpret_cast<const char*>(datos);
    // Texts reach the readers decoded from UTF-8 (files are checked, the page
    // and the service send UTF-8).
    if (!juce::CharPointer_UTF8::isValidString(crudo, static_cast<int>(tamano)))
        return 0;
    const auto texto = juce::String::fromUTF8(crudo, static_cast<int>(tamano));

    const auto valor = center::analizarJson(texto);
    if (!valor.isVoid())
    {
        // Written as the program writes and read again: the same value.
        for (const bool unaLinea : {true, false})
        {
            const auto escrito = juce::JSON::toString(valor, unaLinea);
            const auto otraVez = center::analizarJson(escrito);
            EXIGIR(juce::JSON::toString(otraVez, true) == juce::JSON::toString(valor, true));
        }
    }

    // A message that is not too deep reads as any text does; one that is never
    // brings more than the call's top level back.
    const auto mensaje = center::analizarMensajeDeLaPagina(texto);
    if (center::prepararJson(texto))
        EXIGIR(juce::JSON::toString(mensaje, true) == juce::JSON::toString(valor, true));
    else
        EXIGIR(valor.isVoid() &&
               (mensaje.isVoid() || (mensaje.isObject() && !mensaje["payload"].hasProperty("params") &&
                                     !mensaje["payload"].hasProperty("name"))));
    return 0;
}
