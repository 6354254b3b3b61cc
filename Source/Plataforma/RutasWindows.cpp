#include "Plataforma/Rutas.h"

namespace center::plataforma
{

juce::juce_wchar separador()
{
    return '\\';
}

// "C:\x" and "C:" have a colon second; "\x" is rooted on the current drive.
bool esRutaAbsoluta(const juce::String& ruta)
{
    return ruta.startsWithChar('\\') || (ruta.length() >= 2 && ruta[1] == ':');
}

juce::String padreDeTexto(const juce::String& ruta)
{
    const int ultimo = ruta.lastIndexOfChar('\\');
    if (ultimo > 0)
        return ruta.substring(0, ultimo);
    if (ultimo == 0)
        return "\\";
    return ruta;
}

// Windows file systems ignore letter case: D:\VST3 and d:\vst3 are one folder.
bool mismaRuta(const juce::String& a, const juce::String& b)
{
    return a.equalsIgnoreCase(b);
}

bool mismaRuta(const juce::File& a, const juce::File& b)
{
    return a.getFullPathName().equalsIgnoreCase(b.getFullPathName());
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
