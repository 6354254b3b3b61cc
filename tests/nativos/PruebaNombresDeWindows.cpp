// The names Windows refuses inside a package: the rules themselves on every
// platform, and on Windows the unpacker that applies them and that compares
// names without letter case.
#include "EntornoDePrueba.h"
#include "Motor/Trabajos/Paquete.h"
#include "Paquetes.h"
#include "Plataforma/NombresDeWindows.h"
#include "Motor/EstadoLocal/Ubicaciones.h"

#include <gtest/gtest.h>

using namespace center;

TEST(NombresDeWindows, Reglas)
{
    struct Caso
    {
        const char* nombre;
        const char* razon; // empty: Windows takes it
    };
    const Caso casos[] = {
        {"moduleinfo.json", ""},
        {"Torvela.vst3", ""},
        {"a", ""},
        {"a.", "termina en punto"},
        {"a ", "termina en punto o en espacio"},
        {"moduleinfo.json:oculto", "flujo oculto"},
        {"NUL", "dispositivo (NUL)"},
        {"con.txt", "dispositivo (con)"},
        {"Com1", "dispositivo (Com1)"},
        {"LPT9.dll", "dispositivo (LPT9)"},
        {"aux .tar.gz", "dispositivo (aux)"},
        {"COM0", ""},
        {"COM10", ""},
        {"console", ""},
        {"nul-x", ""},
        {"a<b", "reservado"},
        {"a|b", "reservado"},
        {"a?b", "reservado"},
        {"a*b", "reservado"},
        {"a\"b", "reservado"},
        {"a\tb", "reservado"},
    };
    for (const auto& caso : casos)
    {
        const auto problema = plataforma::problemaEnWindows(juce::String::fromUTF8(caso.nombre));
        if (juce::String(caso.razon).isEmpty())
            EXPECT_FALSE(problema.has_value()) << caso.nombre << ": " << *problema;
        else
        {
            ASSERT_TRUE(problema.has_value()) << caso.nombre;
            EXPECT_TRUE(problema->contains(juce::String::fromUTF8(caso.razon))) << *problema;
        }
    }
}

#if JUCE_WINDOWS
class NombresEnUnPaquete : public EntornoDePrueba
{
};

// Two names that differ in letter case are one file on Windows: the second
// would silently replace the first. A name Windows refuses or reads as a
// device is refused with its sentence; nothing is left behind.
TEST_F(NombresEnUnPaquete, SeRechazanConSuFrase)
{
    ASSERT_TRUE(carpetaDeTrabajo().createDirectory());
    const auto zip = carpetaDeTrabajo().getChildFile("paquete.zip");
    struct Caso
    {
        std::vector<juce::String> extra;
        const char* razon;
    };
    const Caso casos[] = {
        {{"Torvela.vst3/Contents/x.bin", "Torvela.vst3/Contents/X.BIN"},
         juce::CharPointer_UTF8(" está repetida.")},
        {{"Torvela.vst3/Contents/a.", "Torvela.vst3/Contents/a"}, "termina en punto o en espacio)."},
        {{"Torvela.vst3/Contents/Resources/moduleinfo.json:oculto"}, "flujo oculto de otro archivo)."},
        {{"Torvela.vst3/Contents/con.txt"}, "dispositivo (con)."},
        {{"Torvela.vst3/Contents/NUL"}, "dispositivo (NUL)."},
    };
    for (const auto& caso : casos)
    {
        SCOPED_TRACE(caso.extra.front());
        auto contenido = bundleDePrueba("Torvela.vst3");
        for (const auto& nombre : caso.extra)
            contenido.push_back({nombre, "x", {}});
        ASSERT_TRUE(escribirZip(zip, contenido));
        Tarea t;
        t.datos.sku = "Trv-01";
        t.datos.bundle = "Torvela.vst3";
        t.datos.ruta = "Torvela.vst3";
        t.bundle = "Torvela.vst3";
        juce::String temporal;
        const auto r = desempaquetar(t, zip, temporal);
        EXPECT_TRUE(r.error.startsWith("No se pudo descomprimir: la entrada Torvela.vst3/")) << r.error;
        EXPECT_TRUE(r.error.endsWith(juce::String::fromUTF8(caso.razon))) << r.error;
        EXPECT_FALSE(juce::File(temporal).exists());
    }
}
#endif
