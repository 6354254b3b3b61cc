#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <optional>

// What the WebView2 transport decides without the runtime: addresses, the
// start-up script, the answers' headers, the runtime's version and the
// view's colour and bounds. Kept apart from the COM host so that it is
// tested where no runtime exists.
namespace center::webview2
{

// WebView2 serves the packed page under an https origin of its own
// choosing; the page's module builds its addresses for it from the platform
// the start-up data names ("windows").
inline constexpr const char* raizDelMotor = "https://juce.backend/";

// The address the engine loads for the neutral one: the resource root is
// moved to the engine's origin, any other address is kept.
juce::String direccionDelMotor(const juce::String& direccion);

// The request path under the root (beginning with "/", query kept, fragment
// dropped), or nothing for an address outside it. Scheme and host compare
// without letter case, as the engine normalises them; the path keeps its case.
std::optional<juce::String> rutaBajoLaRaiz(const juce::String& uri);

// Only the page's own origin is shown: every other address is refused.
bool navegacionPermitida(const juce::String& uri);

// The headers of an answer with this MIME type, or nothing when the type
// could add a header of its own (a line break or another control character).
std::optional<juce::String> cabecerasDeRespuesta(const juce::String& tipoMime);

// The script run before any of a document's own: `window.__JUCE__` with the
// page's initialisation data and `postMessage`, which hands the text to the
// native side as a string message.
juce::String guionDeInicio(const juce::var& datosDeInicio);

// The installed runtime's version from the "pv" value the runtime's
// installer leaves in the registry; nothing when it says none is installed
// (absent, empty or "0.0.0.0").
std::optional<juce::String> versionInstalada(const juce::String& pv);

// The view's background as the engine takes it: alpha, red, green, blue.
std::array<juce::uint8, 4> colorDelMotor(juce::Colour color);

// Logical bounds (JUCE's) as the physical pixels the engine is given.
juce::Rectangle<int> limitesFisicos(juce::Rectangle<int> logicos, double escala);

// What a failed process of the runtime calls for: a new view when the
// browser process ended, the page again when its own render process ended,
// and otherwise only a line in the log (the runtime recovers GPU, utility and
// frame processes itself, and an unresponsive page is reported again and
// again while it stays so).
enum class TrasElFallo
{
    vistaNueva,
    recargar,
    anotar,
};
TrasElFallo queHacerTrasElFallo(int claseDeFallo);

// The oldest runtime the program asks for (the environment's options): the
// accelerator keys' setting, the newest interface it uses, came with it.
inline constexpr const wchar_t* versionCompatible = L"91.0.864.35";

// The message shown when no runtime is installed, with Microsoft's download page.
juce::String avisoSinMotor();

// The message shown when a runtime is registered (this version) but its
// library cannot be loaded or lacks its entry (the system's error number).
juce::String avisoMotorDanado(const juce::String& version, unsigned long error);

// The window's text when the runtime refused to make the view, with the
// result it gave (an HRESULT): a missing or too old runtime, a data folder it
// may not use, another copy's different options, or anything else.
juce::String textoDelRechazo(long resultado);

} // namespace center::webview2
