#pragma once

#include "Motor/EstadoLocal/Estado.h"
#include "Motor/EstadoLocal/Retenidos.h"
#include "Puente/Resultado.h"

#include <juce_core/juce_core.h>

#include <optional>

// The page's `estado`: its arguments read into the engine's request, and the
// engine's answer written as the page's JSON.
namespace center
{

// The page's arguments are (skus, bundle names): the names when the second is
// a list, else nothing (every bundle on disk).
std::optional<juce::StringArray> nombresDeLaPagina(const Argumentos& argumentos);

// {"instalados": name → version, "ubicaciones": name → folders, "carpeta",
// "almacen": {"desactivados": [name…], "guardadas": name → [version…]},
// "retenidos": sku → version held}, with `retirados` also "retirados":
// [{sku, nombre, bundle}]; written in one pass over each part.
juce::String textoDeEstado(const EstadoEnDisco& enDisco, const ContenidoDelAlmacen& almacen = {},
                           const std::vector<Retenido>& retenidos = {},
                           const std::vector<PluginAnotado>* retirados = nullptr);

// The engine's reading for the page's arguments, as the page's answer; the
// withdrawn plug-ins are looked for when both arguments are lists.
juce::var estadoParaLaPagina(const Argumentos& argumentos);

} // namespace center
