#include "AsercionesDeJuce.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// The tests run on a thread of their own while this thread runs the message
// loop, so that the web view's descriptors are served as in the program.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const aserciones_de_juce::Vigilancia vigilancia;
    juce::ScopedJuceInitialiser_GUI juce;
    int resultado = 1;
    std::thread pruebas(
        [&]
        {
            resultado = RUN_ALL_TESTS();
            juce::MessageManager::callAsync([] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
        });
    juce::MessageManager::getInstance()->runDispatchLoop();
    pruebas.join();
    return vigilancia.terminar(resultado);
}
