#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace center::plataforma
{

// How one HTTP request ended.
enum class FinDePeticion
{
    respondida,       // the whole answer arrived (its status is the caller's to judge)
    sinConexion,      // no answer: name, connection, time-out, secure channel
    cortada,          // the answer began and its body did not arrive whole
    cancelada,        // `debeParar` answered true
    proxyRechaza,     // the proxy refused the connection or could not be reached
    proxyPideClave,   // the proxy asked for credentials (407)
    abandonada,       // the receiver gave up (it answered false)
    destinoRechazado, // the host resolves to an address `aceptaDestino` refused
};

struct PeticionHttp
{
    juce::String direccion; // an http:// or https:// address, sent as it is
    juce::String agente;    // the User-Agent header's value
    int tiempoDeConexionMs = 20000;
    juce::int64 desde = 0;  // above 0: only the bytes from this one on (Range)
    juce::String validador; // with `desde`: the first answer's ETag or Last-Modified (If-Range)
    // When set, the host is looked up first and every address it names (as
    // text, "10.0.0.1" or "::1") must be accepted, or nothing is sent; on
    // Linux the connection then goes only to those addresses, with no second
    // lookup. Through a proxy the proxy looks the host up again.
    std::function<bool(const juce::String& ip)> aceptaDestino;
};

struct CabecerasHttp
{
    int estado = 0;
    juce::String ubicacion;          // Location
    juce::String etiqueta;           // ETag
    juce::String modificado;         // Last-Modified
    juce::int64 largo = -1;          // this answer's body length, -1 when undeclared
    juce::int64 inicioDelRango = -1; // first byte of a 206 answer (Content-Range)
};

struct ReceptorHttp
{
    // Once, before the first byte of the body (or at the end of an answer
    // without one); false ends the request.
    std::function<bool(const CabecerasHttp&)> alResponder;
    // The body as it arrives; false ends the request.
    std::function<bool(const char* datos, size_t cuantos)> alRecibir;
    // Asked several times a second, whether bytes arrive or not, and maybe
    // from a thread of the transfer's own: it must be safe from any thread.
    std::function<bool()> debeParar;
};

// One GET, redirects not followed (the caller checks each address). Only
// http and https are spoken, the peer of https is always verified against
// the system's certificates, and the proxy variables of the environment
// (https_proxy, http_proxy, no_proxy, in either case) are honoured. The
// calling thread keeps its connection for its next request to the same host.
FinDePeticion pedirHttp(const PeticionHttp& peticion, const ReceptorHttp& receptor);

} // namespace center::plataforma
