// Places a large bundle with the executor and with `cp -a`, and prints both
// speeds. Usage: BancoPoner [folder] [MiB] [files]
#include "Motor/Archivos/Operaciones.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>

namespace
{
// The work comes first in the && so that it runs even when an earlier copy failed, and a failure
// already noted is not lost.
double segundosDe(const std::function<bool()>& trabajo, bool& bien)
{
    const auto inicio = std::chrono::steady_clock::now();
    bien = trabajo() && bien;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
}

void sincronizar()
{
    // Writes left in the cache from one run must not be paid by the next.
    std::system("sync");
}
} // namespace

int main(int argc, char** argv)
{
    const juce::File base = argc > 1 ? juce::File(juce::String(argv[1]))
                                     : juce::File::getSpecialLocation(juce::File::tempDirectory);
    const juce::int64 mib = argc > 2 ? std::atoll(argv[2]) : 1024;
    const int archivos = argc > 3 ? std::atoi(argv[3]) : 5000;
    const auto raiz = base.getNonexistentChildFile("banco-poner", {});
    const auto origen = raiz.getChildFile("origen/Banco.vst3");

    // Folders of 100 files, random bytes so that nothing compresses or dedups.
    std::mt19937_64 azar(7);
    const auto porArchivo = static_cast<size_t>(mib * 1024 * 1024 / archivos);
    // Rounded up to whole 64-bit words so that the block covers the file: 214,748 bytes need
    // 26,844 words, or 214,752 bytes, of which only the first 214,748 are written.
    std::vector<juce::uint64> bloque((porArchivo + 7) / 8);
    for (int i = 0; i < archivos; ++i)
    {
        for (auto& x : bloque)
            x = azar();
        const auto archivo = origen.getChildFile("Contents/d" + juce::String(i / 100))
                                 .getChildFile("f" + juce::String(i) + ".bin");
        archivo.getParentDirectory().createDirectory();
        if (!archivo.replaceWithData(bloque.data(), porArchivo))
        {
            std::fprintf(stderr, "No se pudo preparar %s\n", archivo.getFullPathName().toRawUTF8());
            return 1;
        }
    }
    // The bundle just generated must be on disk before the first copy is timed, or that copy would
    // compete with its writing.
    sincronizar();

    bool bien = true;
    std::vector<double> cp, nuestro;
    // An even number of rounds lets each side go first twice.
    for (int vuelta = 0; vuelta < 4; ++vuelta)
    {
        const auto destinoCp = raiz.getChildFile("cp" + juce::String(vuelta));
        // The destination includes a VST3 folder that does not exist yet, so the executor starts
        // each round without its parent folders.
        const auto destinoNuestro = raiz.getChildFile("nuestro" + juce::String(vuelta) + "/VST3/Banco.vst3");
        const auto orden = "cp -a '" + origen.getFullPathName() + "' '" + destinoCp.getFullPathName() + "'";
        auto conCp = [&]
        {
            // The time is stored before the sync, so the figure covers the copy command alone and
            // the flush only prepares the next run.
            cp.push_back(segundosDe([&] { return std::system(orden.toRawUTF8()) == 0; }, bien));
            sincronizar();
        };
        auto conEjecutor = [&]
        {
            nuestro.push_back(segundosDe(
                [&]
                {
                    // The single operation gives its code at position 0, and only `hecha` counts
                    // as placed.
                    const auto codigos = center::ejecutarOperaciones(
                        {{"poner", origen.getFullPathName(), destinoNuestro.getFullPathName(), 0}});
                    return codigos.at(0) == center::CodigoDeOperacion::hecha;
                },
                bien));
            sincronizar();
        };
        // Each goes first in turn, so that neither pays for the other's writes.
        if (vuelta % 2 == 0)
        {
            conCp();
            conEjecutor();
        }
        else
        {
            conEjecutor();
            conCp();
        }
        destinoCp.deleteRecursively();
        // Goes up from Banco.vst3 through VST3 to the round's own folder, so that nothing of the
        // round takes up space in the next.
        destinoNuestro.getParentDirectory().getParentDirectory().deleteRecursively();
    }
    raiz.deleteRecursively();
    if (!bien)
    {
        std::fprintf(stderr, "Una de las copias falló\n");
        return 1;
    }

    const auto mejor = [](std::vector<double> v) { return *std::min_element(v.begin(), v.end()); };
    // Computed from the bytes really written, not from the size asked for, since the division per
    // file dropped a remainder.
    const double total = static_cast<double>(porArchivo) * archivos / (1024.0 * 1024.0);
    std::printf("poner: %d archivos, %.0f MiB\n", archivos, total);
    std::printf("cp -a:    %.3f s (%.0f MiB/s)\n", mejor(cp), total / mejor(cp));
    std::printf("ejecutor: %.3f s (%.0f MiB/s)\n", mejor(nuestro), total / mejor(nuestro));
    // Above 1 the executor is the faster: 2.0 s for cp against 1.6 s gives 1.25.
    std::printf("razon ejecutor/cp: %.2f\n", mejor(cp) / mejor(nuestro));
    // Each round adds one time to both vectors whichever side went first, so the same index gives
    // the two times of one round.
    for (size_t i = 0; i < cp.size(); ++i)
        std::printf("vuelta %zu: cp -a %.3f s, ejecutor %.3f s\n", i + 1, cp[i], nuestro[i]);
    return 0;
}
