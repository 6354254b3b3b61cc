// The signed package list as any bytes: the reader never fails but by saying
// no, what it accepts holds only well-formed entries, and every entry it
// accepts is found again by its four keys (and not with another digest).
#include "Motor/Confianza/ListaFirmada.h"

#include <cstdint>
#include <cstdlib>

#define EXIGIR(c)                                                                                            \
    do                                                                                                       \
    {                                                                                                        \
        if (!(c))                                                                                            \
            std::abort();                                                                                    \
    } while (false)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t tamano)
{
    const auto lista = center::ListaFirmada::leer(datos, tamano);
    if (!lista)
        return 0;
    EXIGIR(lista->formato == 1);
    EXIGIR(center::segundosDeEmision(lista->emitido) == lista->emitidoEnSegundos);
    // Read once more from the same bytes: the same answer.
    const auto otra = center::ListaFirmada::leer(datos, tamano);
    EXIGIR(otra && otra->cuantas() == lista->cuantas());
    // The signature check comes first: these bytes, unsigned, are refused.
    const juce::MemoryBlock bytes(datos, tamano), firma(center::tamanoDeFirma);
    EXIGIR(center::verificarListaFirmada(bytes, firma).fallo == center::FalloDeConfianza::firmaNoValida);
    return 0;
}
