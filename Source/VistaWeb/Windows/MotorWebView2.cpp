#include "VistaWeb/Windows/MotorWebView2.h"

#include "Plataforma/Entorno.h"
#include "VistaWeb/Windows/LogicaWebView2.h"

#include <juce_core/juce_core.h>

#include <knownfolders.h>
#include <shlobj.h>

namespace center::webview2
{
namespace
{

// The registry key of the Evergreen runtime's installation: its client id,
// as Microsoft's distribution guide gives it, per machine (32-bit view on
// 64-bit Windows) or per user.
constexpr const wchar_t* claveDelMotor =
    L"Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

juce::String valorDelRegistro(HKEY raiz, const juce::String& clave, const wchar_t* valor)
{
    wchar_t texto[1024] = {};
    DWORD bytes = sizeof(texto) - sizeof(wchar_t);
    if (RegGetValueW(raiz, clave.toWideCharPointer(), valor, RRF_RT_REG_SZ, nullptr, texto, &bytes) !=
        ERROR_SUCCESS)
        return {};
    return juce::String(texto);
}

juce::File carpetaConocida(REFKNOWNFOLDERID id)
{
    PWSTR ruta = nullptr;
    juce::File carpeta;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &ruta)))
        carpeta = juce::File(juce::String(ruta));
    CoTaskMemFree(ruta);
    return carpeta;
}

// The installed runtime's folder and version: the version from the
// registry, in the folder the installation names, else where the installer
// puts it.
struct Instalado
{
    juce::File carpeta;
    juce::String version;
};

Instalado motorInstalado()
{
    struct Lugar
    {
        HKEY raiz;
        juce::String clave;
        juce::File porDefecto;
    };
    const juce::String clave(claveDelMotor);
    const Lugar lugares[] = {
        {HKEY_LOCAL_MACHINE, "SOFTWARE\\WOW6432Node\\" + clave,
         carpetaConocida(FOLDERID_ProgramFilesX86).getChildFile("Microsoft\\EdgeWebView\\Application")},
        {HKEY_CURRENT_USER, "Software\\" + clave,
         carpetaConocida(FOLDERID_LocalAppData).getChildFile("Microsoft\\EdgeWebView\\Application")},
    };
    Instalado registrado;
    for (const auto& lugar : lugares)
    {
        const auto version = versionInstalada(valorDelRegistro(lugar.raiz, lugar.clave, L"pv"));
        if (!version)
            continue;
        if (registrado.version.isEmpty())
            registrado.version = *version;
        const auto ubicacion = valorDelRegistro(lugar.raiz, lugar.clave, L"location");
        for (const auto& base :
             {ubicacion.isNotEmpty() ? juce::File(ubicacion) : juce::File(), lugar.porDefecto})
            if (base != juce::File() && base.getChildFile(*version).isDirectory())
                return {base.getChildFile(*version), *version};
    }
    // Registered without its folder: the version alone says it was installed.
    return registrado;
}

template <typename Funcion>
Funcion entradaDe(const juce::File& biblioteca, const char* nombre, unsigned long& error)
{
    auto* modulo = LoadLibraryExW(biblioteca.getFullPathName().toWideCharPointer(), nullptr,
                                  LOAD_WITH_ALTERED_SEARCH_PATH);
    if (modulo == nullptr)
    {
        error = GetLastError();
        return nullptr;
    }
    auto* entrada = GetProcAddress(modulo, nombre);
    if (entrada == nullptr)
        error = GetLastError();
    return reinterpret_cast<Funcion>(reinterpret_cast<void*>(entrada));
}

} // namespace

Busqueda buscarMotor()
{
    // Both need an installed runtime: the loader, given no runtime folder,
    // looks for the same installation.
    Busqueda busqueda;
    const auto instalado = motorInstalado();
    busqueda.version = instalado.version;
    if (instalado.carpeta == juce::File())
    {
        if (instalado.version.isNotEmpty())
            busqueda.error = ERROR_PATH_NOT_FOUND;
        return busqueda;
    }

    Motor motor;
    unsigned long error = 0;
    const auto cargador = plataforma::ejecutableActual().getSiblingFile("WebView2Loader.dll");
    if (cargador.existsAsFile())
        motor.conCargador =
            entradaDe<CrearEntorno>(cargador, "CreateCoreWebView2EnvironmentWithOptions", error);
    if (motor.conCargador == nullptr)
        motor.interno = entradaDe<CrearEntornoInterno>(
            instalado.carpeta.getChildFile("EBWebView\\x64\\EmbeddedBrowserWebView.dll"),
            "CreateWebViewEnvironmentWithOptionsInternal", error);
    if (motor.conCargador != nullptr || motor.interno != nullptr)
        busqueda.motor = motor;
    else
        busqueda.error = error;
    return busqueda;
}

} // namespace center::webview2
