/*
 * Reads a file in blocks of 1 MiB through one running digest, so memory use does not grow with the
 * file.
 */
#include "Plataforma/Resumen.h"

#include <vector>

namespace center::plataforma
{

juce::String resumenSha256(const juce::File& archivo)
{
    juce::FileInputStream entrada(archivo);
    if (!entrada.openedOk())
        return {};

    ResumenSha256 resumen;
    std::vector<char> bufer(1 << 20);
    for (;;)
    {
        const int n = entrada.read(bufer.data(), static_cast<int>(bufer.size()));
        if (n < 0)
            return {};
        if (n == 0)
            break;
        resumen.anadir(bufer.data(), static_cast<size_t>(n));
    }
    // A failed read can also return 0 like the end, which would pass off a partial digest as
    // whole.
    if (entrada.getStatus().failed())
        return {};
    return resumen.terminar();
}

} // namespace center::plataforma
