// A test host: loads every VST3 bundle directly inside a folder the way a DAW
// does, through JUCE's own VST3 hosting, and tells for each one its name,
// vendor and version, whether it could be created and whether it processed
// one block of audio at 48 kHz. It needs no display.
//
//   velmorand-anfitrion [--json] CARPETA
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <iostream>

namespace
{

// Creation, preparation and buffer must agree on rate and block length, so they share these two
// constants. A block of 512 samples lasts about 10.7 ms, some 4.7 cycles of the 440 Hz sine.
constexpr double muestreo = 48000.0;
constexpr int muestrasPorBloque = 512;

// Filled step by step by probar and procesarUnBloque, which stop at the first failure; what they
// did not reach keeps its default. So seCrea true with procesa false means the instance existed
// but the block failed.
struct Informe
{
    juce::String bundle, ruta, nombre, fabricante, version, error;
    bool seCrea = false, procesa = false;
    float pico = 0.0f;

    juce::var comoJson() const
    {
        // DynamicObject is reference counted: the var returned below takes it over, so it needs no
        // delete.
        auto* o = new juce::DynamicObject();
        o->setProperty("bundle", bundle);
        o->setProperty("ruta", ruta);
        o->setProperty("nombre", nombre);
        o->setProperty("fabricante", fabricante);
        o->setProperty("version", version);
        o->setProperty("seCrea", seCrea);
        o->setProperty("procesa", procesa);
        o->setProperty("pico", pico);
        if (error.isNotEmpty())
            o->setProperty("error", error);
        return juce::var(o);
    }

    juce::String comoLinea() const
    {
        auto linea = bundle + ": " + nombre + ", " + fabricante + ", " + version +
                     "; se crea: " + (seCrea ? "sí" : "no") + "; procesa: " + (procesa ? "sí" : "no");
        if (procesa)
            linea << " (pico " << juce::String(pico, 3) << ")";
        if (error.isNotEmpty())
            linea << " (" << error << ")";
        return linea;
    }
};

// One block of a 440 Hz sine at full level on every channel; an instrument
// also gets a note at its start.
bool procesarUnBloque(juce::AudioPluginInstance& plugin, Informe& informe)
{
    // Buses come first because the channel counts read below include the enabled ones.
    plugin.enableAllBuses();
    plugin.setRateAndBufferSizeDetails(muestreo, muestrasPorBloque);
    plugin.prepareToPlay(muestreo, muestrasPorBloque);
    // JUCE processes in place, one buffer for input and output, so it needs the larger count: 2
    // inputs and 6 outputs take 6 channels.
    const int canales = juce::jmax(plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    if (plugin.getTotalNumOutputChannels() == 0)
    {
        informe.error = "no tiene salidas de audio";
        return false;
    }
    juce::AudioBuffer<float> audio(canales, muestrasPorBloque);
    for (int c = 0; c < canales; ++c)
        for (int i = 0; i < muestrasPorBloque; ++i)
            audio.setSample(
                c, i,
                static_cast<float>(std::sin(juce::MathConstants<double>::twoPi * 440.0 * i / muestreo)));
    juce::MidiBuffer midi;
    // Note 69 is A4, the same 440 Hz as the sine; position 0 puts it on the first sample of the
    // block.
    if (plugin.acceptsMidi())
        midi.addEvent(juce::MidiMessage::noteOn(1, 69, static_cast<juce::uint8>(100)), 0);
    plugin.processBlock(audio, midi);
    plugin.releaseResources();

    // Done before the peak is taken, since comparisons with NaN are false and a peak could hide
    // one.
    for (int c = 0; c < canales; ++c)
        for (int i = 0; i < muestrasPorBloque; ++i)
            if (!std::isfinite(audio.getSample(c, i)))
            {
                informe.error = "la salida tiene valores no finitos";
                return false;
            }
    // A plug-in that leaves the buffer as it came gives a peak near 1.0; silence gives 0 and still
    // counts as processed.
    informe.pico = audio.getMagnitude(0, muestrasPorBloque);
    return true;
}

Informe probar(juce::AudioPluginFormatManager& formatos, juce::AudioPluginFormat& vst3,
               const juce::File& bundle)
{
    Informe informe;
    informe.bundle = bundle.getFileName();
    informe.ruta = bundle.getFullPathName();
    juce::OwnedArray<juce::PluginDescription> tipos;
    vst3.findAllTypesForFile(tipos, informe.ruta);
    if (tipos.isEmpty())
    {
        informe.error = "el bundle no ofrece ningún plugin";
        return informe;
    }
    // A bundle may describe several plug-ins; the first stands for it. The reference lives as long
    // as tipos, which owns the descriptions.
    const auto& descripcion = *tipos.getFirst();
    informe.nombre = descripcion.name;
    informe.fabricante = descripcion.manufacturerName;
    informe.version = descripcion.version;

    juce::String error;
    auto plugin = formatos.createPluginInstance(descripcion, muestreo, muestrasPorBloque, error);
    if (plugin == nullptr)
    {
        informe.error = error.isNotEmpty() ? error : juce::String("no se pudo crear");
        return informe;
    }
    informe.seCrea = true;
    informe.procesa = procesarUnBloque(*plugin, informe);
    return informe;
}

// Gives 2 for wrong arguments, 1 for a missing folder and 0 otherwise, even when some plug-in
// fails: that shows in the report.
int ejecutar(const juce::StringArray& argumentos)
{
    const bool json = argumentos.contains("--json");
    juce::StringArray resto(argumentos);
    resto.removeString("--json");
    if (resto.size() != 1 || !juce::File::isAbsolutePath(resto[0]))
    {
        std::cerr << "Uso: velmorand-anfitrion [--json] CARPETA (una ruta absoluta)\n";
        return 2;
    }
    const juce::File carpeta(resto[0]);
    if (!carpeta.isDirectory())
    {
        std::cerr << "No existe la carpeta " << carpeta.getFullPathName() << ".\n";
        return 1;
    }

    juce::AudioPluginFormatManager formatos;
    // The manager takes ownership, so this raw pointer stays valid while formatos lives.
    auto* vst3 = new juce::VST3PluginFormat();
    formatos.addFormat(vst3);

    // A VST3 bundle can be a folder or a single file, so both kinds are listed, without going down
    // into subfolders.
    auto bundles = carpeta.findChildFiles(juce::File::findFilesAndDirectories, false, "*.vst3");
    bundles.sort();
    juce::Array<juce::var> lista;
    for (const auto& bundle : bundles)
    {
        const auto informe = probar(formatos, *vst3, bundle);
        if (json)
            lista.add(informe.comoJson());
        else
            std::cout << informe.comoLinea() << "\n";
    }
    if (json)
        std::cout << juce::JSON::toString(juce::var(lista), true) << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The calling thread is the message thread: plug-ins are created on it.
    juce::MessageManager::getInstance();
    juce::StringArray argumentos;
    for (int i = 1; i < argc; ++i)
        argumentos.add(juce::String::fromUTF8(argv[i]));
    const int resultado = ejecutar(argumentos);
    // By now ejecutar has returned and destroyed its plug-ins; JUCE's remaining singletons go
    // while the message manager still exists.
    juce::DeletedAtShutdown::deleteAll();
    juce::MessageManager::deleteInstance();
    return resultado;
}
