#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// The install-folder choice kept in "config.json" in the application data
// folder, cached once per process behind one lock.
namespace center
{

struct Configuracion
{
    juce::String modo = "usuario"; // "usuario", "sistema" or "otra"
    juce::String carpeta;          // the chosen folder when `modo` is "otra"
    juce::StringArray anteriores;  // install folders used before, oldest first
    // How many packages a batch of installs downloads at once, 1 to 4.
    int descargasALaVez = 4;
    // The bound on the replaced versions kept to go back to, in MiB; 0: the
    // program's own.
    juce::int64 limiteDeVersionesMiB = 0;
};

// A copy of the cached record, read from the file on the first call.
Configuracion leerConfiguracion();

// Drops the cached record, so that the next read loads the file again.
void olvidarConfiguracionLeida();

juce::File carpetaDeInstalacion(const Configuracion& configuracion);
juce::File carpetaDeInstalacion();

// Where installed bundles are looked for, without repeats.
juce::Array<juce::File> carpetasDondeBuscar();

// The same for a record read elsewhere, with the per-user and computer-wide
// folders given (the elevated copy reads the asking user's file).
Configuracion configuracionDeTexto(const juce::String& texto);
juce::File carpetaDeInstalacion(const Configuracion& configuracion, const juce::File& usuario,
                                const juce::File& sistema);
juce::Array<juce::File> carpetasDondeBuscar(const Configuracion& configuracion, const juce::File& usuario,
                                            const juce::File& sistema);

// Stores a validated choice; empty text on success, else the user's sentence.
juce::String guardarConfiguracion(const juce::String& modo, const juce::String& carpeta);

juce::File archivoDeConfiguracion();

// The file's whole document, read now (an empty object when there is none):
// for members other modules keep in it.
juce::var documentoDeConfiguracion();

// Changes the file's document in place, under the lock the choice above is
// saved with, keeping every member `cambio` leaves alone; `cambio` returns
// false when there is nothing to write. Empty text on success, else the
// user's sentence.
juce::String cambiarConfiguracion(const std::function<bool(juce::DynamicObject&)>& cambio);

} // namespace center
