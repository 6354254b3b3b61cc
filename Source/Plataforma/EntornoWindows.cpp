#include "Plataforma/Entorno.h"
#include "Plataforma/Rutas.h"

#include <windows.h>

#include <shlobj.h>

#include <vector>

namespace center::plataforma
{

std::optional<juce::String> leerVariable(const juce::String& nombre)
{
    const auto* clave = nombre.toWideCharPointer();
    // First the size the value needs (terminator included), then the value; an
    // existing empty variable needs 1, an absent one 0.
    DWORD necesario = GetEnvironmentVariableW(clave, nullptr, 0);
    while (necesario != 0)
    {
        std::vector<wchar_t> bufer(necesario, L'\0');
        const DWORD copiado = GetEnvironmentVariableW(clave, bufer.data(), necesario);
        if (copiado < necesario)
            return juce::String(bufer.data(), static_cast<size_t>(copiado));
        // The value grew between the two calls: ask again with the new size.
        necesario = copiado;
    }
    return std::nullopt;
}

juce::String variable(const juce::String& nombre)
{
    return leerVariable(nombre).value_or(juce::String());
}

namespace
{
// A shell folder, never created here; empty text when the shell has none.
juce::String carpetaDelSistema(int csidl)
{
    wchar_t ruta[MAX_PATH + 1] = {};
    if (!SHGetSpecialFolderPathW(nullptr, ruta, csidl, FALSE))
        return {};
    return juce::String(ruta);
}

// Without a base the root of the current drive, as Windows itself reads a
// rooted path "\...": said in full, since the file class takes only full paths.
juce::File base(const juce::String& ruta)
{
    if (esRutaAbsoluta(ruta))
        return juce::File(ruta);
    return juce::File(juce::File::getCurrentWorkingDirectory().getFullPathName().substring(0, 2) + "\\");
}
} // namespace

juce::File baseVst3Usuario()
{
    return base(variable("LOCALAPPDATA"))
        .getChildFile("Programs")
        .getChildFile("Common")
        .getChildFile("VST3");
}

juce::File baseVst3Sistema()
{
    const auto comunes = variable("CommonProgramFiles");
    if (esRutaAbsoluta(comunes))
        return juce::File(comunes).getChildFile("VST3");
    // Unset, empty or relative: the shell's Program Files folder.
    return base(carpetaDelSistema(CSIDL_PROGRAM_FILES)).getChildFile("Common Files").getChildFile("VST3");
}

juce::File baseDatos()
{
    return base(carpetaDelSistema(CSIDL_APPDATA));
}

juce::File carpetaDeDatosDelPrograma()
{
    return baseDatos().getChildFile("Velmorand").getChildFile("Center");
}

juce::File baseTemporal()
{
    std::vector<wchar_t> bufer(2048, L'\0');
    const DWORD n = GetTempPathW(static_cast<DWORD>(bufer.size()), bufer.data());
    if (n == 0 || n >= bufer.size())
        return base({});
    return base(juce::String(bufer.data(), static_cast<size_t>(n)));
}

juce::String nombreCarpetaDeTrabajo()
{
    // The temporary folder of Windows belongs to the user already.
    return "VelmorandCenter";
}

juce::File carpetaDocumentos()
{
    const auto documentos = carpetaDelSistema(CSIDL_PERSONAL);
    return documentos.isEmpty() ? juce::File() : juce::File(documentos);
}

bool asegurarCarpetaPrivada(const juce::File& carpeta)
{
    // Below the user's profile the folder inherits the profile's access rights.
    if (!esRutaAbsoluta(carpeta.getFullPathName()))
        return false;
    return carpeta.createDirectory().wasOk() && carpeta.isDirectory();
}

juce::File carpetaDeTrabajoDelUsuario()
{
    return baseTemporal().getChildFile(nombreCarpetaDeTrabajo());
}

std::optional<juce::File> prepararCarpetaDeTrabajo()
{
    const auto carpeta = carpetaDeTrabajoDelUsuario();
    if (!asegurarCarpetaPrivada(carpeta))
        return std::nullopt;
    return carpeta;
}

juce::String nombreDelEquipo()
{
    wchar_t nombre[128] = {};
    DWORD tamano = 127;
    if (!GetComputerNameExW(ComputerNamePhysicalDnsHostname, nombre, &tamano))
        return {};
    return juce::String(nombre);
}

juce::String nombrePlataforma()
{
    return "Windows";
}

juce::File ejecutableActual()
{
    return juce::File::getSpecialLocation(juce::File::currentExecutableFile);
}

} // namespace center::plataforma
