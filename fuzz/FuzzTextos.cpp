// Version texts, bundle names and bundle paths as any text. The first byte
// picks the reader; the checks are the rules each one promises.
#include "Entorno.h"
#include "Motor/Archivos/Operaciones.h"
#include "Motor/EstadoLocal/Estado.h"
#include "Motor/EstadoLocal/Ubicaciones.h"
#include "Plataforma/Listado.h"
#include "Plataforma/Rutas.h"

#include <cstdint>

namespace
{
juce::File bundle;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    bundle = entornoDeFuzz("velmorand-fuzz-textos").getChildFile("Torvela.vst3");
    bundle.getChildFile("Contents/Resources").createDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t tamano)
{
    if (tamano == 0)
        return 0;
    const auto* resto = reinterpret_cast<const char*>(datos + 1);
    const auto largo = tamano - 1;
    // Texts reach these readers decoded from JSON or from the file system:
    // always valid UTF-8.
    if (!center::plataforma::esUtf8Valido(resto, largo))
        return 0;
    const auto texto = juce::String::fromUTF8(resto, static_cast<int>(largo));

    switch (datos[0] % 4)
    {
    case 0:
    {
        bundle.getChildFile("Contents/Resources/moduleinfo.json").replaceWithData(resto, largo);
        const auto version = center::leerVersion(bundle);
        EXIGIR(center::compararVersiones(version, version) == 0);
        break;
    }
    case 1:
    {
        const auto a = texto.upToFirstOccurrenceOf("\n", false, false);
        const auto b = texto.fromFirstOccurrenceOf("\n", false, false);
        const int ab = center::compararVersiones(a, b);
        EXIGIR(ab >= -1 && ab <= 1);
        EXIGIR(ab == -center::compararVersiones(b, a));
        EXIGIR(center::compararVersiones(a, a) == 0);
        break;
    }
    case 2:
        if (center::esNombreDeBundle(texto))
        {
            EXIGIR(texto.length() >= 6);
            EXIGIR(texto.endsWithIgnoreCase(".vst3"));
            EXIGIR(!texto.startsWithChar('.'));
            EXIGIR(!texto.containsAnyOf("\\/:*?\"<>|"));
        }
        break;
    default:
        if (center::rutaDeBundleSegura(texto))
        {
            // Judged as the file system reads it: repeated and trailing separators go.
            const auto ruta = center::plataforma::normalizarRuta(texto);
            EXIGIR(ruta.startsWithChar('/'));
            EXIGIR(center::esNombreDeBundle(ruta.fromLastOccurrenceOf("/", false, false)));
            juce::StringArray pasos;
            pasos.addTokens(ruta, "/", {});
            EXIGIR(!pasos.contains("..") && !pasos.contains("."));
            const auto contenedor = ruta.upToLastOccurrenceOf("/", false, false);
            EXIGIR(contenedor.isNotEmpty()); // never straight inside the root
        }
        break;
    }
    return 0;
}
