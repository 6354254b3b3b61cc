// ZIP packages from anywhere: the unpacking must refuse or extract inside its
// own fresh folder, and leave nothing behind when it refuses.
#include "Entorno.h"
#include "Motor/Trabajos/Paquete.h"
#include "Motor/EstadoLocal/Ubicaciones.h"

#include <cstdint>

namespace
{
juce::File raiz;

int entradasEn(const juce::File& carpeta)
{
    return carpeta.getNumberOfChildFiles(juce::File::findFilesAndDirectories);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    raiz = entornoDeFuzz("velmorand-fuzz-zip");
    center::carpetaDeTrabajo().createDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t tamano)
{
    const auto trabajo = center::carpetaDeTrabajo();
    const auto paquete = trabajo.getChildFile("nuevo-fuzz.zip");
    paquete.replaceWithData(datos, tamano);

    center::Tarea tarea;
    tarea.datos.sku = "fuzz";
    tarea.datos.bundle = tarea.bundle = "Torvela.vst3";
    juce::String temporal;
    auto r = center::desempaquetar(tarea, paquete, temporal);

    const auto carpeta = juce::File(temporal);
    EXIGIR(carpeta.getParentDirectory() == trabajo);
    EXIGIR(!paquete.exists());
    if (r.error.isNotEmpty())
    {
        EXIGIR(r.origen.isEmpty());
        // A refused archive leaves nothing behind; after an unpacking that
        // worked, the job's end removes the folder.
        if (r.error.startsWith("No se pudo descomprimir: "))
            EXIGIR(!carpeta.exists());
    }
    else
    {
        EXIGIR(juce::File(r.origen).isAChildOf(carpeta));
        EXIGIR(juce::File(r.origen).isDirectory());
    }
    // The job's end: its folder goes, and then its lock.
    carpeta.deleteRecursively(false);
    r.candado.reset();
    // Nothing was written anywhere else: the work folder is empty again, and
    // so is every other folder of the test environment.
    EXIGIR(entradasEn(trabajo) == 0);
    for (auto* otra : {"casa", "config", "sistema"})
        EXIGIR(entradasEn(raiz.getChildFile(otra)) == 0);
    EXIGIR(entradasEn(raiz) == 5);
    return 0;
}
