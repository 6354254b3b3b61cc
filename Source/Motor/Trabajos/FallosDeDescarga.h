#pragma once

#include <juce_core/juce_core.h>

// How a download or a small answer's fetch can fail. The kind travels; its
// sentence is made once, where it is shown.
namespace center
{

enum class FalloDeDescarga
{
    ninguno,
    datos,              // the job came without an address
    direccion,          // not http:// or https://
    conexion,           // no connection, or too many redirects
    escritura,          // the file could not be written or moved into place
    sinLugar,           // the folder cannot hold the declared body (said with figures)
    corte,              // the transfer was cut and could not be resumed
    cancelado,          // the user stopped it
    proxy,              // the proxy refused the request
    proxyClave,         // the proxy asks for a user and password
    tamano,             // more bytes than the signed package has
    redireccionInterna, // a redirect into this computer's or its network's addresses
    digesto,            // the file's SHA-256 is not the one asked for
};

// The one Spanish sentence for each kind; empty for `ninguno`.
juce::String fraseDeDescarga(FalloDeDescarga fallo);

// How a whole download ended: its kind and, for some kinds, a sentence with
// figures said instead of the kind's own.
struct FinDeDescarga
{
    FalloDeDescarga fallo = FalloDeDescarga::ninguno;
    juce::String detalle;

    bool bien() const { return fallo == FalloDeDescarga::ninguno; }
    juce::String frase() const { return detalle.isNotEmpty() ? detalle : fraseDeDescarga(fallo); }
};

} // namespace center
