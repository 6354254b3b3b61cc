#include "LineaDeOrdenes/LineaDeOrdenes.h"

#include <juce_events/juce_events.h>

juce::JUCEApplicationBase* juce_CreateApplication();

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
