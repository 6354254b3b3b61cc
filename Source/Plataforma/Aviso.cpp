/*
 * Walks the text once, copying plain stretches as they are and wrapping each https address in an
 * anchor.
 */
#include "Plataforma/Aviso.h"

namespace center::plataforma
{

juce::String conEnlaces(const juce::String& texto)
{
    juce::String resultado;
    int desde = 0;
    for (;;)
    {
        const int inicio = texto.indexOf(desde, "https://");
        if (inicio < 0)
            break;
        int fin = inicio;
        // Quotes and angle brackets also end an address, as they would break the anchor's markup.
        while (fin < texto.length() && !juce::CharacterFunctions::isWhitespace(texto[fin]) &&
               texto[fin] != '"' && texto[fin] != '<' && texto[fin] != '>')
            ++fin;
        const auto direccion = texto.substring(inicio, fin);
        resultado << texto.substring(desde, inicio) << "<a href=\"" << direccion << "\">" << direccion
                  << "</a>";
        // At least eight characters past `inicio`, so the loop moves on.
        desde = fin;
    }
    return resultado + texto.substring(desde);
}

} // namespace center::plataforma
