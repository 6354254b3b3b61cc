/*
 * Writes the engine's reading of the disk as the JSON text the page gets for `estado`.
 * estadoParaLaPagina chooses one of two readings by the shape of its arguments, adds the store and
 * the held versions, and passes all of it to textoDeEstado. The helpers append to one memory
 * stream instead of building JUCE objects, so the cost follows the length of the text. Keys,
 * colons and braces are literals here, while escribirSerie places the commas.
 */
#include "Puente/EstadoParaLaPagina.h"

namespace center
{
namespace
{
// Most names and folders need no escape at all: those go as they are, the
// rest through JUCE's own escaping.
bool sinEscapes(const juce::String& texto)
{
    // Steps through the text by pointer because JUCE strings are UTF-8: indexing would count from
    // the start for each character.
    for (auto p = texto.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        // Stricter than JSON asks: anything from 0x7f up also counts as needing an escape, so the
        // raw path writes plain printable ASCII only. "Piano 2" goes raw, "Señal" through
        // escapeString.
        if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\')
            return false;
    }
    return true;
}

void escribirCadena(juce::MemoryOutputStream& salida, const juce::String& texto)
{
    // escapeString gives the text without its surrounding quotes, so both branches rely on the two
    // written here.
    salida << '"';
    if (sinEscapes(texto))
        salida.write(texto.toRawUTF8(), texto.getNumBytesAsUTF8());
    else
        salida << juce::JSON::escapeString(texto);
    salida << '"';
}

// `abre`, each element of `lista` as `escribir` writes it, comma-separated, `cierra`.
template <typename Lista, typename Escribir>
void escribirSerie(juce::MemoryOutputStream& salida, char abre, const Lista& lista, Escribir escribir,
                   char cierra)
{
    salida << abre;
    bool primero = true;
    for (const auto& elemento : lista)
    {
        // exchange hands back the old value, so the first element sees true and gets no comma, and
        // later ones see false. Three elements give two commas; an empty list gives just the two
        // delimiters.
        if (!std::exchange(primero, false))
            salida << ',';
        escribir(elemento);
    }
    salida << cierra;
}

void escribirLista(juce::MemoryOutputStream& salida, const juce::StringArray& textos)
{
    escribirSerie(
        salida, '[', textos, [&](const juce::String& t) { escribirCadena(salida, t); }, ']');
}

// "clave":
void escribirClave(juce::MemoryOutputStream& salida, const juce::String& clave)
{
    escribirCadena(salida, clave);
    salida << ':';
}
} // namespace

std::optional<juce::StringArray> nombresDeLaPagina(const Argumentos& argumentos)
{
    // An empty list is not the same as no list: it returns a present but empty array, which
    // estadoParaLaPagina still counts as names given.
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
    salida << "{\"instalados\":";
    // The bundles are walked twice because the page wants two objects under the same keys: a
    // bundle A at 1.2 in folder X gives "instalados":{"A":"1.2"} and then
    // "ubicaciones":{"A":["X"]}.
    escribirSerie(
        salida, '{', enDisco.bundles,
        [&](const BundleInstalado& b)
        {
            escribirClave(salida, b.nombre);
            escribirCadena(salida, b.version);
        },
        '}');
    salida << ",\"ubicaciones\":";
    escribirSerie(
        salida, '{', enDisco.bundles,
        [&](const BundleInstalado& b)
        {
            escribirClave(salida, b.nombre);
            escribirLista(salida, b.carpetas);
        },
        '}');
    salida << ",\"carpeta\":";
    escribirCadena(salida, enDisco.carpeta);
    // Opens the nested object that the "}" written just before "retenidos" closes; parts added
    // between the two land inside "almacen".
    salida << ",\"almacen\":{\"desactivados\":";
    escribirLista(salida, almacen.desactivados);
    salida << ",\"guardadas\":";
    escribirSerie(
        salida, '{', almacen.guardadas,
        [&](const GuardadasDeUnBundle& g)
        {
            escribirClave(salida, g.bundle);
            escribirLista(salida, g.versiones);
        },
        '}');
    salida << "},\"retenidos\":";
    escribirSerie(
        salida, '{', retenidos,
        [&](const Retenido& r)
        {
            escribirClave(salida, r.sku);
            escribirCadena(salida, r.version);
        },
        '}');
    // Null leaves the key out, while an empty list writes "retirados":[], so the page can tell
    // "not looked for" from "none found".
    if (retirados != nullptr)
    {
        salida << ",\"retirados\":";
        escribirSerie(
            salida, '[', *retirados,
            [&](const PluginAnotado& p)
            {
                salida << "{\"sku\":";
                escribirCadena(salida, p.sku);
                salida << ",\"nombre\":";
                escribirCadena(salida, p.nombre);
                salida << ",\"bundle\":";
                escribirCadena(salida, p.bundle);
                salida << '}';
            },
            ']');
    }
    salida << '}';
    return salida.toUTF8();
}

juce::var estadoParaLaPagina(const Argumentos& argumentos)
{
    // The pointer outlives the var that argumento returns because copies of a var share one
    // counted array, and `argumentos` keeps it alive during the call.
    const auto* skus = argumento(argumentos, 0).getArray();
    const auto nombres = nombresDeLaPagina(argumentos);
    // One list alone is not enough for the withdrawn plug-ins. Names without skus still narrow
    // this plain reading, since `nombres` is passed on as it came.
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
