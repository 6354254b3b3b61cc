#include "Json/Json.h"

namespace center
{

namespace
{
bool esAlta(juce::juce_wchar c)
{
    return c >= 0xd800 && c <= 0xdbff;
}

bool esBaja(juce::juce_wchar c)
{
    return c >= 0xdc00 && c <= 0xdfff;
}

constexpr juce::juce_wchar reemplazo = 0xfffd;

// The value of the four hex digits at `p`; -1 when they are not four hex digits.
int cuatroHex(juce::CharPointer_UTF8 p)
{
    int valor = 0;
    for (int i = 0; i < 4; ++i)
    {
        const int d = juce::CharacterFunctions::getHexDigitValue(p.getAndAdvance());
        if (d < 0)
            return -1;
        valor = (valor << 4) | d;
    }
    return valor;
}

struct Recorrido
{
    bool demasiadoHondo = false;
    juce::String texto;
};

// One pass over the text, with a counter instead of recursion. Strings are
// read as JUCE reads them (either quote, a backslash takes the next character
// along), so the brackets counted here are never fewer than those JUCE would
// descend into. With `podarDesde` > 0 an array or object that would open
// deeper than that level is written as null instead, and the depth bound does
// not apply.
Recorrido recorrer(const juce::String& texto, int profundidadMaxima, int podarDesde)
{
    Recorrido r;
    juce::MemoryOutputStream salida(static_cast<size_t>(texto.getNumBytesAsUTF8()) + 16);
    bool cambiado = false;
    int profundidad = 0;
    int saltando = 0; // levels still open inside a pruned value
    juce::juce_wchar comilla = 0;
    auto p = texto.getCharPointer();

    auto escribir = [&](juce::juce_wchar c)
    {
        if (saltando == 0)
            salida.appendUTF8Char(c);
    };

    for (;;)
    {
        const auto c = p.getAndAdvance();
        if (c == 0)
            break;
        if (comilla != 0)
        {
            if (c == comilla)
            {
                comilla = 0;
                escribir(c);
                continue;
            }
            if (c != '\\')
            {
                escribir(c);
                continue;
            }
            const auto siguiente = *p;
            if (siguiente == 0)
            {
                escribir(c);
                continue;
            }
            if (siguiente != 'u')
            {
                escribir(c);
                escribir(p.getAndAdvance());
                continue;
            }
            auto tras = p + 1;
            const int valor = cuatroHex(tras);
            if (valor < 0)
            {
                escribir(c); // JUCE refuses the escape
                continue;
            }
            const auto unidad = static_cast<juce::juce_wchar>(valor);
            if (!esAlta(unidad) && !esBaja(unidad))
            {
                // Kept escaped: \u0022 must stay a quote inside the string.
                for (int i = 0; i < 6; ++i)
                    escribir(i == 0 ? c : p.getAndAdvance());
                continue;
            }
            p = tras + 4;
            cambiado = true;
            if (esAlta(unidad) && *p == '\\' && *(p + 1) == 'u')
            {
                const int baja = cuatroHex(p + 2);
                if (baja >= 0 && esBaja(static_cast<juce::juce_wchar>(baja)))
                {
                    p = p + 6;
                    escribir(0x10000 + ((unidad - 0xd800) << 10) +
                             (static_cast<juce::juce_wchar>(baja) - 0xdc00));
                    continue;
                }
            }
            escribir(reemplazo);
            continue;
        }

        if (c == '"' || c == '\'')
        {
            comilla = c;
            escribir(c);
        }
        else if (c == '[' || c == '{')
        {
            ++profundidad;
            if (saltando > 0)
            {
                ++saltando;
            }
            else if (podarDesde > 0 && profundidad > podarDesde)
            {
                salida << "null";
                cambiado = true;
                saltando = 1;
            }
            else if (podarDesde <= 0 && profundidad > profundidadMaxima)
            {
                r.demasiadoHondo = true;
                return r;
            }
            else
            {
                escribir(c);
            }
        }
        else if (c == ']' || c == '}')
        {
            if (profundidad > 0)
                --profundidad;
            if (saltando > 0)
                --saltando;
            else
                escribir(c);
        }
        else
        {
            escribir(c);
        }
    }
    r.texto = cambiado ? salida.toUTF8() : texto;
    return r;
}

juce::var analizarPreparado(const juce::String& texto)
{
    const auto inicio = texto.getCharPointer().findEndOfWhitespace();
    if (*inicio == '{' || *inicio == '[')
    {
        juce::var valor;
        if (juce::JSON::parse(texto, valor).failed())
            return {};
        return valor;
    }
    return juce::JSON::fromString(texto);
}
} // namespace

std::optional<juce::String> prepararJson(const juce::String& texto, int profundidadMaxima)
{
    auto r = recorrer(texto, profundidadMaxima, 0);
    if (r.demasiadoHondo)
        return std::nullopt;
    return r.texto;
}

juce::var analizarJson(const juce::String& texto)
{
    const auto preparado = prepararJson(texto);
    if (!preparado)
        return {};
    return analizarPreparado(*preparado);
}

juce::var analizarMensajeDeLaPagina(const juce::String& texto)
{
    if (const auto preparado = prepararJson(texto))
        return analizarPreparado(*preparado);

    // Only the top level and the payload's own members are looked at.
    const auto podado = recorrer(texto, profundidadMaximaJson, 2);
    const auto mensaje = analizarPreparado(podado.texto);
    const auto evento = mensaje.getProperty("eventId", {});
    const auto id = mensaje.getProperty("payload", {}).getProperty("resultId", {});
    if (!evento.isString() || id.isVoid() || id.isUndefined())
        return {};
    auto* carga = new juce::DynamicObject();
    carga->setProperty("resultId", id);
    auto* respuesta = new juce::DynamicObject();
    respuesta->setProperty("eventId", evento);
    respuesta->setProperty("payload", juce::var(carga));
    return juce::var(respuesta);
}

} // namespace center
