#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <iostream>

#ifdef _WIN32
namespace
{
// JUCE writes its log and its failed assertions with OutputDebugString on
// Windows, which no one reads under Wine: send them to the test's output.
class RegistroEnErrores : public juce::Logger
{
    void logMessage(const juce::String& mensaje) override { std::cerr << mensaje << std::endl; }
};
} // namespace
#endif

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
#ifdef _WIN32
    RegistroEnErrores registro;
    juce::Logger::setCurrentLogger(&registro);
#endif
    int resultado = 0;
    {
        // A message manager for the tests that post to the message thread.
        juce::ScopedJuceInitialiser_GUI juce;
        resultado = RUN_ALL_TESTS();
    }
#ifdef _WIN32
    juce::Logger::setCurrentLogger(nullptr);
#endif
    return resultado;
}
