#include "Motor/Trabajos/DireccionesDeDescarga.h"

namespace center
{

juce::String direccionParaPedir(const juce::String& direccion)
{
    juce::String resultado;
    for (auto* p = direccion.toRawUTF8(); *p != 0; ++p)
    {
        const auto byte = static_cast<unsigned char>(*p);
        if (byte <= 0x20 || byte >= 0x7f)
            resultado << '%'
                      << juce::String::toHexString(static_cast<int>(byte)).toUpperCase().paddedLeft('0', 2);
        else
            resultado << static_cast<char>(byte);
    }
    return resultado;
}

bool esDireccionDeDescarga(const juce::String& direccion)
{
    // The HTTP client would also read local files and speak FTP, LDAP, SMB...
    // for whatever scheme it is given: only the scheme itself (in any case),
    // then "//" and a host made of printable characters.
    const auto dosPuntos = direccion.indexOfChar(':');
    if (dosPuntos <= 0)
        return false;
    const auto esquema = direccion.substring(0, dosPuntos);
    if (!esquema.equalsIgnoreCase("http") && !esquema.equalsIgnoreCase("https"))
        return false;
    const auto resto = direccion.substring(dosPuntos + 1);
    if (!resto.startsWith("//"))
        return false;
    const auto autoridad = resto.substring(2)
                               .upToFirstOccurrenceOf("/", false, false)
                               .upToFirstOccurrenceOf("?", false, false)
                               .upToFirstOccurrenceOf("#", false, false);
    if (autoridad.isEmpty() || autoridad.containsChar('\\'))
        return false;
    for (auto c : autoridad)
        if (c <= 0x20 || c == 0x7f)
            return false;
    return true;
}

juce::String resolverDireccion(const juce::String& base, const juce::String& destino)
{
    const auto dosPuntos = destino.indexOfChar(':');
    const auto primerCorte = destino.indexOfAnyOf("/?#");
    if (dosPuntos > 0 && (primerCorte < 0 || dosPuntos < primerCorte))
        return destino; // has a scheme of its own
    const auto esquema = base.upToFirstOccurrenceOf(":", false, false);
    if (destino.startsWith("//"))
        return esquema + ":" + destino;
    const auto resto = base.fromFirstOccurrenceOf("://", false, false);
    const auto finAutoridad = resto.indexOfAnyOf("/?#");
    const auto origen = esquema + "://" + (finAutoridad < 0 ? resto : resto.substring(0, finAutoridad));
    if (destino.startsWith("/"))
        return origen + destino;
    const auto ruta = finAutoridad < 0 ? juce::String("/")
                                       : resto.substring(finAutoridad)
                                             .upToFirstOccurrenceOf("?", false, false)
                                             .upToFirstOccurrenceOf("#", false, false);
    if (destino.startsWith("?"))
        return origen + ruta + destino;
    return origen + ruta.upToLastOccurrenceOf("/", true, false) + destino;
}

} // namespace center
