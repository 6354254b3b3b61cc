#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// The operating system's environment and standard places. Each platform gives
// its own implementation (EntornoLinux.cpp, EntornoWindows.cpp); nothing here
// caches, so a changed variable is seen at the next call.
namespace center::plataforma
{

// The value of an environment variable; nothing when it is unset.
std::optional<juce::String> leerVariable(const juce::String& nombre);

// The value of an environment variable, empty text when it is unset.
juce::String variable(const juce::String& nombre);

// Base folders as the platform defines them. None of them is created here.
juce::File baseVst3Usuario(); // the per-user VST3 folder itself
juce::File baseVst3Sistema(); // the computer-wide VST3 folder itself
juce::File baseDatos();       // the folder that holds "Velmorand/Center"
// The program's own data folder: "Velmorand/Center" inside `baseDatos`.
juce::File carpetaDeDatosDelPrograma();
// What the program remembers that is neither data nor settings (the window's
// place): on Linux "Velmorand/Center" in the state folder ($XDG_STATE_HOME,
// else ~/.local/state); on Windows the data folder.
juce::File carpetaDeEstadoDelPrograma();
juce::File baseTemporal(); // the folder that holds the temporary form of the work folder
juce::String nombreCarpetaDeTrabajo();
juce::File carpetaDocumentos(); // the user's documents folder

// The work folder: the temporary form (`baseTemporal` + `nombreCarpetaDeTrabajo`)
// unless another user could have made it or can still replace it, then a
// private folder of the user's own. Nothing is created here.
juce::File carpetaDeTrabajoDelUsuario();

// Creates the temporary work folder when it is missing and checks that it is
// private to the user. False when it cannot be made or must not be trusted.
bool asegurarCarpetaPrivada(const juce::File& carpeta);

// The work folder, created and checked private; nothing when no private
// folder can be had.
std::optional<juce::File> prepararCarpetaDeTrabajo();

// The computer's name as shown to the maker's service.
juce::String nombreDelEquipo();

// The platform's name in the program's texts ("Windows", "Linux").
juce::String nombrePlataforma();

// Full path of the running executable (on Windows, the window program when
// the console front end beside it runs).
juce::File ejecutableActual();

} // namespace center::plataforma
