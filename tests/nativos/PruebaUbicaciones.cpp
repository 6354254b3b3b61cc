#include "EntornoDePrueba.h"
#include "SinPrivilegios.h"

#include "Motor/EstadoLocal/Ubicaciones.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace center;

class Ubicaciones : public EntornoDePrueba
{
};

#ifndef _WIN32
TEST_F(Ubicaciones, CarpetasEstandarSalenDelEntorno)
{
    EXPECT_EQ(carpetaVst3Usuario(), raiz.getChildFile("casa/.vst3"));
    EXPECT_EQ(carpetaVst3Sistema(), raiz.getChildFile("sistema"));
    EXPECT_EQ(carpetaDeDatos(), raiz.getChildFile("config/Velmorand/Center"));
    EXPECT_EQ(carpetaDeTrabajo(), raiz.getChildFile("runtime/VelmorandCenter"));

    // Nothing is cached: the next call sees the changed environment.
    quitar("XDG_RUNTIME_DIR");
    quitar("XDG_CONFIG_HOME");
    poner("VELMORAND_VST3_SISTEMA", "relativa/vst3");
    EXPECT_EQ(carpetaDeTrabajo(), raiz.getChildFile("tmp/VelmorandCenter-" + juce::String((int)getuid())));
    EXPECT_EQ(carpetaDeDatos(), raiz.getChildFile("casa/.config/Velmorand/Center"));
    EXPECT_EQ(carpetaVst3Sistema(), juce::File("/usr/local/lib/vst3"));

    // None of them creates a folder.
    EXPECT_FALSE(carpetaVst3Usuario().exists());
    EXPECT_FALSE(carpetaDeDatos().exists());
}
#endif

TEST(NombreDeBundle, Tabla)
{
    struct Caso
    {
        const char* nombre;
        bool valido;
    };
    const Caso casos[] = {
        {"Torvela.vst3", true},
        {"a.VST3", true},
        {"Mi plugin 2.vst3", true},
        {"Va.ri.os.vst3", true},
        {".vst3", false},
        {"Torvela.vst", false},
        {"Torvela.vst3 ", false},
        {".Torvela.vst3", false},
        {"a/b.vst3", false},
        {"a\\b.vst3", false},
        {"C:a.vst3", false},
        {"que?.vst3", false},
        {"a*.vst3", false},
        {"a\"b.vst3", false},
        {"a<b>.vst3", false},
        {"a|b.vst3", false},
        {"", false},
    };
    for (const auto& caso : casos)
        EXPECT_EQ(esNombreDeBundle(juce::String::fromUTF8(caso.nombre)), caso.valido) << caso.nombre;

    // Six characters counted as characters, not bytes.
    EXPECT_TRUE(esNombreDeBundle(juce::String::fromUTF8("\xc3\xb1.vst3")));
}

TEST_F(Ubicaciones, SondaDeEscrituraEnCarpetaQueFalta)
{
    auto audio = raiz.getChildFile("Audio");
    ASSERT_TRUE(audio.createDirectory());
    EXPECT_FALSE(necesitaAdmin(audio.getChildFile("VST3/Sub").getFullPathName()));
    EXPECT_FALSE(audio.getChildFile("VST3").exists());
    // The probe file was made in the nearest existing folder and removed again.
    EXPECT_EQ(
        audio.getNumberOfChildFiles(juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"),
        0);
    juce::Array<juce::File> restos;
    audio.findChildFiles(restos, juce::File::findFiles, false, ".velmorand-prueba-*");
    EXPECT_TRUE(restos.isEmpty());
}

TEST_F(Ubicaciones, SondaSinRutaNoTocaElDisco)
{
    EXPECT_FALSE(necesitaAdmin(""));
    EXPECT_FALSE(necesitaAdmin("relativa/VST3"));
}

#ifndef _WIN32
TEST_F(Ubicaciones, SondaEnCarpetaAjenaPideAdmin)
{
    auto ajena = raiz.getChildFile("sistema");
    ASSERT_EQ(::chmod(raiz.getFullPathName().toRawUTF8(), 0755), 0);
    ASSERT_EQ(::chmod(ajena.getFullPathName().toRawUTF8(), 0755), 0);
    const auto ruta = ajena.getFullPathName();
    // As an unprivileged user the folder is not writable: true, and nothing is left.
    EXPECT_EQ(comoUsuarioSinPrivilegios([&] { return necesitaAdmin(ruta) ? 0 : 1; }), 0);
    EXPECT_EQ(comoUsuarioSinPrivilegios([&] { return necesitaAdmin(ruta + "/VST3/Nueva") ? 0 : 1; }), 0);
    juce::Array<juce::File> restos;
    ajena.findChildFiles(restos, juce::File::findFiles, false, ".velmorand-prueba-*");
    EXPECT_TRUE(restos.isEmpty());
    // A file standing where the folder would be: nothing can be created there.
    escribir(raiz.getChildFile("archivo"), "x");
    EXPECT_FALSE(necesitaAdmin(raiz.getChildFile("archivo").getFullPathName()));
}
#endif
