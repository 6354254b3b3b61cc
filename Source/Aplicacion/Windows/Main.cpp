// The Windows program of this build: operations mode only. Its window needs
// the WebView2 web view, which this build leaves out; the elevated copy that
// carries out a plan needs no window at all.
#include "Motor/Archivos/LoteElevado.h"
#include "Aplicacion/ModoDeArranque.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace center
{

class ProgramaSinVentana : public juce::JUCEApplicationBase
{
public:
    const juce::String getApplicationName() override { return "Velmorand Center"; }
    const juce::String getApplicationVersion() override { return VELMORAND_VERSION; }

    // An operations copy runs beside the interactive one; there is no
    // interactive one here.
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const juce::String&) override
    {
        const auto modo = leerModoDeArranque(getCommandLineParameterArray());
        if (modo.operaciones)
        {
            setApplicationReturnValue(ejecutarModoDeOperaciones(modo));
        }
        else
        {
            std::cerr << "Esta compilación de Velmorand Center solo lleva a cabo planes de operaciones ("
                      << opcionDeOperaciones << " y la ruta del plan): la ventana no está incluida.\n";
            setApplicationReturnValue(1);
        }
        quit();
    }

    void shutdown() override {}
    void anotherInstanceStarted(const juce::String&) override {}
    void systemRequestedQuit() override { quit(); }
    void suspended() override {}
    void resumed() override {}
    void unhandledException(const std::exception*, const juce::String&, int) override {}
};

} // namespace center

START_JUCE_APPLICATION(center::ProgramaSinVentana)
