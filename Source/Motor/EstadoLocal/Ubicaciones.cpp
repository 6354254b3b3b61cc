/*
 * Asks the platform layer for the standard folders on each call and holds two checks: a bundle
 * name is judged by its text alone, a folder by really creating a file in it.
 */
#include "Motor/EstadoLocal/Ubicaciones.h"

#include "Plataforma/Entorno.h"
#include "Plataforma/Rutas.h"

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
    // The extension takes five characters, so at least one must stand before it.
    if (nombre.length() < 6)
        return false;
    if (!nombre.endsWithIgnoreCase(".vst3"))
        return false;
    if (nombre.containsAnyOf("\\/:*?\"<>|"))
        return false;
    return !nombre.startsWithChar('.');
}

namespace
{
juce::uint64 numeroAleatorio()
{
    // Each thread seeds its own generator once, so no lock is needed.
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

bool necesitaAdmin(const juce::String& carpeta)
{
    auto ruta = carpeta;
    while (!esCarpetaExistente(ruta))
    {
        auto padre = plataforma::padreDeTexto(ruta);
        // A parent equal to the path means the climb has reached the top without meeting an
        // existing folder; stopping here keeps the loop from running forever.
        if (plataforma::mismaRuta(padre, ruta))
            return false;
        ruta = padre;
    }

    const auto nombre =
        ".velmorand-prueba-" + juce::String::toHexString(static_cast<juce::int64>(numeroAleatorio()));
    const auto prueba = plataforma::archivoDeRuta(ruta).getChildFile(nombre);
    {
        // The inner block closes the stream before the deletion, as Windows may refuse to delete a
        // file that is still open.
        juce::FileOutputStream salida(prueba, 16384);
        if (!salida.openedOk())
            return true;
    }
    prueba.deleteFile();
    return false;
}

} // namespace center
