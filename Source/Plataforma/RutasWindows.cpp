#include "Plataforma/Rutas.h"

#include "Plataforma/NombresDeWindows.h"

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

// Windows file systems ignore letter case: D:\VST3 and d:\vst3 are one folder.
bool mismaRuta(const juce::String& a, const juce::String& b)
{
    return a.equalsIgnoreCase(b);
}

bool mismaRuta(const juce::File& a, const juce::File& b)
{
    return a.getFullPathName().equalsIgnoreCase(b.getFullPathName());
}

juce::String claveDeRuta(const juce::String& ruta)
{
    return ruta.toLowerCase();
}

std::optional<juce::String> problemaDelNombre(const juce::String& segmento)
{
    return problemaEnWindows(segmento);
}

} // namespace center::plataforma
