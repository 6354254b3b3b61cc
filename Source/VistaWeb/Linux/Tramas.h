#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <string>

// The frames exchanged with the helper (PROTOCOLO.md): a header line "type
// number length" and `length` bytes of payload.
namespace center
{

struct Trama
{
    juce::String tipo;
    juce::uint64 numero = 0;
    juce::String carga;
};

enum class LecturaDeTrama
{
    trama,  // one frame taken out
    faltan, // no whole frame yet
    rota,   // malformed: the helper is not to be trusted any more
};

// Appends one frame to `salida`.
void anadirTrama(std::string& salida, const char* tipo, juce::uint64 numero, const void* carga,
                 size_t tamano);

// Takes the first whole frame out of `entrada` into `trama`.
LecturaDeTrama sacarTrama(std::string& entrada, Trama& trama);

} // namespace center
