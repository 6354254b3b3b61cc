#include "AsercionesDeJuce.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const aserciones_de_juce::Vigilancia vigilancia;
    int resultado = 0;
    {
        // A message manager for the tests that post to the message thread.
        juce::ScopedJuceInitialiser_GUI juce;
        resultado = RUN_ALL_TESTS();
    }
    return vigilancia.terminar(resultado);
}
