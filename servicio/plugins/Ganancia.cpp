/*
 * Gives the host a stateless gain effect: createPluginFilter builds it, the bus layout is agreed,
 * and processBlock then scales each buffer in place.
 */
#include "ProcesadorDeDemostracion.h"

// A demonstration effect: stereo in, the same at half the level (-6 dB) out.
namespace center
{
namespace
{

class Ganancia final : public ProcesadorDeDemostracion
{
public:
    Ganancia()
        : ProcesadorDeDemostracion(BusesProperties()
                                       .withInput("Entrada", juce::AudioChannelSet::stereo(), true)
                                       .withOutput("Salida", juce::AudioChannelSet::stereo(), true))
    {
    }

    bool isBusesLayoutSupported(const BusesLayout& disposicion) const override
    {
        // Any enabled layout passes, mono included, provided input and output match, because the
        // samples are never remapped between channels.
        const auto& entrada = disposicion.getMainInputChannelSet();
        return !entrada.isDisabled() && entrada == disposicion.getMainOutputChannelSet();
    }

    void processBlock(juce::AudioBuffer<float>& audio, juce::MidiBuffer&) override { audio.applyGain(0.5f); }
};

} // namespace
} // namespace center

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The caller takes ownership of the new processor.
    return new center::Ganancia();
}
