#include "Puente/ElegirCarpeta.h"

#include "Motor/EstadoLocal/Ajustes.h"
#include "Plataforma/Rutas.h"

namespace center
{

namespace
{
// A folder that does not exist yet (the install folder before the first
// install) opens the dialog in its nearest existing parent, where it can be
// made or picked, rather than far away from it.
juce::var carpetaExistenteMasCercana(const juce::var& inicio)
{
    const auto texto = inicio.isVoid() ? juce::String() : inicio.toString();
    if (!plataforma::esRutaAbsoluta(texto))
        return inicio;
    auto carpeta = plataforma::archivoDeRuta(texto);
    while (!carpeta.isDirectory() && carpeta.getParentDirectory() != carpeta)
        carpeta = carpeta.getParentDirectory();
    return carpeta.getFullPathName();
}
} // namespace

void elegirCarpeta(std::unique_ptr<plataforma::DialogoDeCarpeta>& pendiente, void* ventana,
                   const Argumentos& argumentos, Completar completar)
{
    const auto inicio = carpetaInicialDelDialogo(carpetaExistenteMasCercana(argumento(argumentos, 0)));
    pendiente.reset();
    pendiente = std::make_unique<plataforma::DialogoDeCarpeta>(
        "Elige la carpeta donde se instalan los plugins VST3", inicio, ventana,
        [completar = std::move(completar)](const juce::File& elegida)
        { completar(respuestaDeCarpetaElegida(elegida)); });
}

} // namespace center
