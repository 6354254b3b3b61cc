/*
 * Tells what a list of jobs would do without handing any of them to the installer. One pass over
 * the jobs adds up the bytes to download and gathers the folders that need the administrator,
 * while writing a line or a JSON object for each job. The totals are written at the end, from the
 * same figures, so the summary agrees with the lines above it.
 */
#include "LineaDeOrdenes/Simulacion.h"

#include "LineaDeOrdenes/Salida.h"
#include "Motor/EstadoLocal/Ubicaciones.h"

namespace center::ordenes
{

namespace
{
juce::String utf8(const char* texto)
{
    return juce::String::fromUTF8(texto);
}

bool descarga(const Trabajo& t)
{
    // Only installing and updating count as downloads; the other kinds add no bytes, whatever size
    // the job carries.
    return !t.omitido && (t.clase == ClaseDeTrabajo::instalar || t.clase == ClaseDeTrabajo::actualizar);
}

juce::String megas(juce::int64 bytes)
{
    // Divides by 1024 × 1024 and keeps one decimal: 5242880 bytes read "5.0 MB".
    return juce::String(static_cast<double>(bytes) / 1048576.0, 1) + " MB";
}

// Builds the sentence without its full stop, because the caller may still add the download size.
// `carpeta` is only used for installing, updating and moving.
juce::String accion(const Trabajo& t, const juce::String& carpeta)
{
    switch (t.clase)
    {
    case ClaseDeTrabajo::instalar:
        return utf8("Instalaría ") + t.nombre + " " + t.version + " en " + carpeta;
    case ClaseDeTrabajo::actualizar:
        return utf8("Actualizaría ") + t.nombre + " " + t.versionAntes + utf8(" → ") + t.version + " en " +
               carpeta;
    case ClaseDeTrabajo::desinstalar:
        return utf8("Desinstalaría ") + t.nombre + " " + t.versionAntes;
    case ClaseDeTrabajo::mover:
        return utf8("Movería ") + t.nombre + " a " + carpeta;
    case ClaseDeTrabajo::revertir:
        // Going back may have no version in the job; the sentence then speaks of the saved one.
        return utf8("Volvería ") + t.nombre + " " + t.versionAntes + utf8(" → ") +
               (t.version.isNotEmpty() ? t.version : utf8("la versión guardada"));
    case ClaseDeTrabajo::desactivar:
        return utf8("Desactivaría ") + t.nombre + " " + t.versionAntes;
    case ClaseDeTrabajo::activar:
        return utf8("Activaría ") + t.nombre;
    }
    return {};
}
} // namespace

int simularTrabajos(const std::vector<Trabajo>& trabajos, bool json, const juce::String& carpeta)
{
    juce::int64 total = 0;
    juce::StringArray conPermiso;
    juce::Array<juce::var> resultados;
    if (!json)
        escribirLinea(utf8("Simulación: no se cambia nada."));
    for (const auto& t : trabajos)
    {
        const auto bytes = descarga(t) ? t.tamano : 0;
        total += bytes;
        // Belongs to this job alone, while `conPermiso` gathers the folders of the whole run, each
        // one once. An omitted job asks for nothing, so its folders are not looked at.
        bool administrador = false;
        if (!t.omitido)
            for (const auto& c : t.carpetas)
                if (necesitaAdmin(c))
                {
                    administrador = true;
                    conPermiso.addIfNotAlreadyThere(c);
                }
        if (json)
        {
            auto* o = new juce::DynamicObject();
            // Made at once so that the object has an owner while it is filled. The same object is
            // printed now and kept for the summary.
            const juce::var linea(o);
            o->setProperty("sku", t.sku);
            o->setProperty("nombre", t.nombre);
            o->setProperty("accion", verbo(t.clase));
            // An omitted job says why through `resultadoDe`; one that would run is "simulado",
            // since it has no outcome.
            o->setProperty("resultado", t.omitido ? resultadoDe(t) : juce::String("simulado"));
            o->setProperty("version", t.version);
            // Without an installed version the value is null rather than an empty text.
            o->setProperty("instalada", t.versionAntes.isEmpty() ? juce::var() : juce::var(t.versionAntes));
            o->setProperty("omitido", t.omitido);
            o->setProperty("ok", true);
            o->setProperty("mensaje", t.error);
            o->setProperty("bytes", bytes);
            juce::Array<juce::var> carpetas;
            // An omitted job lists no folders, even if it carries some, because it would touch
            // none.
            for (const auto& c : t.omitido ? juce::StringArray() : t.carpetas)
                carpetas.add(c);
            o->setProperty("carpetas", carpetas);
            o->setProperty("administrador", administrador);
            escribirLineaJson(linea);
            resultados.add(linea);
            continue;
        }
        if (t.omitido)
        {
            // For an omitted job `error` holds the reason it is left out, not a failure.
            escribirLinea(t.nombre + ": " + t.error);
            continue;
        }
        auto linea = accion(t, carpeta);
        if (bytes > 0)
            linea << "; descarga " << megas(bytes);
        escribirLinea(linea + ".");
        if (!t.carpetas.isEmpty())
            escribirLinea("  toca " + t.carpetas.joinIntoString(", ") +
                          (administrador ? utf8(" (pide permiso de administrador)") : juce::String()));
    }
    if (json)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty("resumen", true);
        o->setProperty("simulado", true);
        o->setProperty("codigo", salidaBien);
        o->setProperty("bytes", total);
        o->setProperty("administrador", !conPermiso.isEmpty());
        o->setProperty("resultados", resultados);
        escribirLineaJson(juce::var(o));
        return salidaBien;
    }
    // Two downloads of 5242880 and 1048576 bytes add up to 6291456, written as "6.0 MB para
    // descargar". The folders that need permission are named once each.
    escribirLinea(utf8("En total: ") +
                  (total > 0 ? megas(total) + " para descargar" : utf8("nada que descargar")) + "; " +
                  (conPermiso.isEmpty() ? utf8("no pediría permiso de administrador.")
                                        : utf8("pediría permiso de administrador para ") +
                                              conPermiso.joinIntoString(", ") + "."));
    return salidaBien;
}

} // namespace center::ordenes
