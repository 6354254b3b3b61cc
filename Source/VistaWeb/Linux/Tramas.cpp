#include "VistaWeb/Linux/Tramas.h"

namespace center
{
namespace
{
// The largest payload of one frame: a packed resource or a script, far above
// any the program sends, so a broken length cannot make us buffer without end.
constexpr size_t maximoCarga = 256u * 1024u * 1024u;
// A frame's header line is a word and two numbers: anything longer is broken.
constexpr size_t maximoCabecera = 256;
} // namespace

void anadirTrama(std::string& salida, const char* tipo, juce::uint64 numero, const void* carga, size_t tamano)
{
    salida += tipo;
    salida += ' ';
    salida += std::to_string(numero);
    salida += ' ';
    salida += std::to_string(tamano);
    salida += '\n';
    salida.append(static_cast<const char*>(carga), tamano);
}

LecturaDeTrama sacarTrama(std::string& entrada, Trama& trama)
{
    const auto fin = entrada.find('\n');
    if (fin == std::string::npos)
        return entrada.size() < maximoCabecera ? LecturaDeTrama::faltan : LecturaDeTrama::rota;
    const auto cabecera = juce::StringArray::fromTokens(juce::String(entrada.data(), fin), " ", "");
    if (cabecera.size() != 3 || !cabecera[1].containsOnly("0123456789") ||
        !cabecera[2].containsOnly("0123456789") || cabecera[1].isEmpty() || cabecera[2].isEmpty())
        return LecturaDeTrama::rota;
    const auto tamano = static_cast<size_t>(cabecera[2].getLargeIntValue());
    if (tamano > maximoCarga)
        return LecturaDeTrama::rota;
    if (entrada.size() < fin + 1 + tamano)
        return LecturaDeTrama::faltan;
    trama.tipo = cabecera[0];
    trama.numero = static_cast<juce::uint64>(cabecera[1].getLargeIntValue());
    trama.carga = juce::String::fromUTF8(entrada.data() + fin + 1, static_cast<int>(tamano));
    entrada.erase(0, fin + 1 + tamano);
    return LecturaDeTrama::trama;
}

} // namespace center
