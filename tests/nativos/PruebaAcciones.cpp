#include "EntornoDePrueba.h"
#include "SinPrivilegios.h"

#include "Puente/Acciones.h"
#include "Motor/Confianza/ListaFirmada.h"
#include "Motor/EstadoLocal/Configuracion.h"
#include "Motor/EstadoLocal/Ubicaciones.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace center;

// A stand-in for xdg-open, first on PATH, that writes the number of its
// arguments and each argument (NUL-terminated) to a record file.
class Acciones : public EntornoDePrueba
{
protected:
    juce::File registro;

    void SetUp() override
    {
        EntornoDePrueba::SetUp();
        const auto bin = raiz.getChildFile("bin");
        ASSERT_TRUE(bin.createDirectory());
        registro = raiz.getChildFile("registro");
        const auto guion = bin.getChildFile("xdg-open");
        // The record is written under another name and then renamed, so a test that sees the file
        // sees all of it. NUL works as separator because no argument can contain it, while spaces
        // and line breaks can occur inside one.
        escribir(guion, "#!/bin/sh\n"
                        "{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } > '" +
                            registro.getFullPathName() + ".tmp' && mv '" + registro.getFullPathName() +
                            ".tmp' '" + registro.getFullPathName() + "'\n");
        ASSERT_EQ(::chmod(guion.getFullPathName().toRawUTF8(), 0755), 0);
        // The old PATH stays behind the new folder because the script itself needs mv.
        poner("PATH", bin.getFullPathName() + ":" + juce::String(std::getenv("PATH")));
    }

    // The arguments the stand-in received, once it has run; nothing after a wait.
    std::optional<juce::StringArray> argumentosRecibidos(int esperaMs = 5000)
    {
        const auto limite = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(esperaMs);
        while (!registro.existsAsFile())
        {
            if (juce::Time::getMillisecondCounter() > limite)
                return std::nullopt;
            juce::Thread::sleep(10);
        }
        juce::MemoryBlock bytes;
        if (!registro.loadFileAsData(bytes))
            return std::nullopt;
        const std::string texto(static_cast<const char*>(bytes.getData()), bytes.getSize());
        const auto salto = texto.find('\n');
        juce::StringArray recibidos;
        // For the record "2\na\0b c\0" the line break is at 1, so reading starts at 2. It takes
        // "a" up to the NUL at 3, then "b c" from 4 to 7, and stops when no NUL is left. An empty
        // argument is kept as an empty string.
        size_t desde = salto + 1;
        for (size_t fin; (fin = texto.find('\0', desde)) != std::string::npos; desde = fin + 1)
            recibidos.add(juce::String::fromUTF8(texto.data() + desde, static_cast<int>(fin - desde)));
        // The script's own count guards against a wrong split of the record.
        EXPECT_EQ(std::stoi(texto.substr(0, salto)), recibidos.size());
        return recibidos;
    }

    // Children of this process that have ended but were not reaped.
    static int hijosSinRecoger()
    {
        int zombis = 0;
        for (const auto& entrada : juce::File("/proc").findChildFiles(juce::File::findDirectories, false))
        {
            if (!entrada.getFileName().containsOnly("0123456789"))
                continue;
            // A process can end between the listing and this read. The text is then empty, and the
            // size check below passes over it.
            const auto estado = entrada.getChildFile("stat").loadFileAsString();
            // pid (name) state ppid ...
            const auto tras =
                juce::StringArray::fromTokens(estado.fromLastOccurrenceOf(")", false, false), " ", "");
            // The name may itself contain parentheses, so the split starts after the last one.
            // From "12 (sh) Z 7" remains " Z 7", whose leading space yields an empty first token;
            // the state is therefore at 1 and the parent at 2.
            if (tras.size() > 2 && tras[1] == "Z" && tras[2].getIntValue() == static_cast<int>(::getpid()))
                ++zombis;
        }
        return zombis;
    }

    static bool sinHijosSinRecoger()
    {
        // Polls for about five seconds, 500 rounds of 10 ms, since a child may be reaped some time
        // after the action returned.
        for (int i = 0; i < 500; ++i)
        {
            if (hijosSinRecoger() == 0)
                return true;
            juce::Thread::sleep(10);
        }
        return false;
    }
};

TEST_F(Acciones, AbrirSoloDireccionesHttps)
{
    for (const auto& direccion :
         {"", "http://velmorand.com", "HTTPS://velmorand.com", "Https://velmorand.com",
          " https://velmorand.com", "mailto:ana@velmorand.com", "/etc/passwd", "file:///etc/passwd",
          "https:/velmorand.com"})
    {
        const auto respuesta = abrir(Argumentos{juce::var(direccion)});
        EXPECT_FALSE(static_cast<bool>(respuesta["ok"])) << direccion;
        EXPECT_EQ(
            respuesta["error"].toString(),
            juce::String::fromUTF8("Esa dirección no se abre: solo se abren las que empiezan por https://."))
            << direccion;
    }
    EXPECT_FALSE(static_cast<bool>(abrir({})["ok"]));
    // Nothing was started.
    EXPECT_FALSE(argumentosRecibidos(300).has_value());
}

TEST_F(Acciones, DireccionLlegaComoUnSoloArgumento)
{
    // This file would appear if a shell ever interpreted the address, since the text below tries
    // to create it by substitution and by a second command.
    const auto marca = raiz.getChildFile("ejecutado");
    const auto direccion = "https://velmorand.com/buscar?q=$(touch " + marca.getFullPathName() +
                           ")&a=1;touch " + marca.getFullPathName() + ";'b'\"c\" `id` | x\\y %20 *";
    const auto respuesta = abrir(Argumentos{juce::var(direccion)});
    EXPECT_TRUE(static_cast<bool>(respuesta["ok"]));
    EXPECT_FALSE(respuesta.hasProperty("error"));

    const auto recibidos = argumentosRecibidos();
    ASSERT_TRUE(recibidos.has_value());
    // One element equal to the input proves that the address was neither split nor re-encoded on
    // its way.
    EXPECT_EQ(*recibidos, juce::StringArray(direccion));
    EXPECT_FALSE(marca.exists());
    EXPECT_TRUE(sinHijosSinRecoger());
}

TEST_F(Acciones, SinProgramaParaAbrir)
{
    poner("PATH", raiz.getChildFile("vacia").getFullPathName());
    const auto respuesta = abrir(Argumentos{juce::var("https://velmorand.com")});
    EXPECT_FALSE(static_cast<bool>(respuesta["ok"]));
    EXPECT_TRUE(respuesta["error"].toString().startsWith("El escritorio no pudo abrirla"));
}

TEST(ReglaDeApertura, HttpsSiempreHttpSoloDelServicioEnDesarrollo)
{
    const juce::String servicio = "http://127.0.0.1:8787";
    struct Caso
    {
        const char* direccion;
        bool enDesarrollo;
        bool enLanzamiento;
    };
    for (const auto& c : std::initializer_list<Caso>{
             {"https://velmorand.com/descargas/a.exe", true, true},
             {"https://127.0.0.1:8787/v1/descargas/a.zip", true, true},
             {"http://127.0.0.1:8787/v1/descargas/center/a.zip", true, false},
             {"http://127.0.0.1:8787/", true, false},
             {"http://127.0.0.1:8787", false, false},
             {"http://127.0.0.1:87870/v1/descargas/a.zip", false, false},
             {"http://127.0.0.1:8787@otro.example/a.zip", false, false},
             {"http://127.0.0.1:8787.otro.example/a.zip", false, false},
             {"http://127.0.0.1/v1/descargas/a.zip", false, false},
             {"http://velmorand.com/a.exe", false, false},
             {"HTTP://127.0.0.1:8787/a.zip", false, false},
             {"ftp://127.0.0.1:8787/a.zip", false, false},
             {"file:///etc/passwd", false, false},
             {"/v1/descargas/a.zip", false, false},
             {"", false, false},
         })
    {
        EXPECT_EQ(sePuedeAbrir(c.direccion, true, servicio), c.enDesarrollo) << c.direccion;
        EXPECT_EQ(sePuedeAbrir(c.direccion, true, servicio + "/"), c.enDesarrollo) << c.direccion;
        EXPECT_EQ(sePuedeAbrir(c.direccion, false, servicio), c.enLanzamiento) << c.direccion;
    }
    // A service at an https address, or none, lets no http address through.
    for (const auto* otro : {"https://127.0.0.1:8787", "", "http://", "http:///"})
        EXPECT_FALSE(sePuedeAbrir("http://127.0.0.1:8787/a.zip", true, otro)) << otro;
}

TEST_F(Acciones, AbrirDelServicioDeDesarrollo)
{
    // A build that trusts the development key opens the service's own http
    // downloads; a release build does not. Another http host never opens.
    poner("VELMORAND_API", "http://127.0.0.1:8787");
    const juce::String direccion = "http://127.0.0.1:8787/v1/descargas/center/VelmorandCenter-1.2.0.zip";
    const bool desarrollo = esCompilacionDeDesarrollo();
    EXPECT_EQ(static_cast<bool>(abrir(Argumentos{juce::var(direccion)})["ok"]), desarrollo);
    if (desarrollo)
    {
        const auto recibidos = argumentosRecibidos();
        ASSERT_TRUE(recibidos.has_value());
        EXPECT_EQ(*recibidos, juce::StringArray(direccion));
    }
    EXPECT_FALSE(static_cast<bool>(abrir(Argumentos{juce::var("http://127.0.0.2:8787/a.zip")})["ok"]));
}

TEST_F(Acciones, AbrirCarpetaLaCreaYLaAbre)
{
    ASSERT_FALSE(carpetaVst3Usuario().exists());
    const auto respuesta = abrirCarpeta();
    EXPECT_TRUE(static_cast<bool>(respuesta["ok"]));
    EXPECT_FALSE(respuesta.hasProperty("error"));
    EXPECT_TRUE(carpetaVst3Usuario().isDirectory());
    const auto recibidos = argumentosRecibidos();
    ASSERT_TRUE(recibidos.has_value());
    EXPECT_EQ(*recibidos, juce::StringArray(carpetaVst3Usuario().getFullPathName()));
    EXPECT_TRUE(sinHijosSinRecoger());
}

TEST_F(Acciones, AbrirCarpetaQueNecesitaPermiso)
{
    const auto cerrada = raiz.getChildFile("cerrada");
    ASSERT_TRUE(cerrada.createDirectory());
    const auto sistema = cerrada.getChildFile("VST3");
    poner("VELMORAND_VST3_SISTEMA", sistema.getFullPathName());
    escribir(archivoDeConfiguracion(), "{\"version\": 1, \"modo\": \"sistema\"}");
    // With its parent closed to writing, the system folder can be neither found nor created.
    ASSERT_TRUE(cerrada.setReadOnly(true));

    const auto esperado =
        juce::String::fromUTF8("Todavía no existe: se crea cuando instales el primer plugin (") +
        sistema.getFullPathName() + ").";
    // Root ignores permission bits, so the check needs an ordinary user. The code tells the
    // failures apart: 1 if the call succeeded, 2 if it failed with another message.
    const int codigo = comoUsuarioSinPrivilegios(
        [&]
        {
            const auto respuesta = abrirCarpeta();
            if (static_cast<bool>(respuesta["ok"]))
                return 1;
            return respuesta["error"].toString() == esperado ? 0 : 2;
        });
    EXPECT_EQ(codigo, 0);
    EXPECT_FALSE(sistema.exists());
    EXPECT_FALSE(argumentosRecibidos(300).has_value());
}

TEST_F(Acciones, AvisarSiempreResponde)
{
    // No window, or no display to find it on.
    for (void* ventana :
         {static_cast<void*>(nullptr), reinterpret_cast<void*>(juce::pointer_sized_uint(0x400001))})
    {
        // The answer is ok even when there is no window to mark, so the caller need not handle a
        // failure.
        const auto respuesta = avisar(ventana);
        EXPECT_TRUE(static_cast<bool>(respuesta["ok"]));
        EXPECT_FALSE(respuesta.hasProperty("error"));
    }
}
