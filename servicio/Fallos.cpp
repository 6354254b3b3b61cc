/*
 * Translates the fault settings between JSON and a Fallos value, in both directions. leerFallos
 * changes only the fields its input names, so a call can switch one fault and leave the rest;
 * fallosComoJson writes every field under the name leerFallos reads, so its output can be read
 * back. Route names are checked against one fixed table, while numbers out of range are pulled
 * into range rather than refused.
 */
#include "Fallos.h"

#include <algorithm>

namespace center
{
namespace
{

// Both error texts of leerFallos repeat these names by hand, so a new name has to go in all three
// places.
const char* const rutasQueFallan[] = {"catalogo", "yo", "sesion", "descargas"};

juce::Array<juce::var> lista(const std::set<std::string>& s)
{
    juce::Array<juce::var> a;
    for (const auto& t : s)
        a.add(juce::String(t));
    return a;
}

// Reads a list of route names; false when one is unknown.
bool leerRutas(const juce::var& v, std::set<std::string>& salida)
{
    // The new list replaces the old one instead of adding to it, so an empty array switches the
    // fault off for every route.
    salida.clear();
    if (!v.isArray())
        return false;
    for (const auto& e : *v.getArray())
    {
        const auto t = e.toString().toStdString();
        if (std::find(std::begin(rutasQueFallan), std::end(rutasQueFallan), t) == std::end(rutasQueFallan))
            return false;
        salida.insert(t);
    }
    return true;
}

} // namespace

std::string leerFallos(const juce::var& v, Fallos& f)
{
    std::string error;
    if (v.hasProperty("descargaLenta"))
        f.descargaLenta = std::max<juce::int64>(0, static_cast<juce::int64>(v["descargaLenta"]));
    if (v.hasProperty("descargaCortada"))
        f.descargaCortada = static_cast<bool>(v["descargaCortada"]);
    if (v.hasProperty("digestoErroneo"))
        f.digestoErroneo = static_cast<bool>(v["digestoErroneo"]);
    if (v.hasProperty("moduloEstropeado"))
        f.moduloEstropeado = static_cast<bool>(v["moduloEstropeado"]);
    if (v.hasProperty("sku"))
        f.sku = v["sku"].toString().toStdString();
    if (v.hasProperty("error500") && !leerRutas(v["error500"], f.error500))
        error = "error500 es una lista de: catalogo, yo, sesion, descargas.";
    if (v.hasProperty("demora") && !leerRutas(v["demora"], f.demora))
        error = "demora es una lista de: catalogo, yo, sesion, descargas.";
    // Kept between 0 and ten minutes: 700000 becomes 600000 and -5 becomes 0.
    if (v.hasProperty("demoraMs"))
        f.demoraMs = std::clamp(static_cast<int>(v["demoraMs"]), 0, 600000);
    return error;
}

juce::var fallosComoJson(const Fallos& fallos)
{
    auto* f = new juce::DynamicObject();
    f->setProperty("descargaLenta", static_cast<juce::int64>(fallos.descargaLenta));
    f->setProperty("descargaCortada", fallos.descargaCortada);
    f->setProperty("digestoErroneo", fallos.digestoErroneo);
    f->setProperty("moduloEstropeado", fallos.moduloEstropeado);
    f->setProperty("sku", juce::String(fallos.sku));
    f->setProperty("error500", lista(fallos.error500));
    f->setProperty("demora", lista(fallos.demora));
    f->setProperty("demoraMs", fallos.demoraMs);
    return juce::var(f);
}

} // namespace center
