#include "Puente/EstadoParaLaPagina.h"

namespace center
{
namespace
{
// Most names and folders need no escape at all: those go as they are, the
// rest through JUCE's own escaping.
bool sinEscapes(const juce::String& texto)
{
    for (auto p = texto.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\')
            return false;
    }
    return true;
}

void escribirCadena(juce::MemoryOutputStream& salida, const juce::String& texto)
{
    salida << '"';
    if (sinEscapes(texto))
        salida.write(texto.toRawUTF8(), texto.getNumBytesAsUTF8());
    else
        salida << juce::JSON::escapeString(texto);
    salida << '"';
}
} // namespace

std::optional<juce::StringArray> nombresDeLaPagina(const Argumentos& argumentos)
{
    const auto* lista = argumento(argumentos, 1).getArray();
    if (lista == nullptr)
        return std::nullopt;
    juce::StringArray nombres;
    nombres.ensureStorageAllocated(lista->size());
    for (const auto& elemento : *lista)
        nombres.add(elemento.toString());
    return nombres;
}

juce::String textoDeEstado(const EstadoEnDisco& enDisco)
{
    juce::MemoryOutputStream salida;
    salida << "{\"instalados\":{";
    bool primero = true;
    for (const auto& bundle : enDisco.bundles)
    {
        if (!std::exchange(primero, false))
            salida << ',';
        escribirCadena(salida, bundle.nombre);
        salida << ':';
        escribirCadena(salida, bundle.version);
    }
    salida << "},\"ubicaciones\":{";
    primero = true;
    for (const auto& bundle : enDisco.bundles)
    {
        if (!std::exchange(primero, false))
            salida << ',';
        escribirCadena(salida, bundle.nombre);
        salida << ":[";
        for (int i = 0; i < bundle.carpetas.size(); ++i)
        {
            if (i > 0)
                salida << ',';
            escribirCadena(salida, bundle.carpetas[i]);
        }
        salida << ']';
    }
    salida << "},\"carpeta\":";
    escribirCadena(salida, enDisco.carpeta);
    salida << '}';
    return salida.toUTF8();
}

juce::var estadoParaLaPagina(const Argumentos& argumentos)
{
    return jsonEscrito(textoDeEstado(leerEstadoEnDisco(nombresDeLaPagina(argumentos))));
}

} // namespace center
