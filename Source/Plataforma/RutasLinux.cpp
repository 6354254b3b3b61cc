#include "Plataforma/Rutas.h"

namespace center::plataforma
{

juce::juce_wchar separador()
{
    return '/';
}

bool esRutaAbsoluta(const juce::String& ruta)
{
    return ruta.startsWithChar('/');
}

juce::String padreDeTexto(const juce::String& ruta)
{
    const int ultimo = ruta.lastIndexOfChar('/');
    if (ultimo > 0)
        return ruta.substring(0, ultimo);
    if (ultimo == 0)
        return "/";
    return ruta;
}

// Linux file systems tell letter case apart: /a/VST3 and /a/vst3 are two folders.
bool mismaRuta(const juce::String& a, const juce::String& b)
{
    return a == b;
}

bool mismaRuta(const juce::File& a, const juce::File& b)
{
    return a.getFullPathName() == b.getFullPathName();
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
