/*
 * Saves a session with a key file beside it, then checks what is on disk and what sesion() gives
 * back. The first test looks at file modes and stray files. The later ones replace, open up,
 * delete, link or swap the key for a pipe, and expect a void session. Each starts with
 * ASSERT_TRUE(guardar()), because a void result after a failed save would prove nothing.
 */
#include "EntornoDePrueba.h"
#include "LecturaSinEspera.h"

#include "Motor/EstadoLocal/Sesion.h"
#include "Puente/SesionDeLaPagina.h"
#include "Motor/EstadoLocal/Ubicaciones.h"

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using namespace center;

namespace
{
int modo(const juce::File& archivo)
{
    struct stat info
    {
    };
    // lstat describes a link itself, not its target. A missing file gives -1, which equals no
    // mode.
    if (::lstat(archivo.getFullPathName().toRawUTF8(), &info) != 0)
        return -1;
    return static_cast<int>(info.st_mode & 07777);
}

juce::File archivoDeClave()
{
    return carpetaDeDatos().getChildFile("clave-sesion");
}

bool guardar()
{
    return static_cast<bool>(guardarSesion(Argumentos{juce::var("tk"), juce::var("a@b.c")})["ok"]);
}
} // namespace

class SesionLinux : public EntornoDePrueba
{
};

TEST_F(SesionLinux, SesionYClaveSoloParaElUsuario)
{
    ::umask(022);
    ASSERT_TRUE(guardar());
    // Under umask 022 a file created with the usual 0666 would be 0644, so 0600 has to come from
    // the save.
    EXPECT_EQ(modo(archivoDeSesion()), 0600);
    EXPECT_EQ(modo(archivoDeClave()), 0600);
    EXPECT_EQ(archivoDeClave().getSize(), 32);

    // Replacing keeps the mode, and no temporary file is left beside them.
    ASSERT_TRUE(guardar());
    EXPECT_EQ(modo(archivoDeSesion()), 0600);
    EXPECT_EQ(carpetaDeDatos().getNumberOfChildFiles(
                  juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"),
              2);
    EXPECT_EQ(carpetaDeDatos().getNumberOfChildFiles(juce::File::findFilesAndDirectories, ".*"), 0);
}

TEST_F(SesionLinux, OtraClaveNoAbre)
{
    ASSERT_TRUE(guardar());
    // The right length and mode 0600 leave the key's content as the only difference.
    juce::MemoryBlock otra(32);
    juce::Random().fillBitsRandomly(otra.getData(), otra.getSize());
    ASSERT_TRUE(archivoDeClave().replaceWithData(otra.getData(), otra.getSize()));
    ASSERT_EQ(::chmod(archivoDeClave().getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_TRUE(sesion().isVoid());
}

TEST_F(SesionLinux, ClaveQueOtrosPuedenLeerNoSeUsa)
{
    ASSERT_TRUE(guardar());
    ASSERT_EQ(::chmod(archivoDeClave().getFullPathName().toRawUTF8(), 0644), 0);
    EXPECT_TRUE(sesion().isVoid());

    // The next save makes a fresh private key.
    juce::MemoryBlock antes;
    // Read before saving again, since that save replaces the key.
    ASSERT_TRUE(archivoDeClave().loadFileAsData(antes));
    ASSERT_TRUE(guardar());
    juce::MemoryBlock despues;
    ASSERT_TRUE(archivoDeClave().loadFileAsData(despues));
    EXPECT_NE(antes, despues);
    EXPECT_EQ(modo(archivoDeClave()), 0600);
    EXPECT_EQ(sesion()["token"].toString(), "tk");
}

TEST_F(SesionLinux, SinClaveNoAbre)
{
    ASSERT_TRUE(guardar());
    ASSERT_TRUE(archivoDeClave().deleteFile());
    EXPECT_TRUE(sesion().isVoid());
    // A link in the key's place is not followed.
    ASSERT_TRUE(guardar());
    const auto copia = raiz.getChildFile("copia-clave");
    ASSERT_TRUE(archivoDeClave().moveFileTo(copia));
    // The link leads to the very key the session was saved with, so following it would open the
    // session.
    ASSERT_EQ(::symlink(copia.getFullPathName().toRawUTF8(), archivoDeClave().getFullPathName().toRawUTF8()),
              0);
    EXPECT_TRUE(sesion().isVoid());
}

// A pipe in the key's place would freeze the message thread: it is no key,
// at once.
TEST_F(SesionLinux, ClaveQueNoEsArchivoRegularNoAbre)
{
    ASSERT_TRUE(guardar());
    const auto ruta = archivoDeClave().getFullPathName().toStdString();
    ASSERT_TRUE(archivoDeClave().deleteFile());
    // Mode 0600 again, so that permissions alone cannot explain the refusal.
    ASSERT_EQ(::mkfifo(ruta.c_str(), 0600), 0);
    if (const auto leida = leerSinQuedarseEnLaTuberia(ruta, [] { return sesion(); }))
    {
        EXPECT_TRUE(leida->isVoid());
    }
}
