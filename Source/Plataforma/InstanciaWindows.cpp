#include "Plataforma/Instancia.h"

#include <juce_events/juce_events.h>

#include <windows.h>

#include <atomic>
#include <thread>

namespace center::plataforma
{

// On Windows the framework's lock (a named mutex) and its hand-over (a
// message between the copies' hidden windows) serve. The class below does the
// same with a pipe, for a program that cannot rely on the framework's.
bool bloqueoDelMarcoSirve()
{
    return true;
}

namespace
{
// The user's own names: the mutex in the session's namespace, the pipe named
// for the session and the user, so that no other user's copy is reached.
juce::String nombreDeCanal(const juce::String& aplicacion)
{
    DWORD sesion = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &sesion);
    wchar_t usuario[257] = {};
    DWORD largo = 256;
    GetUserNameW(usuario, &largo);
    return aplicacion.retainCharacters("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-") +
           "-" + juce::String(static_cast<juce::int64>(sesion)) + "-" + juce::String(usuario).toLowerCase();
}

constexpr DWORD esperaDeLaOtraCopia = 3000; // ms
} // namespace

struct Instancia::Impl
{
    juce::String nombre;
    std::wstring tubo;
    HANDLE cerrojo = nullptr;
    std::thread servidor;
    std::atomic<bool> terminar{false};
    std::atomic<bool> acabado{false};
    std::shared_ptr<std::function<void(const juce::String&)>> alLlegar;

    void servir()
    {
        atender();
        acabado = true;
    }

    void atender()
    {
        while (!terminar)
        {
            const HANDLE h = CreateNamedPipeW(tubo.c_str(), PIPE_ACCESS_INBOUND,
                                              PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
                                              65536, 0, nullptr);
            if (h == INVALID_HANDLE_VALUE)
                return;
            const bool conectado =
                ConnectNamedPipe(h, nullptr) != 0 || GetLastError() == ERROR_PIPE_CONNECTED;
            juce::MemoryBlock recibido;
            char bufer[4096];
            DWORD leidos = 0;
            while (conectado && recibido.getSize() < (1u << 20) &&
                   ReadFile(h, bufer, sizeof(bufer), &leidos, nullptr) && leidos > 0)
                recibido.append(bufer, leidos);
            DisconnectNamedPipe(h);
            CloseHandle(h);
            if (terminar || !conectado)
                continue;
            const auto linea = recibido.toString();
            std::weak_ptr<std::function<void(const juce::String&)>> destino = alLlegar;
            juce::MessageManager::callAsync(
                [destino, linea]
                {
                    if (auto llamar = destino.lock(); llamar && *llamar)
                        (*llamar)(linea);
                });
        }
    }

    // A later copy: hand the command line over and end.
    bool entregar(const juce::String& linea) const
    {
        const auto limite = juce::Time::getMillisecondCounter() + esperaDeLaOtraCopia;
        while (juce::Time::getMillisecondCounter() < limite)
        {
            const HANDLE h = CreateFileW(tubo.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (h != INVALID_HANDLE_VALUE)
            {
                DWORD escritos = 0;
                const auto bytes = static_cast<DWORD>(linea.getNumBytesAsUTF8());
                const bool bien =
                    WriteFile(h, linea.toRawUTF8(), bytes, &escritos, nullptr) && escritos == bytes;
                CloseHandle(h);
                return bien;
            }
            // The first copy is starting or serving another: try again shortly.
            if (GetLastError() == ERROR_PIPE_BUSY)
                WaitNamedPipeW(tubo.c_str(), 200);
            else
                Sleep(50);
        }
        return false;
    }
};

Instancia::Instancia(const juce::String& nombreDeAplicacion) : impl(std::make_unique<Impl>())
{
    impl->nombre = nombreDeCanal(nombreDeAplicacion);
    impl->tubo = (juce::String("\\\\.\\pipe\\") + impl->nombre).toWideCharPointer();
}

Instancia::~Instancia()
{
    impl->alLlegar.reset();
    if (impl->servidor.joinable())
    {
        impl->terminar = true;
        // Wakes the server from its wait for a client.
        const HANDLE h =
            CreateFileW(impl->tubo.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        impl->servidor.join();
    }
    if (impl->cerrojo != nullptr)
        CloseHandle(impl->cerrojo);
}

Instancia::Arranque Instancia::reclamar(const juce::String& lineaDeOrdenes,
                                        std::function<void(const juce::String&)> alLlegarOtra)
{
    impl->alLlegar = std::make_shared<std::function<void(const juce::String&)>>(std::move(alLlegarOtra));
    const auto nombreDelCerrojo = "Local\\" + impl->nombre;
    impl->cerrojo = CreateMutexW(nullptr, FALSE, nombreDelCerrojo.toWideCharPointer());
    if (impl->cerrojo == nullptr)
        return Arranque::primera;
    if (GetLastError() == ERROR_ALREADY_EXISTS)
    {
        CloseHandle(impl->cerrojo);
        impl->cerrojo = nullptr;
        // A copy that holds the name but does not answer: still one window only.
        impl->entregar(lineaDeOrdenes);
        return Arranque::entregada;
    }
    impl->servidor = std::thread([this] { impl->servir(); });
    return Arranque::primera;
}

} // namespace center::plataforma
