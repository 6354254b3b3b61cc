// Windows' HTTP stack (WinINet, through JUCE's web stream): the system's
// proxy settings and certificate store come with it.
#include "Plataforma/Transferencia.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace center::plataforma
{

namespace
{
constexpr int tamanoDeLectura = 256 * 1024;

juce::int64 inicioDeRango(const juce::String& valor)
{
    // "bytes FIRST-LAST/TOTAL"
    if (!valor.startsWithIgnoreCase("bytes ") || !valor.containsChar('-'))
        return -1;
    // "bytes 500-999/1000" gives 500; "bytes -5" leaves an empty text and "bytes x-9" a non-digit,
    // and both give -1.
    const auto primero = valor.substring(6).upToFirstOccurrenceOf("-", false, false).trim();
    return primero.isNotEmpty() && primero.containsOnly("0123456789") ? primero.getLargeIntValue() : -1;
}

// WinINet's read returns only when its whole buffer is filled or the answer
// ends, and its connect waits out the time-out: a watcher beside the transfer
// cancels the stream as soon as a stop is asked, which ends either at once.
class Vigia
{
public:
    // Keeps references to both arguments, so the stream and the function must outlive this object.
    // Without a `debeParar` no thread starts and parado() stays false.
    Vigia(juce::WebInputStream& flujoVigilado, const std::function<bool()>& debeParar)
        : flujo(flujoVigilado), parar(debeParar)
    {
        if (parar)
            hilo = std::thread([this] { vigilar(); });
    }

    ~Vigia()
    {
        {
            // `fin` changes under the lock so the watcher cannot miss it between its test and its
            // wait.
            const std::lock_guard<std::mutex> cierre(candado);
            fin = true;
        }
        cambio.notify_one();
        if (hilo.joinable())
            hilo.join();
    }

    bool parado() const { return detenido.load(); }

private:
    juce::WebInputStream& flujo;
    const std::function<bool()>& parar;
    std::mutex candado;
    std::condition_variable cambio;
    bool fin = false;
    // Atomic because the transferring thread reads it without taking `candado`.
    std::atomic<bool> detenido{false};
    std::thread hilo;

    void vigilar()
    {
        std::unique_lock<std::mutex> cierre(candado);
        while (!fin)
        {
            if (parar())
            {
                // Set before the cancel: the connect or read it ends must already find the flag
                // when it returns.
                detenido = true;
                flujo.cancel();
                return;
            }
            // The wait releases `candado`, which lets the destructor set `fin` and wake the thread
            // at once; otherwise the question is repeated every 20 ms or so.
            cambio.wait_for(cierre, std::chrono::milliseconds(20));
        }
    }
};
} // namespace

namespace
{
// Whether every address the host names is accepted. WinINet looks the host up
// again itself: a name that changes its answer in between is not caught here.
bool destinosAceptados(const juce::String& direccion, const std::function<bool(const juce::String&)>& acepta)
{
    const auto autoridad = direccion.fromFirstOccurrenceOf("//", false, false)
                               .upToFirstOccurrenceOf("/", false, false)
                               .upToFirstOccurrenceOf("?", false, false)
                               .upToFirstOccurrenceOf("#", false, false)
                               .fromLastOccurrenceOf("@", false, false);
    if (autoridad.startsWithChar('['))
        return acepta(autoridad.substring(1)
                          .upToFirstOccurrenceOf("]", false, false)
                          .upToFirstOccurrenceOf("%", false, false));
    const auto host =
        autoridad.containsChar(':') ? autoridad.upToLastOccurrenceOf(":", false, false) : autoridad;
    WSADATA datos;
    if (WSAStartup(MAKEWORD(2, 2), &datos) != 0)
        return false;
    addrinfoW pista{};
    pista.ai_family = AF_UNSPEC;
    pista.ai_socktype = SOCK_STREAM;
    addrinfoW* lista = nullptr;
    bool todas = true;
    if (GetAddrInfoW(host.toWideCharPointer(), nullptr, &pista, &lista) == 0)
    {
        for (auto* a = lista; a != nullptr && todas; a = a->ai_next)
        {
            wchar_t ip[INET6_ADDRSTRLEN] = {};
            DWORD largo = INET6_ADDRSTRLEN;
            if (WSAAddressToStringW(a->ai_addr, static_cast<DWORD>(a->ai_addrlen), nullptr, ip, &largo) == 0)
                todas = acepta(juce::String(ip).upToFirstOccurrenceOf("%", false, false));
        }
        FreeAddrInfoW(lista);
    }
    WSACleanup();
    return todas;
}
} // namespace

FinDePeticion pedirHttp(const PeticionHttp& peticion, const ReceptorHttp& receptor)
{
    const auto direccion = peticion.direccion.trimStart();
    if (!direccion.startsWithIgnoreCase("http://") && !direccion.startsWithIgnoreCase("https://"))
        return FinDePeticion::sinConexion;

    if (peticion.aceptaDestino && !destinosAceptados(direccion, peticion.aceptaDestino))
        return FinDePeticion::destinoRechazado;

    juce::String cabeceras = "User-Agent: " + peticion.agente;
    if (peticion.desde > 0)
    {
        cabeceras << "\r\nRange: bytes=" << juce::String(peticion.desde) << "-";
        if (peticion.validador.isNotEmpty())
            cabeceras << "\r\nIf-Range: " << peticion.validador;
    }
    juce::WebInputStream flujo(juce::URL::createWithoutParsing(peticion.direccion), false);
    flujo.withExtraHeaders(cabeceras)
        .withConnectionTimeout(peticion.tiempoDeConexionMs)
        .withNumRedirectsToFollow(0);
    if (receptor.debeParar && receptor.debeParar())
        return FinDePeticion::cancelada;
    const Vigia vigia(flujo, receptor.debeParar);
    if (!flujo.connect(nullptr))
    {
        if (vigia.parado())
            return FinDePeticion::cancelada;
        const int estado = flujo.getStatusCode();
        if (estado == 407)
            return FinDePeticion::proxyPideClave;
        return estado > 0 ? FinDePeticion::cortada : FinDePeticion::sinConexion;
    }

    CabecerasHttp respuesta;
    respuesta.estado = flujo.getStatusCode();
    const auto recibidas = flujo.getResponseHeaders();
    respuesta.ubicacion = recibidas.getValue("Location", {}).trim();
    respuesta.etiqueta = recibidas.getValue("ETag", {}).trim();
    respuesta.modificado = recibidas.getValue("Last-Modified", {}).trim();
    respuesta.inicioDelRango = inicioDeRango(recibidas.getValue("Content-Range", {}).trim());
    const auto total = flujo.getTotalLength();
    respuesta.largo = total > 0 ? total : -1;
    if (respuesta.estado == 407)
        return FinDePeticion::proxyPideClave;
    if (receptor.alResponder && !receptor.alResponder(respuesta))
        return FinDePeticion::abandonada;

    std::vector<char> bufer(tamanoDeLectura);
    juce::int64 recibido = 0;
    for (;;)
    {
        if (receptor.debeParar && receptor.debeParar())
            return FinDePeticion::cancelada;
        const int leidos = flujo.read(bufer.data(), tamanoDeLectura);
        if (vigia.parado())
            return FinDePeticion::cancelada;
        if (leidos <= 0)
            break;
        recibido += leidos;
        if (receptor.alRecibir && !receptor.alRecibir(bufer.data(), static_cast<size_t>(leidos)))
            return FinDePeticion::abandonada;
    }
    if (receptor.debeParar && receptor.debeParar())
        return FinDePeticion::cancelada;
    return respuesta.largo > 0 && recibido != respuesta.largo ? FinDePeticion::cortada
                                                              : FinDePeticion::respondida;
}

} // namespace center::plataforma
