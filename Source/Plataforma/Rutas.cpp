/*
 * Cuts, cleans, joins and compares paths as text, leaving the separator, the absolute test and
 * letter case to each platform's own functions. Only mismoArchivo looks beyond the text, asking
 * for the files' identities first and falling back to normalised text.
 */
#include "Plataforma/Rutas.h"

#include "Plataforma/Archivos.h"

// The rules both platforms share, built on their separator and their test for
// an absolute path.
namespace center::plataforma
{

// "/a/b" gives "/a" and "/a" gives "/", since cutting at index 0 would leave nothing.
juce::String padreDeTexto(const juce::String& ruta)
{
    const int ultimo = ruta.lastIndexOfChar(separador());
    if (ultimo > 0)
        return ruta.substring(0, ultimo);
    if (ultimo == 0)
        return juce::String::charToString(separador());
    return ruta;
}

juce::String normalizarRuta(const juce::String& ruta)
{
    const auto sep = separador();
    // "\\servidor\carpeta": on Windows a network path begins with two.
    const bool red = sep == '\\' && ruta.startsWith("\\\\");
    const int prefijo = red ? 2 : 0;
    juce::String resultado = ruta.substring(0, prefijo);
    for (int i = prefijo; i < ruta.length(); ++i)
    {
        const auto c = ruta[i];
        // At the start, a separator is kept as the root unless the network prefix is already
        // there; later on, one that follows another is dropped. "//a//b" becomes "/a/b".
        if (c == sep && (resultado.length() == prefijo ? red : resultado.endsWithChar(sep)))
            continue;
        resultado += juce::String::charToString(c);
    }
    // "D:\" keeps its separator, because "D:" alone means the drive's current folder.
    const bool raizDeUnidad = resultado.length() == 3 && resultado[1] == ':';
    if (resultado.length() > prefijo + 1 && resultado.endsWithChar(sep) && !raizDeUnidad)
        resultado = resultado.dropLastCharacters(1);
    return resultado;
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

bool mismaOMasAdentro(const juce::String& ruta, const juce::String& base)
{
    if (mismaRuta(ruta, base))
        return true;
    // The character after the base must be a separator: "/a/b/c" lies beneath "/a/b", but "/a/bc"
    // does not.
    const auto n = base.length();
    return ruta.length() > n && ruta[n] == separador() && !base.endsWithChar(separador()) &&
           mismaRuta(ruta.substring(0, n), base);
}

bool mismoArchivo(const juce::File& a, const juce::File& b)
{
    const auto ia = identidadDe(a);
    const auto ib = identidadDe(b);
    if (ia && ib)
        return *ia == *ib;
    // Something where one spelling leads and nothing where the other does:
    // two different places.
    if (ia || ib)
        return false;
    // Neither path gave an identity, so only their spelling is left to compare.
    return mismaRuta(normalizarRuta(a.getFullPathName()), normalizarRuta(b.getFullPathName()));
}

} // namespace center::plataforma
