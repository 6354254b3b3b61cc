// The installed state in process: the reading at 1,000, 5,000 and 20,000
// bundles (half of them asked for by the page also missing), the answer's
// JSON text the bridge writes beside it, and twenty calls made
// at once through the bridge's reader (how many readings, when the last is
// answered). Prints the figures. Usage: BancoEstado [carpeta]
#include "BucleDeMensajes.h"
#include "CarpetasAparte.h"
#include "Motor/EstadoLocal/Estado.h"
#include "Plataforma/Rutas.h"
#include "Puente/EstadoParaLaPagina.h"
#include "Puente/LecturaDeEstado.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

using namespace center;

namespace
{
// Takes its own copy, so sorting leaves the caller's samples in the order they were measured. The
// vector must not be empty; with the five samples main collects, index 2 is the middle one.
double mediana(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// `desde` is a high-resolution tick count taken earlier, not a time of day.
double milisegundos(juce::int64 desde)
{
    return juce::Time::highResolutionTicksToSeconds(juce::Time::getHighResolutionTicks() - desde) * 1000.0;
}

// Pads the number to five digits, so 7 gives "Banco00007.vst3". main uses it both to create the
// bundles and to ask for them, which is what makes the two sets match.
juce::String nombre(int i)
{
    return "Banco" + juce::String(i).paddedLeft('0', 5) + ".vst3";
}
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto base =
        argc > 1 ? juce::File(argv[1]) : juce::File::getSpecialLocation(juce::File::tempDirectory);
    const auto raiz = base.getNonexistentChildFile("velmorand-banco-estado", "");
    raiz.createDirectory();
    apuntarCarpetasA(raiz);
    const auto usuario = raiz.getChildFile("casa/.vst3");

    std::printf("| Bundles | Lectura (mediana de 5) | Texto JSON (hilo de lectura) |\n|---|---|---|\n");
    // Kept outside the size loop so that each size only adds the bundles still lacking: 1,000
    // first, then 4,000 more, then 15,000 more.
    int hechos = 0;
    juce::Array<juce::var> pedidos;
    for (const int n : {1000, 5000, 20000})
    {
        for (; hechos < n; ++hechos)
        {
            const auto b = plataforma::rutaHija(usuario, nombre(hechos));
            b.getChildFile("Contents/Resources").createDirectory();
            b.getChildFile("Contents/Resources/moduleinfo.json")
                .replaceWithText("{\"Name\": \"x\", \"Version\": \"1." + juce::String(hechos % 9) + "\"}");
        }
        // The request is rebuilt for each size with one present and one absent name per bundle, so
        // 1,000 bundles ask for 2,000 names.
        pedidos.clearQuick();
        for (int i = 0; i < n; ++i)
        {
            pedidos.add(nombre(i));
            pedidos.add("Falta" + nombre(i));
        }
        const Argumentos argumentos{juce::var(juce::Array<juce::var>()), juce::var(pedidos)};
        std::vector<double> lecturas, textos;
        for (int r = 0; r < 5; ++r)
        {
            auto t = juce::Time::getHighResolutionTicks();
            // Taking the names out of the arguments counts as part of the reading time; turning
            // the result into text is timed apart below.
            const auto enDisco = leerEstadoEnDisco(nombresDeLaPagina(argumentos));
            lecturas.push_back(milisegundos(t));
            t = juce::Time::getHighResolutionTicks();
            const auto texto = textoDeEstado(enDisco);
            textos.push_back(milisegundos(t));
        }
        std::printf("| %d | %.1f ms | %.1f ms |\n", n, mediana(lecturas), mediana(textos));
    }

    // Twenty finished jobs ask at once, at 5,000 bundles.
    pedidos.clearQuick();
    // Only names that exist on disk are asked for here, without the missing ones of the table
    // above.
    for (int i = 0; i < 5000; ++i)
        pedidos.add(nombre(i));
    // Counts how often the reader really runs, which can differ from the number of calls made.
    // Atomic, so the count holds even if the reader runs on another thread.
    std::atomic<int> leidas{0};
    LecturaDeEstado lectura(
        [&](const Argumentos& a)
        {
            ++leidas;
            return estadoParaLaPagina(a);
        });
    int contestadas = 0;
    const auto inicio = juce::Time::getHighResolutionTicks();
    for (int i = 0; i < 20; ++i)
        lectura.pedir({juce::var(juce::Array<juce::var>()), juce::var(pedidos)},
                      [&](const juce::var&) { ++contestadas; });
    // Taken before waiting for the answers, so it measures how long the callers were held up and
    // not how long the work took.
    const auto devueltas = milisegundos(inicio);
    bucle_de_mensajes::atenderHasta([&] { return contestadas == 20; }, 60000);
    std::printf("\n20 llamadas a la vez con 5000 bundles: %d lecturas, la última contestada a los %.0f ms; "
                "las 20 llamadas volvieron en %.2f ms\n",
                leidas.load(), milisegundos(inicio), devueltas);
    raiz.deleteRecursively();
    // The exit code reports whether the twenty answers came, whatever the times were.
    return contestadas == 20 ? 0 : 1;
}
