// Tree walks that another user (or a process of the user's own) tries to lead
// astray: folders swapped for links between reading a folder and entering its
// entries, set-ID files, entries of other users. The swap is made at exactly
// that moment through the listing's test call, so every run sees it.
#include "EntornoDePrueba.h"

#include "Motor/Archivos/Operaciones.h"
#include "Motor/Archivos/Reparacion.h"
#include "Motor/EstadoLocal/Ubicaciones.h"
#include "Plataforma/Listado.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

using namespace center;
namespace fs = std::filesystem;

namespace
{
// Every regular file below a folder, links not followed, as path → content.
std::map<std::string, std::string> archivos(const juce::File& carpeta)
{
    std::map<std::string, std::string> todo;
    const fs::path base(carpeta.getFullPathName().toStdString());
    if (!fs::is_directory(fs::symlink_status(base)))
        return todo;
    for (const auto& e : fs::recursive_directory_iterator(base))
        if (fs::is_regular_file(fs::symlink_status(e.path())))
            todo[e.path().lexically_relative(base).generic_string()] =
                juce::File(e.path().string()).loadFileAsString().toStdString();
    return todo;
}

// Once the walk has read a folder whose name contains `disparo`, its entry
// `nombre` is swapped for a link to `objetivo`.
struct Trampa
{
    juce::String disparo, nombre;
    juce::File objetivo;
    bool hecha = false;

    void armar()
    {
        plataforma::alListarCarpeta(
            [this](const juce::File& carpeta)
            {
                if (hecha || !carpeta.getFileName().contains(disparo))
                    return;
                const auto entrada = carpeta.getChildFile(nombre);
                if (!entrada.isDirectory())
                    return;
                hecha = entrada.moveFileTo(carpeta.getSiblingFile("quitada-" + juce::String(::getpid()))) &&
                        ::symlink(objetivo.getFullPathName().toRawUTF8(),
                                  entrada.getFullPathName().toRawUTF8()) == 0;
            });
    }
    ~Trampa() { plataforma::alListarCarpeta({}); }
};

juce::String ahora(juce::int64 menos = 0)
{
    return juce::String(juce::Time::currentTimeMillis() - menos);
}
} // namespace

class Recorridos : public EntornoDePrueba
{
protected:
    juce::File victima;

    void SetUp() override
    {
        EntornoDePrueba::SetUp();
        victima = raiz.getChildFile("importante");
        escribir(victima.getChildFile("a.txt"), "a");
        escribir(victima.getChildFile("dentro/b.txt"), "b");
    }
};

TEST_F(Recorridos, BorrarNoEntraEnUnaCarpetaCambiadaPorEnlace)
{
    const auto vst = carpetaVst3Usuario();
    struct Caso
    {
        const char* nombre;
        juce::String apartado; // the folder as the walk finds it
        std::function<void(const juce::File& bundle)> borrar;
    };
    const std::vector<Caso> casos = {
        {"quitar", ".borrar-",
         [](const juce::File& b) {
             ejecutarOperaciones({{"quitar", "", b.getFullPathName(), 0}});
         }},
        {"poner encima", ".viejo-",
         [this](const juce::File& b)
         {
             const auto nuevo = raiz.getChildFile("nuevo-1/T.vst3");
             escribir(nuevo.getChildFile("x.txt"), "n");
             ejecutarOperaciones({{"poner", nuevo.getFullPathName(), b.getFullPathName(), 0}});
         }},
        {"reparar al arrancar", ".borrar-",
         [](const juce::File& b)
         {
             ASSERT_TRUE(b.moveFileTo(b.getSiblingFile(b.getFileName() + ".borrar-" + ahora())));
             repararCarpetas();
         }},
    };
    for (const auto& caso : casos)
    {
        const auto bundle = vst.getChildFile("T.vst3");
        escribir(bundle.getChildFile("sub/c.txt"), "c");
        Trampa trampa{caso.apartado, "sub", victima};
        trampa.armar();
        caso.borrar(bundle);
        EXPECT_TRUE(trampa.hecha) << caso.nombre;
        EXPECT_EQ(archivos(victima),
                  (std::map<std::string, std::string>{{"a.txt", "a"}, {"dentro/b.txt", "b"}}))
            << caso.nombre;
        ASSERT_TRUE(vst.deleteRecursively());
    }
}

TEST_F(Recorridos, CopiarNoEntraEnUnaCarpetaCambiadaPorEnlace)
{
    const auto origen = raiz.getChildFile("runtime/nuevo-1/T.vst3");
    escribir(origen.getChildFile("Contents/sub/c.txt"), "c");
    Trampa trampa{"Contents", "sub", victima};
    trampa.armar();
    const auto b = carpetaVst3Usuario().getChildFile("T.vst3");
    ejecutarOperaciones({{"poner", origen.getFullPathName(), b.getFullPathName(), 0}});
    EXPECT_TRUE(trampa.hecha);
    for (const auto& [ruta, texto] : archivos(b))
        EXPECT_TRUE(juce::String(ruta).startsWith("Contents/sub") == false) << ruta << " = " << texto;
}

TEST_F(Recorridos, CopiasSinBitsDeIdentidad)
{
    // As root the copy has fixed modes; as anyone it never keeps set-ID or
    // sticky bits.
    const bool root = ::geteuid() == 0;
    struct Caso
    {
        const char* nombre;
        mode_t modo, esperadoRoot, esperadoUsuario;
        bool carpeta;
    };
    const Caso casos[] = {
        {"suid", 04755, 0755, 0755, false},   {"sgid", 02711, 0755, 0711, false},
        {"privado", 0600, 0644, 0600, false}, {"solo-grupo-x", 0610, 0755, 0610, false},
        {"normal", 0644, 0644, 0644, false},  {"abierta", 0777, 0755, 0777, false},
        {"pegajosa", 01777, 0755, 0, true},   {"sgid-carpeta", 02750, 0755, 0, true},
        {"cerrada", 0700, 0755, 0, true},
    };
    const auto origen = raiz.getChildFile("runtime/nuevo-1/T.vst3");
    for (const auto& caso : casos)
    {
        const auto f = origen.getChildFile(caso.nombre);
        if (caso.carpeta)
            ASSERT_TRUE(f.createDirectory());
        else
            escribir(f, "x");
        ASSERT_EQ(::chmod(f.getFullPathName().toRawUTF8(), caso.modo), 0);
    }
    const auto b = raiz.getChildFile("vst/T.vst3");
    ASSERT_EQ(ejecutarOperaciones({{"poner", origen.getFullPathName(), b.getFullPathName(), 0}}),
              std::vector<CodigoDeOperacion>{CodigoDeOperacion::hecha});
    for (const auto& caso : casos)
    {
        struct stat info
        {
        };
        ASSERT_EQ(::lstat(b.getChildFile(caso.nombre).getFullPathName().toRawUTF8(), &info), 0);
        // An ordinary user's folders are made as any folder of theirs.
        const mode_t mascara = ::umask(0);
        ::umask(mascara);
        const mode_t usuario = caso.carpeta ? (0777 & ~mascara) : caso.esperadoUsuario;
        EXPECT_EQ(info.st_mode & 07777, root ? caso.esperadoRoot : usuario) << caso.nombre;
    }
    struct stat info
    {
    };
    ASSERT_EQ(::lstat(b.getFullPathName().toRawUTF8(), &info), 0);
    if (root)
    {
        EXPECT_EQ(info.st_mode & 07777, 0755u);
    }
}

TEST_F(Recorridos, LaReparacionNoTocaLoDeOtroUsuario)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "hace falta root para dejar entradas de otro usuario";
    // A folder everyone may write (an install folder chosen once), with
    // leftovers under the program's names that belong to another user.
    const auto compartida = raiz.getChildFile("compartida");
    ASSERT_TRUE(compartida.createDirectory());
    ASSERT_EQ(::chmod(compartida.getFullPathName().toRawUTF8(), 01777), 0);
    const juce::String nombres[] = {"A.vst3.borrar-" + ahora(), "B.vst3.nuevo-" + ahora(),
                                    "C.vst3.viejo-" + ahora()};
    for (const auto& n : nombres)
    {
        escribir(compartida.getChildFile(n).getChildFile("x.txt"), "x");
        for (const auto& f : {compartida.getChildFile(n), compartida.getChildFile(n).getChildFile("x.txt")})
            ASSERT_EQ(::lchown(f.getFullPathName().toRawUTF8(), 65534, 65534), 0);
    }
    repararCarpeta(compartida);
    for (const auto& n : nombres)
        EXPECT_TRUE(compartida.getChildFile(n).getChildFile("x.txt").existsAsFile()) << n;
    EXPECT_FALSE(compartida.getChildFile("C.vst3").exists());
}

// Names read from the disk become texts only when they are well-formed UTF-8:
// an overlong form (the framework's own check lets it through) is refused.
TEST(NombresDelDisco, SoloUtf8BienFormado)
{
    const struct
    {
        std::string bytes;
        bool valido;
    } casos[] = {
        {"Torvela.vst3", true},
        {"Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E", true}, // é € 𝄞
        {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", true},              // U+FFFF, U+10FFFF
        {"", true},
        {"a\xC0\x80", false},            // overlong NUL
        {"\xC1\xBF", false},             // overlong two-byte form
        {"\xE0\x80\xAF", false},         // overlong three-byte form
        {"\xF0\x80\x80\xAF", false},     // overlong four-byte form
        {"\xED\xA0\x80", false},         // a surrogate
        {"\xF4\x90\x80\x80", false},     // past U+10FFFF
        {"\xF5\x80\x80\x80", false},     // no such lead byte
        {"\xE2\x82", false},             // cut short
        {"\x80", false},                 // a continuation byte alone
        {std::string("a\0b", 3), false}, // NUL
    };
    for (const auto& caso : casos)
        EXPECT_EQ(center::plataforma::esUtf8Valido(caso.bytes.data(), caso.bytes.size()), caso.valido)
            << juce::String::toHexString(caso.bytes.data(), static_cast<int>(caso.bytes.size()));
}
