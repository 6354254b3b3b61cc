#pragma once

#include "VistaWeb/VistaWeb.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// What carries the page between the web view's neutral part (VistaWeb.cpp:
// start-up data, native calls and their completions, events, resources) and
// one platform's browser engine. Each platform gives one transport; the
// neutral part never knows which.
namespace center
{

class Transporte
{
public:
    // What the transport reports to the neutral part, always on the message thread.
    class Receptor
    {
    public:
        virtual ~Receptor() = default;
        // A new connection to the browser engine: answers owed to the old one are dropped.
        virtual void conexionNueva() = 0;
        // A page (identified by the transport's number) finished loading, or went away.
        virtual void paginaCargada(juce::uint64 pagina) = 0;
        virtual void paginaPerdida(juce::uint64 pagina) = 0;
        // A text the page posted to the native side.
        virtual void mensajeDeLaPagina(juce::uint64 pagina, const juce::String& texto) = 0;
        // A request for a file under the resource root; nothing means no content.
        virtual std::optional<VistaWeb::Recurso> recurso(const juce::String& ruta) = 0;
        // For a path `recurso` had nothing for: true when it is answered
        // later, through `responder`, on the message thread and only while
        // the connection it came on lasts (a stale answer is dropped unsent).
        virtual bool recursoDiferido(const juce::String& ruta, VistaWeb::ResponderRecurso responder) = 0;
        // The engine could not be shown at all (true) or is shown again (false).
        virtual void sinVista(bool falta) = 0;
    };

    virtual ~Transporte() = default;

    // Loads the address in the engine.
    virtual void irA(const juce::String& direccion) = 0;

    // Runs a script in that page, if it is still the one shown.
    virtual void evaluar(juce::uint64 pagina, const juce::String& guion) = 0;

    // True while the engine runs.
    virtual bool activo() const = 0;

    // The owner's bounds changed.
    virtual void ajustar() = 0;
    // The owner got the keyboard focus: hand it to the page.
    virtual void focoRecibido() = 0;
    // Puts the keyboard focus in the page (the window must be active).
    virtual void enfocar() = 0;
};

// What every transport is given: the component it draws in, the one that
// listens, and the page's start-up data, user-data folder and background.
struct DatosDelTransporte
{
    juce::Component& duena;
    Transporte::Receptor& receptor;
    juce::var datosDeInicio;
    juce::File carpetaDeUsuario;
    juce::Colour colorDeFondo;
};

// This platform's transport (Linux/TransporteLinux.cpp, Windows/TransporteWindows.cpp).
std::unique_ptr<Transporte> crearTransporte(DatosDelTransporte datos);

// What the web view's area says while the engine cannot be shown.
juce::String textoSinVista();

// The name of the engine's own folder under the application data folder.
juce::String carpetaDelMotor();

// Why this platform's browser engine cannot run at all, as a message for the
// user, checked before the window opens; nothing when it can.
std::optional<juce::String> motorAusente();

// Starts what the first transport will take over, where the platform has
// anything to start before the view's window exists.
void adelantarTransporte();

} // namespace center
