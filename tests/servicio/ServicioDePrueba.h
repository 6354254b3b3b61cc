#pragma once

// The development service started for real: the executable on a free port with
// a fresh data folder, and small helpers to speak to it over HTTP.

#include "../comun/CarpetaNueva.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <juce_core/juce_core.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace prueba_servicio
{

using Reloj = std::chrono::steady_clock;

// Measured on the steady clock, so a change of the system time can't distort it.
inline double segundosDesde(Reloj::time_point t)
{
    return std::chrono::duration<double>(Reloj::now() - t).count();
}

// Group size 0 keeps the hex digits unspaced: 32 digest bytes become 64 characters.
inline std::string sha256(const std::string& datos)
{
    unsigned char r[32];
    unsigned int n = 0;
    EVP_Digest(datos.data(), datos.size(), r, &n, EVP_sha256(), nullptr);
    return juce::String::toHexString(r, static_cast<int>(n), 0).toStdString();
}

// Reads the bytes as UTF-8. Text that doesn't parse gives a void var, not an exception.
inline juce::var json(const std::string& texto)
{
    return juce::JSON::parse(juce::String::fromUTF8(texto.data(), static_cast<int>(texto.size())));
}

inline std::string texto(const juce::var& v)
{
    return v.toString().toStdString();
}

inline std::string aJson(const juce::var& v)
{
    return juce::JSON::toString(v, true).toStdString();
}

// The version as the program reads it from a bundle: the first quoted text
// after "Version".
inline std::string versionDeModuleinfo(const juce::String& t)
{
    const int i = t.indexOf("\"Version\"");
    if (i < 0)
        return {};
    // The search starts past the 9 characters of the quoted key, or it would find the key's own
    // closing quote. From "Version": "1.2.0" it answers 1.2.0.
    const int a = t.indexOfChar(i + 9, '"');
    const int b = t.indexOfChar(a + 1, '"');
    return t.substring(a + 1, b).trim().toStdString();
}

class Servicio
{
public:
    explicit Servicio(std::vector<std::string> extra = {}, juce::File datos = {})
        : carpeta(datos == juce::File() ? carpetaNueva("servicio") : datos)
    {
        carpeta.createDirectory();
        std::vector<std::string> args{VELMORAND_SERVICIO, "--puerto", "0", "--datos",
                                      carpeta.getFullPathName().toStdString()};
        // The control interface, unless a test asks for the service without
        // it: then the service runs as it does by default, with no flag.
        const auto sin = std::find(extra.begin(), extra.end(), "--sin-control");
        const bool conControl = sin == extra.end();
        if (conControl)
            args.push_back("--control");
        else
            extra.erase(sin);
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        int tubo[2];
        if (pipe(tubo) != 0)
            return;
        arranque = Reloj::now();
        pid = fork();
        if (pid == 0)
        {
            // The service ends with the test, even when the test crashes.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            dup2(tubo[1], 1);
            close(tubo[0]);
            close(tubo[1]);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(tubo[1]);
        salida = fdopen(tubo[0], "r");

        // The first line names the address it listens on.
        char linea[256] = {};
        if (pid > 0 && fgets(linea, sizeof linea, salida) != nullptr)
        {
            const std::string l = linea;
            puerto = std::atoi(l.substr(l.rfind(':') + 1).c_str());
        }
        // With control, the next line holds its token.
        if (conControl && pid > 0 && fgets(linea, sizeof linea, salida) != nullptr)
            ficha = juce::String(linea)
                        .fromFirstOccurrenceOf("Ficha de control: ", false, false)
                        .trim()
                        .toStdString();
        segundosHastaEscuchar = segundosDesde(arranque);
        // Drain the rest of its output so it never blocks on a full pipe.
        lector = std::thread(
            [f = salida]
            {
                char b[512];
                while (fgets(b, sizeof b, f) != nullptr)
                {
                }
            });
    }

    // Order matters: the process must end for the reader to reach end of file, the reader must
    // finish before its stream is closed, and the folder goes last, when the service no longer
    // writes to it.
    ~Servicio()
    {
        if (pid > 0)
        {
            kill(pid, SIGTERM);
            int estado = 0;
            waitpid(pid, &estado, 0);
        }
        if (lector.joinable())
            lector.join();
        if (salida != nullptr)
            fclose(salida);
        if (borrar)
            carpeta.deleteRecursively();
    }

    httplib::Client cliente() const
    {
        httplib::Client c("127.0.0.1", puerto);
        c.set_read_timeout(30);
        if (!ficha.empty())
            c.set_default_headers({{"X-Velmorand-Control", ficha}});
        return c;
    }

    httplib::Result get(const std::string& ruta, const httplib::Headers& h = {}) const
    {
        return cliente().Get(ruta, h);
    }

    httplib::Result post(const std::string& ruta, const juce::var& cuerpo) const
    {
        return cliente().Post(ruta, aJson(cuerpo), "application/json");
    }

    // Void when the request fails or the status isn't 200.
    juce::var catalogo() const
    {
        auto r = get("/v1/center/catalogo");
        return r && r->status == 200 ? json(r->body) : juce::var();
    }

    juce::var plugin(const std::string& sku) const
    {
        const auto cat = catalogo();
        for (const auto& p : *cat["plugins"].getArray())
            if (texto(p["sku"]) == sku)
                return p;
        return {};
    }

    // Searches from the end, so the last code in the mailbox file wins. Empty when there is none.
    std::string ultimoCodigo() const
    {
        const auto lineas =
            juce::StringArray::fromLines(carpeta.getChildFile("buzon.txt").loadFileAsString());
        for (int i = lineas.size() - 1; i >= 0; --i)
            if (lineas[i].contains("Código: "))
                return lineas[i].fromLastOccurrenceOf("Código: ", false, false).trim().toStdString();
        return {};
    }

    juce::File carpeta;
    bool borrar = true;
    pid_t pid = -1;
    int puerto = 0;
    std::string ficha; // the control token it printed
    double segundosHastaEscuchar = 0;

private:
    FILE* salida = nullptr;
    std::thread lector;
    Reloj::time_point arranque;
};

// The var takes a counted reference to the new object, so nobody has to delete it.
inline juce::var objeto(std::initializer_list<std::pair<const char*, juce::var>> campos)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [k, v] : campos)
        o->setProperty(k, v);
    return juce::var(o);
}

inline const std::string demo = "demo@velmorand.com";
inline const std::string contrasenaDemo = "velmorand-demo";

inline juce::var conContrasena(const std::string& email, const std::string& contrasena)
{
    return objeto({{"email", juce::String(email)},
                   {"contrasena", juce::String(contrasena)},
                   {"dispositivo", "Estudio"}});
}

inline juce::var conCodigo(const std::string& email, const std::string& codigo)
{
    return objeto(
        {{"email", juce::String(email)}, {"codigo", juce::String(codigo)}, {"dispositivo", "Estudio"}});
}

// Empty both when no reply came and when the reply has no error field.
inline std::string errorDe(const httplib::Result& r)
{
    return r ? texto(json(r->body)["error"]) : std::string();
}

// Unpacks a package with the same library the program uses and answers the
// bundle's folder (at `ruta` when given, else at the bundle's name).
inline juce::File desempaquetarEnMemoria(const std::string& datos, const juce::File& destino,
                                         const std::string& carpetaDelBundle)
{
    // The stream reads datos in place without copying it, so datos must outlive the unpacking.
    juce::MemoryInputStream entrada(datos.data(), datos.size(), false);
    juce::ZipFile zip(entrada);
    EXPECT_GT(zip.getNumEntries(), 0);
    EXPECT_TRUE(zip.uncompressTo(destino).wasOk());
    return destino.getChildFile(carpetaDelBundle);
}

} // namespace prueba_servicio
