#include "AsercionesDeJuce.h"
#include "EntornoDePrueba.h"
#include "Motor/Trabajos/Paquete.h"
#include "Motor/Archivos/Operaciones.h"
#include "Paquetes.h"
#include "Plataforma/Rutas.h"
#include "Motor/EstadoLocal/Ubicaciones.h"

using namespace center;

class Paquete : public EntornoDePrueba
{
protected:
    juce::File fuera; // a folder outside the work folder that nothing may touch
    juce::File zip;

    void SetUp() override
    {
        EntornoDePrueba::SetUp();
        fuera = raiz.getChildFile("fuera");
        ASSERT_TRUE(fuera.createDirectory());
        ASSERT_TRUE(carpetaDeTrabajo().createDirectory());
        zip = carpetaDeTrabajo().getChildFile("paquete.zip");
    }

    Tarea tarea(const juce::String& ruta = {})
    {
        Tarea t;
        t.datos.sku = "Trv-01";
        t.datos.bundle = "Torvela.vst3";
        t.datos.ruta = ruta;
        t.bundle = "Torvela.vst3";
        return t;
    }

    ResultadoDeDesempaquetado abrir(const std::vector<ContenidoDeZip>& contenidos, const juce::String& ruta,
                                    juce::String& temporal)
    {
        EXPECT_TRUE(escribirZip(zip, contenidos));
        return desempaquetar(tarea(ruta), zip, temporal);
    }

    int archivosFuera() { return fuera.getNumberOfChildFiles(juce::File::findFilesAndDirectories); }
};

TEST_F(Paquete, DesempaquetaYEncuentraElBundle)
{
    juce::String temporal;
    const auto r = abrir(bundleDePrueba("Otro.vst3"), "Otro.vst3", temporal);
    ASSERT_EQ(r.error, "");
    EXPECT_FALSE(zip.exists());
    const auto carpeta = juce::File(temporal);
    EXPECT_EQ(carpeta.getParentDirectory(), carpetaDeTrabajo());
    EXPECT_TRUE(carpeta.getFileName().startsWith("nuevo-rv-01-"));
    EXPECT_EQ(carpeta.getFileName().length(), juce::String("nuevo-rv-01-").length() + 13);
    EXPECT_EQ(r.origen, carpeta.getChildFile("Otro.vst3").getFullPathName());
    EXPECT_EQ(carpeta.getChildFile("Otro.vst3/Contents/x86_64-linux/Plug.so").loadFileAsString(),
              "binario 1.0.0");
}

TEST_F(Paquete, UbicacionDelBundle)
{
    struct Caso
    {
        const char* ruta;
        bool encontrado;
    };
    // The bundle one level down: found with its path, not by the bundle name.
    for (const auto& c :
         {Caso{"Plug/Plug.vst3", true}, Caso{"Plug\\Plug.vst3", true}, Caso{"./Plug/x/../Plug.vst3", true},
          Caso{"", false}, Caso{"../x", false}, Caso{"Plug/../../fuera", false}, Caso{"C:\\x", false},
          Caso{"/etc", false}, Caso{"Plug/Plug.vst3/Contents/Resources/moduleinfo.json", false},
          Caso{"~", false}, Caso{".", false}})
    {
        juce::String temporal;
        const auto r = abrir(bundleDePrueba("Plug/Plug.vst3"), c.ruta, temporal);
        if (c.encontrado)
            EXPECT_EQ(r.error, "") << c.ruta;
        else
            EXPECT_EQ(r.error, "El instalador no trae el plugin esperado.") << c.ruta;
        EXPECT_EQ(r.origen.isNotEmpty(), c.encontrado) << c.ruta;
        juce::File(temporal).deleteRecursively();
    }
}

TEST_F(Paquete, NoEsUnZip)
{
    escribir(zip, "<html><body>Error 500</body></html>");
    juce::String temporal;
    const auto r = desempaquetar(tarea(), zip, temporal);
    EXPECT_EQ(r.error, juce::String::fromUTF8("El archivo descargado está dañado."));
    EXPECT_FALSE(zip.exists());
    EXPECT_TRUE(temporal.startsWith(carpetaDeTrabajo().getChildFile("nuevo-rv-01-").getFullPathName()));
}

// Hostile packages: each is refused before anything is written, and nothing
// appears outside the unpack folder.
TEST_F(Paquete, PaquetesHostiles)
{
    struct Caso
    {
        const char* nombre;
        std::vector<ContenidoDeZip> contenidos;
    };
    const std::vector<Caso> casos = {
        {"escape", {{"Torvela.vst3/a", "1", {}}, {"../../fuera/escapado", "x", {}}}},
        {"escape interior", {{"Torvela.vst3/../../../fuera/escapado", "x", {}}}},
        {"absoluto", {{fuera.getChildFile("absoluto").getFullPathName(), "x", {}}}},
        {"unidad", {{"C:\\fuera\\x", "x", {}}}},
#ifdef _WIN32
        // Windows reads a backslash as a separator and "C:x" as a drive.
        {"escape con barras invertidas", {{"Torvela.vst3\\..\\..\\fuera\\escapado", "x", {}}}},
        {"raiz de la unidad", {{"\\fuera\\x", "x", {}}}},
        {"unidad sin barra", {{"C:escapado", "x", {}}}},
#endif
#ifndef _WIN32
        // Packages with link entries are built from real links, which Windows
        // makes only with a privilege.
        {"enlace y luego archivo", {{"Torvela.vst3/e", "", fuera}, {"Torvela.vst3/e/escapado", "x", {}}}},
        {"enlace y mismo nombre",
         {{"Torvela.vst3/e", "", fuera.getChildFile("pisado")}, {"Torvela.vst3/e", "x", {}}}},
#endif
        {"repetido", {{"Torvela.vst3/a", "1", {}}, {"Torvela.vst3/a", "2", {}}}},
        {"archivo y carpeta", {{"Torvela.vst3/a", "1", {}}, {"Torvela.vst3/a/b", "2", {}}}},
    };
    escribir(fuera.getChildFile("pisado"), "original");
    for (const auto& c : casos)
    {
        juce::String temporal;
        const auto r = abrir(c.contenidos, "Torvela.vst3", temporal);
        EXPECT_TRUE(r.error.startsWith("No se pudo descomprimir: ")) << c.nombre << ": " << r.error;
        EXPECT_EQ(r.origen, "") << c.nombre;
        EXPECT_FALSE(zip.exists()) << c.nombre;
        // Refused while scanning: the unpack folder was not even created.
        EXPECT_FALSE(juce::File(temporal).exists()) << c.nombre;
        EXPECT_EQ(archivosFuera(), 1) << c.nombre;
        EXPECT_EQ(fuera.getChildFile("pisado").loadFileAsString(), "original") << c.nombre;
        EXPECT_FALSE(raiz.getChildFile("escapado").exists()) << c.nombre;
    }
}

// Content that compresses a thousand times (sample libraries, impulse
// responses) unpacks; what does not fit the work folder's disk is refused
// before writing, with its true size. An entry that outgrows what it declares
// is refused while written; nothing stays.
TEST_F(Paquete, BombasDeDescompresion)
{
    const auto ceros = juce::String::repeatedString("0", 20 << 20);
    juce::String temporal;
    auto r = abrir({{"Torvela.vst3/Contents/Resources/moduleinfo.json", "{}", {}},
                    {"Torvela.vst3/Contents/relleno.bin", ceros, {}}},
                   "Torvela.vst3", temporal);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(juce::File(r.origen).getChildFile("Contents/relleno.bin").getSize(), 20 << 20);
    juce::File(temporal).deleteRecursively();

    // Two hundred entries that claim 3.75 GiB each: 750 GiB, more than this disk.
    std::vector<ContenidoDeZip> muchas;
    const auto cuatroK = juce::String::repeatedString("z", 4096);
    for (int i = 0; i < 200; ++i)
        muchas.push_back({"Torvela.vst3/parte" + juce::String(i) + ".bin", cuatroK, {}});
    ASSERT_TRUE(escribirZip(zip, muchas));
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE(zip.loadFileAsData(bytes));
        auto* p = static_cast<unsigned char*>(bytes.getData());
        int cambiados = 0;
        for (size_t i = 0; i + 46 <= bytes.getSize(); ++i)
            if (p[i] == 'P' && p[i + 1] == 'K' && p[i + 2] == 1 && p[i + 3] == 2 &&
                juce::ByteOrder::littleEndianInt(p + i + 24) == 4096u)
            {
                p[i + 24] = p[i + 25] = p[i + 26] = 0;
                p[i + 27] = 0xf0;
                ++cambiados;
            }
        ASSERT_EQ(cambiados, 200);
        ASSERT_TRUE(zip.replaceWithData(bytes.getData(), bytes.getSize()));
    }
    r = desempaquetar(tarea(), zip, temporal);
    // The folder and its free space are named; the free space itself moves
    // with whatever else the machine writes.
    EXPECT_TRUE(r.error.startsWith("No se pudo descomprimir: el contenido ocupa " +
                                   juce::File::descriptionOfSizeInBytes(juce::int64{200} * 0xf0000000) +
                                   " y en " + carpetaDeTrabajo().getFullPathName() + " quedan "))
        << r.error;
    EXPECT_TRUE(r.error.endsWith(" de espacio libre.")) << r.error;
    EXPECT_FALSE(juce::File(temporal).exists());
    EXPECT_FALSE(zip.exists());

    // The same content under a size the archive claims to be small.
    const auto texto = juce::String::repeatedString("abcdefgh", 4096);
    ASSERT_TRUE(escribirZip(zip, {{"Torvela.vst3/a.txt", "x", {}}, {"Torvela.vst3/b.bin", texto, {}}}));
    juce::MemoryBlock bytes;
    ASSERT_TRUE(zip.loadFileAsData(bytes));
    auto* p = static_cast<unsigned char*>(bytes.getData());
    int cambiados = 0;
    for (size_t i = 0; i + 46 <= bytes.getSize(); ++i)
    {
        const bool central = p[i] == 'P' && p[i + 1] == 'K' && p[i + 2] == 1 && p[i + 3] == 2;
        const bool local = p[i] == 'P' && p[i + 1] == 'K' && p[i + 2] == 3 && p[i + 3] == 4;
        const size_t campo = central ? 24 : local ? 22 : 0;
        if (campo != 0 &&
            juce::ByteOrder::littleEndianInt(p + i + campo) == static_cast<juce::uint32>(texto.length()))
        {
            p[i + campo] = 16;
            p[i + campo + 1] = p[i + campo + 2] = p[i + campo + 3] = 0;
            ++cambiados;
        }
    }
    ASSERT_EQ(cambiados, 2);
    ASSERT_TRUE(zip.replaceWithData(bytes.getData(), bytes.getSize()));
    r = desempaquetar(tarea(), zip, temporal);
    EXPECT_EQ(r.error, "No se pudo descomprimir: la entrada Torvela.vst3/b.bin" +
                           juce::String::fromUTF8(" es más grande de lo que dice el archivo."));
    EXPECT_FALSE(juce::File(temporal).exists());
}

// A name that is not UTF-8 (old archivers write their own code page) is
// refused before anything reads it.
TEST_F(Paquete, NombreQueNoEsUtf8)
{
    ASSERT_TRUE(escribirZip(zip, {{"Torvela.vst3/Contents/xx.txt", "x", {}}}));
    juce::MemoryBlock bytes;
    ASSERT_TRUE(zip.loadFileAsData(bytes));
    auto* p = static_cast<unsigned char*>(bytes.getData());
    int cambiados = 0;
    for (size_t i = 0; i + 2 <= bytes.getSize(); ++i)
        if (p[i] == 'x' && p[i + 1] == 'x')
        {
            p[i] = 0x82;     // "é" in the old DOS code page
            p[i + 1] = 0xF0; // a four-byte lead with nothing after it
            ++cambiados;
        }
    ASSERT_EQ(cambiados, 2); // the local and the central header
    ASSERT_TRUE(zip.replaceWithData(bytes.getData(), bytes.getSize()));
    juce::String temporal;
    // JUCE's reader takes the stored name as UTF-8 and asserts that it is.
    aserciones_de_juce::esperar("juce_String.cpp:2134");
    const auto r = desempaquetar(tarea(), zip, temporal);
    EXPECT_EQ(r.error, "No se pudo descomprimir: la entrada 0 tiene un nombre que no se puede leer.");
    EXPECT_FALSE(juce::File(temporal).exists());
}

TEST_F(Paquete, NombresConVirgulillaSeRechazan)
{
    // File::getChildFile reads "~x" as the home folder of user x; a copy of the
    // bundle built that way would leave its folder.
#ifndef _WIN32
    EXPECT_EQ(juce::File("/a").getChildFile("~root").getFullPathName(),
              juce::File("~root").getFullPathName());
#endif
    // Names of dots only are skipped by JUCE's listings, so nothing could
    // remove them again.
    for (const auto* nombre :
         {"~/marca", "Torvela.vst3/~root/marca", "Torvela.vst3/~", "./.../x", "Torvela.vst3/..../y"})
    {
        juce::String temporal;
        const auto r = abrir({{"Torvela.vst3/a", "1", {}}, {nombre, "x", {}}}, "", temporal);
        EXPECT_TRUE(r.error.startsWith("No se pudo descomprimir: ")) << nombre;
        EXPECT_FALSE(juce::File(temporal).exists()) << nombre;
    }
    EXPECT_FALSE(raiz.getChildFile("casa/marca").exists());
}

// A bundle may hold an entry named "~" (no package of ours brings one, but a
// plug-in or a user can make one): copying and removing the bundle must treat
// it as a name, not as the home folder.
TEST_F(Paquete, ElEjecutorTomaLosNombresTalCual)
{
    const auto casa = raiz.getChildFile("casa");
    escribir(casa.getChildFile("canario"), "vivo");
    const auto origen = raiz.getChildFile("origen/Torvela.vst3");
    escribir(juce::File(origen.getFullPathName() + "/~/x"), "dentro");
    const auto destino = raiz.getChildFile("vst3/Torvela.vst3");
    EXPECT_EQ(plataforma::rutaHija(raiz, "~").getFullPathName(),
              raiz.getFullPathName() + juce::File::getSeparatorString() + "~");

    EXPECT_EQ(ejecutarOperaciones({{"poner", origen.getFullPathName(), destino.getFullPathName(), 0}}),
              std::vector<CodigoDeOperacion>{CodigoDeOperacion::hecha});
    EXPECT_EQ(juce::File(destino.getFullPathName() + "/~/x").loadFileAsString(), "dentro");
    EXPECT_EQ(ejecutarOperaciones({{"quitar", {}, destino.getFullPathName(), 0}}),
              std::vector<CodigoDeOperacion>{CodigoDeOperacion::hecha});
    EXPECT_FALSE(destino.exists());
    EXPECT_EQ(casa.getChildFile("canario").loadFileAsString(), "vivo");
}

// What a copy that died mid-job left in the work folder goes at the next
// cleanup; an unpack folder whose job is alive stays, and so do partial
// downloads (they have their own rules), the engine lock and a package just
// downloaded.
TEST_F(Paquete, RestosDeUnaCopiaMuerta)
{
    const auto trabajo = carpetaDeTrabajo();
    const auto antes = juce::Time::getCurrentTime() - juce::RelativeTime::minutes(10);
    juce::String temporal;
    auto vivo = abrir(bundleDePrueba("Torvela.vst3"), "Torvela.vst3", temporal);
    ASSERT_EQ(vivo.error, "");
    const auto muerta = trabajo.getChildFile(nombreDeCarpetaDeDesempaquetado("trv-01", 1700000000000));
    escribir(muerta.getChildFile("Torvela.vst3/Contents/a"), "a");
    const auto candadoMuerto = candadoDeDesempaquetado(trabajo.getChildFile("nuevo-trv-02-1700000000001"));
    escribir(candadoMuerto, "");
    const auto viejo = trabajo.getChildFile("trv-01.zip");
    escribir(viejo, "zip");
    ASSERT_TRUE(viejo.setLastModificationTime(antes));
    const auto reciente = trabajo.getChildFile("trv-02.zip");
    escribir(reciente, "zip");
    const auto parcial = trabajo.getChildFile("nuevo-" + juce::String::repeatedString("a", 64) + ".parcial");
    escribir(parcial, "p");
    ASSERT_TRUE(parcial.setLastModificationTime(antes));
    const auto plan = trabajo.getChildFile("plan-1700000000000.json");
    escribir(plan, "{}");
    ASSERT_TRUE(plan.setLastModificationTime(antes));
    escribir(trabajo.getChildFile("(motor)"), "");
    // A package downloaded ahead of its job waits for it, however long, under its lock.
    const auto esperando = trabajo.getChildFile("trv-03.zip");
    escribir(esperando, "zip");
    ASSERT_TRUE(esperando.setLastModificationTime(antes));
    plataforma::CandadoDeArchivo suyo(candadoDeDesempaquetado(esperando));
    ASSERT_TRUE(suyo.intentar());
    const auto candadoDeUnPaqueteMuerto = candadoDeDesempaquetado(trabajo.getChildFile("trv-04.zip"));
    escribir(candadoDeUnPaqueteMuerto, "");

    limpiarRestosDeTrabajo(trabajo);
    EXPECT_TRUE(juce::File(vivo.origen).isDirectory());
    EXPECT_FALSE(muerta.exists());
    EXPECT_FALSE(candadoMuerto.exists());
    EXPECT_FALSE(candadoDeUnPaqueteMuerto.exists());
    EXPECT_FALSE(viejo.exists());
    for (const auto& queda : {reciente, parcial, plan, trabajo.getChildFile("(motor)"), esperando,
                              candadoDeDesempaquetado(esperando)})
        EXPECT_TRUE(queda.exists()) << queda.getFileName();

    // Once its job lets go, its folder is a leftover too.
    vivo.candado.reset();
    limpiarRestosDeTrabajo(trabajo);
    EXPECT_FALSE(juce::File(temporal).exists());
}

TEST_F(Paquete, FaltaLugarAntesDeDescargar)
{
    const auto carpeta = carpetaVst3Usuario();
    const juce::int64 mib = 1 << 20;
    const struct
    {
        juce::int64 tamano, libre;
        bool rechazado;
    } casos[] = {
        {100 * mib, 0, true},
        {100 * mib, 89 * mib, true},
        {100 * mib, 90 * mib, false},
        {100 * mib, 500 * mib, false},
        {0, 0, false},
        {-1, 0, false},
    };
    for (const auto& c : casos)
    {
        const auto frase = faltaLugarPara(c.tamano, carpeta, c.libre);
        EXPECT_EQ(frase.isNotEmpty(), c.rechazado) << c.tamano << " " << c.libre;
        if (c.rechazado)
        {
            EXPECT_EQ(frase,
                      juce::String::fromUTF8("No hay lugar para instalar el plugin: su paquete ocupa ") +
                          juce::File::descriptionOfSizeInBytes(c.tamano) + " y en " +
                          carpeta.getFullPathName() + " quedan " +
                          juce::File::descriptionOfSizeInBytes(c.libre) + " libres.");
        }
    }
}

TEST_F(Paquete, SegmentosInternos)
{
    EXPECT_EQ(segmentosInternos("a/./b\\c/../d")->joinIntoString("|"), "a|b|d");
    EXPECT_EQ(segmentosInternos("a/..")->size(), 0);
    EXPECT_FALSE(segmentosInternos("a/../.."));
    EXPECT_FALSE(segmentosInternos("/a"));
    EXPECT_FALSE(segmentosInternos("\\a"));
    EXPECT_FALSE(segmentosInternos("D:a"));
    EXPECT_FALSE(segmentosInternos(""));
}

// Names a file system cannot take are refused while scanning, at once, in
// time linear in the name: one component over 255 bytes, a path over 4096,
// a nesting deeper than any bundle. The limits themselves are taken.
TEST_F(Paquete, NombresQueUnDiscoNoAdmite)
{
    struct Caso
    {
        juce::String nombre;
        const char* razon; // empty: unpacks
    };
    const auto rep = [](const char* t, int n) { return juce::String::repeatedString(t, n); };
    const Caso casos[] = {
        {"Torvela.vst3/" + rep("n", 256) + "/f", " tiene un nombre demasiado largo."},
        {"Torvela.vst3/" + rep("n", 255) + "/f", ""},
        {"Torvela.vst3/" + rep("a/", 32000) + "f", juce::CharPointer_UTF8(" está anidada demasiado hondo.")},
        {"Torvela.vst3/" + rep("a/", 120) + "f", ""},
        {"Torvela.vst3/" + rep((juce::String(rep("b", 60)) + "/").toRawUTF8(), 80) + "f",
         " tiene un nombre demasiado largo."},
    };
    for (const auto& caso : casos)
    {
        SCOPED_TRACE(caso.nombre.substring(0, 40) + " (" + juce::String(caso.nombre.length()) + ")");
        juce::String temporal;
        auto contenido = bundleDePrueba("Torvela.vst3");
        contenido.push_back({caso.nombre, "x", {}});
        const auto r = abrir(contenido, "Torvela.vst3", temporal);
        if (caso.razon[0] == '\0')
        {
            EXPECT_EQ(r.error, "");
            EXPECT_TRUE(juce::File(r.origen).getParentDirectory().getChildFile(caso.nombre).existsAsFile());
        }
        else
        {
            EXPECT_TRUE(r.error.startsWith("No se pudo descomprimir: la entrada Torvela.vst3/")) << r.error;
            EXPECT_TRUE(r.error.endsWith(juce::String::fromUTF8(caso.razon))) << r.error.substring(0, 300);
            EXPECT_LT(r.error.length(), 300); // the name is cut short in the sentence
            EXPECT_FALSE(juce::File(temporal).exists());
        }
        juce::File(temporal).deleteRecursively();
    }
}

// A stop ends the unpacking between entries and between reads, and what was
// written goes.
TEST_F(Paquete, UnaParadaTerminaLaExtraccion)
{
    std::vector<ContenidoDeZip> contenido;
    const auto grande = juce::String::repeatedString("0123456789", 200000);
    for (int i = 0; i < 20; ++i)
        contenido.push_back({"Torvela.vst3/Contents/parte" + juce::String(i) + ".bin", grande, {}});
    for (const int tras : {0, 3, 12})
    {
        SCOPED_TRACE(tras);
        ASSERT_TRUE(escribirZip(zip, contenido));
        int preguntas = 0;
        juce::String temporal;
        const auto r = desempaquetar(tarea(), zip, temporal, [&] { return ++preguntas > tras; });
        EXPECT_EQ(r.error, "Cancelado.");
        EXPECT_EQ(preguntas, tras + 1); // not asked again once it said stop
        EXPECT_FALSE(juce::File(temporal).exists());
        EXPECT_FALSE(zip.exists());
    }
}
