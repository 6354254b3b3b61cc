#pragma once

#include "Motor/EstadoLocal/FinDeTrabajos.h"
#include "Motor/Trabajos/Instalador.h"
#include "Plataforma/DialogoDeCarpeta.h"
#include "Plataforma/Notificaciones.h"
#include "VistaWeb/VistaWeb.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace center
{

// The main window's content: the web view with the packed page, and what
// the bridge's functions need from the window.
class Centro : public juce::Component
{
public:
    Centro();
    ~Centro() override;

    void resized() override;
    void focusGained(FocusChangeType causa) override;

    VistaWeb& vista() { return vistaWeb; }

    // The web view's options: packed resources, initialisation data, the
    // bridge's functions, the persistent data folder, the background.
    static VistaWeb::Opciones opcionesDeVista(Centro& centro);

    // The window's native handle (null while it has none).
    void* ventanaNativa();

    // The members, constructed in this order and destroyed in reverse: the
    // long jobs, the folder dialog `elegirCarpeta` has open (if any), the
    // desktop notifications (a click brings the window up), the web view, the
    // watch on other copies' jobs.
    Instalador instalador;
    std::unique_ptr<plataforma::DialogoDeCarpeta> selectorDeCarpeta;

private:
    void traerVentanaAlFrente();

    plataforma::Notificador notificador;
    VistaWeb vistaWeb;
    // Another copy's job ended: the page reads the disk again.
    VigiaDeTrabajos vigia{[this] { vistaWeb.emitEventIfBrowserIsVisible("disco", juce::var()); }};

    JUCE_DECLARE_NON_COPYABLE(Centro)
};

} // namespace center
