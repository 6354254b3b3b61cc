#pragma once

#include "Puente/Resultado.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The embedded web view that shows the packed page: it serves the page's
// files from a resource provider, hands the page its initialisation data,
// carries the page's calls to native functions and the native side's events.
// Each platform gives its own transport (Linux/TransporteLinux.cpp: a WebKitGTK
// helper process embedded through XEmbed; Windows/TransporteWindows.cpp:
// WebView2 in the main window).
namespace center
{

class VistaWeb : public juce::Component
{
public:
    struct Recurso
    {
        std::vector<std::byte> datos;
        juce::String tipoMime;
    };

    // Takes the request path (after the root, beginning with "/", query
    // string included); nothing means the request gets no content.
    using ProveedorDeRecursos = std::function<std::optional<Recurso>(const juce::String& ruta)>;
    // For what takes time (a file read elsewhere): takes the request path and
    // answers it once, later, from any thread; false when the path is not its
    // own. Asked only for a path the immediate provider has nothing for.
    using ResponderRecurso = std::function<void(std::optional<Recurso>)>;
    using ProveedorDiferido = std::function<bool(const juce::String& ruta, ResponderRecurso responder)>;

    class Opciones
    {
    public:
        Opciones conProveedorDeRecursos(ProveedorDeRecursos proveedor) const;
        Opciones conProveedorDiferido(ProveedorDiferido proveedor) const;
        // Each call adds the value to the list that the page finds under the key.
        Opciones conDatoDeInicio(const juce::String& clave, const juce::var& valor) const;
        Opciones conFuncionNativa(const juce::String& nombre, FuncionNativa funcion) const;
        Opciones conCarpetaDeUsuario(const juce::File& carpeta) const;
        Opciones conColorDeFondo(juce::Colour color) const;

        const ProveedorDeRecursos& proveedor() const { return proveedorDeRecursos; }
        const ProveedorDiferido& diferido() const { return proveedorDiferido; }
        const juce::File& carpetaDeUsuario() const { return carpeta; }
        juce::Colour colorDeFondo() const { return fondo; }
        const std::vector<std::pair<juce::String, FuncionNativa>>& funciones() const { return nativas; }
        // The whole initialisation-data object as the page receives it,
        // framework keys included.
        juce::var datosDeInicio() const;

    private:
        ProveedorDeRecursos proveedorDeRecursos;
        ProveedorDiferido proveedorDiferido;
        std::vector<std::pair<juce::String, juce::var>> datos;
        std::vector<std::pair<juce::String, FuncionNativa>> nativas;
        juce::File carpeta;
        juce::Colour fondo{juce::Colours::white};
    };

    explicit VistaWeb(Opciones opciones);
    ~VistaWeb() override;

    // The address whose path "/" the resource provider serves.
    static juce::String raizDelProveedor();

    // The folder, under the application data folder, where the engine keeps
    // the page's data (local storage, cache).
    static juce::String carpetaDeDatosDelMotor();

    // Why no web view can be shown on this computer (a message for the
    // user), or nothing when one can.
    static std::optional<juce::String> motorAusente();

    // Starts the engine's own processes now, while the window is still being
    // built; the first web view takes them over instead of starting its own.
    static void adelantarMotor();

    void irA(const juce::String& direccion);

    // Delivers the event to the page's listeners; dropped while no page is shown.
    void emitEventIfBrowserIsVisible(const juce::Identifier& evento, const juce::var& carga);

    // Puts the keyboard focus in the page (the window must be active).
    void enfocar();

    // True while a page is loaded and can receive events.
    bool hayPagina() const;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void focusGained(FocusChangeType causa) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE(VistaWeb)
};

} // namespace center
