#include "Plataforma/Listado.h"

// The listing hook, the same on every platform.
namespace center::plataforma
{

namespace
{
std::function<void(const juce::File&)>& llamadaDeListado()
{
    static std::function<void(const juce::File&)> llamada;
    return llamada;
}
} // namespace

void alListarCarpeta(std::function<void(const juce::File&)> llamada)
{
    llamadaDeListado() = std::move(llamada);
}

void carpetaListada(const juce::File& carpeta)
{
    if (const auto& llamada = llamadaDeListado())
        llamada(carpeta);
}

} // namespace center::plataforma
