#include "Aplicacion/Aplicacion.h"
#include "Aplicacion/ModoDeArranque.h"
#include "Motor/EstadoLocal/CandadoDelMotor.h"
#include "Plataforma/Aviso.h"
#include "Plataforma/Escritorio.h"
#include "Plataforma/Pantalla.h"
#include "VistaWeb/VistaWeb.h"

#include <iostream>

namespace center
{

Aplicacion::~Aplicacion() = default;

const juce::String Aplicacion::getApplicationName()
{
    return "Velmorand Center";
}

const juce::String Aplicacion::getApplicationVersion()
{
    return VELMORAND_VERSION;
}

bool Aplicacion::moreThanOneInstanceAllowed()
{
    // Operations copies never take part in the single-instance rule. Where the
    // framework's lock does not serve, our own channel (initialise) does.
    return leerModoDeArranque(getCommandLineParameterArray()).operaciones ||
           !plataforma::bloqueoDelMarcoSirve();
}

void Aplicacion::initialise(const juce::String&)
{
    const auto modo = leerModoDeArranque(getCommandLineParameterArray());
    if (modo.operaciones)
    {
        setApplicationReturnValue(ejecutarModoDeOperaciones(modo));
        quit();
        return;
    }

    // Before anything is started that would inherit it.
    const auto idDeArranque = plataforma::tomarIdDeArranque();

    if (!plataforma::hayPantalla())
    {
        std::cerr << "Velmorand Center necesita una pantalla: no se pudo abrir la sesión gráfica.\n";
        setApplicationReturnValue(1);
        quit();
        return;
    }

    if (!plataforma::bloqueoDelMarcoSirve())
    {
        instancia = std::make_unique<plataforma::Instancia>(getApplicationName());
        const auto arranque = instancia->reclamar(getCommandLineParameters(), [this](const juce::String& otra)
                                                  { anotherInstanceStarted(otra); });
        if (arranque == plataforma::Instancia::Arranque::entregada)
        {
            instancia.reset();
            setApplicationReturnValue(0);
            quit();
            return;
        }
    }

    // Without a browser engine there is no window to show: the user is told
    // why, and the program ends once the message is closed.
    if (const auto falta = VistaWeb::motorAusente())
    {
        plataforma::mostrarAviso(getApplicationName(), *falta, [this] { systemRequestedQuit(); });
        return;
    }

    // A bundle change that a crash or a kill cut short is put right before
    // anything looks at the plug-in folders, unless another copy of the user
    // is running a job there now (its set-aside bundles are not leftovers; it
    // repairs before its next job, and so does this window).
    repararSiNadieTrabaja();

    // A request from the system to end (a signal) quits like the close button.
    avisoDeSalida = std::make_unique<plataforma::AvisoDeSalida>([this] { systemRequestedQuit(); });
    // The window in logical pixels at the desktop's scale: where the desktop
    // asks for a scale the framework does not read (GDK_SCALE, Xft.dpi), the
    // window follows it, and so does the page (the web view's zoom).
    if (const auto escala = plataforma::escalaPedida())
        if (const auto* principal = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
            if (principal->scale > 0.0)
                juce::Desktop::getInstance().setGlobalScaleFactor(
                    static_cast<float>(*escala / principal->scale));

    // The engine comes up while the window is built, not after it.
    VistaWeb::adelantarMotor();
    ventana = std::make_unique<Ventana>(getApplicationName(), idDeArranque);
}

void Aplicacion::shutdown()
{
    if (ventana != nullptr && !lugarGuardado)
        ventana->guardarLugar();
    // A start from now on is a program of its own, not a window that is going.
    instancia.reset();
    ventana.reset();
    avisoDeSalida.reset();
}

void Aplicacion::anotherInstanceStarted(const juce::String&)
{
    if (ventana != nullptr)
        ventana->traerAlFrente();
}

void Aplicacion::systemRequestedQuit()
{
    // The window goes at once: what the jobs still need to end (a download
    // giving up, a wait for the administrator's consent left to run alone)
    // happens after it.
    if (ventana != nullptr && !lugarGuardado)
    {
        ventana->guardarLugar();
        lugarGuardado = true;
        ventana->setVisible(false);
    }
    quit();
}

} // namespace center

// The program's entry is each platform's own: Entrada.cpp (the command line
// first, then this application) and Windows/Entrada.cpp.
JUCE_CREATE_APPLICATION_DEFINE(center::Aplicacion)
