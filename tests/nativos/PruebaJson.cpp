#include "Json/Json.h"
#include "Motor/EstadoLocal/ArchivoJson.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace center;

namespace
{
juce::String utf8(const char* texto)
{
    return juce::String::fromUTF8(texto);
}

juce::String anidado(int niveles, const char* abre, const char* centro, const char* cierra)
{
    return juce::String::repeatedString(abre, niveles) + centro +
           juce::String::repeatedString(cierra, niveles);
}
} // namespace

// Deeper than a few dozen levels is malformed, whatever the brackets; no
// recursion is involved in finding out (these would overflow JUCE's stack).
TEST(Json, AnidadoDemasiadoEsMalFormado)
{
    struct Caso
    {
        juce::String texto;
        bool valido;
    };
    const Caso casos[] = {
        {anidado(profundidadMaximaJson, "[", "1", "]"), true},
        {anidado(profundidadMaximaJson + 1, "[", "1", "]"), false},
        {anidado(profundidadMaximaJson, "{\"a\":", "1", "}"), true},
        {anidado(profundidadMaximaJson + 1, "{\"a\":", "1", "}"), false},
        {juce::String::repeatedString("[", 500000), false},
        {anidado(300000, "{\"a\":[", "1", "]}"), false},
        {"{\"x\": " + anidado(200000, "[", "", "]") + "}", false},
        // Brackets inside strings, escaped quotes included, are text.
        {"[\"" + juce::String::repeatedString("[", 1000) + "\\\"{{{\", '[[[']", true},
    };
    for (const auto& caso : casos)
    {
        EXPECT_EQ(prepararJson(caso.texto).has_value(), caso.valido) << caso.texto.substring(0, 60);
        const auto valor = analizarJson(caso.texto);
        EXPECT_EQ(valor.isArray() || valor.isObject(), caso.valido) << caso.texto.substring(0, 60);
    }
}

// Escaped surrogate pairs, as JUCE and other writers put them, read as their
// one character; a lone half is not a character and reads as U+FFFD.
TEST(Json, CaracteresFueraDelPlanoBasico)
{
    struct Caso
    {
        const char* json;
        const char* texto;
    };
    const Caso casos[] = {
        {R"(["\ud83c\udfb9 Plugins"])", "\xf0\x9f\x8e\xb9 Plugins"},
        {R"(["\uD834\uDD1E"])", "\xf0\x9d\x84\x9e"},
        {R"(["a\udbff\udfffb"])", "a\xf4\x8f\xbf\xbf"
                                  "b"},
        {"[\"\xf0\x9f\x8e\xb9\"]", "\xf0\x9f\x8e\xb9"},
        {R"(["\ud83c"])", "\xef\xbf\xbd"},
        {R"(["\udfb9\ud83c"])", "\xef\xbf\xbd\xef\xbf\xbd"},
        {R"(["\ud83cx"])", "\xef\xbf\xbdx"},
        {R"(["\ud83c\u00f1"])", "\xef\xbf\xbd\xc3\xb1"},
        // An escaped backslash is not the start of an escape.
        {R"(["\\ud83c\\udfb9"])", R"(\ud83c\udfb9)"},
        {R"(["\u0022\ud83c\udfb9\u0022"])", "\"\xf0\x9f\x8e\xb9\""},
    };
    for (const auto& caso : casos)
    {
        const auto valor = analizarJson(utf8(caso.json));
        ASSERT_TRUE(valor.isArray()) << caso.json;
        EXPECT_EQ(valor[0].toString(), utf8(caso.texto)) << caso.json;
    }
    // Keys and values beyond the top level too.
    const auto objeto = analizarJson(R"({"\ud83c\udfb9": {"b": ["\ud83c\udfb9"]}})");
    EXPECT_EQ(objeto.getProperty(juce::Identifier(utf8("\xf0\x9f\x8e\xb9")), {})["b"][0].toString(),
              utf8("\xf0\x9f\x8e\xb9"));
}

// What the program writes comes back exactly, in both of JUCE's layouts.
TEST(Json, TodoTextoIdaYVuelta)
{
    const char* textos[] = {"\xf0\x9f\x8e\xb9 Plugins", "/home/ana/\xf0\x9d\x84\x9e m\xc3\xbasica/VST3",
                            "\xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80\xf0\x9f\x98\x80", "\"\\\x01\x7f",
                            "\xef\xbf\xbd\xef\xbf\xbf\xf4\x8f\xbf\xbf"};
    for (const auto* t : textos)
    {
        auto* objeto = new juce::DynamicObject();
        juce::var valor(objeto);
        objeto->setProperty("t", utf8(t));
        objeto->setProperty("l", juce::Array<juce::var>{utf8(t)});
        for (const auto& texto : {textoJson(valor), juce::JSON::toString(valor, true)})
        {
            const auto leido = analizarJson(texto);
            EXPECT_EQ(leido["t"].toString(), utf8(t)) << texto;
            EXPECT_EQ(leido["l"][0].toString(), utf8(t)) << texto;
        }
    }
    EXPECT_EQ(analizarJson(juce::JSON::toString(juce::var(utf8("\xf0\x9f\x8e\xb9")))).toString(),
              utf8("\xf0\x9f\x8e\xb9"));
}

// A message from the page that nests too deep is never parsed; the call it
// names, when its top level says which, still gets its answer.
TEST(Json, MensajeDeLaPaginaDemasiadoHondo)
{
    const auto hondo = anidado(200000, "[", "1", "]");
    const auto llamada =
        analizarMensajeDeLaPagina(R"({"eventId":"__juce__invoke","payload":{"name":"instalar","params":[)" +
                                  hondo + R"(],"resultId":7}})");
    EXPECT_EQ(llamada["eventId"].toString(), "__juce__invoke");
    EXPECT_EQ(static_cast<int>(llamada["payload"]["resultId"]), 7);
    EXPECT_FALSE(llamada["payload"].hasProperty("name"));
    EXPECT_FALSE(llamada["payload"].hasProperty("params"));

    for (const auto& sinLlamada : {juce::String("[") + hondo, hondo,
                                   R"({"eventId":"__juce__invoke","payload":{"params":[)" + hondo + "]}}",
                                   R"({"eventId":"__juce__invoke","payload":{"params":[)" + hondo})
        EXPECT_TRUE(analizarMensajeDeLaPagina(sinLlamada).isVoid());

    const auto normal = analizarMensajeDeLaPagina(
        R"({"eventId":"__juce__invoke","payload":{"name":"x","params":["\ud83c\udfb9"],"resultId":1}})");
    EXPECT_EQ(normal["payload"]["params"][0].toString(), utf8("\xf0\x9f\x8e\xb9"));
}

// Whole numbers (package sizes beyond 32 bits among them) come back exactly
// once written and read again; other numbers come back to about 13
// significant digits (JUCE writes 15 or 16 of them, and its reader counts the
// zeros after the point among the 18 digits it keeps).
TEST(Json, NumerosIdaYVuelta)
{
    const struct
    {
        const char* texto;
        bool exacto;
    } casos[] = {{"0", true},
                 {"-7", true},
                 {"2147483648", true},
                 {"-2147483649", true},
                 {"4294967296000", true},
                 {"9007199254740993", true},
                 {"000.00007", false},
                 {"7e-05", false},
                 {"1e-7", false},
                 {"0.1", false},
                 {"1.5e300", false},
                 {"0.30000000000000004", false},
                 {"12345678.901234567", false}};
    for (const auto& caso : casos)
    {
        const auto valor = analizarJson(caso.texto);
        ASSERT_FALSE(valor.isVoid()) << caso.texto;
        for (const bool unaLinea : {true, false})
        {
            const auto otraVez = analizarJson(juce::JSON::toString(valor, unaLinea));
            if (caso.exacto)
            {
                EXPECT_TRUE(otraVez.isInt() || otraVez.isInt64()) << caso.texto;
                EXPECT_EQ(static_cast<juce::int64>(otraVez), static_cast<juce::int64>(valor)) << caso.texto;
            }
            else
            {
                const auto a = static_cast<double>(valor), b = static_cast<double>(otraVez);
                EXPECT_LE(std::abs(a - b), std::abs(a) * 1e-12) << caso.texto;
            }
        }
    }
}
