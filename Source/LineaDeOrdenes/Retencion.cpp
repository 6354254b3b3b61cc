/*
 * Puts plug-ins on hold at their installed version and lets them go again, for the command line.
 * Holding runs in two passes: the first reads every plug-in's state and refuses the whole request
 * if one is not installed, the second records the holds one by one. Both commands print a line per
 * plug-in, as a sentence or as JSON, and with JSON close with a summary that has no jobs.
 */
#include "LineaDeOrdenes/Retencion.h"

#include "LineaDeOrdenes/Salida.h"
#include "LineaDeOrdenes/Trabajos.h"
#include "Motor/EstadoLocal/Retenidos.h"

namespace center::ordenes
{

namespace
{
juce::String utf8(const char* texto)
{
    return juce::String::fromUTF8(texto);
}

juce::var lineaDe(const juce::String& sku, const juce::var& version)
{
    // The returned var takes over the new object, which is reference counted, so nothing here
    // deletes it.
    auto* o = new juce::DynamicObject();
    o->setProperty("sku", sku);
    o->setProperty("retenida", version);
    return juce::var(o);
}

// Gives back the exit code so that a caller can report and leave in one statement. The sentence
// goes to standard error even with `json`, which keeps standard output to JSON lines.
int fallo(const juce::String& frase, bool json)
{
    escribirError(frase);
    if (json)
        escribirLineaJson(resumenSinTrabajos(salidaTrabajoFallido, frase));
    return salidaTrabajoFallido;
}

int bien(bool json)
{
    if (json)
        escribirLineaJson(resumenSinTrabajos(salidaBien, {}));
    return salidaBien;
}
} // namespace

juce::String fraseDeRetenido(const juce::String& sku, const juce::String& version)
{
    return utf8("retenido en la versión ") + version +
           utf8(" (para actualizarlo: velmorand-center actualizar ") + sku + ").";
}

int retener(const std::vector<juce::var>& plugins, const EstadoEnDisco& enDisco, bool json)
{
    juce::StringArray sinInstalar;
    std::vector<EstadoDePlugin> estados;
    // `estados` gets one entry per plug-in, in the same order, so the second pass can use the same
    // index in both lists.
    for (const auto& p : plugins)
    {
        estados.push_back(estadoDePlugin(p, enDisco));
        if (!estados.back().instalado)
            sinInstalar.add(texto(p, "sku"));
    }
    if (!sinInstalar.isEmpty())
    {
        const auto frase = utf8(sinInstalar.size() == 1 ? "No está instalado: " : "No están instalados: ") +
                           sinInstalar.joinIntoString(", ") +
                           utf8(". Solo se retiene lo instalado; no se hizo nada.");
        escribirError(frase);
        if (json)
            escribirLineaJson(resumenSinTrabajos(salidaUsoIncorrecto, frase));
        return salidaUsoIncorrecto;
    }
    for (size_t i = 0; i < plugins.size(); ++i)
    {
        const auto sku = texto(plugins[i], "sku");
        const auto& version = estados[i].versionInstalada;
        // An error ends the command here: the plug-ins before this one stay held and their lines
        // are already written.
        if (const auto error = retenerVersion(sku, version); error.isNotEmpty())
            return fallo(error, json);
        if (json)
            escribirLineaJson(lineaDe(sku, version));
        else
            escribirLinea(utf8("Retenido: ") + texto(plugins[i], "nombre") + " " + version +
                          utf8("; «actualizar» sin nombres y «Actualizar todo» lo dejan así."));
    }
    return bien(json);
}

int soltar(const juce::StringArray& skus, bool json)
{
    for (const auto& sku : skus)
    {
        // Read before letting go, because the sentence below still names the version it was held
        // at.
        const auto antes = versionRetenida(sku);
        if (antes)
            if (const auto error = soltarVersion(sku); error.isNotEmpty())
                return fallo(error, json);
        // The JSON line is the same whether or not it was held: `retenida` has no value.
        if (json)
            escribirLineaJson(lineaDe(sku, {}));
        else
            escribirLinea(antes ? utf8("Soltado: ") + sku + utf8(" (estaba retenido en la versión ") +
                                      *antes + utf8("); se actualiza otra vez con los demás.")
                                : sku + utf8(" no estaba retenido."));
    }
    return bien(json);
}

} // namespace center::ordenes
