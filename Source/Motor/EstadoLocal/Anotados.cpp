/*
 * Keeps the list of installed plug-ins as one JSON file that is rewritten whole: the functions
 * that change it load all the entries, edit them in memory and pass them to a single writer.
 * Nothing is cached, so a call works from what is on disk at that moment. The load, edit and write
 * steps take no lock here, so the caller has to hold the engine lock or two processes could
 * overwrite each other's entries. The comparison with the catalogue only reads.
 */
#include "Motor/EstadoLocal/Anotados.h"

#include "Motor/EstadoLocal/ArchivoJson.h"
#include "Motor/EstadoLocal/Ubicaciones.h"

#include <algorithm>
#include <unordered_set>

namespace center
{

namespace
{
// The program writes a line per plug-in; a larger file is not its own.
constexpr size_t anotadosMaximo = 1 << 20;

// A missing member, or an element that is not an object, gives empty text, which the reader's
// checks then judge.
juce::String campo(const juce::var& objeto, const char* nombre)
{
    return objeto.getProperty(nombre, {}).toString();
}

void guardar(const std::vector<PluginAnotado>& plugins)
{
    juce::Array<juce::var> lista;
    for (const auto& p : plugins)
    {
        // The var made from this pointer below shares ownership by reference count, so nothing is
        // deleted by hand.
        auto* o = new juce::DynamicObject();
        o->setProperty("sku", p.sku);
        o->setProperty("nombre", p.nombre);
        o->setProperty("bundle", p.bundle);
        o->setProperty("version", p.version);
        lista.add(juce::var(o));
    }
    auto* documento = new juce::DynamicObject();
    documento->setProperty("version", 1);
    documento->setProperty("plugins", lista);
    if (carpetaDeDatos().createDirectory().wasOk())
        escribirJson(archivoDeAnotados(), juce::var(documento));
}
} // namespace

juce::File archivoDeAnotados()
{
    return carpetaDeDatos().getChildFile("instalados.json");
}

std::vector<PluginAnotado> leerAnotados()
{
    std::vector<PluginAnotado> plugins;
    const auto documento = jsonDeTexto(leerTexto(archivoDeAnotados(), anotadosMaximo));
    if (const auto* lista = documento.getProperty("plugins", {}).getArray())
        for (const auto& e : *lista)
        {
            PluginAnotado p{campo(e, "sku"), campo(e, "nombre"), campo(e, "bundle"), campo(e, "version")};
            // Rejected entries also vanish from the file at the next write, since writers save
            // what this returned.
            if (p.sku.isNotEmpty() && esNombreDeBundle(p.bundle))
                plugins.push_back(std::move(p));
        }
    return plugins;
}

void anotarInstalado(const PluginAnotado& plugin)
{
    if (plugin.sku.isEmpty() || !esNombreDeBundle(plugin.bundle))
        return;
    auto plugins = leerAnotados();
    bool hallado = false;
    // The loop runs on after a match, so repeated entries of one sku are all updated.
    for (auto& p : plugins)
        if (p.sku == plugin.sku)
        {
            p = plugin;
            hallado = true;
        }
    if (!hallado)
        plugins.push_back(plugin);
    guardar(plugins);
}

std::vector<PluginAnotado> anotadosFueraDe(const juce::Array<juce::var>& skus,
                                           const juce::Array<juce::var>& bundles)
{
    std::vector<PluginAnotado> fuera;
    auto anotados = leerAnotados();
    if (anotados.empty())
        return fuera;
    std::unordered_set<juce::String> conocidos, nombres;
    for (const auto& sku : skus)
        conocidos.insert(sku.toString());
    for (const auto& bundle : bundles)
        nombres.insert(bundle.toString().toUpperCase());
    // Either match is enough to leave an entry out: an unknown sku with bundle "Eco.vst3" still
    // counts as named when the catalogue lists "ECO.vst3".
    for (auto& p : anotados)
        if (conocidos.count(p.sku) == 0 && nombres.count(p.bundle.toUpperCase()) == 0)
            fuera.push_back(std::move(p));
    return fuera;
}

void olvidarAnotados(const juce::StringArray& bundles)
{
    auto plugins = leerAnotados();
    const auto antes = plugins.size();
    plugins.erase(std::remove_if(plugins.begin(), plugins.end(),
                                 [&bundles](const PluginAnotado& p) { return bundles.contains(p.bundle); }),
                  plugins.end());
    // An unchanged size means nothing matched, and the file is not rewritten.
    if (plugins.size() != antes)
        guardar(plugins);
}

} // namespace center
