#include "Plataforma/Listado.h"

// The listing hook and the names' text check, the same on every platform.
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

bool esUtf8Valido(const char* texto, size_t largo)
{
    const auto* p = reinterpret_cast<const unsigned char*>(texto);
    size_t i = 0;
    while (i < largo)
    {
        const unsigned char c = p[i];
        if (c == 0)
            return false;
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        // The lead byte gives how many continuation bytes follow and the
        // range of the first of them (RFC 3629, table 3-7 of Unicode).
        size_t seguidos = 0;
        unsigned char bajo = 0x80, alto = 0xBF;
        if (c >= 0xC2 && c <= 0xDF)
            seguidos = 1;
        else if (c == 0xE0)
            seguidos = 2, bajo = 0xA0;
        else if (c == 0xED)
            seguidos = 2, alto = 0x9F;
        else if (c >= 0xE1 && c <= 0xEF)
            seguidos = 2;
        else if (c == 0xF0)
            seguidos = 3, bajo = 0x90;
        else if (c == 0xF4)
            seguidos = 3, alto = 0x8F;
        else if (c >= 0xF1 && c <= 0xF3)
            seguidos = 3;
        else
            return false;
        if (largo - i <= seguidos || p[i + 1] < bajo || p[i + 1] > alto)
            return false;
        for (size_t k = 2; k <= seguidos; ++k)
            if (p[i + k] < 0x80 || p[i + k] > 0xBF)
                return false;
        i += seguidos + 1;
    }
    return true;
}

} // namespace center::plataforma
