/*
 * Prints the job history that leerHistorial returns, either as one JSON array on a single line or
 * as one readable line for each job, and ends with salidaBien in both cases.
 */
#include "LineaDeOrdenes/Historial.h"

#include "LineaDeOrdenes/Salida.h"
#include "LineaDeOrdenes/Trabajos.h"
#include "Motor/EstadoLocal/Historial.h"

namespace center::ordenes
{

namespace
{
juce::String oGuion(const juce::String& version)
{
    return version.isEmpty() ? juce::String::fromUTF8("—") : version;
}
} // namespace

int historial(bool json)
{
    const auto lineas = leerHistorial();
    if (json)
    {
        juce::Array<juce::var> todas;
        for (const auto& l : lineas)
            todas.add(l);
        escribirLineaJson(todas);
        return salidaBien;
    }
    // Only the readable form says that there is nothing; with --json an empty history is an empty
    // array.
    if (lineas.empty())
        escribirLinea("Sin trabajos en el historial.");
    for (const auto& l : lineas)
    {
        const auto hora = juce::Time::fromISO8601(l["hora"].toString());
        const auto quien = l["sku"].toString().isNotEmpty() ? l["sku"].toString() : l["bundle"].toString();
        const auto origen = l["origen"].toString() == "linea" ? juce::String::fromUTF8("línea de órdenes")
                                                              : juce::String("ventana");
        // An empty version becomes a dash, so a job with no "antes" and "1.2.0" in "despues" reads
        // "— → 1.2.0". The message is shown only when "bien" is false.
        escribirLinea(
            hora.formatted("%Y-%m-%d %H:%M:%S") + "  " + origen + "  " + l["accion"].toString() + " " +
            quien + " " + oGuion(l["antes"].toString()) + juce::String::fromUTF8(" → ") +
            oGuion(l["despues"].toString()) + "  " +
            (static_cast<bool>(l["bien"]) ? juce::String("hecho") : "error: " + l["mensaje"].toString()) +
            "  (" + l["carpeta"].toString() + ")");
    }
    return salidaBien;
}

} // namespace center::ordenes
