/*
 * Holds the decisions of the WebView2 view as free functions that keep no state and make no COM
 * calls, so they can run in any order. Addresses go both ways: one function moves the neutral root
 * to the engine's origin, and another takes a request's address back to a path under that root,
 * which also settles whether a navigation is allowed. The rest turn plain values into what the
 * engine or the user is given: a header, a start-up script, pixel bounds, a reaction to a failed
 * process and the Spanish error texts. Where input is unusable, the optional results come back
 * empty.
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
    // Sharing the path function keeps the navigation rule and the request lookup in agreement
    // about what lies under the root.
    return rutaBajoLaRaiz(uri).has_value();
}

std::optional<juce::String> cabecerasDeRespuesta(const juce::String& tipoMime)
{
    if (tipoMime.isEmpty())
        return std::nullopt;
    // A tab (0x09) is refused too, while a space (0x20) passes, so "text/html; charset=utf-8" is
    // accepted.
    for (auto p = tipoMime.getCharPointer(); !p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f)
            return std::nullopt;
    return "Content-Type: " + tipoMime;
}

// A void value is replaced by an empty object, so the page still finds `initialisationData` as an
// object it can read.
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
    // Written as a negation so that NaN, for which every comparison is false, falls back to 1.0
    // along with zero and negative scales.
    if (!(escala > 0.0))
        escala = 1.0;
    // Edges are scaled, not position and size apart, so that neighbouring
    // areas meet without a gap at fractional scales.
    const auto borde = [escala](int v) { return static_cast<int>(std::lround(v * escala)); };
    // At scale 1.5, areas spanning 0 to 3 and 3 to 6 become 0 to 5 and 5 to 9: the shared edge 4.5
    // rounds to 5 for both, and the widths come out as 5 and 4.
    const int izquierda = borde(logicos.getX()), arriba = borde(logicos.getY());
    return {izquierda, arriba, borde(logicos.getRight()) - izquierda, borde(logicos.getBottom()) - arriba};
}

namespace
{
const char* const paginaDelMotor = "https://developer.microsoft.com/microsoft-edge/webview2/";

juce::String hex(long resultado)
{
    // The cast keeps the low 32 bits of a negative result, so -2147024891 is shown as 0x80070005.
    // Upper case is applied before the prefix is joined, which leaves the "x" small.
    return "0x" +
           juce::String::toHexString(static_cast<juce::uint32>(resultado)).toUpperCase().paddedLeft('0', 8);
}
} // namespace

juce::String avisoSinMotor()
{
    // The accented letters and « » need fromUTF8, as juce::String's plain char constructor expects
    // ASCII.
    return juce::String::fromUTF8(
        "Velmorand Center muestra su ventana con Microsoft Edge WebView2 Runtime, que no está instalado en "
        "este equipo.\n\n"
        "Descárgalo de la página de Microsoft, https://developer.microsoft.com/microsoft-edge/webview2/ "
        "(«Evergreen Bootstrapper»), instálalo y vuelve a abrir Velmorand Center.");
}

} // namespace center::webview2

namespace center::webview2
{

TrasElFallo queHacerTrasElFallo(int claseDeFallo)
{
    // COREWEBVIEW2_PROCESS_FAILED_KIND: 0 the browser process, 1 the page's
    // render process exited; 2 unresponsive, 3 a frame's render process, 4
    // utility, 5 sandbox helper, 6 GPU, 7 and 8 plug-in processes, 9 unknown.
    switch (claseDeFallo)
    {
    case 0:
        return TrasElFallo::vistaNueva;
    case 1:
        return TrasElFallo::recargar;
    // Numbers outside the list land here as well, so a kind added by a later runtime neither
    // reloads the page nor rebuilds the view.
    default:
        return TrasElFallo::anotar;
    }
}

juce::String avisoMotorDanado(const juce::String& version, unsigned long error)
{
    return juce::String::fromUTF8("Microsoft Edge WebView2 Runtime (versión ") + version +
           juce::String::fromUTF8(
               ") está registrado en este equipo, pero su biblioteca no se pudo cargar (error ") +
           juce::String(static_cast<juce::uint64>(error)) +
           juce::String::fromUTF8(
               " del sistema).\n\nRepáralo en Configuración > Aplicaciones > Microsoft Edge "
               "WebView2 Runtime > Modificar, o instálalo de nuevo desde ") +
           paginaDelMotor + juce::String::fromUTF8(", y vuelve a abrir Velmorand Center.");
}

juce::String textoDelRechazo(long resultado)
{
    const auto inicio = juce::String::fromUTF8("No se pudo mostrar la ventana de Velmorand Center: ");
    // Failed HRESULTs are negative as a 32-bit long, whereas labels such as 0x80070002 are
    // unsigned; without the cast the types would not match.
    switch (static_cast<juce::uint32>(resultado))
    {
    case 0x80070002: // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
        return inicio +
               juce::String::fromUTF8(
                   "no se encontró Microsoft Edge WebView2 Runtime, o el instalado es anterior a "
                   "la versión ") +
               juce::String(versionCompatible) + juce::String::fromUTF8(". Instálalo o actualízalo desde ") +
               paginaDelMotor + juce::String::fromUTF8(" y abre de nuevo el programa.");
    case 0x80070005: // E_ACCESSDENIED
        return inicio + juce::String::fromUTF8(
                            "WebView2 no puede usar la carpeta de datos de la ventana "
                            "(AppData\\Roaming\\Velmorand\\Center\\WebView2). Comprueba que tu usuario "
                            "puede escribir en ella y abre de nuevo el programa.");
    case 0x8007139F: // HRESULT_FROM_WIN32(ERROR_INVALID_STATE)
        return inicio +
               juce::String::fromUTF8("otro programa usa la carpeta de datos de la ventana con otras "
                                      "opciones. Cierra las demás copias de Velmorand Center y ábrelo de "
                                      "nuevo.");
    // Only this branch shows the code, since the causes above are already told in words.
    default:
        return inicio +
               juce::String::fromUTF8(
                   "Microsoft Edge WebView2 Runtime está instalado pero rechazó abrir la vista "
                   "(código ") +
               hex(resultado) +
               juce::String::fromUTF8("). Reinicia el equipo y abre de nuevo el programa; si vuelve a pasar, "
                                      "repara el runtime en Configuración > Aplicaciones.");
    }
}

} // namespace center::webview2
