#include "Plataforma/Rutas.h"

// The rules both platforms share, built on their separator and their test for
// an absolute path.
namespace center::plataforma
{

juce::String padreDeTexto(const juce::String& ruta)
{
    const int ultimo = ruta.lastIndexOfChar(separador());
    if (ultimo > 0)
        return ruta.substring(0, ultimo);
    if (ultimo == 0)
        return juce::String::charToString(separador());
    return ruta;
}

juce::File archivoDeRuta(const juce::String& ruta)
{
    if (!esRutaAbsoluta(ruta))
        return {};
    return juce::File(ruta);
}

juce::File rutaHija(const juce::File& carpeta, const juce::String& nombre)
{
    auto base = carpeta.getFullPathName();
    if (!base.endsWithChar(separador()))
        base += juce::String::charToString(separador());
    return archivoDeRuta(base + nombre);
}

} // namespace center::plataforma
