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

void escribirLista(juce::MemoryOutputStream& salida, const juce::StringArray& textos)
{
    salida << '[';
    for (int i = 0; i < textos.size(); ++i)
    {
        if (i > 0)
            salida << ',';
        escribirCadena(salida, textos[i]);
    }
    salida << ']';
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

juce::String textoDeEstado(const EstadoEnDisco& enDisco, const ContenidoDelAlmacen& almacen,
                           const std::vector<Retenido>& retenidos,
                           const std::vector<PluginAnotado>* retirados)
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
        salida << ':';
        escribirLista(salida, bundle.carpetas);
    }
    salida << "},\"carpeta\":";
    escribirCadena(salida, enDisco.carpeta);
    salida << ",\"almacen\":{\"desactivados\":";
    escribirLista(salida, almacen.desactivados);
    salida << ",\"guardadas\":{";
    primero = true;
    for (const auto& g : almacen.guardadas)
    {
        if (!std::exchange(primero, false))
            salida << ',';
        escribirCadena(salida, g.bundle);
        salida << ':';
        escribirLista(salida, g.versiones);
    }
    salida << "}},\"retenidos\":{";
    primero = true;
    for (const auto& r : retenidos)
    {
        if (!std::exchange(primero, false))
            salida << ',';
        escribirCadena(salida, r.sku);
        salida << ':';
        escribirCadena(salida, r.version);
    }
    salida << '}';
    if (retirados != nullptr)
    {
        salida << ",\"retirados\":[";
        primero = true;
        for (const auto& p : *retirados)
        {
            if (!std::exchange(primero, false))
                salida << ',';
            salida << "{\"sku\":";
            escribirCadena(salida, p.sku);
            salida << ",\"nombre\":";
            escribirCadena(salida, p.nombre);
            salida << ",\"bundle\":";
            escribirCadena(salida, p.bundle);
            salida << '}';
        }
        salida << ']';
    }
    salida << '}';
    return salida.toUTF8();
}

juce::var estadoParaLaPagina(const Argumentos& argumentos)
{
    const auto* skus = argumento(argumentos, 0).getArray();
    const auto nombres = nombresDeLaPagina(argumentos);
    if (skus == nullptr || !nombres)
    {
        const auto enDisco = leerEstadoEnDisco(nombres);
        return jsonEscrito(textoDeEstado(enDisco, almacenParaElEstado(enDisco), leerRetenidos()));
    }
    juce::StringArray delCatalogo;
    delCatalogo.ensureStorageAllocated(skus->size());
    for (const auto& sku : *skus)
        delCatalogo.add(sku.toString());
    const auto estado = leerEstadoConRetirados(delCatalogo, *nombres);
    return jsonEscrito(textoDeEstado(estado.enDisco, almacenParaElEstado(estado.enDisco), leerRetenidos(),
                                     &estado.retirados));
}

} // namespace center
