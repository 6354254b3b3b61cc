/*
 * Answers the page's calls to hold a plug-in at a version and to release it, checking the
 * arguments before the engine sees them.
 */
#include "Puente/RetenidosDeLaPagina.h"

#include "Motor/EstadoLocal/Retenidos.h"

namespace center
{
namespace
{
// Text, not too long.
bool esSkuDeLaPagina(const juce::var& sku)
{
    // A number is refused, not read as text; 200 characters pass, 201 do not.
    return sku.isString() && sku.toString().isNotEmpty() && sku.toString().length() <= 200;
}

const char* const skuNoValido = "Falta el plugin.";
} // namespace

juce::var retenerDesdeLaPagina(const Argumentos& argumentos)
{
    const auto sku = argumento(argumentos, 0);
    const auto version = argumento(argumentos, 1);
    // The version must be text but may be empty; retenerVersion judges its content.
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
    // An empty text means success, so it sets ok and adds no error.
    const auto error = soltarVersion(sku.toString());
    return resultado(error.isEmpty(), error);
}

} // namespace center
