#pragma once

#include "Motor/Trabajos/FallosDeDescarga.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace center
{

// One file to fetch, for an install job or for anyone who keeps packages.
struct EncargoDeDescarga
{
    juce::String direccion; // http:// or https://, checked by `esDireccionDeDescarga`
    juce::File destino;     // where the file ends, whole and verified
    // Lower-case hex. With its 64 digits a cut transfer is resumed: the partial
    // file waits in `carpetaDeParciales` as "nuevo-<sha256>.parcial". Empty:
    // nothing is compared and every attempt starts from zero.
    juce::String sha256;
    juce::File carpetaDeParciales; // the destination's folder when not given
    // The exact size, when known (the signed one): a body that would pass it
    // is cut there and dropped, a shorter one is not whole, and the progress
    // counts against it. -1: whatever the answer declares.
    juce::int64 tamano = -1;
    // "descargando" with the fraction received (only when the length is known,
    // at most every 120 ms), then "verificando" once the last byte is stored.
    std::function<void(const juce::String& fase, double avance)> alAvanzar;
    std::function<bool()> debeParar; // `FalloDeDescarga::cancelado` when it answers true
    // The status of each answer that is not a redirect, before its body.
    std::function<void(int estado)> alResponder;
};

// Fetches `encargo.direccion` into `encargo.destino`, following up to five
// redirects (each address checked), resuming a partial file of the same digest
// left by an earlier attempt, and retrying a cut that made progress up to three
// times, a second apart. The digest is computed as the bytes are written.
// How it ended: `bien()` on success, else the failure's kind.
FinDeDescarga descargarArchivo(const EncargoDeDescarga& encargo);

} // namespace center
