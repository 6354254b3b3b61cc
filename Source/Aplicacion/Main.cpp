#include "Aplicacion/Aplicacion.h"
#include "Aplicacion/ModoDeArranque.h"
#include "LineaDeOrdenes/LineaDeOrdenes.h"
#include "Motor/EstadoLocal/CandadoDelMotor.h"
#include "Plataforma/Pantalla.h"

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

    // A bundle change that a crash or a kill cut short is put right before
    // anything looks at the plug-in folders, unless another copy of the user
    // is running a job there now (its set-aside bundles are not leftovers; it
    // repairs before its next job, and so does this window).
    repararSiNadieTrabaja();

    // A request from the system to end (a signal) quits like the close button.
    avisoDeSalida = std::make_unique<plataforma::AvisoDeSalida>([this] { systemRequestedQuit(); });
    ventana = std::make_unique<Ventana>(getApplicationName());
}

void Aplicacion::shutdown()
{
    ventana.reset();
    avisoDeSalida.reset();
    instancia.reset();
}

void Aplicacion::anotherInstanceStarted(const juce::String&)
{
    if (ventana != nullptr)
        ventana->traerAlFrente();
}

void Aplicacion::systemRequestedQuit()
{
    quit();
}

} // namespace center

JUCE_CREATE_APPLICATION_DEFINE(center::Aplicacion)

// A first argument that is one of the command line's words runs headless,
// before the framework's application (window, single instance) starts.
extern "C" int main(int argc, char* argv[])
{
    if (argc > 1 && center::esOrdenDeLaLinea(juce::String::fromUTF8(argv[1])))
    {
        juce::StringArray argumentos;
        for (int i = 1; i < argc; ++i)
            argumentos.add(juce::String::fromUTF8(argv[i]));
        return center::ejecutarLineaDeOrdenes(argumentos);
    }
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
}
