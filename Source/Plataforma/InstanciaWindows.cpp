#include "Plataforma/Instancia.h"

#include <juce_events/juce_events.h>

#include <windows.h>

#include <atomic>
#include <thread>

namespace center::plataforma
{

// The framework's own lock would hand the command line over as a message
// between hidden windows, with no word back that it arrived; the class below
// does it on a named pipe and counts it delivered only once the running copy
// has answered.
bool bloqueoDelMarcoSirve()
{
    return false;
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

constexpr DWORD esperaDeLaOtraCopia = 5000; // ms, for the whole hand-over
constexpr DWORD esperaPorConexion = 3000;   // ms the running copy gives one client
constexpr DWORD lineaMaxima = 1u << 20;
constexpr char acuse = '1';

// Waits for an overlapped operation on `h` to end, at most `ms` and only while
// `parada` (when given) is not set; an operation that does not end in time is
// cancelled. True with `hechos` when it ended well.
bool esperarOperacion(HANDLE h, OVERLAPPED& o, BOOL empezada, DWORD ms, HANDLE parada, DWORD& hechos)
{
    hechos = 0;
    if (!empezada && GetLastError() != ERROR_IO_PENDING)
        return false;
    const HANDLE esperas[2] = {o.hEvent, parada};
    const DWORD cuantas = parada != nullptr ? 2 : 1;
    if (WaitForMultipleObjects(cuantas, esperas, FALSE, ms) != WAIT_OBJECT_0)
    {
        CancelIoEx(h, &o);
        GetOverlappedResult(h, &o, &hechos, TRUE);
        return false;
    }
    return GetOverlappedResult(h, &o, &hechos, FALSE) != 0;
}

// Moves exactly `tamano` bytes, or gives up at `limite` (a millisecond counter).
bool transferir(HANDLE h, void* datos, DWORD tamano, bool escribir, juce::uint32 limite, HANDLE parada)
{
    auto* p = static_cast<char*>(datos);
    DWORD hecho = 0;
    while (hecho < tamano)
    {
        const auto ahora = juce::Time::getMillisecondCounter();
        if (ahora >= limite)
            return false;
        OVERLAPPED o{};
        o.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (o.hEvent == nullptr)
            return false;
        DWORD n = 0;
        const BOOL empezada = escribir ? WriteFile(h, p + hecho, tamano - hecho, nullptr, &o)
                                       : ReadFile(h, p + hecho, tamano - hecho, nullptr, &o);
        const bool bien = esperarOperacion(h, o, empezada, limite - ahora, parada, n);
        CloseHandle(o.hEvent);
        if (!bien || n == 0)
            return false;
        hecho += n;
    }
    return true;
}
} // namespace

// The hand-over: the later copy writes the line's length (four bytes, least
// significant first) and the line; the running copy answers one byte once it
// has the whole line, and only then is the line counted as delivered. The
// running copy closes its end only after the later copy has closed its own,
// as closing first would throw the unread answer away.
struct Instancia::Impl
{
    juce::String nombre;
    std::wstring tubo;
    HANDLE cerrojo = nullptr;
    HANDLE parada = nullptr;
    std::thread servidor;
    std::shared_ptr<std::function<void(const juce::String&)>> alLlegar;

    // Two instances at most: the next one listens before the current client
    // is served, so that a later copy never finds the name without a listener.
    HANDLE crearInstancia(bool primera) const
    {
        return CreateNamedPipeW(tubo.c_str(),
                                PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED |
                                    (primera ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
                                PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                2, 64, 65536, 0, nullptr);
    }

    void servir(HANDLE h)
    {
        while (h != INVALID_HANDLE_VALUE && WaitForSingleObject(parada, 0) == WAIT_TIMEOUT)
        {
            HANDLE siguiente = INVALID_HANDLE_VALUE;
            atender(h, siguiente);
            DisconnectNamedPipe(h);
            CloseHandle(h);
            h = siguiente != INVALID_HANDLE_VALUE ? siguiente : crearInstancia(false);
        }
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }

    void atender(HANDLE h, HANDLE& siguiente)
    {
        OVERLAPPED o{};
        o.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (o.hEvent == nullptr)
            return;
        DWORD n = 0;
        const BOOL conectado = ConnectNamedPipe(h, &o);
        const bool listo = (!conectado && GetLastError() == ERROR_PIPE_CONNECTED) ||
                           esperarOperacion(h, o, conectado, INFINITE, parada, n);
        CloseHandle(o.hEvent);
        if (!listo)
            return;
        siguiente = crearInstancia(false);

        const auto limite = juce::Time::getMillisecondCounter() + esperaPorConexion;
        unsigned char largo[4] = {};
        if (!transferir(h, largo, sizeof largo, false, limite, parada))
            return;
        const DWORD tamano = static_cast<DWORD>(largo[0]) | (static_cast<DWORD>(largo[1]) << 8) |
                             (static_cast<DWORD>(largo[2]) << 16) | (static_cast<DWORD>(largo[3]) << 24);
        if (tamano > lineaMaxima)
            return;
        juce::MemoryBlock recibido(tamano);
        if (tamano > 0 && !transferir(h, recibido.getData(), tamano, false, limite, parada))
            return;
        char respuesta = acuse;
        if (!transferir(h, &respuesta, 1, true, limite, parada))
            return;
        const auto linea =
            juce::String::fromUTF8(static_cast<const char*>(recibido.getData()), static_cast<int>(tamano));
        std::weak_ptr<std::function<void(const juce::String&)>> destino = alLlegar;
        juce::MessageManager::callAsync(
            [destino, linea]
            {
                if (auto llamar = destino.lock(); llamar && *llamar)
                    (*llamar)(linea);
            });
        // Until the other copy has read the answer and closed its end.
        char resto = 0;
        transferir(h, &resto, 1, false, limite, parada);
    }

    // A later copy: hand the command line over; true once the running copy
    // confirmed it has the whole line.
    bool entregar(const juce::String& linea) const
    {
        const auto limite = juce::Time::getMillisecondCounter() + esperaDeLaOtraCopia;
        const auto bytes = static_cast<DWORD>(juce::jmin<size_t>(linea.getNumBytesAsUTF8(), lineaMaxima));
        std::string mensaje;
        for (int i = 0; i < 4; ++i)
            mensaje += static_cast<char>((bytes >> (8 * i)) & 0xff);
        mensaje.append(linea.toRawUTF8(), bytes);
        while (juce::Time::getMillisecondCounter() < limite)
        {
            const HANDLE h = CreateFileW(tubo.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
            if (h == INVALID_HANDLE_VALUE)
            {
                // The first copy is starting or serving another: try again shortly.
                if (GetLastError() == ERROR_PIPE_BUSY)
                    WaitNamedPipeW(tubo.c_str(), 200);
                else
                    Sleep(50);
                continue;
            }
            // The running copy may take the foreground when it is told: only
            // the copy the user just started holds that right, and Windows
            // would otherwise flash the other's taskbar button.
            ULONG otraCopia = 0;
            if (GetNamedPipeServerProcessId(h, &otraCopia))
                AllowSetForegroundWindow(otraCopia);
            char respuesta = 0;
            const bool hecho =
                transferir(h, mensaje.data(), static_cast<DWORD>(mensaje.size()), true, limite, nullptr) &&
                transferir(h, &respuesta, 1, false, limite, nullptr) && respuesta == acuse;
            CloseHandle(h);
            if (hecho)
                return true;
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
        // Ends every wait of the server, a client's included.
        SetEvent(impl->parada);
        impl->servidor.join();
    }
    if (impl->parada != nullptr)
        CloseHandle(impl->parada);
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
    // The first instance exists before this copy counts as running: a later
    // copy started right after finds it listening.
    const HANDLE primera = impl->crearInstancia(true);
    impl->parada = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (primera != INVALID_HANDLE_VALUE && impl->parada != nullptr)
        impl->servidor = std::thread([this, primera] { impl->servir(primera); });
    else if (primera != INVALID_HANDLE_VALUE)
        CloseHandle(primera);
    return Arranque::primera;
}

} // namespace center::plataforma
