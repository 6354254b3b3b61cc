#pragma once

#include "CarpetaNueva.h"
#include "CarpetasAparte.h"
#include "Motor/EstadoLocal/Configuracion.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include <shlobj.h>
#endif

// True when the Windows build runs under Wine (which has no consent prompt
// and lets a folder with an open file be renamed); false on Linux and Windows.
inline bool bajoWine()
{
#ifdef _WIN32
    const auto ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

namespace entorno_de_prueba
{
// The process environment itself (on Windows the one GetEnvironmentVariableW
// reads, not the C runtime's copy).
inline std::optional<std::string> leer(const std::string& nombre)
{
#ifdef _WIN32
    const auto clave = juce::String(nombre).toWideCharPointer();
    const DWORD n = GetEnvironmentVariableW(clave, nullptr, 0);
    if (n == 0)
        return std::nullopt;
    std::wstring valor(n, L'\0');
    const DWORD copiado = GetEnvironmentVariableW(clave, valor.data(), n);
    valor.resize(copiado);
    return juce::String(valor.c_str()).toStdString();
#else
    const char* actual = std::getenv(nombre.c_str());
    return actual ? std::optional<std::string>(actual) : std::nullopt;
#endif
}

inline void escribir(const std::string& nombre, const std::optional<std::string>& valor)
{
#ifdef _WIN32
    const auto clave = juce::String(nombre);
    SetEnvironmentVariableW(clave.toWideCharPointer(),
                            valor ? juce::String::fromUTF8(valor->c_str()).toWideCharPointer() : nullptr);
#else
    if (valor)
        ::setenv(nombre.c_str(), valor->c_str(), 1);
    else
        ::unsetenv(nombre.c_str());
#endif
}
} // namespace entorno_de_prueba

// Points every standard place of the program at a fresh temporary folder, so
// that no test touches the user's real VST3 or configuration folders. Each case
// starts from an empty configuration cache, as a fresh run of the program would.
class EntornoDePrueba : public ::testing::Test
{
protected:
    juce::File raiz;

    void SetUp() override
    {
        raiz = carpetaNueva("velmorand-prueba");
        ASSERT_TRUE(raiz.isDirectory());
        for (const auto& [variable, carpeta] : carpetasAparte)
        {
            ASSERT_TRUE(raiz.getChildFile(carpeta).createDirectory());
            poner(variable, raiz.getChildFile(carpeta).getFullPathName());
        }
        quitar("XDG_CACHE_HOME"); // the user's cache folder is then the one under HOME
        center::olvidarConfiguracionLeida();
#ifdef _WIN32
        // The VST3 folders and the temporary folder follow the environment.
        poner("LOCALAPPDATA", raiz.getChildFile("casa").getFullPathName());
        poner("CommonProgramFiles", raiz.getChildFile("comunes").getFullPathName());
        // The computer-wide folder exists, as it does on Linux.
        ASSERT_TRUE(raiz.getChildFile("comunes").getChildFile("VST3").createDirectory());
        poner("TMP", raiz.getChildFile("tmp").getFullPathName());
        poner("TEMP", raiz.getChildFile("tmp").getFullPathName());
        // Windows gives the application data folder from the user's profile,
        // not from the environment. Under Wine the profile belongs to a
        // throw-away prefix and each test starts without the program's files;
        // on Windows a user's existing files are never touched: the test is
        // skipped, and what a test creates is removed after it.
        if (!bajoWine() && carpetaDeDatosDelPerfil().exists())
        {
            datosAjenos = true;
            GTEST_SKIP() << "Este usuario ya tiene " << carpetaDeDatosDelPerfil().getFullPathName()
                         << ": la prueba no la toca.";
        }
        carpetaDeDatosDelPerfil().deleteRecursively();
#endif
    }

    void TearDown() override
    {
        center::olvidarConfiguracionLeida();
        for (auto& [nombre, valor] : guardadas)
            entorno_de_prueba::escribir(nombre, valor);
        guardadas.clear();
#ifdef _WIN32
        if (!datosAjenos)
            carpetaDeDatosDelPerfil().deleteRecursively();
#endif
        raiz.setReadOnly(false, true);
        raiz.deleteRecursively(false);
    }

    void poner(const std::string& nombre, const juce::String& valor)
    {
        recordar(nombre);
        entorno_de_prueba::escribir(nombre, valor.toStdString());
    }

    void quitar(const std::string& nombre)
    {
        recordar(nombre);
        entorno_de_prueba::escribir(nombre, std::nullopt);
    }

    // Writes a file, creating its folders.
    static void escribir(const juce::File& archivo, const juce::String& texto)
    {
        ASSERT_TRUE(archivo.getParentDirectory().createDirectory());
        ASSERT_TRUE(archivo.replaceWithText(texto, false, false, nullptr));
    }

private:
    std::map<std::string, std::optional<std::string>> guardadas;

    void recordar(const std::string& nombre)
    {
        if (guardadas.count(nombre) != 0)
            return;
        guardadas[nombre] = entorno_de_prueba::leer(nombre);
    }

#ifdef _WIN32
    bool datosAjenos = false;

    static juce::File carpetaDeDatosDelPerfil()
    {
        wchar_t ruta[MAX_PATH + 1] = {};
        if (!SHGetSpecialFolderPathW(nullptr, ruta, 0x1a /* CSIDL_APPDATA */, FALSE))
            return {};
        return juce::File(juce::String(ruta)).getChildFile("Velmorand").getChildFile("Center");
    }
#endif
};
