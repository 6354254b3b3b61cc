/*
 * Renders a monophonic sine from MIDI. The host calls prepareToPlay first to set the sample rate;
 * processBlock then alternates between rendering a stretch with sonar and applying the next event,
 * while note and phase carry over between blocks.
 */
#include "ProcesadorDeDemostracion.h"

#include <cmath>

// A demonstration instrument: one sine voice at the pitch of the last note
// held, at a quarter of full level, on both channels.
namespace center
{
namespace
{

class Seno final : public ProcesadorDeDemostracion
{
public:
    Seno()
        : ProcesadorDeDemostracion(
              BusesProperties().withOutput("Salida", juce::AudioChannelSet::stereo(), true))
    {
    }

    bool isBusesLayoutSupported(const BusesLayout& disposicion) const override
    {
        return disposicion.getMainInputChannelSet().isDisabled() &&
               !disposicion.getMainOutputChannelSet().isDisabled();
    }

    void prepareToPlay(double frecuenciaDeMuestreo, int) override
    {
        muestreo = frecuenciaDeMuestreo;
        fase = 0.0;
        nota = -1;
    }

    void processBlock(juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi) override
    {
        audio.clear();
        int desde = 0;
        for (const auto evento : midi)
        {
            // The stretch before the event is rendered with the old note, so changes land on their
            // exact sample: an event at 100 leaves samples 0 to 99 untouched by it.
            sonar(audio, desde, evento.samplePosition);
            desde = evento.samplePosition;
            const auto mensaje = evento.getMessage();
            // Releasing a note other than the current one changes nothing: with 60 then 64 held,
            // releasing 60 keeps 64 sounding.
            if (mensaje.isNoteOn())
                nota = mensaje.getNoteNumber();
            else if (mensaje.isNoteOff() && mensaje.getNoteNumber() == nota)
                nota = -1;
        }
        sonar(audio, desde, audio.getNumSamples());
    }

private:
    void sonar(juce::AudioBuffer<float>& audio, int desde, int hasta)
    {
        if (nota < 0 || muestreo <= 0.0)
            return;
        // Phase advance per sample in radians: note 69 (440 Hz) at 48000 Hz gives about 0.0576.
        const double paso =
            juce::MathConstants<double>::twoPi * juce::MidiMessage::getMidiNoteInHertz(nota) / muestreo;
        for (int i = desde; i < hasta; ++i)
        {
            const auto valor = static_cast<float>(0.25 * std::sin(fase));
            for (int canal = 0; canal < audio.getNumChannels(); ++canal)
                audio.setSample(canal, i, valor);
            // Wrapping keeps the phase small, and carrying it on avoids a jump between stretches.
            fase = std::fmod(fase + paso, juce::MathConstants<double>::twoPi);
        }
    }

    double muestreo = 0.0;
    double fase = 0.0;
    // -1 means silence, since MIDI notes start at 0.
    int nota = -1;
};

} // namespace
} // namespace center

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new center::Seno();
}
