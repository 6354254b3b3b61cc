/*
 * Answers which bundles are present, where, and in which version. `estado` takes the names from
 * the page's list or, without one, from the disk, looks for each in every search folder, and
 * settles on one version per name with `leerVersion` and `compararVersiones`. It depends on the
 * order given by `carpetasDondeBuscar`, whose first entry counts as the install folder. The
 * bundles are looked up again on each call; only the configuration behind the folders is cached.
 */
#include "Motor/EstadoLocal/Estado.h"

#include "Plataforma/Rutas.h"

#include "Motor/EstadoLocal/ArchivoJson.h"
#include "Motor/EstadoLocal/Configuracion.h"
#include "Motor/EstadoLocal/Ubicaciones.h"

#include <limits>

namespace center
{

namespace
{
bool contieneNombre(const juce::StringArray& nombres, const juce::String& nombre)
{
    // Case is ignored, so "Uno.vst3" and "uno.vst3" count as one bundle and the first spelling is
    // kept.
    for (const auto& otro : nombres)
        if (otro.equalsIgnoreCase(nombre))
            return true;
    return false;
}

juce::StringArray nombresPedidos(const juce::Array<juce::var>& lista)
{
    juce::StringArray nombres;
    for (const auto& elemento : lista)
    {
        const auto nombre = elemento.toString();
        // These names are later joined to folder paths, so one with a separator or a leading dot
        // is dropped here.
        if (esNombreDeBundle(nombre) && !contieneNombre(nombres, nombre))
            nombres.add(nombre);
    }
    return nombres;
}

// Every bundle folder directly inside the search folders, hidden ones too.
juce::StringArray nombresEnDisco(const juce::Array<juce::File>& carpetas)
{
    juce::StringArray nombres;
    for (const auto& carpeta : carpetas)
    {
        for (const auto& entrada :
             juce::RangedDirectoryIterator(carpeta, false, "*.vst3", juce::File::findDirectories))
        {
            const auto nombre = entrada.getFile().getFileName();
            if (!contieneNombre(nombres, nombre))
                nombres.add(nombre);
        }
    }
    return nombres;
}

// Reads a signed decimal integer at the start of the text, as C's atoi does.
juce::int64 enteroInicial(const juce::String& parte)
{
    auto p = parte.getCharPointer();
    while (juce::CharacterFunctions::isWhitespace(*p))
        ++p;
    bool negativo = false;
    if (*p == '-' || *p == '+')
    {
        negativo = *p == '-';
        ++p;
    }
    // Digits beyond the range hold the value at its largest instead of
    // overflowing.
    juce::int64 valor = 0;
    constexpr auto mayor = std::numeric_limits<juce::int64>::max();
    while (*p >= '0' && *p <= '9')
    {
        const auto cifra = static_cast<juce::int64>(*p - '0');
        // The limit is tested before multiplying, since signed overflow is undefined. With
        // 922337203685477580 read so far, a 7 still fits and gives exactly the maximum; an 8 does
        // not, and the value stays at the maximum for all further digits.
        valor = valor <= (mayor - cifra) / 10 ? valor * 10 + cifra : mayor;
        ++p;
    }
    // The value never exceeds the maximum, so its negation always fits.
    return negativo ? -valor : valor;
}

juce::StringArray partesDeVersion(const juce::String& version)
{
    juce::StringArray partes;
    if (version.isEmpty())
        return partes;
    int inicio = 0;
    for (;;)
    {
        const int punto = version.indexOfChar(inicio, '.');
        if (punto < 0)
        {
            // The rest after the last dot is a part even when empty: "1." gives "1" and "", and
            // the empty one later reads as 0.
            partes.add(version.substring(inicio));
            return partes;
        }
        partes.add(version.substring(inicio, punto));
        inicio = punto + 1;
    }
}
} // namespace

juce::var estado(const Argumentos& argumentos)
{
    const auto carpetas = carpetasDondeBuscar();
    const auto lista = argumento(argumentos, 1);
    // The names are the second argument. An empty array is taken at its word and gives an empty
    // answer; only a missing or non-array argument lists the disk.
    const auto nombres = argumentos.size() >= 2 && lista.isArray() ? nombresPedidos(*lista.getArray())
                                                                   : nombresEnDisco(carpetas);

    auto* instalados = new juce::DynamicObject();
    auto* ubicaciones = new juce::DynamicObject();
    // The objects are reference-counted and these hold them from here on; the raw pointers only
    // serve to fill them in.
    juce::var instaladosVar(instalados), ubicacionesVar(ubicaciones);

    for (const auto& nombre : nombres)
    {
        juce::Array<juce::var> donde;
        juce::String version;
        bool enLaDeInstalacion = false;
        for (int i = 0; i < carpetas.size(); ++i)
        {
            const auto bundle = plataforma::rutaHija(carpetas.getReference(i), nombre);
            if (!bundle.isDirectory())
                continue;
            donde.add(carpetas.getReference(i).getFullPathName());
            const auto esta = leerVersion(bundle);
            // The install folder's copy is the one hosts load; otherwise the
            // highest version found, the earlier folder winning a tie.
            if (i == 0)
            {
                version = esta;
                enLaDeInstalacion = true;
            }
            else if (!enLaDeInstalacion && (donde.size() == 1 || compararVersiones(esta, version) == 1))
            {
                // Reached for the first copy found, even if its version is empty, or for a
                // strictly higher one. With "1.2" in the second folder and "1.10" in the third,
                // the result is "1.10", because parts compare as numbers.
                version = esta;
            }
        }
        // A requested name found in no folder is left out of both objects.
        if (!donde.isEmpty())
        {
            instalados->setProperty(nombre, version);
            ubicaciones->setProperty(nombre, donde);
        }
    }

    auto* documento = new juce::DynamicObject();
    juce::var documentoVar(documento);
    documento->setProperty("instalados", instaladosVar);
    documento->setProperty("ubicaciones", ubicacionesVar);
    documento->setProperty("carpeta", carpetaDeInstalacion().getFullPathName());
    return documentoVar;
}

juce::String leerVersion(const juce::File& bundle)
{
    // Searched as text, as hosts do: the first quoted "Version" key wins.
    const auto texto =
        leerTexto(bundle.getChildFile("Contents").getChildFile("Resources").getChildFile("moduleinfo.json"));
    const int clave = texto.indexOf("\"Version\"");
    if (clave < 0)
        return {};
    // Nine is the length of the key with its quotes, so the search starts just past it: in
    // "Version": "1.2.0" the next quote found opens the value.
    const int abre = texto.indexOfChar(clave + 9, '"');
    if (abre < 0)
        return {};
    const int cierra = texto.indexOfChar(abre + 1, '"');
    return (cierra < 0 ? texto.substring(abre + 1) : texto.substring(abre + 1, cierra)).trim();
}

int compararVersiones(const juce::String& a, const juce::String& b)
{
    const auto partesA = partesDeVersion(a);
    const auto partesB = partesDeVersion(b);
    const int cuantas = juce::jmax(partesA.size(), partesB.size());
    for (int i = 0; i < cuantas; ++i)
    {
        // A part the shorter version lacks counts as 0, so "1.2" equals "1.2.0". Text after the
        // digits is ignored, so "1.0-beta" equals "1.0".
        const auto x = i < partesA.size() ? enteroInicial(partesA[i]) : 0;
        const auto y = i < partesB.size() ? enteroInicial(partesB[i]) : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

} // namespace center
