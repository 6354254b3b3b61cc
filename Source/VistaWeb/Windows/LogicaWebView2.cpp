/*
 * Turns addresses, MIME types, start-up data, colours and bounds into the form the WebView2 host
 * passes on, with free functions that keep no state. The address functions build on one another:
 * direccionDelMotor moves a neutral address to the engine's origin, and rutaBajoLaRaiz decides
 * whether an address lies under that origin. navegacionPermitida asks the same function, so
 * navigation and resource lookup follow one rule. Input that is refused comes back as an empty
 * optional.
 */
#include "VistaWeb/Windows/LogicaWebView2.h"

#include "VistaWeb/VistaWeb.h"

#include <cmath>

namespace center::webview2
{

juce::String direccionDelMotor(const juce::String& direccion)
{
    const auto neutra = VistaWeb::raizDelProveedor();
    if (direccion.startsWith(neutra))
        return raizDelMotor + direccion.substring(neutra.length());
    return direccion;
}

std::optional<juce::String> rutaBajoLaRaiz(const juce::String& uri)
{
    // The origin without its final "/": "https://juce.backend".
    const juce::String origen = juce::String(raizDelMotor).dropLastCharacters(1);
    if (!uri.startsWithIgnoreCase(origen))
        return std::nullopt;
    auto ruta = uri.substring(origen.length()).upToFirstOccurrenceOf("#", false, false);
    if (ruta.isEmpty())
        return juce::String("/");
    // The next character must end the host: "https://juce.backend.example/"
    // and "https://juce.backend:8080/" are other origins.
    if (ruta[0] != '/')
    {
        if (ruta[0] != '?')
            return std::nullopt;
        ruta = "/" + ruta;
    }
    return ruta;
}

bool navegacionPermitida(const juce::String& uri)
{
    return rutaBajoLaRaiz(uri).has_value();
}

std::optional<juce::String> cabecerasDeRespuesta(const juce::String& tipoMime)
{
    if (tipoMime.isEmpty())
        return std::nullopt;
    for (auto p = tipoMime.getCharPointer(); !p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f)
            return std::nullopt;
    return "Content-Type: " + tipoMime;
}

juce::String guionDeInicio(const juce::var& datosDeInicio)
{
    // A JSON text is a JavaScript expression (the writer escapes every
    // character outside ASCII, U+2028 and U+2029 included).
    const auto datos = juce::JSON::toString(
        datosDeInicio.isObject() ? datosDeInicio : juce::var(new juce::DynamicObject()), true);
    return "window.__JUCE__ = {\n"
           "  initialisationData: " +
           datos +
           ",\n"
           "  postMessage: function (texto) { window.chrome.webview.postMessage(texto); }\n"
           "};\n";
}

std::optional<juce::String> versionInstalada(const juce::String& pv)
{
    const auto version = pv.trim();
    if (version.isEmpty() || version == "0.0.0.0")
        return std::nullopt;
    return version;
}

std::array<juce::uint8, 4> colorDelMotor(juce::Colour color)
{
    return {color.getAlpha(), color.getRed(), color.getGreen(), color.getBlue()};
}

juce::Rectangle<int> limitesFisicos(juce::Rectangle<int> logicos, double escala)
{
    // Written as a negation so that NaN, which fails every comparison, also falls back to 1.
    if (!(escala > 0.0))
        escala = 1.0;
    // Edges are scaled, not position and size apart, so that neighbouring
    // areas meet without a gap at fractional scales.
    const auto borde = [escala](int v) { return static_cast<int>(std::lround(v * escala)); };
    // At 1.5, x 1 with width 1 has edges 2 and 3; its neighbour at x 2 has edges 3 and 5. They
    // share the edge at 3, though their widths become 1 and 2.
    const int izquierda = borde(logicos.getX()), arriba = borde(logicos.getY());
    return {izquierda, arriba, borde(logicos.getRight()) - izquierda, borde(logicos.getBottom()) - arriba};
}

juce::String avisoSinMotor()
{
    return juce::String::fromUTF8(
        "Velmorand Center muestra su ventana con Microsoft Edge WebView2 Runtime, que no está instalado en "
        "este equipo.\n\n"
        "Descárgalo de la página de Microsoft, https://developer.microsoft.com/microsoft-edge/webview2/ "
        "(«Evergreen Bootstrapper»), instálalo y vuelve a abrir Velmorand Center.");
}

} // namespace center::webview2
