/*
 * Checks how the program picks its folders from the environment, which bundle names it accepts,
 * and when writing to a folder needs administrator rights. The folder tests work under the
 * fixture's raiz: they change variables or modes, then ask the functions again, because the
 * answers follow the current state of the disk and environment. The work folder is tested twice
 * per case, first as a path and then as a folder really made. The write probe must give its answer
 * without leaving files or folders behind.
 */
#include "EntornoDePrueba.h"
#include "SinPrivilegios.h"

#include "Motor/EstadoLocal/Ubicaciones.h"
#include "Plataforma/Entorno.h"

#include <functional>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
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
    // The user id keeps users apart in the shared temporary folder: user 1000 gets
    // "VelmorandCenter-1000".
    EXPECT_EQ(carpetaDeTrabajo(), raiz.getChildFile("tmp/VelmorandCenter-" + juce::String((int)getuid())));
    EXPECT_EQ(carpetaDeDatos(), raiz.getChildFile("casa/.config/Velmorand/Center"));
    // A relative path in the variable is ignored and the standard system folder is used instead.
    EXPECT_EQ(carpetaVst3Sistema(), juce::File("/usr/local/lib/vst3"));

    // None of them creates a folder.
    EXPECT_FALSE(carpetaVst3Usuario().exists());
    EXPECT_FALSE(carpetaDeDatos().exists());
}

// Without XDG_RUNTIME_DIR the work folder's name lies in a shared temporary
// folder, where another user can take it first: only a sound one is used,
// else a private folder under the user's cache.
TEST_F(Ubicaciones, CarpetaDeTrabajoQueOtroUsuarioNoPuedeTomar)
{
    quitar("XDG_RUNTIME_DIR");
    const auto tmp = raiz.getChildFile("tmp");
    const auto temporal = tmp.getChildFile("VelmorandCenter-" + juce::String((int)getuid()));
    const auto cache = raiz.getChildFile("casa/.cache/VelmorandCenter");
    // The pointer belongs to the File passed in, so use it only while that File lives. A temporary
    // File lasts until the end of the full expression, which is enough for the calls below.
    const auto ruta = [](const juce::File& f) { return f.getFullPathName().toRawUTF8(); };
    // Giving a folder to another user needs root, so those cases are skipped otherwise.
    const bool comoRoot = geteuid() == 0;

    struct Caso
    {
        const char* nombre;
        std::function<void()> preparar;
        // True when the folder in tmp must be chosen, false when the one in the cache must be.
        bool temporalSirve;
        bool soloRoot = false;
    };
    const Caso casos[] = {
        {"no existe", [] {}, true},
        {"propia 0700", [&] { ASSERT_EQ(mkdir(ruta(temporal), 0700), 0); }, true},
        {"abierta a todos 0777",
         [&]
         {
             ASSERT_EQ(mkdir(ruta(temporal), 0700), 0);
             // mkdir's mode is cut by the umask (0777 would become 0755 under 022), while chmod
             // sets it exactly.
             ASSERT_EQ(chmod(ruta(temporal), 0777), 0);
         },
         false},
        {"legible por el grupo 0750",
         [&]
         {
             ASSERT_EQ(mkdir(ruta(temporal), 0700), 0);
             ASSERT_EQ(chmod(ruta(temporal), 0750), 0);
         },
         false},
        {"enlace a una carpeta propia",
         [&]
         {
             // The target is private and owned by the user, so only the link itself can be the
             // reason to refuse it.
             const auto otra = raiz.getChildFile("otra");
             ASSERT_EQ(mkdir(ruta(otra), 0700), 0);
             ASSERT_EQ(symlink(ruta(otra), ruta(temporal)), 0);
         },
         false},
        {"enlace roto", [&] { ASSERT_EQ(symlink(ruta(raiz.getChildFile("nada")), ruta(temporal)), 0); },
         false},
        {"un archivo", [&] { escribir(temporal, "x"); }, false},
        {"de otro usuario",
         [&]
         {
             ASSERT_EQ(mkdir(ruta(temporal), 0700), 0);
             ASSERT_EQ(chown(ruta(temporal), 65534, 65534), 0);
         },
         false, true},
        {"carpeta temporal escribible por todos sin sticky", [&] { ASSERT_EQ(chmod(ruta(tmp), 0777), 0); },
         false},
        {"carpeta temporal compartida con sticky, como /tmp", [&] { ASSERT_EQ(chmod(ruta(tmp), 01777), 0); },
         true},
        {"carpeta temporal de otro usuario", [&] { ASSERT_EQ(chown(ruta(tmp), 65534, 65534), 0); }, false,
         true},
    };
    for (const auto& caso : casos)
    {
        SCOPED_TRACE(caso.nombre);
        if (caso.soloRoot && !comoRoot)
            continue;
        // Every case starts with neither work folder present, since one left by the previous case
        // could change the answer. The false argument keeps the deletion from following links, so
        // the link case loses the link and not its target's content.
        tmp.deleteRecursively(false);
        cache.getParentDirectory().deleteRecursively(false);
        raiz.getChildFile("otra").deleteRecursively(false);
        ASSERT_EQ(mkdir(ruta(tmp), 0755), 0);
        caso.preparar();

        const auto esperada = caso.temporalSirve ? temporal : cache;
        // Asked before the folder is prepared, so this checks the choice itself; the call after it
        // must settle on the same place and create it.
        EXPECT_EQ(carpetaDeTrabajo(), esperada);
        const auto lista = plataforma::prepararCarpetaDeTrabajo();
        ASSERT_TRUE(lista.has_value());
        EXPECT_EQ(*lista, esperada);
        struct stat info
        {
        };
        // lstat doesn't follow links, so a link to a folder would fail the directory check below.
        ASSERT_EQ(lstat(ruta(*lista), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_uid, geteuid());
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        // And it stays the answer once made.
        EXPECT_EQ(carpetaDeTrabajo(), esperada);
    }
}
#endif

TEST(NombreDeBundle, Tabla)
{
    struct Caso
    {
        const char* nombre;
        bool valido;
    };
    // The extension matches in either letter case and needs at least one character before it:
    // "a.VST3" passes and ".vst3" doesn't. A leading dot, a trailing space, path separators and
    // the characters Windows forbids in file names are refused on every platform.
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
    // Two levels are missing here, VST3 and Sub, so the answer has to come from Audio, which is
    // writable.
    EXPECT_FALSE(necesitaAdmin(audio.getChildFile("VST3/Sub").getFullPathName()));
    EXPECT_FALSE(audio.getChildFile("VST3").exists());
    // The probe file was made in the nearest existing folder and removed again.
    EXPECT_EQ(
        audio.getNumberOfChildFiles(juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"),
        0);
    juce::Array<juce::File> restos;
    // Probe names begin with a dot, so the count above, which ignores hidden files, could miss
    // them.
    audio.findChildFiles(restos, juce::File::findFiles, false, ".velmorand-prueba-*");
    EXPECT_TRUE(restos.isEmpty());
}

TEST_F(Ubicaciones, SondaSinRutaNoTocaElDisco)
{
    // Neither an empty nor a relative path names a definite place to probe, so the answer is
    // simply false.
    EXPECT_FALSE(necesitaAdmin(""));
    EXPECT_FALSE(necesitaAdmin("relativa/VST3"));
}

#ifndef _WIN32
TEST_F(Ubicaciones, SondaEnCarpetaAjenaPideAdmin)
{
    auto ajena = raiz.getChildFile("sistema");
    // Others need to pass through raiz to reach the folder; 0755 on both lets them enter and read
    // but not write.
    ASSERT_EQ(::chmod(raiz.getFullPathName().toRawUTF8(), 0755), 0);
    ASSERT_EQ(::chmod(ajena.getFullPathName().toRawUTF8(), 0755), 0);
    const auto ruta = ajena.getFullPathName();
    // As an unprivileged user the folder is not writable: true, and nothing is left.
    EXPECT_EQ(comoUsuarioSinPrivilegios([&] { return necesitaAdmin(ruta) ? 0 : 1; }), 0);
    // The missing subfolders take their answer from the nearest existing folder, which this user
    // can't write to. The lambda turns true into 0, so the expected 0 means that administrator
    // rights are needed.
    EXPECT_EQ(comoUsuarioSinPrivilegios([&] { return necesitaAdmin(ruta + "/VST3/Nueva") ? 0 : 1; }), 0);
    juce::Array<juce::File> restos;
    ajena.findChildFiles(restos, juce::File::findFiles, false, ".velmorand-prueba-*");
    EXPECT_TRUE(restos.isEmpty());
    // A file standing where the folder would be: nothing can be created there.
    escribir(raiz.getChildFile("archivo"), "x");
    EXPECT_FALSE(necesitaAdmin(raiz.getChildFile("archivo").getFullPathName()));
}
#endif
