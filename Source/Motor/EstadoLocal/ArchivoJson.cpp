/*
 * Carries JSON values between files and JUCE vars; text from a file and text read elsewhere both
 * pass through jsonDeTexto.
 */
#include "Motor/EstadoLocal/ArchivoJson.h"

#include "Json/Json.h"
#include "Plataforma/Archivos.h"

namespace center
{

juce::String leerTexto(const juce::File& archivo, size_t maximo)
{
    const auto datos = plataforma::leerArchivoRegular(archivo, maximo);
    if (!datos || datos->isEmpty())
        return {};
    // The size must fit an int; the default limit of 16777216 bytes does.
    return juce::String::createStringFromData(datos->getData(), static_cast<int>(datos->getSize()));
}

juce::var leerJson(const juce::File& archivo)
{
    return jsonDeTexto(leerTexto(archivo));
}

juce::var jsonDeTexto(const juce::String& texto)
{
    if (texto.isEmpty())
        return {};
    return analizarJson(texto);
}

juce::String textoJson(const juce::var& valor)
{
    // JUCE writes CR LF already; make sure of it whatever the platform.
    auto texto = juce::JSON::toString(valor, false);
    // Pairs are reduced to LF first, since otherwise an existing CR LF would become CR CR LF.
    return texto.replace("\r\n", "\n").replace("\n", "\r\n");
}

bool escribirJson(const juce::File& archivo, const juce::var& valor, bool soloUsuario)
{
    const auto texto = textoJson(valor);
    // The raw pointer belongs to `texto`, which must outlive the call.
    return plataforma::reemplazarArchivo(archivo, texto.toRawUTF8(), texto.getNumBytesAsUTF8(), soloUsuario);
}

} // namespace center
