// Plan and result files as any bytes. The plan runs for real, so an input is
// only carried out when every path in it lies inside this run's own folder:
// the text "@RAIZ@" stands for that folder, and an input with any other "/",
// any "\" (an escape could spell one) or any ".." is only parsed, never run.
#include "Motor/Archivos/LoteElevado.h"
#include "Motor/Archivos/Operaciones.h"
#include "Entorno.h"
#include "Json/Json.h"
#include "Plataforma/Archivos.h"
#include "Plataforma/Elevacion.h"
#include "Plataforma/Listado.h"

#include <cstdint>
#include <cstring>

namespace
{
juce::File raiz, campo;

void arbol(const juce::File& b, const char* marca)
{
    b.getChildFile("Contents/Resources").createDirectory();
    b.getChildFile("Contents/Resources/moduleinfo.json").replaceWithText(marca);
    b.getChildFile("Contents/x86_64-linux/Torvela.so").create();
}

bool soloDentro(const juce::String& texto)
{
    const auto resto = texto.replace(campo.getFullPathName() + "/", "");
    return !resto.containsChar('/') && !resto.containsChar('\\') && !texto.contains("..") &&
           !texto.contains(campo.getFullPathName() + "\"");
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    raiz = entornoDeFuzz("velmorand-fuzz-plan");
    campo = raiz.getChildFile("campo");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t tamano)
{
    // The result file's reading: codes or nothing, never a crash.
    const auto resultado = raiz.getChildFile("plan-1.resultado.json");
    resultado.replaceWithData(datos, tamano);
    (void)center::leerCodigos(resultado);
    resultado.deleteFile();

    // Bytes that are not UTF-8 text (or hold a NUL) are refused unread by the
    // elevated copy's reader; it alone is run on them, never a plan.
    const auto* crudo = reinterpret_cast<const char*>(datos);
    if (!center::plataforma::esUtf8Valido(crudo, tamano))
    {
        const auto malo = raiz.getChildFile("malo.json");
        malo.deleteFile();
        center::plataforma::reemplazarArchivo(malo, datos, tamano, true);
        EXIGIR(!center::plataforma::CarpetaDelPlan(malo).leerPlan());
        return 0;
    }

    // Decoded as the program decodes a file it reads (UTF-8 when valid).
    const auto texto = juce::String::createStringFromData(datos, static_cast<int>(tamano))
                           .replace("@RAIZ@", campo.getFullPathName());
    if (!soloDentro(texto))
    {
        (void)center::analizarJson(texto);
        return 0;
    }

    campo.deleteRecursively(false);
    arbol(campo.getChildFile("vst/Torvela.vst3"), "viejo");
    arbol(campo.getChildFile("fuente/Torvela.vst3"), "nuevo");
    const auto plan = campo.getChildFile("plan-1.json");
    plan.replaceWithText(texto);

    // Every outcome is one the executor writes, never one that reads as
    // "did not come back".
    const int codigo = center::ejecutarPlan(plan);
    EXIGIR(center::codigoDeNumero(codigo) != center::CodigoDeOperacion::noVolvio);
    const auto codigos = center::leerCodigos(center::archivoDeResultado(plan));
    if (codigos)
        for (const auto c : *codigos)
            EXIGIR(c != center::CodigoDeOperacion::noVolvio);
    return 0;
}
