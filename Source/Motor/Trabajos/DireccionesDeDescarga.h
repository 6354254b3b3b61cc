#pragma once

#include "Plataforma/Transferencia.h"

#include <juce_core/juce_core.h>

// Which addresses a download may ask, and how they are written and followed.
namespace center
{

inline constexpr int tiempoDeConexionMs = 20000;
inline constexpr int redireccionesMaximas = 5;

// True for an absolute http:// or https:// address (the scheme in any case)
// with a host; every other scheme, and text without one, is refused.
bool esDireccionDeDescarga(const juce::String& direccion);

// The address as given, with only what may not stand bare in a request
// (blanks, control and non-ASCII characters) percent-encoded, as a browser does.
juce::String direccionParaPedir(const juce::String& direccion);

// Where a redirect leads, from the address that answered with it.
juce::String resolverDireccion(const juce::String& base, const juce::String& destino);

// The host of an http(s) address as the HTTP client takes it: lower case,
// without user, port, brackets or one final dot.
juce::String hostDe(const juce::String& direccion);

// Whether a host names this computer, a link-local or a private network:
// "localhost" and its subdomains, IPv4 in any numeric spelling the client
// accepts ("127.1", "0x7f000001", "2130706433"), IPv6 (mapped IPv4 too).
bool esHostInterno(const juce::String& host);

// A redirect from `desde` to `hacia` may be followed unless it leads from a
// host that is not loopback to an internal one other than itself: a
// service on the network must not steer this computer at its own or its
// network's services.
bool esRedireccionPermitida(const juce::String& desde, const juce::String& hacia);

// Whether the request that follows such a redirect must also check the
// addresses its host resolves to (a name on the network may point inside):
// from a host that is not loopback to another host.
bool debeVigilarseElDestino(const juce::String& desde, const juce::String& hacia);

// The request for `direccion` as every download and small answer asks it: the
// address as a request line may carry it, the program's agent, the connection
// time-out and, once a redirect came from a host on the network
// (`vigilarDestino`), only public addresses to connect to.
plataforma::PeticionHttp peticionPara(const juce::String& direccion, bool vigilarDestino);

} // namespace center
