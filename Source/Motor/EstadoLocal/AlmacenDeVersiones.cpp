#include "Motor/EstadoLocal/AlmacenDeVersiones.h"

#include "Motor/Archivos/Reparacion.h"
#include "Motor/EstadoLocal/ArchivoJson.h"
#include "Motor/EstadoLocal/Configuracion.h"
#include "Motor/EstadoLocal/Estado.h"
#include "Motor/EstadoLocal/Ubicaciones.h"
#include "Plataforma/Arboles.h"
#include "Plataforma/Archivos.h"
#include "Plataforma/Rutas.h"

#include <algorithm>
#include <map>

namespace center
{

namespace
{
constexpr int versionesPorPlugin = 2;
constexpr juce::int64 limitePorDefecto = juce::int64{2} << 30;
const char* const sufijoParcial = ".parcial";
const char* const archivoDeOrigen = "carpeta.txt";

juce::File guardadas()
{
    return carpetaDelAlmacen().getChildFile("guardadas");
}

juce::File desactivadas()
{
    return carpetaDelAlmacen().getChildFile("desactivadas");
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

std::vector<VersionGuardada> versionesGuardadas(const juce::String& bundle)
{
    std::vector<VersionGuardada> lista;
    if (!esNombreDeBundle(bundle))
        return lista;
    for (const auto& entrada : carpetasEn(plataforma::rutaHija(guardadas(), bundle)))
    {
        const auto nombre = entrada.getFileName();
        const auto guardado = plataforma::rutaHija(entrada, bundle);
        if (!esEntrada(nombre) || !guardado.isDirectory() || plataforma::esEnlace(guardado))
            continue;
        VersionGuardada v;
        v.bundle = bundle;
        v.ruta = guardado;
        v.version = leerVersion(guardado);
        v.cuando = nombre.getLargeIntValue();
        lista.push_back(std::move(v));
    }
    std::sort(lista.begin(), lista.end(), [](const auto& a, const auto& b) { return a.cuando > b.cuando; });
    return lista;
}

std::vector<VersionGuardada> todasLasGuardadas()
{
    std::vector<VersionGuardada> todas;
    for (const auto& carpeta : carpetasEn(guardadas()))
        for (auto& v : versionesGuardadas(carpeta.getFileName()))
            todas.push_back(std::move(v));
    std::sort(todas.begin(), todas.end(), [](const auto& a, const auto& b) { return a.cuando > b.cuando; });
    return todas;
}

std::optional<juce::File> lugarParaGuardar(const juce::String& bundle)
{
    if (!esNombreDeBundle(bundle))
        return std::nullopt;
    const auto carpeta = plataforma::rutaHija(guardadas(), bundle);
    if (!plataforma::crearCarpetas(carpeta))
        return std::nullopt;
    const auto ahora = juce::Time::currentTimeMillis();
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
    const auto entrada = destino.getParentDirectory();
    if (destino.exists() || plataforma::esEnlace(destino) || !bundle.isDirectory())
        return false;
    if (plataforma::crearCarpetas(entrada) && plataforma::renombrar(bundle, destino))
        return true;
    // Another file system: a copy that only becomes the entry once whole.
    const auto parcial = entrada.getSiblingFile(entrada.getFileName() + sufijoParcial);
    const auto copia = plataforma::rutaHija(parcial, destino.getFileName());
    plataforma::borrarArbol(parcial);
    if (plataforma::crearCarpetas(parcial) && plataforma::copiarArbol(bundle, copia))
    {
        entrada.deleteFile(); // the empty folder made above
        if (plataforma::renombrar(parcial, entrada))
        {
            plataforma::borrarArbol(bundle);
            return true;
        }
    }
    plataforma::borrarArbol(parcial);
    borrarSiVacia(entrada);
    return false;
}

juce::int64 limiteDelAlmacen()
{
    const auto mib = leerConfiguracion().limiteDeVersionesMiB;
    return mib > 0 ? mib << 20 : limitePorDefecto;
}

void repararAlmacen()
{
    for (const auto& carpeta : carpetasEn(guardadas()))
        for (const auto& entrada : carpetasEn(carpeta))
            repararCarpeta(entrada);
    for (const auto& carpeta : carpetasEn(desactivadas()))
        repararCarpeta(carpeta);
}

void podarAlmacen()
{
    repararAlmacen();
    const auto limite = limiteDelAlmacen();
    auto todas = todasLasGuardadas();
    std::map<juce::String, int> vistas;
    juce::int64 total = 0;
    for (auto& v : todas)
    {
        v.bytes = tamanoDe(v.ruta);
        const bool sobra = ++vistas[v.bundle] > versionesPorPlugin || total + v.bytes > limite;
        if (sobra)
            plataforma::borrarArbol(v.ruta.getParentDirectory());
        else
            total += v.bytes;
    }
    // Half-made entries of a copy cut short, and what is left empty.
    for (const auto& carpeta : carpetasEn(guardadas()))
    {
        for (const auto& entrada : carpetasEn(carpeta))
            if (entrada.getFileName().endsWith(sufijoParcial) ||
                !plataforma::rutaHija(entrada, carpeta.getFileName()).isDirectory())
                plataforma::borrarArbol(entrada);
        borrarSiVacia(carpeta);
    }
    // The note of where a bundle came from outlives it only until here.
    for (const auto& carpeta : carpetasEn(desactivadas()))
        if (!estaDesactivado(carpeta.getFileName()))
            plataforma::borrarArbol(carpeta);
}

juce::File lugarDesactivado(const juce::String& bundle)
{
    return plataforma::rutaHija(plataforma::rutaHija(desactivadas(), bundle), bundle);
}

bool estaDesactivado(const juce::String& bundle)
{
    if (!esNombreDeBundle(bundle))
        return false;
    const auto lugar = lugarDesactivado(bundle);
    return lugar.isDirectory() && !plataforma::esEnlace(lugar);
}

juce::StringArray bundlesDesactivados()
{
    juce::StringArray nombres;
    for (const auto& carpeta : carpetasEn(desactivadas()))
        if (estaDesactivado(carpeta.getFileName()))
            nombres.add(carpeta.getFileName());
    return nombres;
}

juce::String carpetaDeOrigen(const juce::String& bundle)
{
    if (!esNombreDeBundle(bundle))
        return {};
    const auto texto =
        leerTexto(plataforma::rutaHija(desactivadas(), bundle).getChildFile(archivoDeOrigen), 4096).trim();
    return plataforma::esRutaAbsoluta(texto) ? texto : juce::String();
}

bool anotarCarpetaDeOrigen(const juce::String& bundle, const juce::String& carpeta)
{
    const auto lugar = plataforma::rutaHija(desactivadas(), bundle);
    if (!esNombreDeBundle(bundle) || !plataforma::crearCarpetas(lugar))
        return false;
    const auto texto = carpeta.toStdString();
    return plataforma::reemplazarArchivo(lugar.getChildFile(archivoDeOrigen), texto.data(), texto.size());
}

juce::var documentoDelAlmacen()
{
    juce::Array<juce::var> desactivados;
    for (const auto& nombre : bundlesDesactivados())
        desactivados.add(nombre);
    auto* porBundle = new juce::DynamicObject();
    juce::var guardadasVar(porBundle);
    for (const auto& v : todasLasGuardadas())
    {
        const juce::Identifier nombre(v.bundle);
        if (!porBundle->hasProperty(nombre))
            porBundle->setProperty(nombre, juce::Array<juce::var>());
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
