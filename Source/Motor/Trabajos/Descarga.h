#pragma once

#include "Motor/Trabajos/Seguimiento.h"
#include "Motor/Trabajos/Tareas.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace center
{

struct ResultadoDeDescarga
{
    juce::String archivo; // the verified package file, when `error` is empty
    juce::String error;
};

// Fetches an install job's package into the work folder, reporting
// "descargando", "verificando" and "instalando", and checks its SHA-256.
ResultadoDeDescarga descargar(const Tarea& tarea, const Seguimiento& seguimiento);

// True for an absolute http:// or https:// address (the scheme in any case)
// with a host; every other scheme, and text without one, is refused.
bool esDireccionDeDescarga(const juce::String& direccion);

// Opens `direccion` for reading with JUCE's web stream, following up to five
// redirects itself so that every address on the way passes
// `esDireccionDeDescarga`; nothing, with the sentence in `error`, when it
// cannot. For small answers read whole (a catalogue, a picture); packages go
// through `descargarArchivo`.
std::unique_ptr<juce::InputStream> abrirSiguiendoRedirecciones(const juce::String& direccion,
                                                               juce::String& error);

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
    // "descargando" with the fraction received (only when the length is known,
    // at most every 120 ms), then "verificando" once the last byte is stored.
    std::function<void(const juce::String& fase, double avance)> alAvanzar;
    std::function<bool()> debeParar; // "Cancelado." when it answers true
};

// Fetches `encargo.direccion` into `encargo.destino`, following up to five
// redirects (each address checked), resuming a partial file of the same digest
// left by an earlier attempt, and retrying a cut that made progress up to three
// times, a second apart. The digest is computed as the bytes are written.
// Empty text on success, else the sentence to show.
juce::String descargarArchivo(const EncargoDeDescarga& encargo);

// The partial file an `EncargoDeDescarga` keeps between attempts.
juce::File archivoParcial(const EncargoDeDescarga& encargo);

// Removes from `carpeta` the partial files older than a week and those whose
// digest is not in `enUso`, sparing those changed in the last two minutes
// (another copy of the program may be downloading into them).
void limpiarParciales(const juce::File& carpeta, const juce::StringArray& enUso);

// The package's file name inside the work folder: `archivo` (or sku + ".zip")
// with every character outside letters, digits, "-", "_", "." and space dropped.
juce::String nombreDePaquete(const DatosPlugin& datos);

} // namespace center
