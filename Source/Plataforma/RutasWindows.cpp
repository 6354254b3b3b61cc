#include "Plataforma/Rutas.h"

#include "Plataforma/NombresDeWindows.h"
#include "Plataforma/RutaWin32.h"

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

juce::File formaLarga(const juce::File& ruta)
{
    // A drive root stays as it is: the file class drops the final backslash
    // that its \\?\ form needs, and nothing deep goes through it.
    if (ruta.getFullPathName().length() <= 3)
        return ruta;
    return juce::File(juce::String(rutaWin32(ruta).c_str()));
}

std::optional<juce::String> problemaDelNombre(const juce::String& segmento)
{
    return problemaEnWindows(segmento);
}

} // namespace center::plataforma
