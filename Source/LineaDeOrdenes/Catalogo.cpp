#include "LineaDeOrdenes/Catalogo.h"

#include "Json/Json.h"
#include "Motor/EstadoLocal/Configuracion.h"
#include "Motor/EstadoLocal/Estado.h"
#include "Motor/Trabajos/AperturaConRedirecciones.h"
#include "Motor/Trabajos/DireccionesDeDescarga.h"
#include "Plataforma/Archivos.h"
#include "Plataforma/Rutas.h"

namespace center::ordenes
{

namespace
{
// A catalogue is a few hundred KB; a body past this is something else.
constexpr int tamanoMaximoDelCatalogo = 32 * 1024 * 1024;

const char* const errorSinCatalogo = "No se pudo traer el catálogo de %s: %s";
const char* const errorNoEsCatalogo =
    "La respuesta de %s no es un catálogo de Velmorand (le faltan las listas «plugins» y «categorias»).";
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

juce::String texto(const juce::var& objeto, const char* nombre)
{
    const auto v = objeto.getProperty(nombre, {});
    return v.isVoid() || v.isUndefined() ? juce::String() : v.toString();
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
    juce::String error;
    auto flujo = abrirSiguiendoRedirecciones(direccion, error);
    if (flujo == nullptr)
    {
        traido.error = conDatos(errorSinCatalogo, api, error);
        return traido;
    }
    if (auto* web = dynamic_cast<juce::WebInputStream*>(flujo.get()))
        if (const int estado = web->getStatusCode(); estado < 200 || estado > 299)
        {
            traido.error =
                conDatos(errorSinCatalogo, api,
                         juce::String::fromUTF8(errorDeEstado).replace("%d", juce::String(estado)));
            return traido;
        }
    juce::MemoryBlock cuerpo;
    flujo->readIntoMemoryBlock(cuerpo, tamanoMaximoDelCatalogo + 1);
    const auto documento = cuerpo.getSize() > static_cast<size_t>(tamanoMaximoDelCatalogo)
                               ? juce::var()
                               : analizarJson(cuerpo.toString());
    if (!documento.getDynamicObject() || !esLista(documento["plugins"]) || !esLista(documento["categorias"]))
    {
        traido.error = conDatos(errorNoEsCatalogo, api);
        return traido;
    }
    traido.documento = documento;
    juce::StringArray vistos;
    for (const auto& p : *documento["plugins"].getArray())
    {
        if (p.getDynamicObject() == nullptr || vistos.contains(texto(p, "sku")))
            continue;
        vistos.add(texto(p, "sku"));
        traido.plugins.push_back(p);
    }
    return traido;
}

juce::String direccionDeDescarga(const juce::String& api, const juce::String& ruta)
{
    if (ruta.startsWith("http:") || ruta.startsWith("https:") || ruta.startsWith("./"))
        return ruta;
    juce::StringArray pasos;
    pasos.addTokens(ruta, "/", {});
    for (auto& paso : pasos)
        paso = juce::URL::addEscapeChars(paso, false, false);
    return api + "/v1/descargas/" + pasos.joinIntoString("/");
}

juce::StringArray anterioresDe(const juce::var& plugin)
{
    juce::StringArray nombres;
    if (const auto* lista = plugin.getProperty("anteriores", {}).getArray())
        for (const auto& n : *lista)
            nombres.add(n.toString());
    return nombres;
}

juce::var peticionDeInstalacion(const juce::String& api, const juce::var& plugin)
{
    const auto archivo = texto(plugin, "archivo");
    auto* o = new juce::DynamicObject();
    juce::var peticion(o);
    o->setProperty("sku", texto(plugin, "sku"));
    o->setProperty("url", direccionDeDescarga(api, archivo));
    o->setProperty("sha256", texto(plugin, "sha256"));
    o->setProperty("bundle", texto(plugin, "bundle"));
    o->setProperty("ruta", texto(plugin, "ruta"));
    o->setProperty("archivo", archivo.fromLastOccurrenceOf("/", false, false));
    o->setProperty("version", texto(plugin, "version"));
    o->setProperty("nombre", texto(plugin, "nombre"));
    juce::Array<juce::var> anteriores;
    for (const auto& n : anterioresDe(plugin))
        anteriores.add(n);
    o->setProperty("anteriores", anteriores);
    return peticion;
}

juce::var estadoDelCatalogo(const std::vector<juce::var>& plugins)
{
    juce::Array<juce::var> skus, bundles;
    for (const auto& p : plugins)
    {
        skus.add(texto(p, "sku"));
        bundles.add(texto(p, "bundle"));
        for (const auto& n : anterioresDe(p))
            bundles.add(n);
    }
    return estado({skus, bundles});
}

EstadoDePlugin estadoDePlugin(const juce::var& plugin, const juce::var& estadoEnDisco)
{
    EstadoDePlugin e;
    const auto bundle = texto(plugin, "bundle");
    const auto instalados = estadoEnDisco["instalados"];
    // As the page reads it: the current name first, else the first former
    // name found, which always asks for an update to the current name.
    juce::String viejo;
    if (!instalados.hasProperty(bundle))
        for (const auto& n : anterioresDe(plugin))
            if (instalados.hasProperty(n))
            {
                viejo = n;
                break;
            }
    const auto enDisco = viejo.isNotEmpty() ? viejo : bundle;
    if (bundle.isEmpty() || !instalados.hasProperty(enDisco))
        return e;
    e.instalado = true;
    e.bundleEnDisco = enDisco;
    e.versionInstalada = instalados[juce::Identifier(enDisco)].toString();
    e.actualizable =
        viejo.isNotEmpty() || compararVersiones(texto(plugin, "version"), e.versionInstalada) > 0;
    if (const auto* donde = estadoEnDisco["ubicaciones"][juce::Identifier(enDisco)].getArray())
        for (const auto& c : *donde)
            e.carpetas.add(c.toString());
    const auto carpeta = estadoEnDisco["carpeta"].toString();
    bool enLaCarpeta = false;
    for (const auto& c : e.carpetas)
        enLaCarpeta = enLaCarpeta || plataforma::mismoArchivo(plataforma::archivoDeRuta(c),
                                                              plataforma::archivoDeRuta(carpeta));
    e.alDiaEnLaCarpeta = viejo.isEmpty() && enLaCarpeta &&
                         compararVersiones(texto(plugin, "version"), e.versionInstalada) <= 0;
    return e;
}

} // namespace center::ordenes
