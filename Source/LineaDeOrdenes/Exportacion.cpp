/*
 * Turns the installed plug-ins into a JSON document that can be written out, and reads such a
 * document, or a plain list of skus, back into a ListaImportada. Going out, documentoExportado
 * joins the catalogue's entries with what is on the disk and exportar prints or saves the result.
 * Coming in, a file goes through leerExportado, while leerEntrada collects standard input as the
 * kind of text skusDeTexto parses. Both parsers drop repeated skus and stop at the first bad
 * entry, returning a result that carries only an error sentence.
 */
#include "LineaDeOrdenes/Exportacion.h"

#include "Json/Json.h"
#include "LineaDeOrdenes/Salida.h"
#include "LineaDeOrdenes/Trabajos.h"
#include "Motor/EstadoLocal/ArchivoJson.h"
#include "Motor/EstadoLocal/Retenidos.h"
#include "Motor/EstadoLocal/Ubicaciones.h"
#include "Plataforma/Archivos.h"
#include "Plataforma/Rutas.h"

#include <cstdio>
#include <unordered_set>

namespace center::ordenes
{

namespace
{
// Written by documentoExportado and compared by leerExportado: changing this text makes lists that
// were already exported unreadable.
const char* const formato = "velmorand-center/instalados";
constexpr int versionDelFormato = 1;
// A studio's set is a few hundred plug-ins; past these the text is not one.
constexpr size_t tamanoMaximo = 4 << 20;
constexpr int pluginsMaximos = 10000;
constexpr int largoMaximoDeSku = 200;

juce::String utf8(const char* texto)
{
    return juce::String::fromUTF8(texto);
}

// Only the first folder decides the class, so a bundle present in both VST3 folders is reported by
// whichever is listed first.
juce::String claseDeCarpeta(const juce::StringArray& carpetas)
{
    const auto donde = plataforma::archivoDeRuta(carpetas[0]);
    if (plataforma::mismoArchivo(donde, carpetaVst3Usuario()))
        return "usuario";
    if (plataforma::mismoArchivo(donde, carpetaVst3Sistema()))
        return "sistema";
    return "otra";
}

// The plug-in list stays empty here, so entries accepted before the error never reach the caller.
ListaImportada conError(const juce::String& error)
{
    ListaImportada l;
    l.error = error;
    return l;
}

// An sku as a line or a member: text of a sensible length without control
// characters (it is printed, and sent to the service).
bool esSku(const juce::String& sku)
{
    if (sku.isEmpty() || sku.length() > largoMaximoDeSku)
        return false;
    // A tab (0x09) inside the text is refused, for instance, while accented letters pass.
    for (auto c : sku)
        if (c < 0x20 || c == 0x7f)
            return false;
    return true;
}

// An absent member gives empty text and leaves `valido` alone. One of another type clears it, and
// it is never set back to true, so a caller can read several members and check the flag once.
juce::String textoOpcional(const juce::var& o, const char* nombre, bool& valido)
{
    const auto v = o.getProperty(nombre, {});
    if (v.isVoid() || v.isUndefined())
        return {};
    valido = valido && v.isString();
    return v.toString();
}
} // namespace

// A relative path is resolved against the working directory: "lista.json" asked for from /tmp
// becomes /tmp/lista.json.
juce::File archivoPedido(const juce::String& ruta)
{
    return plataforma::esRutaAbsoluta(ruta) ? plataforma::archivoDeRuta(ruta)
                                            : juce::File::getCurrentWorkingDirectory().getChildFile(ruta);
}

juce::var documentoExportado(const std::vector<juce::var>& plugins, const EstadoEnDisco& enDisco)
{
    std::unordered_set<juce::String> retenidos;
    for (const auto& r : leerRetenidos())
        retenidos.insert(r.sku);
    juce::Array<juce::var> lista;
    for (const auto& p : plugins)
    {
        // An entry is exported when it is installed, or when it is marked "retirado" and its
        // bundle is still found on the disk.
        const auto e = estadoDePlugin(p, enDisco);
        const bool retirado = static_cast<bool>(p.getProperty("retirado", false));
        if (!e.instalado && !retirado)
            continue;
        // Stays null for entries that are not withdrawn; the check below guarantees it is set for
        // those that are, which is what makes the dereferences further down valid.
        const auto* enElDisco = retirado ? enDisco.buscar(texto(p, "bundle")) : nullptr;
        if (retirado && enElDisco == nullptr)
            continue;
        // The raw pointer is owned once juce::var(o) wraps it, as var counts references to the
        // object.
        auto* o = new juce::DynamicObject();
        o->setProperty("sku", texto(p, "sku"));
        o->setProperty("nombre", texto(p, "nombre"));
        o->setProperty("bundle", retirado ? enElDisco->nombre : e.bundleEnDisco);
        o->setProperty("version", retirado ? enElDisco->version : e.versionInstalada);
        o->setProperty("carpeta", claseDeCarpeta(retirado ? enElDisco->carpetas : e.carpetas));
        o->setProperty("retenido", retenidos.count(texto(p, "sku")) > 0);
        lista.add(juce::var(o));
    }
    auto* d = new juce::DynamicObject();
    d->setProperty("formato", formato);
    d->setProperty("version", versionDelFormato);
    d->setProperty("programa", VELMORAND_VERSION);
    d->setProperty("plugins", lista);
    return juce::var(d);
}

// Without a file name the document itself goes to the output and `json` has no effect, so no
// summary gets mixed into it. With one, `json` chooses between a summary object and a sentence on
// success, and adds the summary to the error on failure.
int exportar(const juce::var& documento, const juce::String& archivo, bool json)
{
    const auto cuantos = documento["plugins"].size();
    if (archivo.isEmpty())
    {
        escribirLinea(juce::JSON::toString(documento, false));
        return salidaBien;
    }
    const auto destino = archivoPedido(archivo);
    if (!escribirJson(destino, documento))
    {
        const auto frase = utf8("No se pudo escribir ") + destino.getFullPathName() +
                           utf8(" (¿existe la carpeta y se puede escribir en ella?).");
        escribirError(frase);
        if (json)
            escribirLineaJson(resumenSinTrabajos(salidaTrabajoFallido, frase));
        return salidaTrabajoFallido;
    }
    if (json)
        escribirLineaJson(resumenSinTrabajos(salidaBien, {}));
    else
        escribirLinea((cuantos == 1 ? utf8("1 plugin exportado a ")
                                    : juce::String(cuantos) + utf8(" plugins exportados a ")) +
                      destino.getFullPathName() + ".");
    return salidaBien;
}

ListaImportada leerExportado(const juce::File& archivo)
{
    const auto nombre = archivo.getFullPathName();
    if (!archivo.existsAsFile())
        return conError(utf8("No existe el archivo ") + nombre + ".");
    // Checked before reading so that an oversized file gets its own sentence; the read below
    // carries the same limit, which also keeps the later cast of the size to int in range.
    if (archivo.getSize() > static_cast<juce::int64>(tamanoMaximo))
        return conError(nombre + utf8(" es demasiado grande para ser una lista de plugins (más de 4 MB)."));
    const auto datos = plataforma::leerArchivoRegular(archivo, tamanoMaximo);
    if (!datos)
        return conError(utf8("No se pudo leer ") + nombre + ".");
    const auto texto = juce::String::fromUTF8(static_cast<const char*>(datos->getData()),
                                              static_cast<int>(datos->getSize()));
    const auto documento = analizarJson(texto);
    const auto noEs = nombre + utf8(" no es una lista de plugins de Velmorand Center (se hace con "
                                    "«velmorand-center exportar»)");
    if (documento.isVoid())
        return conError(noEs + utf8(": no es JSON válido."));
    if (documento.getDynamicObject() == nullptr || documento["formato"].toString() != formato ||
        !documento["plugins"].isArray())
        return conError(noEs + ".");
    const auto version = documento["version"];
    // A missing or non-numeric version is refused along with higher ones: 1 passes, 2 does not.
    if (!(version.isInt() || version.isInt64() || version.isDouble()) ||
        static_cast<double>(version) > versionDelFormato)
        return conError(
            nombre +
            utf8(" es de una versión más nueva de Velmorand Center; actualiza el programa para leerlo."));
    const auto& elementos = *documento["plugins"].getArray();
    if (elementos.size() > pluginsMaximos)
        return conError(nombre + utf8(" nombra más de ") + juce::String(pluginsMaximos) + " plugins.");
    ListaImportada lista;
    std::unordered_set<juce::String> vistos;
    for (int i = 0; i < elementos.size(); ++i)
    {
        const auto& e = elementos.getReference(i);
        // Counted from one for the reader: the element at index 0 is reported as "n.º 1".
        const auto donde = nombre + utf8(": el plugin n.º ") + juce::String(i + 1);
        if (e.getDynamicObject() == nullptr || !e["sku"].isString() || !esSku(e["sku"].toString()))
            return conError(donde + utf8(" no tiene un «sku» válido."));
        PluginExportado p;
        p.sku = e["sku"].toString();
        bool valido = true;
        p.nombre = textoOpcional(e, "nombre", valido);
        p.bundle = textoOpcional(e, "bundle", valido);
        p.version = textoOpcional(e, "version", valido);
        p.carpeta = textoOpcional(e, "carpeta", valido);
        // May be absent, which converts to false below; a number or a text in its place is
        // refused.
        const auto retenido = e.getProperty("retenido", {});
        if (!valido || !(retenido.isVoid() || retenido.isBool()))
            return conError(donde + " (" + p.sku + utf8(") tiene un miembro de otro tipo que el esperado."));
        p.retenido = static_cast<bool>(retenido);
        // The first entry for a sku wins; later ones are still validated but then dropped, and the
        // file's order is kept.
        if (vistos.insert(p.sku).second)
            lista.plugins.push_back(std::move(p));
    }
    return lista;
}

// One sku per line, with surrounding spaces trimmed; blank lines and those starting with "#" are
// skipped. The other fields stay empty, since a bare sku says nothing about them.
ListaImportada skusDeTexto(const juce::String& texto)
{
    juce::StringArray lineas;
    lineas.addLines(texto);
    ListaImportada lista;
    std::unordered_set<juce::String> vistos;
    for (int i = 0; i < lineas.size(); ++i)
    {
        const auto sku = lineas[i].trim();
        if (sku.isEmpty() || sku.startsWithChar('#'))
            continue;
        if (!esSku(sku))
            return conError(utf8("La línea ") + juce::String(i + 1) + utf8(" de la entrada no es un sku."));
        if (static_cast<int>(lista.plugins.size()) >= pluginsMaximos)
            return conError(utf8("La entrada nombra más de ") + juce::String(pluginsMaximos) + " plugins.");
        if (vistos.insert(sku).second)
            lista.plugins.push_back({sku, {}, {}, {}, {}, false});
    }
    // Input with nothing but blanks and comments is an error here, whereas leerExportado accepts
    // an empty "plugins" array.
    if (lista.plugins.empty())
        return conError(utf8("La entrada no nombra ningún sku (uno por línea)."));
    return lista;
}

// Nothing is returned only when the input passes the size limit; empty input gives an empty
// string, which skusDeTexto then refuses.
std::optional<juce::String> leerEntrada()
{
    juce::MemoryBlock datos;
    char trozo[4096];
    size_t leidos = 0;
    while ((leidos = std::fread(trozo, 1, sizeof(trozo), stdin)) > 0)
    {
        datos.append(trozo, leidos);
        // Checked after each piece, so memory holds at most one 4096-byte piece beyond the limit
        // however long the input is.
        if (datos.getSize() > tamanoMaximo)
            return std::nullopt;
    }
    return juce::String::fromUTF8(static_cast<const char*>(datos.getData()),
                                  static_cast<int>(datos.getSize()));
}

} // namespace center::ordenes
