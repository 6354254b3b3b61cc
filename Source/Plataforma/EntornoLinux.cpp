#include "Plataforma/Entorno.h"
#include "Plataforma/Rutas.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace center::plataforma
{

std::optional<juce::String> leerVariable(const juce::String& nombre)
{
    const char* valor = std::getenv(nombre.toRawUTF8());
    if (valor == nullptr)
        return std::nullopt;
    return juce::String::fromUTF8(valor);
}

juce::String variable(const juce::String& nombre)
{
    return leerVariable(nombre).value_or(juce::String());
}

namespace
{
juce::String variableAbsoluta(const char* nombre)
{
    auto valor = variable(nombre);
    return esRutaAbsoluta(valor) ? valor : juce::String();
}

juce::File carpetaPersonal()
{
    auto home = variableAbsoluta("HOME");
    if (home.isEmpty())
        if (auto* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr)
            home = juce::String::fromUTF8(pw->pw_dir);
    return archivoDeRuta(home.isEmpty() ? juce::String("/") : home);
}
} // namespace

juce::File baseVst3Usuario()
{
    return carpetaPersonal().getChildFile(".vst3");
}

juce::File baseVst3Sistema()
{
    // The build's folder; tests point the user's own side elsewhere (the
    // elevated copy never reads this variable: see carpetasDelEquipo).
    auto otra = variableAbsoluta("VELMORAND_VST3_SISTEMA");
    return archivoDeRuta(otra.isNotEmpty() ? otra : juce::String(VELMORAND_VST3_SISTEMA));
}

juce::File baseDatos()
{
    auto config = variableAbsoluta("XDG_CONFIG_HOME");
    return config.isNotEmpty() ? archivoDeRuta(config) : carpetaPersonal().getChildFile(".config");
}

juce::File carpetaDeDatosDelPrograma()
{
    return baseDatos().getChildFile("Velmorand").getChildFile("Center");
}

juce::File carpetaDeEstadoDelPrograma()
{
    auto estado = variableAbsoluta("XDG_STATE_HOME");
    const auto base = estado.isNotEmpty() ? archivoDeRuta(estado)
                                          : carpetaPersonal().getChildFile(".local").getChildFile("state");
    return base.getChildFile("Velmorand").getChildFile("Center");
}

juce::File baseTemporal()
{
    auto runtime = variableAbsoluta("XDG_RUNTIME_DIR");
    if (runtime.isNotEmpty())
        return archivoDeRuta(runtime);
    auto tmp = variableAbsoluta("TMPDIR");
    return archivoDeRuta(tmp.isNotEmpty() ? tmp : juce::String("/tmp"));
}

juce::String nombreCarpetaDeTrabajo()
{
    // The runtime folder is private already; a shared /tmp needs the user in the name.
    if (variableAbsoluta("XDG_RUNTIME_DIR").isNotEmpty())
        return "VelmorandCenter";
    return "VelmorandCenter-" + juce::String(static_cast<juce::int64>(getuid()));
}

namespace
{
// A folder that, once created, only this user can change: owned by this user,
// a real folder (not a link), open to nobody else.
bool esPrivada(const struct stat& info)
{
    return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 0077) == 0;
}

// A folder where another user can neither replace our entries nor take our
// names before us: owned by root or by this user, and, when others may
// write in it, sticky (as /tmp is).
bool esPadreSeguro(const juce::String& ruta)
{
    struct stat info
    {
    };
    if (::stat(ruta.toRawUTF8(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    if (info.st_uid != 0 && info.st_uid != geteuid())
        return false;
    return (info.st_mode & 0022) == 0 || (info.st_mode & S_ISVTX) != 0;
}

juce::File carpetaDeCache()
{
    auto cache = variableAbsoluta("XDG_CACHE_HOME");
    return (cache.isNotEmpty() ? archivoDeRuta(cache) : carpetaPersonal().getChildFile(".cache"))
        .getChildFile("VelmorandCenter");
}
} // namespace

juce::File carpetaDeTrabajoDelUsuario()
{
    const auto temporal = baseTemporal().getChildFile(nombreCarpetaDeTrabajo());
    if (variableAbsoluta("XDG_RUNTIME_DIR").isNotEmpty())
        return temporal;

    // In a shared temporary folder anybody can take the name first (a link,
    // a folder open to all, one of their own): such a folder is left alone,
    // and so is a temporary folder where others could swap ours later.
    const auto ruta = temporal.getFullPathName();
    struct stat info
    {
    };
    if (::lstat(ruta.toRawUTF8(), &info) == 0)
    {
        if (esPrivada(info) && esPadreSeguro(temporal.getParentDirectory().getFullPathName()))
            return temporal;
    }
    else if (errno == ENOENT && esPadreSeguro(temporal.getParentDirectory().getFullPathName()))
        return temporal;
    return carpetaDeCache();
}

std::optional<juce::File> prepararCarpetaDeTrabajo()
{
    // Another user may create the temporary form between the look and the
    // creation; judged again, it is refused and the private one is used.
    for (int intento = 0; intento < 2; ++intento)
    {
        const auto carpeta = carpetaDeTrabajoDelUsuario();
        if (asegurarCarpetaPrivada(carpeta))
            return carpeta;
    }
    return std::nullopt;
}

juce::File carpetaDocumentos()
{
    juce::ChildProcess xdg;
    if (xdg.start(juce::StringArray{"xdg-user-dir", "DOCUMENTS"}, juce::ChildProcess::wantStdOut))
    {
        auto salida = xdg.readAllProcessOutput().trim();
        xdg.waitForProcessToFinish(2000);
        if (esRutaAbsoluta(salida))
            return archivoDeRuta(salida);
    }
    return carpetaPersonal().getChildFile("Documents");
}

bool asegurarCarpetaPrivada(const juce::File& carpeta)
{
    const auto ruta = carpeta.getFullPathName();
    if (!esRutaAbsoluta(ruta))
        return false;
    if (::mkdir(ruta.toRawUTF8(), 0700) != 0 && errno != EEXIST)
    {
        // A missing parent: create it the ordinary way, then the folder itself.
        if (!carpeta.getParentDirectory().createDirectory())
            return false;
        if (::mkdir(ruta.toRawUTF8(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat info
    {
    };
    if (::lstat(ruta.toRawUTF8(), &info) != 0)
        return false;
    // Another user's folder, or a link planted in a shared folder, is never used.
    if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid())
        return false;
    if ((info.st_mode & 0077) != 0 && ::chmod(ruta.toRawUTF8(), 0700) != 0)
        return false;
    return true;
}

juce::String nombreDelEquipo()
{
    char nombre[256] = {};
    if (gethostname(nombre, sizeof(nombre) - 1) != 0)
        return {};
    return juce::String::fromUTF8(nombre);
}

juce::String nombrePlataforma()
{
    return "Linux";
}

juce::File ejecutableActual()
{
    return juce::File::getSpecialLocation(juce::File::currentExecutableFile);
}

} // namespace center::plataforma
