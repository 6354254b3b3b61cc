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
            auto retenidos = retenidosDe(juce::var(&documento));
            if (!cambio(retenidos))
                return false;
            if (retenidos.empty())
                documento.removeProperty(miembro);
            else
                documento.setProperty(miembro, listaDe(retenidos));
            return true;
        });
}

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

void revisarRetenidoTrasTrabajo(const juce::String& sku, const juce::String& versionInstalada)
{
    const auto retenida = versionRetenida(sku);
    if (retenida && *retenida != versionInstalada)
        soltarVersion(sku);
}

} // namespace center
