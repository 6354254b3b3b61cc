/*
 * Keeps the list of skus held at a version inside the configuration document. Changes go through
 * `cambiarRetenidos`, which reads the list from the document, lets a callback alter it and writes
 * it back only when the callback reports a change. Lookups read the configuration again on each
 * call, and the page's entry points check their arguments before using the same functions.
 */
#include "Motor/EstadoLocal/Retenidos.h"

#include "Motor/EstadoLocal/Configuracion.h"

#include <algorithm>
#include <unordered_set>

namespace center
{

namespace
{
const char* const miembro = "retenidos";
// A list edited by hand may be longer than any catalogue; the rest is not read.
constexpr int retenidosQueSeLeen = 4096;

// Anything but an array reads as an empty list, and malformed entries are skipped. Of two entries
// with one sku the first wins, so the result never holds a sku twice.
std::vector<Retenido> retenidosDe(const juce::var& documento)
{
    std::vector<Retenido> lista;
    const auto* elementos = documento.getProperty(miembro, {}).getArray();
    if (elementos == nullptr)
        return lista;
    std::unordered_set<juce::String> vistos;
    for (const auto& e : *elementos)
    {
        if (static_cast<int>(lista.size()) >= retenidosQueSeLeen)
            break;
        const auto sku = e.getProperty("sku", {});
        const auto version = e.getProperty("version", {});
        // The insertion comes last so that a rejected entry does not claim its sku: with a version
        // of 3 (a number) and then "1.0" for the same sku, the second entry is the one kept.
        if (!sku.isString() || !version.isString() || sku.toString().isEmpty() ||
            !vistos.insert(sku.toString()).second)
            continue;
        lista.push_back({sku.toString(), version.toString()});
    }
    return lista;
}

juce::var listaDe(const std::vector<Retenido>& retenidos)
{
    juce::Array<juce::var> lista;
    for (const auto& r : retenidos)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty("sku", r.sku);
        o->setProperty("version", r.version);
        lista.add(juce::var(o));
    }
    return lista;
}

// Changes the held list in the file, keeping every other member as it was.
template <typename Cambio> juce::String cambiarRetenidos(Cambio cambio)
{
    return cambiarConfiguracion(
        [&cambio](juce::DynamicObject& documento)
        {
            // This temporary shares ownership of the document, so the caller must hold a reference
            // of its own; otherwise the object would be deleted when the temporary goes.
            auto retenidos = retenidosDe(juce::var(&documento));
            if (!cambio(retenidos))
                return false;
            // An empty list is stored as no member at all, which `retenidosDe` reads back as
            // empty.
            if (retenidos.empty())
                documento.removeProperty(miembro);
            else
                documento.setProperty(miembro, listaDe(retenidos));
            return true;
        });
}

// What the page names is checked as anything from outside: text, not too long.
bool esSkuDeLaPagina(const juce::var& sku)
{
    return sku.isString() && sku.toString().isNotEmpty() && sku.toString().length() <= 200;
}

const char* const skuNoValido = "Falta el plugin.";

// Tells whether an entry went, by comparing sizes; `soltarVersion` passes that on as its "changed"
// answer.
bool quitar(std::vector<Retenido>& retenidos, const juce::String& sku)
{
    const auto antes = retenidos.size();
    retenidos.erase(std::remove_if(retenidos.begin(), retenidos.end(),
                                   [&sku](const Retenido& r) { return r.sku == sku; }),
                    retenidos.end());
    return retenidos.size() != antes;
}
} // namespace

std::vector<Retenido> leerRetenidos()
{
    return retenidosDe(documentoDeConfiguracion());
}

std::optional<juce::String> versionRetenida(const juce::String& sku)
{
    for (const auto& r : leerRetenidos())
        if (r.sku == sku)
            return r.version;
    return std::nullopt;
}

// Holding "1.0" again where "1.0" is held changes nothing; asking for "1.1" removes the old entry
// first, keeping one per sku, and adds the new one at the end.
juce::String retenerVersion(const juce::String& sku, const juce::String& version)
{
    return cambiarRetenidos(
        [&](std::vector<Retenido>& retenidos)
        {
            for (const auto& r : retenidos)
                if (r.sku == sku && r.version == version)
                    return false;
            quitar(retenidos, sku);
            retenidos.push_back({sku, version});
            return true;
        });
}

juce::String soltarVersion(const juce::String& sku)
{
    return cambiarRetenidos([&](std::vector<Retenido>& retenidos) { return quitar(retenidos, sku); });
}

// Versions are compared as plain text: a hold at "1.2" stays after installing "1.2" and ends after
// "1.3", or after a removal, whose empty version differs from it.
void revisarRetenidoTrasTrabajo(const juce::String& sku, const juce::String& versionInstalada)
{
    const auto retenida = versionRetenida(sku);
    if (retenida && *retenida != versionInstalada)
        soltarVersion(sku);
}

juce::var documentoDeRetenidos()
{
    auto* o = new juce::DynamicObject();
    juce::var documento(o);
    // `documento` owns the object, so the raw pointer stays valid here. An Identifier must not be
    // empty, which holds because `retenidosDe` drops empty skus.
    for (const auto& r : leerRetenidos())
        o->setProperty(juce::Identifier(r.sku), r.version);
    return documento;
}

juce::var retenerDesdeLaPagina(const Argumentos& argumentos)
{
    const auto sku = argumento(argumentos, 0);
    const auto version = argumento(argumentos, 1);
    if (!esSkuDeLaPagina(sku) || !version.isString())
        return resultado(false, juce::String::fromUTF8(skuNoValido));
    const auto error = retenerVersion(sku.toString(), version.toString());
    return resultado(error.isEmpty(), error);
}

juce::var soltarDesdeLaPagina(const Argumentos& argumentos)
{
    const auto sku = argumento(argumentos, 0);
    if (!esSkuDeLaPagina(sku))
        return resultado(false, juce::String::fromUTF8(skuNoValido));
    const auto error = soltarVersion(sku.toString());
    return resultado(error.isEmpty(), error);
}

} // namespace center
