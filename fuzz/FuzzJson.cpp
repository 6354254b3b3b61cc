// JSON texts and the page's messages as any text: the depth bound holds
// before JUCE's parser runs, whatever parses reads back the same after being
// written again, and a message is a message or nothing.
#include "Entorno.h"
#include "Json/Json.h"
#include "Plataforma/Listado.h"

#include <cmath>
#include <cstdint>

namespace
{
// The same value: same structure, texts and whole numbers exactly, other
// numbers to about 13 significant digits (JUCE writes 15 or 16 of them, and
// its reader counts the zeros after the point among the 18 it keeps).
bool mismoValor(const juce::var& a, const juce::var& b)
{
    // Numbers beyond a double's range are written as null.
    const auto infinito = [](const juce::var& v)
    { return v.isDouble() && !std::isfinite(static_cast<double>(v)); };
    if (infinito(a) || infinito(b))
        return (infinito(a) || a.isVoid()) && (infinito(b) || b.isVoid());
    if (a.isDouble() || b.isDouble())
    {
        if (!(a.isDouble() || a.isInt() || a.isInt64()) || !(b.isDouble() || b.isInt() || b.isInt64()))
            return false;
        const auto x = static_cast<double>(a), y = static_cast<double>(b);
        return x == y || std::abs(x - y) <= std::abs(x) * 1e-12;
    }
    if (a.isArray() || b.isArray())
    {
        if (!a.isArray() || !b.isArray() || a.size() != b.size())
            return false;
        for (int i = 0; i < a.size(); ++i)
            if (!mismoValor(a[i], b[i]))
                return false;
        return true;
    }
    if (auto* oa = a.getDynamicObject())
    {
        auto* ob = b.getDynamicObject();
        if (ob == nullptr || oa->getProperties().size() != ob->getProperties().size())
            return false;
        for (int i = 0; i < oa->getProperties().size(); ++i)
            if (oa->getProperties().getName(i) != ob->getProperties().getName(i) ||
                !mismoValor(oa->getProperties().getValueAt(i), ob->getProperties().getValueAt(i)))
                return false;
        return true;
    }
    return juce::JSON::toString(a, true) == juce::JSON::toString(b, true);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t tamano)
{
    const auto* crudo = reinterpret_cast<const char*>(datos);
    // Texts reach the readers decoded from UTF-8 (files are checked, the page
    // and the service send UTF-8).
    if (!center::plataforma::esUtf8Valido(crudo, tamano))
        return 0;
    const auto texto = juce::String::fromUTF8(crudo, static_cast<int>(tamano));

    const auto valor = center::analizarJson(texto);
    if (!valor.isVoid())
    {
        // Written as the program writes and read again: the same value.
        for (const bool unaLinea : {true, false})
        {
            const auto escrito = juce::JSON::toString(valor, unaLinea);
            const auto otraVez = center::analizarJson(escrito);
            EXIGIR(mismoValor(otraVez, valor));
        }
    }

    // A message that is not too deep reads as any text does; one that is never
    // brings more than the call's top level back.
    const auto mensaje = center::analizarMensajeDeLaPagina(texto);
    if (center::prepararJson(texto))
        EXIGIR(juce::JSON::toString(mensaje, true) == juce::JSON::toString(valor, true));
    else
        EXIGIR(valor.isVoid() &&
               (mensaje.isVoid() || (mensaje.isObject() && !mensaje["payload"].hasProperty("params") &&
                                     !mensaje["payload"].hasProperty("name"))));
    return 0;
}
