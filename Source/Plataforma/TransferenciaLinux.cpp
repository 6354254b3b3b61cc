#include "Plataforma/Transferencia.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <mutex>
#include <optional>
#include <string>

namespace center::plataforma
{

namespace
{
// A stop is seen within this time even when no byte arrives: the transfer is
// driven here, not by curl_easy_perform, whose wait lasts up to a second.
constexpr int esperaMaximaMs = 50;
// Bytes handed over per callback; the caller gathers them into larger writes.
constexpr long bufferDeRecepcion = 512 * 1024;
// A transfer that stalls this long without a byte gives up, like one that
// cannot connect.
constexpr long segundosSinDatos = 20;

// One easy handle and the pool of connections it goes back to, per thread:
// the worker's next job to the same host skips the connection set-up.
struct Manejadores
{
    CURL* facil = nullptr;
    CURLM* multiple = nullptr;

    Manejadores()
    {
        static std::once_flag iniciado;
        std::call_once(iniciado, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        facil = curl_easy_init();
        multiple = curl_multi_init();
    }

    ~Manejadores()
    {
        if (multiple != nullptr)
            curl_multi_cleanup(multiple);
        if (facil != nullptr)
            curl_easy_cleanup(facil);
    }
};

Manejadores& manejadoresDelHilo()
{
    thread_local Manejadores propios;
    return propios;
}

struct Estado
{
    const ReceptorHttp* receptor = nullptr;
    CURL* facil = nullptr;
    CabecerasHttp cabeceras;
    bool respondido = false;
    bool abandonado = false;
    bool parado = false;

    bool responder()
    {
        if (respondido)
            return true;
        respondido = true;
        curl_off_t largo = -1;
        if (curl_easy_getinfo(facil, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &largo) == CURLE_OK)
            cabeceras.largo = largo;
        if (receptor->alResponder && !receptor->alResponder(cabeceras))
            abandonado = true;
        return !abandonado;
    }
};

juce::String valorDe(const std::string& linea, size_t dosPuntos)
{
    return juce::String::fromUTF8(linea.data() + dosPuntos + 1,
                                  static_cast<int>(linea.size() - dosPuntos - 1))
        .trim();
}

size_t alLlegarCabecera(char* datos, size_t tamano, size_t cuantos, void* contexto)
{
    auto& estado = *static_cast<Estado*>(contexto);
    const std::string linea(datos, tamano * cuantos);
    if (linea.rfind("HTTP/", 0) == 0)
    {
        // A new block of headers (after 100 Continue or a proxy's CONNECT
        // answer): only the last one describes the body.
        estado.cabeceras = {};
        const auto espacio = linea.find(' ');
        if (espacio != std::string::npos)
            estado.cabeceras.estado = std::atoi(linea.c_str() + espacio + 1);
        return tamano * cuantos;
    }
    const auto dosPuntos = linea.find(':');
    if (dosPuntos == std::string::npos)
        return tamano * cuantos;
    const auto nombre = juce::String(linea.substr(0, dosPuntos)).trim();
    if (nombre.equalsIgnoreCase("Location"))
        estado.cabeceras.ubicacion = valorDe(linea, dosPuntos);
    else if (nombre.equalsIgnoreCase("ETag"))
        estado.cabeceras.etiqueta = valorDe(linea, dosPuntos);
    else if (nombre.equalsIgnoreCase("Last-Modified"))
        estado.cabeceras.modificado = valorDe(linea, dosPuntos);
    else if (nombre.equalsIgnoreCase("Content-Range"))
    {
        // "bytes FIRST-LAST/TOTAL"
        const auto valor = valorDe(linea, dosPuntos);
        if (valor.startsWithIgnoreCase("bytes ") && valor.containsChar('-'))
        {
            const auto primero = valor.substring(6).upToFirstOccurrenceOf("-", false, false).trim();
            if (primero.isNotEmpty() && primero.containsOnly("0123456789"))
                estado.cabeceras.inicioDelRango = primero.getLargeIntValue();
        }
    }
    return tamano * cuantos;
}

size_t alLlegarCuerpo(char* datos, size_t tamano, size_t cuantos, void* contexto)
{
    auto& estado = *static_cast<Estado*>(contexto);
    const auto n = tamano * cuantos;
    if (!estado.responder())
        return 0;
    if (estado.receptor->alRecibir && !estado.receptor->alRecibir(datos, n))
    {
        estado.abandonado = true;
        return 0;
    }
    return n;
}

int alAvanzar(void* contexto, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto& estado = *static_cast<Estado*>(contexto);
    if (estado.receptor->debeParar && estado.receptor->debeParar())
    {
        estado.parado = true;
        return 1;
    }
    return 0;
}

FinDePeticion finSegun(CURLcode codigo, Estado& estado)
{
    if (estado.parado)
        return FinDePeticion::cancelada;
    if (estado.abandonado)
        return FinDePeticion::abandonada;
    long codigoDelProxy = 0;
    curl_easy_getinfo(estado.facil, CURLINFO_HTTP_CONNECTCODE, &codigoDelProxy);
    if (codigoDelProxy == 407)
        return FinDePeticion::proxyPideClave;
    if (codigoDelProxy >= 300 || codigo == CURLE_COULDNT_RESOLVE_PROXY)
        return FinDePeticion::proxyRechaza;
    if (codigo == CURLE_OK)
    {
        if (!estado.responder())
            return FinDePeticion::abandonada;
        return FinDePeticion::respondida;
    }
    // An answer that began and then broke was cut; anything before it never
    // connected.
    return estado.cabeceras.estado > 0 ? FinDePeticion::cortada : FinDePeticion::sinConexion;
}
} // namespace

namespace
{
// The host's addresses as text, all accepted by `acepta`; the "+HOST:PORT:A,B"
// entry that pins the connection to them. Nothing when one is refused; an
// empty entry when the host does not resolve (curl then says so itself).
std::optional<std::string> destinosAceptados(const std::string& direccion,
                                             const std::function<bool(const juce::String&)>& acepta)
{
    CURLU* partes = curl_url();
    std::string host, puerto;
    char* texto = nullptr;
    if (curl_url_set(partes, CURLUPART_URL, direccion.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
        curl_url_get(partes, CURLUPART_HOST, &texto, 0) == CURLUE_OK)
    {
        host = texto;
        curl_free(texto);
        if (curl_url_get(partes, CURLUPART_PORT, &texto, CURLU_DEFAULT_PORT) == CURLUE_OK)
        {
            puerto = texto;
            curl_free(texto);
        }
    }
    curl_url_cleanup(partes);
    if (host.empty() || puerto.empty())
        return std::nullopt;
    if (host.front() == '[' && host.back() == ']')
        return acepta(juce::String(host.substr(1, host.size() - 2)).upToFirstOccurrenceOf("%", false, false))
                   ? std::optional<std::string>(std::string())
                   : std::nullopt;

    addrinfo pista{};
    pista.ai_family = AF_UNSPEC;
    pista.ai_socktype = SOCK_STREAM;
    addrinfo* lista = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &pista, &lista) != 0 || lista == nullptr)
        return std::string();
    std::string fijadas;
    bool todas = true;
    for (auto* a = lista; a != nullptr && todas; a = a->ai_next)
    {
        char ip[INET6_ADDRSTRLEN] = {};
        const void* bytes =
            a->ai_family == AF_INET6
                ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr)
                : static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr);
        if ((a->ai_family != AF_INET && a->ai_family != AF_INET6) ||
            inet_ntop(a->ai_family, bytes, ip, sizeof ip) == nullptr)
            continue;
        todas = acepta(juce::String(ip));
        fijadas +=
            (fijadas.empty() ? "" : ",") + (a->ai_family == AF_INET6 ? "[" + std::string(ip) + "]" : ip);
    }
    freeaddrinfo(lista);
    if (!todas)
        return std::nullopt;
    return fijadas.empty() ? std::string() : "+" + host + ":" + puerto + ":" + fijadas;
}
} // namespace

FinDePeticion pedirHttp(const PeticionHttp& peticion, const ReceptorHttp& receptor)
{
    auto& manejadores = manejadoresDelHilo();
    CURL* facil = manejadores.facil;
    if (facil == nullptr || manejadores.multiple == nullptr)
        return FinDePeticion::sinConexion;

    Estado estado;
    estado.receptor = &receptor;
    estado.facil = facil;

    // A reset keeps the connections, the names looked up and the TLS sessions.
    curl_easy_reset(facil);
    const auto direccion = peticion.direccion.toStdString();
    const auto agente = peticion.agente.toStdString();
    curl_easy_setopt(facil, CURLOPT_URL, direccion.c_str());
    curl_easy_setopt(facil, CURLOPT_USERAGENT, agente.c_str());
    curl_easy_setopt(facil, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(facil, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(facil, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(facil, CURLOPT_PATH_AS_IS, 1L); // the address goes as the caller wrote it
    curl_easy_setopt(facil, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(facil, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(facil, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(facil, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(facil, CURLOPT_NOSIGNAL, 1L);
    // A proxy's answer to CONNECT is not the server's: its status is read apart.
    curl_easy_setopt(facil, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(facil, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(peticion.tiempoDeConexionMs));
    curl_easy_setopt(facil, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(facil, CURLOPT_LOW_SPEED_TIME, segundosSinDatos);
    curl_easy_setopt(facil, CURLOPT_BUFFERSIZE, bufferDeRecepcion);
    curl_easy_setopt(facil, CURLOPT_HEADERFUNCTION, alLlegarCabecera);
    curl_easy_setopt(facil, CURLOPT_HEADERDATA, &estado);
    curl_easy_setopt(facil, CURLOPT_WRITEFUNCTION, alLlegarCuerpo);
    curl_easy_setopt(facil, CURLOPT_WRITEDATA, &estado);
    curl_easy_setopt(facil, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(facil, CURLOPT_XFERINFOFUNCTION, alAvanzar);
    curl_easy_setopt(facil, CURLOPT_XFERINFODATA, &estado);

    curl_slist* cabeceras = nullptr;
    std::string rango, siRango;
    if (peticion.desde > 0)
    {
        rango = std::to_string(peticion.desde) + "-";
        curl_easy_setopt(facil, CURLOPT_RANGE, rango.c_str());
        if (peticion.validador.isNotEmpty())
        {
            siRango = "If-Range: " + peticion.validador.toStdString();
            cabeceras = curl_slist_append(cabeceras, siRango.c_str());
        }
    }
    curl_easy_setopt(facil, CURLOPT_HTTPHEADER, cabeceras);

    curl_slist* fijadas = nullptr;
    if (peticion.aceptaDestino)
    {
        const auto destinos = destinosAceptados(direccion, peticion.aceptaDestino);
        if (!destinos)
        {
            curl_easy_setopt(facil, CURLOPT_HTTPHEADER, nullptr);
            curl_slist_free_all(cabeceras);
            return FinDePeticion::destinoRechazado;
        }
        if (!destinos->empty())
            fijadas = curl_slist_append(nullptr, destinos->c_str());
    }
    curl_easy_setopt(facil, CURLOPT_RESOLVE, fijadas);

    auto* multiple = manejadores.multiple;
    curl_multi_add_handle(multiple, facil);
    CURLcode codigo = CURLE_OK;
    for (;;)
    {
        int enCurso = 0;
        if (curl_multi_perform(multiple, &enCurso) != CURLM_OK)
        {
            codigo = CURLE_RECV_ERROR;
            break;
        }
        int mensajes = 0;
        bool terminada = false;
        while (auto* mensaje = curl_multi_info_read(multiple, &mensajes))
            if (mensaje->msg == CURLMSG_DONE && mensaje->easy_handle == facil)
            {
                codigo = mensaje->data.result;
                terminada = true;
            }
        if (terminada)
            break;
        // Before a connection exists curl may not ask for progress: a stop is
        // looked at here as well.
        if (receptor.debeParar && receptor.debeParar())
        {
            estado.parado = true;
            break;
        }
        curl_multi_poll(multiple, nullptr, 0, esperaMaximaMs, nullptr);
    }
    curl_multi_remove_handle(multiple, facil);
    curl_easy_setopt(facil, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(cabeceras);
    curl_easy_setopt(facil, CURLOPT_RESOLVE, nullptr);
    curl_slist_free_all(fijadas);
    return finSegun(codigo, estado);
}

} // namespace center::plataforma
