/*
 * Keeps earlier versions of plug-in bundles, and bundles that are switched off, in folder trees
 * that serve as the only index. A kept version lies at guardadas/<bundle>/<milliseconds>/<bundle>,
 * a switched-off one at desactivadas/<bundle>/<bundle>. To keep one, lugarParaGuardar picks a free
 * entry and guardarBundle moves or copies the bundle there; podarAlmacen later repairs the store
 * and trims it to its limits. Most functions take the store as `base`, because there may be two,
 * the user's and the machine's.
 */
#include "Motor/EstadoLocal/AlmacenDeVersiones.h"

#include "Motor/Archivos/Reparacion.h"
#include "Motor/EstadoLocal/ArchivoJson.h"
#include "Motor/EstadoLocal/Configuracion.h"
#include "Motor/EstadoLocal/Estado.h"
#include "Motor/EstadoLocal/Ubicaciones.h"
#include "Plataforma/Arboles.h"
#include "Plataforma/Archivos.h"
#include "Plataforma/Elevacion.h"
#include "Plataforma/Rutas.h"

#include <algorithm>
#include <map>

namespace center
{

namespace
{
constexpr int versionesPorPlugin = 2;

// An entry name must be digits alone, so one ending in this suffix is never listed as a kept
// version.
const char* const sufijoParcial = ".parcial";
const char* const archivoDeOrigen = "carpeta.txt";

juce::File guardadas(const juce::File& base)
{
    return base.getChildFile("guardadas");
}

juce::File desactivadas(const juce::File& base)
{
    return base.getChildFile("desactivadas");
}

// The stores this user's jobs may reach: the own one, then root's.
juce::Array<juce::File> almacenes()
{
    // The order counts: almacenDelDesactivado returns the first store that matches, so the user's
    // own one wins.
    juce::Array<juce::File> lista{carpetaDelAlmacen()};
    if (carpetaDelAlmacenDelEquipo() != juce::File())
        lista.add(carpetaDelAlmacenDelEquipo());
    return lista;
}

// The folders directly inside `carpeta`, links left out.
juce::Array<juce::File> carpetasEn(const juce::File& carpeta)
{
    juce::Array<juce::File> lista;
    for (const auto& entrada :
         juce::RangedDirectoryIterator(carpeta, false, "*", juce::File::findDirectories))
        if (!plataforma::esEnlace(entrada.getFile()))
            lista.add(entrada.getFile());
    return lista;
}

// Bytes of the regular files of a tree; links are neither followed nor counted.
juce::int64 tamanoDe(const juce::File& arbol)
{
    juce::int64 total = 0;
    // The iterator does not recurse by itself; the function calls itself instead, so that links
    // are tested at each level before anything is entered.
    for (const auto& entrada :
         juce::RangedDirectoryIterator(arbol, false, "*", juce::File::findFilesAndDirectories))
    {
        const auto f = entrada.getFile();
        if (plataforma::esEnlace(f))
            continue;
        total += entrada.isDirectory() ? tamanoDe(f) : entrada.getFileSize();
    }
    return total;
}

// The name doubles as the time of keeping, and getLargeIntValue relies on it being digits alone.
bool esEntrada(const juce::String& nombre)
{
    return nombre.isNotEmpty() && nombre.containsOnly("0123456789");
}

// Empty folders of the store are removed from the bottom up.
void borrarSiVacia(const juce::File& carpeta)
{
    if (carpeta.isDirectory() && carpetasEn(carpeta).isEmpty() &&
        carpeta.getNumberOfChildFiles(juce::File::findFilesAndDirectories) == 0)
        carpeta.deleteFile();
}
} // namespace

juce::File carpetaDelAlmacen()
{
    return carpetaDeDatos().getChildFile("versiones");
}

juce::File carpetaDelAlmacenDelEquipo()
{
    return plataforma::almacenDelEquipo();
}

std::vector<VersionGuardada> versionesGuardadas(const juce::String& bundle, const juce::File& base)
{
    std::vector<VersionGuardada> lista;
    // The name becomes part of a path, so it is checked before any folder is touched.
    if (!esNombreDeBundle(bundle))
        return lista;
    for (const auto& entrada : carpetasEn(plataforma::rutaHija(guardadas(base), bundle)))
    {
        const auto nombre = entrada.getFileName();
        const auto guardado = plataforma::rutaHija(entrada, bundle);
        if (!esEntrada(nombre) || !guardado.isDirectory() || plataforma::esEnlace(guardado))
            continue;
        VersionGuardada v;
        v.bundle = bundle;
        v.ruta = guardado;
        // The version is read from the bundle itself; the entry's name gives just the time.
        v.version = leerVersion(guardado);
        v.cuando = nombre.getLargeIntValue();
        lista.push_back(std::move(v));
    }
    std::sort(lista.begin(), lista.end(), [](const auto& a, const auto& b) { return a.cuando > b.cuando; });
    return lista;
}

std::vector<VersionGuardada> todasLasGuardadas(const juce::File& base)
{
    std::vector<VersionGuardada> todas;
    for (const auto& carpeta : carpetasEn(guardadas(base)))
        for (auto& v : versionesGuardadas(carpeta.getFileName(), base))
            todas.push_back(std::move(v));
    // Each bundle's own list arrives sorted, but joined together they are not. podarAlmacen
    // depends on newest first across all bundles.
    std::sort(todas.begin(), todas.end(), [](const auto& a, const auto& b) { return a.cuando > b.cuando; });
    return todas;
}

std::optional<juce::File> lugarParaGuardar(const juce::String& bundle, const juce::File& base, bool crear)
{
    if (!esNombreDeBundle(bundle))
        return std::nullopt;
    const auto carpeta = plataforma::rutaHija(guardadas(base), bundle);
    if (crear && !plataforma::crearCarpetas(carpeta))
        return std::nullopt;
    const auto ahora = juce::Time::currentTimeMillis();
    // Two entries made in the same millisecond would clash, so up to eight consecutive values are
    // tried: with 1700000000000 taken, or its partial copy present, the next is 1700000000001.
    // After eight the caller gets nothing.
    for (juce::int64 extra = 0; extra < 8; ++extra)
    {
        const auto entrada = carpeta.getChildFile(juce::String(ahora + extra));
        if (!entrada.exists() && !carpeta.getChildFile(entrada.getFileName() + sufijoParcial).exists())
            return plataforma::rutaHija(entrada, bundle);
    }
    return std::nullopt;
}

bool guardarBundle(const juce::File& bundle, const juce::File& destino)
{
    // `destino` is the bundle inside its entry, as lugarParaGuardar returns it, so its parent is
    // the folder named by the time.
    const auto entrada = destino.getParentDirectory();
    if (destino.exists() || plataforma::esEnlace(destino) || !bundle.isDirectory())
        return false;
    // As the administrator on someone's behalf, only what root placed itself
    // goes into root's store.
    if (plataforma::usuarioPorQuienActua() && plataforma::duenoDe(bundle) != std::optional<juce::int64>(0))
        return false;
    if (plataforma::crearCarpetas(entrada) && plataforma::renombrar(bundle, destino))
        return true;
    // Another file system: a copy that only becomes the entry once whole.
    const auto parcial = entrada.getSiblingFile(entrada.getFileName() + sufijoParcial);
    const auto copia = plataforma::rutaHija(parcial, destino.getFileName());
    // Clears what an earlier interrupted copy may have left under the same name, so that old and
    // new files do not mix.
    plataforma::borrarArbol(parcial);
    if (plataforma::crearCarpetas(parcial) && plataforma::copiarArbol(bundle, copia))
    {
        entrada.deleteFile(); // the empty folder made above
        if (plataforma::renombrar(parcial, entrada))
        {
            // The source goes after the entry stands under its final name; a failure before this
            // point leaves the bundle where it was.
            plataforma::borrarArbol(bundle);
            return true;
        }
    }
    // Reached when the copy or the final rename failed: the partial tree goes, and so does the
    // entry folder if it is still empty.
    plataforma::borrarArbol(parcial);
    borrarSiVacia(entrada);
    return false;
}

juce::int64 limiteDelAlmacen()
{
    const auto mib = leerConfiguracion().limiteDeVersionesMiB;
    // The setting is in MiB: 300 becomes 300 << 20 = 314572800 bytes. Zero or a negative number
    // selects the default.
    return mib > 0 ? mib << 20 : limitePorDefecto;
}

void repararAlmacen(const juce::File& base)
{
    for (const auto& carpeta : carpetasEn(guardadas(base)))
        for (const auto& entrada : carpetasEn(carpeta))
            repararCarpeta(entrada);
    for (const auto& carpeta : carpetasEn(desactivadas(base)))
        repararCarpeta(carpeta);
}

void podarAlmacen(const juce::File& base, juce::int64 limite)
{
    // Repair comes first, so that the listing and the clean-up below work on the folders as it
    // leaves them.
    repararAlmacen(base);
    // Newest first, so the space goes to the most recent entries of any plug-in.
    auto todas = todasLasGuardadas(base);
    // Two versions, not two copies: an older copy of a version kept again (a
    // reinstall) goes, so that it never pushes the previous version out.
    std::map<juce::String, juce::StringArray> vistas;
    juce::int64 total = 0;
    for (auto& v : todas)
    {
        v.bytes = tamanoDe(v.ruta);
        auto& versiones = vistas[v.bundle];
        const bool repetida = versiones.contains(v.version);
        versiones.addIfNotAlreadyThere(v.version);
        // Kept versions 3, 3, 2, 1, newest first: the first 3 stays, the second is a repeat, 2
        // stays, and 1 goes as the third version. `total` counts what stays, so with a limit of
        // 100 an entry of 120 goes and an older one of 30 can still be kept. A version dropped for
        // its size has still used one of the two places.
        const bool sobra = repetida || versiones.size() > versionesPorPlugin || total + v.bytes > limite;
        // The parent is removed, so the time-named entry goes along with the bundle in it.
        if (sobra)
            plataforma::borrarArbol(v.ruta.getParentDirectory());
        else
            total += v.bytes;
    }
    // Half-made entries of a copy cut short, and what is left empty.
    for (const auto& carpeta : carpetasEn(guardadas(base)))
    {
        for (const auto& entrada : carpetasEn(carpeta))
            if (entrada.getFileName().endsWith(sufijoParcial) ||
                !plataforma::rutaHija(entrada, carpeta.getFileName()).isDirectory())
                plataforma::borrarArbol(entrada);
        borrarSiVacia(carpeta);
    }
    // The note of where a bundle came from outlives it only until here.
    for (const auto& carpeta : carpetasEn(desactivadas(base)))
        if (!estaDesactivadoEn(carpeta.getFileName(), base))
            plataforma::borrarArbol(carpeta);
}

// The name appears twice because the outer folder also holds the note of origin beside the bundle.
// The name is not checked here, so callers have to do it.
juce::File lugarDesactivado(const juce::String& bundle, const juce::File& base)
{
    return plataforma::rutaHija(plataforma::rutaHija(desactivadas(base), bundle), bundle);
}

bool estaDesactivadoEn(const juce::String& bundle, const juce::File& base)
{
    if (!esNombreDeBundle(bundle))
        return false;
    const auto lugar = lugarDesactivado(bundle, base);
    return lugar.isDirectory() && !plataforma::esEnlace(lugar);
}

std::optional<juce::File> almacenDelDesactivado(const juce::String& bundle)
{
    for (const auto& base : almacenes())
        if (estaDesactivadoEn(bundle, base))
            return base;
    return std::nullopt;
}

bool estaDesactivado(const juce::String& bundle)
{
    return almacenDelDesactivado(bundle).has_value();
}

juce::StringArray bundlesDesactivados()
{
    juce::StringArray nombres;
    for (const auto& base : almacenes())
        for (const auto& carpeta : carpetasEn(desactivadas(base)))
            if (estaDesactivadoEn(carpeta.getFileName(), base))
                nombres.addIfNotAlreadyThere(carpeta.getFileName());
    return nombres;
}

juce::String carpetaDeOrigen(const juce::String& bundle)
{
    if (!esNombreDeBundle(bundle))
        return {};
    // The note is looked for in the user's own store, whichever store holds the bundle;
    // anotarCarpetaDeOrigen writes it there too.
    const auto texto =
        leerTexto(
            plataforma::rutaHija(desactivadas(carpetaDelAlmacen()), bundle).getChildFile(archivoDeOrigen),
            4096)
            .trim();
    // Anything but an absolute path counts as no note, so a damaged or empty file gives an empty
    // text.
    return plataforma::esRutaAbsoluta(texto) ? texto : juce::String();
}

bool anotarCarpetaDeOrigen(const juce::String& bundle, const juce::String& carpeta)
{
    const auto lugar = plataforma::rutaHija(desactivadas(carpetaDelAlmacen()), bundle);
    // The name is checked before the first folder is created; the line above merely builds a path.
    if (!esNombreDeBundle(bundle) || !plataforma::crearCarpetas(lugar))
        return false;
    // Held in a variable because the write below takes a pointer into it.
    const auto texto = carpeta.toStdString();
    return plataforma::reemplazarArchivo(lugar.getChildFile(archivoDeOrigen), texto.data(), texto.size());
}

juce::var documentoDelAlmacen(const std::function<bool(const juce::String&)>& enElEquipo)
{
    juce::Array<juce::var> desactivados;
    for (const auto& nombre : bundlesDesactivados())
        desactivados.add(nombre);
    auto* porBundle = new juce::DynamicObject();
    juce::var guardadasVar(porBundle);
    // A version counts when its store fits where the bundle belongs: the machine's store if
    // enElEquipo says so, the user's own otherwise. Entries in the other store are left out of the
    // document.
    std::vector<VersionGuardada> todas;
    for (const auto& base : almacenes())
        for (auto& v : todasLasGuardadas(base))
            if ((base != carpetaDelAlmacen()) == enElEquipo(v.bundle))
                todas.push_back(std::move(v));
    for (const auto& v : todas)
    {
        const juce::Identifier nombre(v.bundle);
        if (!porBundle->hasProperty(nombre))
            porBundle->setProperty(nombre, juce::Array<juce::var>());
        // getArray() points at the array held by the property, so adding to it changes the
        // document in place. Versions keep their newest-first order, and one kept twice is shown
        // once.
        if (auto* lista = porBundle->getProperty(nombre).getArray();
            lista != nullptr && !lista->contains(v.version))
            lista->add(v.version);
    }
    auto* o = new juce::DynamicObject();
    juce::var documento(o);
    o->setProperty("desactivados", desactivados);
    o->setProperty("guardadas", guardadasVar);
    return documento;
}

} // namespace center
