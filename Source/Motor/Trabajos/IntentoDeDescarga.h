#pragma once

#include "Motor/Trabajos/DescargaConReintentos.h"
#include "Motor/Trabajos/FallosDeDescarga.h"

// One attempt at a download: the request over the platform's HTTP client, the
// redirects it follows, the range it asks for a partial file, and the
// partial file's validator.
namespace center
{

// How one attempt ended.
enum class FinDeIntento
{
    completo,
    cortado,
    rangoRechazado, // 416: the partial file does not fit the package any more
    error,          // its kind is in `IntentoDeDescarga::fallo`
};

struct IntentoDeDescarga
{
    FinDeIntento fin = FinDeIntento::error;
    FalloDeDescarga fallo = FalloDeDescarga::ninguno;
    juce::String detalle;      // a sentence with figures, said instead of the kind's when set
    juce::int64 recibidos = 0; // bytes of body this attempt stored
    bool reanudado = false;    // it appended to a partial file
    juce::String resumen;      // when complete and a digest was asked for
};

// Fetches `encargo.direccion` into `parcial`, going on after its bytes when
// `reanudable` and the validator stored beside it still holds.
IntentoDeDescarga intentar(const EncargoDeDescarga& encargo, const juce::File& parcial, bool reanudable);

} // namespace center
