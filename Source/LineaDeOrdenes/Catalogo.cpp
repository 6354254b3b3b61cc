/*
 * Fetches the service's catalogue, checks its shape and indexes its entries by sku, then turns
 * single entries into install requests or compares them with what is on disk. traerCatalogo comes
 * first; its `plugins` feed estadoDelCatalogo, whose one disk reading is then passed to
 * estadoDePlugin for each entry. A failed fetch is reported through `error`, with the document and
 * the list left empty, so callers check `error` before using either.
 */
#include "LineaDeOrdenes/Catalogo.h"

#include "Json/Json.h"
#include "Motor/EstadoLocal/Configuracion.h"
#include "Motor/EstadoLocal/Estado.h"
#include "Motor/Trabajos/TraidaEnMemoria.h"
#include "Motor/Trabajos/DireccionesDeDescarga.h"
#include "Plataforma/Archivos.h"
#include "Plataforma/Rutas.h"

namespace center::ordenes
{

namespace
{
// A catalogue is a few hundred KB; a body past this is something else.
constexpr size_t tamanoMaximoDelCatalogo = 32 * 1024 * 1024;

const char* const errorSinCatalogo = "No se pudo traer el catálogo de %s: %s";
const char* const errorNoEsCatalogo =
    "La respuesta de %s no es un catálogo de Velmorand (le faltan las listas «plugins» y «categorias»).";
// Its %d is filled by traerCatalogo, and the finished sentence then goes into the second %s of
// errorSinCatalogo.
const char* const errorDeEstado = "el servicio respondió con el error %d.";

juce::String conDatos(const char* plantilla, const juce::String& a, const juce::String& b = {})
{
    return juce::String::fromUTF8(plantilla).replaceFirstOccurrenceOf("%s", a).replaceFirstOccurrenceOf("%s",
                                                                                                        b);
}

bool esLista(const juce::var& v)
{
    return v.isArray();
}
} // namespace

// A value that is not text is converted, so a number 2 gives "2"; only a missing member gives "".
juce::String texto(const juce::var& objeto, const char* nombre)
{
    const auto v = objeto.getProperty(nombre, {});
    return v.isVoid() || v.isUndefined() ? juce::String() : v.toString();
}

// The pointer leads into `plugins`: it holds only while this object lives and that vector is not
// changed.
const juce::var* CatalogoTraido::buscar(const juce::String& sku) const
{
    const auto donde = porSku.find(sku);
    return donde == porSku.end() ? nullptr : &plugins[donde->second];
}

CatalogoTraido traerCatalogo(const juce::String& api)
{
    CatalogoTraido traido;
    const auto direccion = api + "/v1/center/catalogo";
    if (!esDireccionDeDescarga(direccion))
    {
        traido.error = conDatos(errorSinCatalogo, api,
                                juce::String::fromUTF8("la dirección no es http:// ni https://."));
        return traido;
    }
    // A body past the limit is no catalogue, whatever it would have said.
    const auto traida = traerEnMemoria(direccion, tamanoMaximoDelCatalogo);
    // An oversized body passes this test on purpose: with a 2xx status it becomes a void document
    // below and gets the not-a-catalogue sentence instead of a transfer error.
    if (traida.fallo != FalloDeDescarga::ninguno && !traida.demasiadoGrande)
    {
        traido.error = conDatos(errorSinCatalogo, api, fraseDeDescarga(traida.fallo));
        return traido;
    }
    if (traida.estado < 200 || traida.estado > 299)
    {
        traido.error =
            conDatos(errorSinCatalogo, api,
                     juce::String::fromUTF8(errorDeEstado).replace("%d", juce::String(traida.estado)));
        return traido;
    }
    const auto documento = traida.demasiadoGrande ? juce::var() : analizarJson(traida.cuerpo.toString());
    if (!documento.getDynamicObject() || !esLista(documento["plugins"]) || !esLista(documento["categorias"]))
    {
        traido.error = conDatos(errorNoEsCatalogo, api);
        return traido;
    }
    traido.documento = documento;
    // emplace refuses a sku already present, so for skus A, B, A the index holds A→0 and B→1 and
    // the third entry is dropped. Entries without a sku share the key "", so just the first of
    // them stays. The copied vars share their objects with `documento`: a property set through one
    // shows in the other.
    for (const auto& p : *documento["plugins"].getArray())
        if (p.getDynamicObject() != nullptr &&
            traido.porSku.emplace(texto(p, "sku"), traido.plugins.size()).second)
            traido.plugins.push_back(p);
    return traido;
}

juce::String direccionDeDescarga(const juce::String& api, const juce::String& ruta)
{
    if (ruta.startsWith("http:") || ruta.startsWith("https:") || ruta.startsWith("./"))
        return ruta;
    // Splitting before escaping keeps the slashes as separators: "mac/Mi Plugin.zip" ends as
    // "mac/Mi%20Plugin.zip".
    juce::StringArray pasos;
    pasos.addTokens(ruta, "/", {});
    for (auto& paso : pasos)
        paso = juce::URL::addEscapeChars(paso, false, false);
    return api + "/v1/descargas/" + pasos.joinIntoString("/");
}

// Reads the "anteriores" list alone; callers take the current name from "bundle" themselves. A
// missing or non-list member gives an empty array.
juce::StringArray anterioresDe(const juce::var& plugin)
{
    juce::StringArray nombres;
    if (const auto* lista = plugin.getProperty("anteriores", {}).getArray())
        for (const auto& n : *lista)
            nombres.add(n.toString());
    return nombres;
}

DatosPlugin peticionDeInstalacion(const juce::String& api, const juce::var& plugin)
{
    const auto archivo = texto(plugin, "archivo");
    DatosPlugin d;
    d.sku = texto(plugin, "sku");
    d.url = direccionDeDescarga(api, archivo);
    d.sha256 = texto(plugin, "sha256");
    d.bundle = texto(plugin, "bundle");
    d.ruta = texto(plugin, "ruta");
    // The bare file name; a path without "/" is kept whole.
    d.archivo = archivo.fromLastOccurrenceOf("/", false, false);
    d.version = texto(plugin, "version");
    // The signed package list comes from the same service as the catalogue.
    d.servicio = api;
    d.nombre = texto(plugin, "nombre");
    d.anteriores = anterioresDe(plugin);
    return d;
}

// Former names are asked for too, since estadoDePlugin can only find a renamed bundle if this
// reading included it.
EstadoEnDisco estadoDelCatalogo(const std::vector<juce::var>& plugins)
{
    juce::StringArray bundles;
    for (const auto& p : plugins)
    {
        bundles.add(texto(p, "bundle"));
        for (const auto& n : anterioresDe(p))
            bundles.add(n);
    }
    return leerEstadoEnDisco(bundles);
}

EstadoDePlugin estadoDePlugin(const juce::var& plugin, const EstadoEnDisco& enDisco)
{
    EstadoDePlugin e;
    const auto bundle = texto(plugin, "bundle");
    // As the page reads it: the current name first, else the first former
    // name found, which always asks for an update to the current name.
    const auto* instalado = bundle.isEmpty() ? nullptr : enDisco.buscar(bundle);
    bool viejo = false;
    if (instalado == nullptr && bundle.isNotEmpty())
        for (const auto& n : anterioresDe(plugin))
            if ((instalado = enDisco.buscar(n)) != nullptr)
            {
                viejo = true;
                break;
            }
    if (instalado == nullptr)
        return e;
    e.instalado = true;
    e.bundleEnDisco = instalado->nombre;
    e.versionInstalada = instalado->version;
    // Catalogue 1.2.0 over installed 1.1.0 compares above zero and asks for an update; equal
    // versions do so only under a former name.
    e.actualizable = viejo || compararVersiones(texto(plugin, "version"), e.versionInstalada) > 0;
    e.carpetas = instalado->carpetas;
    bool enLaCarpeta = false;
    for (const auto& c : e.carpetas)
        enLaCarpeta = enLaCarpeta || enDisco.esLaCarpeta(c);
    // Not the opposite of `actualizable`: a current version installed only outside the install
    // folder leaves both false.
    e.alDiaEnLaCarpeta =
        !viejo && enLaCarpeta && compararVersiones(texto(plugin, "version"), e.versionInstalada) <= 0;
    return e;
}

} // namespace center::ordenes
