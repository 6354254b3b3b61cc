#pragma once

#include "Motor/Trabajos/DescargaConReintentos.h"

// The partial files a cut download leaves for the next attempt: where they
// are, and when they go.
namespace center
{

inline constexpr char extensionDeParcial[] = ".parcial";
inline constexpr char extensionDeValidador[] = ".validador";

// True for 64 lower-case hex digits: a digest a partial file can be tied to.
bool esDigesto(const juce::String& texto);

// The partial file an `EncargoDeDescarga` keeps between attempts.
juce::File archivoParcial(const EncargoDeDescarga& encargo);

// Removes from `carpeta` the partial files older than a week and those whose
// digest is not in `enUso`, sparing those changed in the last two minutes
// (another copy of the program may be downloading into them).
void limpiarParciales(const juce::File& carpeta, const juce::StringArray& enUso);

} // namespace center
