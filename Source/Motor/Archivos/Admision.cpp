/*
 * Checks each operation of a plan against what may be done on one user's behalf, and blanks those
 * that fail. admitirPlan first gathers the limits in a Regla: the user, the folder sources may
 * come from and the folders bundles may live in. Each operation then passes through admitida,
 * which picks the path checks for its type; a type it does not know is refused.
 */
#include "Motor/Archivos/Admision.h"

#include "Motor/EstadoLocal/Configuracion.h"
#include "Motor/EstadoLocal/Ubicaciones.h"
#include "Plataforma/Arboles.h"
#include "Plataforma/Rutas.h"

namespace center
{

namespace
{
const char* const prefijoDeDesempaquetado = "nuevo-";

struct Regla
{
    juce::int64 usuario = -1;
    juce::String trabajo; // the plan's folder, when it may hold sources
    juce::Array<juce::File> carpetas;
};

juce::StringArray pasosDe(const juce::String& ruta)
{
    juce::StringArray pasos;
    pasos.addTokens(ruta, juce::String::charToString(plataforma::separador()), {});
    pasos.removeEmptyStrings();
    return pasos;
}

// Nothing there, or something of the user's own or root's.
bool duenoAdmitido(const juce::File& ruta, juce::int64 usuario)
{
    // exists follows links, so a dangling link needs the second test to have its owner checked
    // like any other entry.
    if (!ruta.exists() && !ruta.isSymbolicLink())
        return true;
    const auto dueno = plataforma::duenoDe(ruta);
    return dueno && (*dueno == usuario || *dueno == 0);
}

bool esBundleAdmitido(const Regla& regla, const juce::String& texto)
{
    const auto ruta = plataforma::normalizarRuta(texto);
    if (!rutaDeBundleSegura(ruta))
        return false;
    const auto contenedor = plataforma::padreDeTexto(ruta);
    // The parent must be one of the folders itself, not merely lie below it: with /home/u/.vst3
    // listed, X.vst3 there passes this test and Sub/X.vst3 does not.
    for (const auto& carpeta : regla.carpetas)
        if (plataforma::mismaRuta(plataforma::normalizarRuta(carpeta.getFullPathName()), contenedor))
            return duenoAdmitido(plataforma::archivoDeRuta(ruta), regla.usuario);
    return false;
}

bool esOrigenAdmitido(const Regla& regla, const juce::String& texto)
{
    if (regla.trabajo.isEmpty())
        return false;
    const auto ruta = plataforma::normalizarRuta(texto);
    // The closing separator keeps /w2/nuevo-1 from passing as something inside /w.
    const auto base = regla.trabajo + juce::String::charToString(plataforma::separador());
    if (!ruta.startsWith(base))
        return false;
    const auto pasos = pasosDe(ruta.substring(base.length()));
    if (pasos.isEmpty() || !pasos[0].startsWith(prefijoDeDesempaquetado) || pasos.contains(".") ||
        pasos.contains(".."))
        return false;
    // The unpack folder itself is a real folder of the user's; below it the
    // copy reads only the user's own entries, never through a link.
    return plataforma::esCarpetaDe(plataforma::archivoDeRuta(base + pasos[0]), regla.usuario);
}

bool admitida(const Regla& regla, const Operacion& o)
{
    if (o.tipo == "poner")
        return esOrigenAdmitido(regla, o.origen) && esBundleAdmitido(regla, o.destino);
    if (o.tipo == "mover")
        return esBundleAdmitido(regla, o.origen) && esBundleAdmitido(regla, o.destino);
    if (o.tipo == "quitar")
        return esBundleAdmitido(regla, o.destino);
    return false;
}
} // namespace

juce::Array<juce::File> carpetasDelUsuario(juce::int64 usuario)
{
    const auto casa = plataforma::carpetaPersonalDe(usuario);
    const auto texto = plataforma::leerArchivoDe(usuario, {".config", "Velmorand", "Center", "config.json"});
    // A file that cannot be read gives the default configuration, not a refusal.
    const auto configuracion = texto ? configuracionDeTexto(*texto) : Configuracion{};
    // The per-user folder as the program names it for that user; the
    // computer-wide one as this copy knows it.
    return carpetasDondeBuscar(configuracion, casa ? casa->getChildFile(".vst3") : juce::File(),
                               carpetaVst3Sistema());
}

void admitirPlan(std::vector<Operacion>& operaciones, const plataforma::CarpetaDelPlan& carpeta,
                 juce::int64 usuario)
{
    Regla regla;
    regla.usuario = usuario;
    // Without a private folder trabajo stays empty and every poner is refused; mover and quitar
    // are still judged.
    if (carpeta.esPrivadaDelUsuario())
        regla.trabajo = plataforma::normalizarRuta(carpeta.ruta().getFullPathName());
    regla.carpetas = carpetasDelUsuario(usuario);
    for (auto& o : operaciones)
    {
        if (!admitida(regla, o))
        {
            // A refused operation keeps its place, so that the codes still match the plan by
            // position.
            o.tipo = "invalida";
            o.origen.clear();
            o.destino.clear();
        }
    }
}

} // namespace center
