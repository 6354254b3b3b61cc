#pragma once

#include "Json/Json.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <poll.h>
#include <unistd.h>
#include <vector>

// The page's side of the web view protocol, for tests: the stand-in helper
// connects here, and the test reads what the program sends and answers.
struct Marco
{
    std::string tipo;
    unsigned long long numero = 0;
    std::string carga;
};

class Canal
{
public:
    explicit Canal(const juce::File& carpeta) : ruta(carpeta.getChildFile("vista.sock").getFullPathName())
    {
        servidor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un dir{};
        dir.sun_family = AF_UNIX;
        ruta.copyToUTF8(dir.sun_path, sizeof dir.sun_path);
        bien = ::bind(servidor, reinterpret_cast<sockaddr*>(&dir), sizeof dir) == 0 &&
               ::listen(servidor, 4) == 0;
    }

    ~Canal()
    {
        cerrarConexion();
        ::close(servidor);
        ::unlink(ruta.toRawUTF8());
    }

    bool escuchando() const { return bien; }
    const juce::String& direccion() const { return ruta; }

    // Waits for the stand-in helper to connect.
    bool aceptar(int ms = 10000)
    {
        cerrarConexion();
        pollfd espera{servidor, POLLIN, 0};
        if (::poll(&espera, 1, ms) != 1)
            return false;
        conexion = ::accept4(servidor, nullptr, nullptr, SOCK_CLOEXEC);
        entrada.clear();
        return conexion >= 0;
    }

    // Whether another stand-in asks to connect within the time.
    bool otraLlega(int ms)
    {
        pollfd espera{servidor, POLLIN, 0};
        return ::poll(&espera, 1, ms) == 1;
    }

    void cerrarConexion()
    {
        if (conexion >= 0)
            ::close(conexion);
        conexion = -1;
    }

    // The next whole frame, or nothing when none came within the time.
    std::optional<Marco> recibir(int ms = 5000)
    {
        const auto hasta = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(ms);
        for (;;)
        {
            if (auto marco = extraer())
                return marco;
            if (leerMas(hasta) != Lectura::datos)
                return std::nullopt;
        }
    }

    // The frames that come until the helper ends the connection; nothing when
    // it is still open after the time.
    std::optional<std::vector<Marco>> hastaElFin(int ms = 5000)
    {
        if (conexion < 0)
            return std::nullopt;
        std::vector<Marco> vistos;
        const auto hasta = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(ms);
        for (;;)
        {
            while (auto marco = extraer())
                vistos.push_back(*marco);
            switch (leerMas(hasta))
            {
            case Lectura::datos:
                break;
            case Lectura::fin:
                return vistos;
            case Lectura::plazo:
                return std::nullopt;
            }
        }
    }

    // The next frame of the given type, skipping others.
    std::optional<Marco> esperar(const std::string& tipo, int ms = 5000)
    {
        const auto hasta = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(ms);
        for (;;)
        {
            const auto ahora = juce::Time::getMillisecondCounter();
            if (ahora >= hasta)
                return std::nullopt;
            auto marco = recibir(static_cast<int>(hasta - ahora));
            if (!marco || marco->tipo == tipo)
                return marco;
        }
    }

    void enviar(const std::string& tipo, unsigned long long numero, const std::string& carga = {})
    {
        const auto texto =
            tipo + " " + std::to_string(numero) + " " + std::to_string(carga.size()) + "\n" + carga;
        ASSERT_EQ(::send(conexion, texto.data(), texto.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(texto.size()));
    }

private:
    juce::String ruta;
    int servidor = -1;
    int conexion = -1;
    bool bien = false;
    std::string entrada;

    enum class Lectura
    {
        datos,
        plazo, // nothing came within the time
        fin,   // the connection is closed
    };

    // Reads what the connection brings within the time.
    Lectura leerMas(juce::uint32 hasta)
    {
        const auto ahora = juce::Time::getMillisecondCounter();
        if (conexion < 0)
            return Lectura::fin;
        if (ahora >= hasta)
            return Lectura::plazo;
        pollfd espera{conexion, POLLIN, 0};
        if (::poll(&espera, 1, static_cast<int>(hasta - ahora)) != 1)
            return Lectura::plazo;
        char bloque[65536];
        const auto n = ::read(conexion, bloque, sizeof bloque);
        if (n <= 0)
            return Lectura::fin;
        entrada.append(bloque, static_cast<size_t>(n));
        return Lectura::datos;
    }

    std::optional<Marco> extraer()
    {
        const auto fin = entrada.find('\n');
        if (fin == std::string::npos)
            return std::nullopt;
        Marco marco;
        char tipo[32] = {};
        unsigned long long largo = 0;
        if (std::sscanf(entrada.substr(0, fin).c_str(), "%31s %llu %llu", tipo, &marco.numero, &largo) != 3)
            return std::nullopt;
        if (entrada.size() < fin + 1 + largo)
            return std::nullopt;
        marco.tipo = tipo;
        marco.carga = entrada.substr(fin + 1, largo);
        entrada.erase(0, fin + 1 + largo);
        return marco;
    }
};

// Runs the function on the message thread and waits for it.
inline void enHiloDeMensajes(std::function<void()> funcion)
{
    juce::WaitableEvent hecho;
    juce::MessageManager::callAsync(
        [&]
        {
            funcion();
            hecho.signal();
        });
    ASSERT_TRUE(hecho.wait(20000));
}

// The two arguments of `emitByBackend(name, "json")` in a script the program
// sent: the event's name and its payload, parsed.
inline std::optional<std::pair<juce::String, juce::var>> leerEmision(const std::string& guion)
{
    const juce::String texto(guion);
    const juce::String prefijo = "window.__JUCE__.backend.emitByBackend(";
    if (!texto.startsWith(prefijo) || !texto.endsWith(");"))
        return std::nullopt;
    const auto dentro = texto.substring(prefijo.length(), texto.length() - 2);
    // The name is a JSON string literal without commas in our events.
    const auto coma = dentro.indexOf("\", \"");
    if (coma < 0)
        return std::nullopt;
    // Decoded as the page decodes it: escaped surrogate pairs are one character.
    const auto nombre = center::analizarJson(dentro.substring(0, coma + 1));
    const auto carga = center::analizarJson(dentro.substring(coma + 3));
    if (!nombre.isString() || !carga.isString())
        return std::nullopt;
    return std::make_pair(nombre.toString(), center::analizarJson(carga.toString()));
}
