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

// Linux file systems tell letter case apart: /a/VST3 and /a/vst3 are two folders.
bool mismaRuta(const juce::String& a, const juce::String& b)
{
    return a == b;
}

bool mismaRuta(const juce::File& a, const juce::File& b)
{
    return a.getFullPathName() == b.getFullPathName();
}

juce::String claveDeRuta(const juce::String& ruta)
{
    return ruta;
}

juce::File formaLarga(const juce::File& ruta)
{
    return ruta;
}

std::optional<juce::String> problemaDelNombre(const juce::String&)
{
    return std::nullopt;
}

} // namespace center::plataforma
