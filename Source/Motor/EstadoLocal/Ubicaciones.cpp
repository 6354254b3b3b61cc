/*
 * Gives the program's standard folders and checks bundle names and folder access. Whether a folder
 * can be written to is found by trying: a probe file with a random name is created in the nearest
 * existing folder and deleted again. Probes left behind share a name prefix, by which the cleaning
 * function finds them.
 */
#include "Motor/EstadoLocal/Ubicaciones.h"

#include "Plataforma/Arboles.h"
#include "Plataforma/Archivos.h"
#include "Plataforma/Entorno.h"
#include "Plataforma/Rutas.h"

#include <algorithm>
#include <random>

namespace center
{

juce::File carpetaVst3Usuario()
{
    return plataforma::baseVst3Usuario();
}

juce::File carpetaVst3Sistema()
{
    return plataforma::baseVst3Sistema();
}

juce::File carpetaDeDatos()
{
    return plataforma::carpetaDeDatosDelPrograma();
}

juce::File carpetaDeTrabajo()
{
    return plataforma::carpetaDeTrabajoDelUsuario();
}

bool esNombreDeBundle(const juce::String& nombre)
{
    // Five characters are the extension, so six leave at least one for the name: "a.vst3" goes on
    // to the next checks, ".vst3" does not.
    if (nombre.length() < 6)
        return false;
    if (!nombre.endsWithIgnoreCase(".vst3"))
        return false;
    // Without separators the name cannot lead out of the folder it is joined to.
    if (nombre.containsAnyOf("\\/:*?\"<>|"))
        return false;
    return !nombre.startsWithChar('.');
}

namespace
{
const char* const prefijoDePrueba = ".velmorand-prueba-";
constexpr juce::int64 vidaDeUnaPruebaMs = 60 * 1000;

// Each thread has its own generator, seeded at its first use, so no lock is needed.
juce::uint64 numeroAleatorio()
{
    thread_local std::mt19937_64 generador{[]
                                           {
                                               std::random_device fuente;
                                               std::seed_seq semilla{fuente(), fuente(), fuente(), fuente()};
                                               return std::mt19937_64(semilla);
                                           }()};
    return generador();
}

bool esCarpetaExistente(const juce::String& ruta)
{
    return plataforma::esRutaAbsoluta(ruta) && plataforma::archivoDeRuta(ruta).isDirectory();
}
} // namespace

juce::File carpetaDeLaPrueba(const juce::String& carpeta)
{
    auto ruta = carpeta;
    // Climbs one parent at a time: for "C:/a/b/c" with only "C:/a" present it tries c, b and then
    // a. A root is its own parent, which ends the loop when not even that exists.
    while (!esCarpetaExistente(ruta))
    {
        auto padre = plataforma::padreDeTexto(ruta);
        if (plataforma::mismaRuta(padre, ruta))
            return {};
        ruta = padre;
    }
    return plataforma::archivoDeRuta(ruta);
}

void limpiarPruebasDeEscritura(const juce::File& carpeta)
{
    if (carpeta == juce::File())
        return;
    const auto ahora = juce::Time::getCurrentTime();
    const auto propios = plataforma::duenosPropios();
    for (const auto& entrada : juce::RangedDirectoryIterator(
             carpeta, false, prefijoDePrueba + juce::String("*"), juce::File::findFiles))
    {
        const auto archivo = entrada.getFile();
        const auto dueno = plataforma::duenoDe(archivo);
        // With no list of own owners the ownership test is dropped; with one, a file whose owner
        // cannot be read is left in place.
        const bool propio =
            propios.empty() || (dueno && std::find(propios.begin(), propios.end(), *dueno) != propios.end());
        // A younger probe may belong to a check still running, so only those older than 60000 ms
        // go.
        if (propio && !plataforma::esEnlace(archivo) &&
            (ahora - archivo.getLastModificationTime()).inMilliseconds() > vidaDeUnaPruebaMs)
            archivo.deleteFile();
    }
}

bool necesitaAdmin(const juce::String& carpeta)
{
    const auto dondeProbar = carpetaDeLaPrueba(carpeta);
    if (dondeProbar == juce::File())
        return false;

    const auto nombre =
        prefijoDePrueba + juce::String::toHexString(static_cast<juce::int64>(numeroAleatorio()));
    const auto prueba = dondeProbar.getChildFile(nombre);
    {
        // Opening already creates the file, so nothing is written. The block closes the stream
        // before the deletion, since Windows may refuse to delete an open file.
        juce::FileOutputStream salida(prueba, 16384);
        if (!salida.openedOk())
            return true;
    }
    prueba.deleteFile();
    return false;
}

} // namespace center
