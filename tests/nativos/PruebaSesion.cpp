#include "EntornoDePrueba.h"

#include "Motor/EstadoLocal/Sesion.h"
#include "Motor/EstadoLocal/Ubicaciones.h"
#include "Puente/SesionDeLaPagina.h"
#include "Plataforma/Archivos.h"
#include "Plataforma/Proteccion.h"

#include <chrono>
#include <future>
#ifndef _WIN32
#include "LecturaSinEspera.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace center;

class Sesion : public EntornoDePrueba
{
protected:
    static const juce::String token;
    static const juce::String correo;

    static juce::var guardar(const juce::String& t, const juce::String& c)
    {
        return guardarSesion(Argumentos{juce::var(t), juce::var(c)});
    }
};

const juce::String Sesion::token = juce::String::fromUTF8("tk_9f3a\xc3\xb1-secreto-\xe2\x82\xac");
const juce::String Sesion::correo = juce::String::fromUTF8("ana.n\xc3\xba\xc3\xb1"
                                                           "ez@correo.espa\xc3\xb1"
                                                           "a");

TEST_F(Sesion, SinArchivoNoHaySesion)
{
    EXPECT_TRUE(sesion().isVoid());
}

TEST_F(Sesion, IdaYVueltaConTextoNoAscii)
{
    const auto respuesta = guardar(token, correo);
    EXPECT_TRUE(respuesta["ok"].isBool() && static_cast<bool>(respuesta["ok"]));
    EXPECT_FALSE(respuesta.hasProperty("error"));

    const auto leida = sesion();
    ASSERT_TRUE(leida.isObject());
    EXPECT_EQ(leida["token"].toString(), token);
    EXPECT_EQ(leida["email"].toString(), correo);

    // Neither value is readable in the file, in UTF-8 or as JSON escapes.
    juce::MemoryBlock bytes;
    ASSERT_TRUE(archivoDeSesion().loadFileAsData(bytes));
    const std::string contenido(static_cast<const char*>(bytes.getData()), bytes.getSize());
    for (const auto& texto : {token, correo, juce::String("tk_9f3a"), juce::String("correo.espa")})
        EXPECT_EQ(contenido.find(texto.toStdString()), std::string::npos) << texto;

    // A second session replaces the first.
    EXPECT_TRUE(static_cast<bool>(guardar("otro", "b@c.d")["ok"]));
    EXPECT_EQ(sesion()["token"].toString(), "otro");
}

TEST_F(Sesion, FaltaUnArgumento)
{
    const auto respuesta = guardarSesion(Argumentos{juce::var("solo-token")});
    EXPECT_FALSE(static_cast<bool>(respuesta["ok"]));
    EXPECT_FALSE(respuesta.hasProperty("error"));
    EXPECT_FALSE(archivoDeSesion().exists());
    EXPECT_TRUE(sesion().isVoid());
}

TEST_F(Sesion, OtrosValoresSeGuardanComoTexto)
{
    ASSERT_TRUE(static_cast<bool>(guardarSesion(Argumentos{juce::var(42), juce::var()})["ok"]));
    EXPECT_EQ(sesion()["token"].toString(), "42");
    EXPECT_EQ(sesion()["email"].toString(), "");
}

TEST_F(Sesion, CerrarDosVeces)
{
    ASSERT_TRUE(static_cast<bool>(guardar(token, correo)["ok"]));
    for (int vez = 0; vez < 2; ++vez)
    {
        const auto respuesta = cerrarSesion();
        EXPECT_TRUE(static_cast<bool>(respuesta["ok"])) << vez;
        EXPECT_FALSE(respuesta.hasProperty("error"));
        EXPECT_FALSE(archivoDeSesion().exists());
        EXPECT_TRUE(sesion().isVoid());
    }
}

TEST_F(Sesion, ArchivoIlegibleEsSesionCerrada)
{
    ASSERT_TRUE(static_cast<bool>(guardar(token, correo)["ok"]));
    juce::MemoryBlock original;
    ASSERT_TRUE(archivoDeSesion().loadFileAsData(original));
    ASSERT_GT(original.getSize(), 40u);

    auto conBytes = [&](const juce::MemoryBlock& bytes)
    {
        EXPECT_TRUE(archivoDeSesion().replaceWithData(bytes.getData(), bytes.getSize()));
        return sesion();
    };

    // One flipped bit anywhere: at the start, in the middle, in the last byte.
    for (size_t posicion : {size_t(0), original.getSize() / 2, original.getSize() - 1})
    {
        auto alterado = original;
        static_cast<char*>(alterado.getData())[posicion] ^= 0x01;
        EXPECT_TRUE(conBytes(alterado).isVoid()) << "byte " << posicion;
    }

    juce::MemoryBlock cortado(original.getData(), original.getSize() - 1);
    EXPECT_TRUE(conBytes(cortado).isVoid());
    juce::MemoryBlock corto(original.getData(), 10);
    EXPECT_TRUE(conBytes(corto).isVoid());

    // Far too large for a session.
    juce::MemoryBlock enorme(original);
    enorme.setSize(2 << 20, true);
    EXPECT_TRUE(conBytes(enorme).isVoid());

    // Zero length.
    ASSERT_TRUE(archivoDeSesion().replaceWithText({}));
    ASSERT_EQ(archivoDeSesion().getSize(), 0);
    EXPECT_TRUE(sesion().isVoid());

    // A folder in its place.
    ASSERT_TRUE(archivoDeSesion().deleteFile());
    ASSERT_TRUE(archivoDeSesion().createDirectory());
    EXPECT_TRUE(sesion().isVoid());
    EXPECT_FALSE(static_cast<bool>(guardar(token, correo)["ok"]));

    // The untouched bytes still open.
    ASSERT_TRUE(archivoDeSesion().deleteRecursively());
    EXPECT_EQ(conBytes(original)["token"].toString(), token);
}

// Another user has a data folder of their own only on Linux, where the
// fixture points XDG_CONFIG_HOME elsewhere.
#ifndef _WIN32
TEST_F(Sesion, ArchivoDeOtroUsuarioEsSesionCerrada)
{
    ASSERT_TRUE(static_cast<bool>(guardar(token, correo)["ok"]));
    juce::MemoryBlock ajeno;
    ASSERT_TRUE(archivoDeSesion().loadFileAsData(ajeno));

    // Another user of the machine: their own data folder, their own protection.
    poner("XDG_CONFIG_HOME", raiz.getChildFile("otro-usuario").getFullPathName());
    ASSERT_TRUE(static_cast<bool>(guardar("suyo", "otro@correo.es")["ok"]));
    ASSERT_TRUE(archivoDeSesion().replaceWithData(ajeno.getData(), ajeno.getSize()));
    EXPECT_TRUE(sesion().isVoid());
}
#endif

TEST_F(Sesion, FueraDelPlanoBasicoIdaYVuelta)
{
    const auto t = juce::String::fromUTF8("tk-\xf0\x9f\x8e\xb9-\xf0\x9d\x84\x9e");
    const auto c = juce::String::fromUTF8("ana@\xf0\x9f\x98\x80.es");
    ASSERT_TRUE(static_cast<bool>(guardar(t, c)["ok"]));
    EXPECT_EQ(sesion()["token"].toString(), t);
    EXPECT_EQ(sesion()["email"].toString(), c);
}

// A session whose contents nest too deep reads as signed out, never a crash.
TEST_F(Sesion, AnidadaDemasiadoEsSesionCerrada)
{
    const auto texto = R"({"token": "t", "email": )" + juce::String::repeatedString("[", 300000) + "}";
    juce::MemoryBlock claro(texto.toRawUTF8(), texto.getNumBytesAsUTF8());
    const auto protegido = plataforma::proteger(claro, "Velmorand Center");
    ASSERT_TRUE(protegido);
    ASSERT_TRUE(archivoDeSesion().getParentDirectory().createDirectory());
    ASSERT_TRUE(
        plataforma::reemplazarArchivo(archivoDeSesion(), protegido->getData(), protegido->getSize(), true));
    EXPECT_TRUE(sesion().isVoid());
}

// What `sesion` could not read back is refused when saving, with a sentence,
// and the earlier session stays.
TEST_F(Sesion, MasGrandeDeLoQueSeLeeSeRechaza)
{
    ASSERT_TRUE(static_cast<bool>(guardar(token, correo)["ok"]));
    for (const int tamano : {3 << 20, (1 << 20) - 20})
    {
        const auto respuesta = guardar(juce::String::repeatedString("t", tamano), correo);
        EXPECT_FALSE(static_cast<bool>(respuesta["ok"])) << tamano;
        EXPECT_EQ(respuesta["error"].toString(),
                  juce::String::fromUTF8("La sesión es demasiado grande para guardarla."));
        EXPECT_EQ(sesion()["token"].toString(), token);
    }
    // The largest that fits is kept and read back.
    const auto grande = juce::String::repeatedString("t", (1 << 20) - 4096);
    ASSERT_TRUE(static_cast<bool>(guardar(grande, correo)["ok"]));
    EXPECT_EQ(sesion()["token"].toString(), grande);
}

#ifndef _WIN32
// A pipe as the session file would freeze the message thread; a link is not
// the program's file. Both read as signed out, at once.
TEST_F(Sesion, SoloSeLeeUnArchivoRegular)
{
    ASSERT_TRUE(static_cast<bool>(guardar(token, correo)["ok"]));
    const auto archivo = archivoDeSesion();
    const auto copia = raiz.getChildFile("copia.bin");
    ASSERT_TRUE(archivo.moveFileTo(copia));
    const auto ruta = archivo.getFullPathName().toStdString();
    ASSERT_EQ(::symlink(copia.getFullPathName().toRawUTF8(), ruta.c_str()), 0);
    EXPECT_TRUE(sesion().isVoid());
    ASSERT_TRUE(archivo.deleteFile());
    ASSERT_EQ(::mkfifo(ruta.c_str(), 0600), 0);
    if (const auto leida = leerSinQuedarseEnLaTuberia(ruta, [] { return sesion(); }))
    {
        EXPECT_TRUE(leida->isVoid());
    }
    ASSERT_TRUE(archivo.deleteFile());
}
#endif
