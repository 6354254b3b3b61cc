#include "EntornoDePrueba.h"

#include "Motor/EstadoLocal/Estado.h"
#include "Motor/Archivos/Operaciones.h"
#include "Motor/Archivos/Reparacion.h"
#include "Motor/EstadoLocal/Ubicaciones.h"
#include "Plataforma/Elevacion.h"
#include "Plataforma/Entorno.h"

#include <map>
#ifndef _WIN32
#include <sys/stat.h>
#endif
#include <vector>

using namespace center;

namespace
{
// A folder as a map from each entry's name to the one file inside it (the
// tree's mark), or "archivo" for a plain file.
std::map<juce::String, juce::String> contenido(const juce::File& carpeta)
{
    std::map<juce::String, juce::String> todo;
    for (const auto& e : juce::RangedDirectoryIterator(
             carpeta, false, "*", juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
    {
        const auto f = e.getFile();
        todo[f.getFileName()] = f.isDirectory() ? f.getChildFile("marca").loadFileAsString() : "archivo";
    }
    return todo;
}

struct Caso
{
    juce::String nombre;
    std::map<juce::String, juce::String> antes, despues;
};
} // namespace

class Reparacion : public EntornoDePrueba
{
};

TEST_F(Reparacion, PoneDeNuevoLoApartadoYBorraLoAMedias)
{
    // Times as the program writes them: milliseconds, a little in the past.
    const auto t = [ahora = juce::Time::currentTimeMillis()](int segundos)
    { return juce::String(ahora - segundos * 1000); };
    const std::vector<Caso> casos = {
        {"apartado al reemplazar", {{"T.vst3.viejo-" + t(100), "v"}}, {{"T.vst3", "v"}}},
        {juce::String::fromUTF8("el más nuevo de varios"),
         {{"T.vst3.viejo-" + t(1000), "a"}, {"T.vst3.viejo-" + t(200), "b"}, {"T.vst3.viejo-" + t(99), "c"}},
         {{"T.vst3", "c"}}},
        {"reemplazo ya hecho", {{"T.vst3", "n"}, {"T.vst3.viejo-" + t(100), "v"}}, {{"T.vst3", "n"}}},
        {"copia nueva sin terminar", {{"T.vst3", "v"}, {"T.vst3.nuevo-" + t(100), "n"}}, {{"T.vst3", "v"}}},
        {"copia nueva y viejo apartado",
         {{"T.vst3.viejo-" + t(100), "v"}, {"T.vst3.nuevo-" + t(100), "n"}},
         {{"T.vst3", "v"}}},
        {"movido a medias", {{"T.vst3.moviendo-" + t(7), "m"}}, {{"T.vst3", "m"}}},
        {"movido con el nombre ocupado",
         {{"T.vst3", "x"}, {"T.vst3.moviendo-" + t(7), "m"}},
         {{"T.vst3", "x"}, {"T.vst3.moviendo-" + t(7), "m"}}},
        {"borrado a medias", {{"T.vst3.borrar-" + t(5), "b"}}, {}},
        {"borrado con el nombre ocupado",
         {{"T.vst3", "x"}, {"T.vst3.borrar-" + t(5), "b"}},
         {{"T.vst3", "x"}}},
        {juce::String::fromUTF8("mayúsculas en el nombre"),
         {{"Torvela.VST3.viejo-" + t(3), "v"}},
         {{"Torvela.VST3", "v"}}},
    };
    for (const auto& caso : casos)
    {
        const auto carpeta = raiz.getChildFile("vst").getChildFile(caso.nombre);
        for (const auto& [nombre, marca] : caso.antes)
            escribir(carpeta.getChildFile(nombre).getChildFile("marca"), marca);
        repararCarpeta(carpeta);
        EXPECT_EQ(contenido(carpeta), caso.despues) << caso.nombre;
    }
}

TEST_F(Reparacion, SoloNombresDelPrograma)
{
    const auto carpeta = raiz.getChildFile("vst");
    std::map<juce::String, juce::String> ajenos;
    for (auto* nombre : {"T.vst3.viejo-", "T.vst3.viejo-12a", "T.vst3.Viejo-1", "T.vst3.viejo+1",
                         "T.vst.viejo-1", "T.vst3.viejo-1.bak", "otro.viejo-1", "T.vst3.antiguo-1",
                         "T.vst3.nuevo", "nuevo-torvela-1700000000000", "T.vst3viejo-1", "vst3.borrar-1",
                         "T.vst3.borrar-12345678901234567890",
                         // A user's own backups and names no run of the program wrote: times
                         // too short, with a leading zero, or in the future.
                         "Serum.vst3.viejo-2023", "Serum.vst3.viejo-20230115", "T.vst3.nuevo-1",
                         "T.vst3.borrar-0999999999999", "T.vst3.viejo-01700000000000",
                         "T.vst3.borrar-99999999999999", "T.vst3.moviendo-4102444800000"})
    {
        escribir(carpeta.getChildFile(nombre).getChildFile("marca"), nombre);
        ajenos[nombre] = nombre;
    }
    // A plain file under a program's name is set back like a folder.
    escribir(carpeta.getChildFile("Archivo.vst3.viejo-" + juce::String(juce::Time::currentTimeMillis())),
             "x");
    repararCarpeta(carpeta);
    auto esperado = ajenos;
    esperado["Archivo.vst3"] = "archivo";
    EXPECT_EQ(contenido(carpeta), esperado);

    // A folder that is missing or is a file is no trouble.
    repararCarpeta(raiz.getChildFile("falta"));
    repararCarpeta(carpeta.getChildFile("Archivo.vst3"));
}

TEST_F(Reparacion, RecorreLasCarpetasDondeSeBusca)
{
    const auto usuario = carpetaVst3Usuario();
    const auto sistema = carpetaVst3Sistema();
    const auto ms = juce::String(juce::Time::currentTimeMillis());
    escribir(usuario.getChildFile("A.vst3.viejo-" + ms + "/marca"), "a");
    escribir(sistema.getChildFile("B.vst3.nuevo-" + ms + "/marca"), "b");
    escribir(raiz.getChildFile("otra/C.vst3.viejo-" + ms + "/marca"), "c");
    repararCarpetas();
    EXPECT_EQ(contenido(usuario), (std::map<juce::String, juce::String>{{"A.vst3", "a"}}));
    EXPECT_TRUE(contenido(sistema).empty());
    // Folders the program does not search are left alone.
    EXPECT_TRUE(raiz.getChildFile("otra/C.vst3.viejo-" + ms).isDirectory());
}

// Write probes a killed copy left: in a search folder, and for a missing one
// in its nearest existing ancestor, where the probe is made. A fresh one may
// be another copy's, at work this very moment.
TEST_F(Reparacion, PruebasDeEscrituraDejadas)
{
    const auto antes = juce::Time::getCurrentTime() - juce::RelativeTime::minutes(10);
    const auto usuario = carpetaVst3Usuario();
    ASSERT_TRUE(usuario.createDirectory());
    carpetaVst3Sistema().deleteRecursively();
    const auto ancestro = carpetaDeLaPrueba(carpetaVst3Sistema().getFullPathName());
    ASSERT_TRUE(ancestro.isDirectory());
    const auto vieja = usuario.getChildFile(".velmorand-prueba-12ab");
    const auto viejaArriba = ancestro.getChildFile(".velmorand-prueba-34cd");
    const auto nueva = usuario.getChildFile(".velmorand-prueba-56ef");
    const auto otra = usuario.getChildFile(".velmorand-otra-78");
    for (const auto& f : {vieja, viejaArriba, nueva, otra})
        escribir(f, "");
    for (const auto& f : {vieja, viejaArriba, otra})
        ASSERT_TRUE(f.setLastModificationTime(antes));
    limpiarRestos();
    EXPECT_FALSE(vieja.exists());
    EXPECT_FALSE(viejaArriba.exists());
    EXPECT_TRUE(nueva.exists());
    EXPECT_TRUE(otra.exists());
}

#ifndef _WIN32
// The plan of an elevated copy this program stopped waiting for, and what
// the copy reads, stay while a process names the plan (pkexec, or the copy
// it started) and go at the next clean-up once none does. What the plan's
// list of leftovers names outside the work folder is never touched.
TEST_F(Reparacion, PlanesDeUnaCopiaQueSiguioSola)
{
    const auto trabajo = plataforma::prepararCarpetaDeTrabajo();
    ASSERT_TRUE(trabajo.has_value());
    const auto plan = trabajo->getChildFile("plan-123.json");
    const auto resultado = trabajo->getChildFile("plan-123.resultado.json");
    const auto restos = trabajo->getChildFile("plan-123.restos.json");
    const auto paquete = trabajo->getChildFile("paquete-abc.zip");
    const auto carpeta = trabajo->getChildFile("nuevo-x-1");
    const auto fuera = trabajo->getParentDirectory().getChildFile("fuera.txt");
    escribir(plan, "{}");
    escribir(resultado, "{}");
    escribir(restos, R"x({"restos": ["paquete-abc.zip", "nuevo-x-1", "../fuera.txt", "(candado)"]})x");
    escribir(paquete, "zip");
    escribir(carpeta.getChildFile("a"), "a");
    escribir(fuera, "f");
    // Old enough for the package rule, so only the plan keeps it.
    const auto antes = juce::Time::getCurrentTime() - juce::RelativeTime::minutes(10);
    ASSERT_TRUE(paquete.setLastModificationTime(antes));

    juce::ChildProcess copia;
    ASSERT_TRUE(copia.start(juce::StringArray{"/usr/bin/tail", "-f", plan.getFullPathName()}));
    bool visto = false;
    for (int i = 0; i < 200 && !visto; ++i)
    {
        visto = plataforma::algunProcesoNombra(plan).value_or(false);
        if (!visto)
            juce::Thread::sleep(10);
    }
    ASSERT_TRUE(visto);
    limpiarRestos();
    for (const auto& f : {plan, resultado, restos, paquete, carpeta})
        EXPECT_TRUE(f.exists()) << f.getFileName();

    ASSERT_TRUE(copia.kill());
    copia.waitForProcessToFinish(10000);
    limpiarRestos();
    for (const auto& f : {plan, resultado, restos, paquete, carpeta})
        EXPECT_FALSE(f.exists()) << f.getFileName();
    EXPECT_TRUE(fuera.existsAsFile());
    fuera.deleteFile();
}

// Names that are not UTF-8, which other programs may leave in a plug-in
// folder: nothing reads past them, and they are never touched.
TEST_F(Reparacion, NombresQueNoSonTexto)
{
    const auto carpeta = carpetaVst3Usuario();
    escribir(carpeta.getChildFile("A.vst3.viejo-" + juce::String(juce::Time::currentTimeMillis()) + "/marca"),
             "a");
    const auto raro = [&](const juce::File& dentro, const char* nombre)
    {
        const auto ruta = dentro.getFullPathName().toStdString() + "/" + nombre;
        ASSERT_EQ(::mkdir(ruta.c_str(), 0755), 0);
    };
    raro(carpeta, "T\xF0.vst3");
    raro(carpeta, "B\x82.vst3.viejo-1");
    raro(carpeta, "Z.vst3\xF0"); // a lead byte with nothing after it
    repararCarpetas();
    EXPECT_EQ(contenido(carpeta).count("A.vst3"), 1u);
    EXPECT_EQ(carpeta.getNumberOfChildFiles(juce::File::findDirectories), 4);

    // The scan lists the readable bundles only.
    const auto documento = estado({});
    EXPECT_TRUE(documento.getProperty("instalados", {}).hasProperty("A.vst3"));

    // A bundle holding such a name: copying it fails and is undone; removing
    // it takes it out of the hosts' sight and leaves the name set aside.
    const auto bundle = carpeta.getChildFile("C.vst3");
    escribir(bundle.getChildFile("Contents/a.txt"), "c");
    raro(bundle.getChildFile("Contents"), "\xE9t\xE9");
    const auto otra = raiz.getChildFile("otra/C.vst3");
    EXPECT_EQ(ejecutarOperaciones({{"mover", bundle.getFullPathName(), otra.getFullPathName(), 0}}),
              std::vector<int>{copiaFallida});
    EXPECT_TRUE(bundle.getChildFile("Contents/a.txt").existsAsFile());
    EXPECT_FALSE(otra.exists());
    EXPECT_EQ(ejecutarOperaciones({{"quitar", {}, bundle.getFullPathName(), 0}}), std::vector<int>{hecha});
    EXPECT_FALSE(bundle.exists());
}
#endif
