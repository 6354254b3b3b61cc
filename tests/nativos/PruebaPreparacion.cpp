/*
 * Checks how installs, moves and uninstalls of plugin bundles become an ordered list of file
 * operations. One group of tests calls the planners directly on small folder trees under a test
 * root, and compares the resulting list as text without running it, so the disk stays as it was
 * and several plans can be made in a row. The other group calls preparar with a local HTTP server
 * and a recorder of phases, checking which requests stop early and what a complete download leaves
 * behind. There, routes and the published list are set up before the server starts, and its
 * address is asked for afterwards.
 */
#include "CuerpoDePrueba.h"
#include "EntornoDePrueba.h"
#include "ListaDePrueba.h"
#include "Paquetes.h"
#include "Motor/Trabajos/Paquete.h"
#include "Motor/Trabajos/Preparacion.h"
#include "RegistroDeAvisos.h"
#include "ServidorDePrueba.h"
#include "Motor/EstadoLocal/Configuracion.h"
#include "Motor/EstadoLocal/Estado.h"
#include "Motor/EstadoLocal/Ubicaciones.h"

#include <atomic>
#include <set>

using namespace center;

// Holds three candidate folders and a pretend rule for administrator rights. The planners take
// both as arguments, so no real system folder or real permission is involved.
class Planes : public EntornoDePrueba
{
protected:
    // sistema is only a path at first: SetUp creates the other two, and this one appears when a
    // test puts a bundle in it. Some plans therefore run with it missing.
    juce::File usuario, sistema, antigua;
    std::set<juce::String> protegidas; // folders that need administrator rights

    void SetUp() override
    {
        // The base goes first because the three paths below are built from raiz.
        EntornoDePrueba::SetUp();
        usuario = raiz.getChildFile("casa/.vst3");
        sistema = raiz.getChildFile("sistema");
        antigua = raiz.getChildFile("antigua");
        for (auto& f : {usuario, antigua})
            ASSERT_TRUE(f.createDirectory());
    }

    PruebaDeAdmin admin()
    {
        // The set is read when the planner asks, through this, so a test may change protegidas
        // between two plans. The match is on the exact full path: a subfolder of a protected
        // folder does not count as protected.
        return [this](const juce::String& carpeta) { return protegidas.count(carpeta) != 0; };
    }

    juce::Array<juce::File> carpetas(const juce::File& destino)
    {
        // The destination leads and normally appears again among the fixed three. With usuario as
        // destination the list is usuario, usuario, sistema, antigua, yet the expected plans name
        // each copy once.
        return {destino, usuario, sistema, antigua};
    }

    // A bundle here is a directory, never a single file. A failed ASSERT returns from this helper
    // only, and the calling test carries on.
    static void bundle(const juce::File& carpeta, const juce::String& nombre,
                       const juce::String& version = {})
    {
        const auto b = carpeta.getChildFile(nombre);
        ASSERT_TRUE(b.getChildFile("Contents/Resources").createDirectory());
        // An empty version writes no moduleinfo.json at all, which gives a bundle whose version
        // cannot be read.
        if (version.isNotEmpty())
            escribir(b.getChildFile("Contents/Resources/moduleinfo.json"),
                     "{\"Version\": \"" + version + "\"}");
    }

    // The bundle name is set both on the task and in its datos, as the planners receive the two
    // together.
    TareaPreparada tarea(ClaseDeTarea clase, const juce::File& destino,
                         const juce::String& nombre = "Torvela.vst3")
    {
        TareaPreparada t;
        t.clase = clase;
        t.bundle = nombre;
        t.datos.bundle = nombre;
        t.etiqueta = "trv";
        t.carpetaDestino = destino.getFullPathName();
        return t;
    }

    // The plan as "tipo origen>destino" lines, paths relative to the test root.
    juce::String plan(const TareaPreparada& t)
    {
        // With a root of /r, a removal of /r/antigua/Torvela.vst3 reads "quitar
        // >antigua/Torvela.vst3 0": the origin is empty and the last number is grupo. Paths
        // outside the root, such as /tmp/nuevo, stay absolute. Line order is operation order, so
        // the comparisons also pin the sequence.
        juce::StringArray lineas;
        const auto r = raiz.getFullPathName() + "/";
        for (const auto& o : t.operaciones)
            lineas.add(o.tipo + " " + o.origen.replace(r, "") + ">" + o.destino.replace(r, "") + " " +
                       juce::String(o.grupo));
        return lineas.joinIntoString("\n");
    }
};

// The destination is free, so the install needs no rights, and a leftover copy in a protected
// folder is not reason enough to ask for them. That copy is left out of the plan.
TEST_F(Planes, InstalacionSinPermisoDejaLasCopiasProtegidas)
{
    bundle(sistema, "Torvela.vst3");
    bundle(antigua, "Torvela.vst3");
    protegidas = {sistema.getFullPathName()};
    auto t = tarea(claseInstalar, usuario);
    planearInstalacion(t, "/tmp/nuevo/Torvela.vst3", carpetas(usuario), admin());
    EXPECT_FALSE(t.requiereAdmin);
    EXPECT_EQ(plan(t), "poner /tmp/nuevo/Torvela.vst3>casa/.vst3/Torvela.vst3 0\n"
                       "quitar >antigua/Torvela.vst3 0");
}

// Here the destination itself needs rights. Once they are required anyway, the copy in the other
// protected folder is removed too, unlike in the test above.
TEST_F(Planes, InstalacionConPermisoQuitaTodasLasCopias)
{
    bundle(usuario, "Torvela.vst3");
    bundle(antigua, "Torvela.vst3");
    protegidas = {sistema.getFullPathName(), antigua.getFullPathName()};
    auto t = tarea(claseInstalar, sistema);
    planearInstalacion(t, "/n/Torvela.vst3", carpetas(sistema), admin());
    EXPECT_TRUE(t.requiereAdmin);
    EXPECT_EQ(plan(t), "poner /n/Torvela.vst3>sistema/Torvela.vst3 0\n"
                       "quitar >casa/.vst3/Torvela.vst3 0\n"
                       "quitar >antigua/Torvela.vst3 0");
}

TEST_F(Planes, NombresAnteriores)
{
    bundle(usuario, "Viejo.vst3");
    bundle(sistema, "Viejo.vst3");
    bundle(antigua, "Viejo.vst3");
    bundle(antigua, "Otro.vst3");
    // The copy already in the destination gets no "quitar" of its own, even though its name is
    // also listed among the former ones; the "poner" covers that path.
    bundle(usuario, "Nuevo.vst3"); // an earlier install of the new bundle itself
    escribir(usuario.getChildFile("Archivo.vst3"), "un archivo, no un bundle");
    protegidas = {sistema.getFullPathName()};
    auto t = tarea(claseInstalar, usuario, "Nuevo.vst3");
    t.datos.anteriores = {"Viejo.vst3", "Archivo.vst3", "Otro.vst3", "Nuevo.vst3"};
    planearInstalacion(t, "/n/Nuevo.vst3", carpetas(usuario), admin());
    EXPECT_FALSE(t.requiereAdmin);
    // The protected copy of a former name stays; a plain file is no bundle; the
    // new bundle's own name is never removed.
    EXPECT_EQ(plan(t), "poner /n/Nuevo.vst3>casa/.vst3/Nuevo.vst3 0\n"
                       "quitar >casa/.vst3/Viejo.vst3 0\n"
                       "quitar >antigua/Viejo.vst3 0\n"
                       "quitar >antigua/Otro.vst3 0");
}

// A former name is removed from a protected folder when that folder is the destination, since
// placing the new bundle there already needs rights. The new bundle comes first, the removal
// after.
TEST_F(Planes, NombreAnteriorEnLaCarpetaProtegidaDeDestino)
{
    bundle(sistema, "Viejo.vst3");
    protegidas = {sistema.getFullPathName()};
    auto t = tarea(claseInstalar, sistema, "Nuevo.vst3");
    t.datos.anteriores = {"Viejo.vst3"};
    planearInstalacion(t, "/n/Nuevo.vst3", carpetas(sistema), admin());
    EXPECT_EQ(plan(t), "poner /n/Nuevo.vst3>sistema/Nuevo.vst3 0\nquitar >sistema/Viejo.vst3 0");
}

TEST_F(Planes, Desinstalacion)
{
    bundle(usuario, "Torvela.vst3");
    bundle(sistema, "Torvela.vst3");
    auto t = tarea(claseDesinstalar, usuario);
    planearDesinstalacion(t, carpetas(usuario), admin());
    EXPECT_EQ(plan(t), "quitar >casa/.vst3/Torvela.vst3 0\nquitar >sistema/Torvela.vst3 0");
    EXPECT_FALSE(t.requiereAdmin);

    // Same disk, new rule: an uninstall has to take every copy, so one in a protected folder makes
    // the whole task need rights instead of being skipped as an install does.
    protegidas = {sistema.getFullPathName()};
    auto u = tarea(claseDesinstalar, usuario);
    planearDesinstalacion(u, carpetas(usuario), admin());
    EXPECT_TRUE(u.requiereAdmin);

    // sistema is still protected, but no folder holds this bundle. Rights follow from copies
    // found, not from folders searched.
    auto v = tarea(claseDesinstalar, usuario, "Ninguno.vst3");
    planearDesinstalacion(v, carpetas(usuario), admin());
    EXPECT_TRUE(v.operaciones.empty());
    EXPECT_FALSE(v.requiereAdmin);
}

TEST_F(Planes, MovimientoEligeLaVersionMasNueva)
{
    // The versions are chosen so that number and text order disagree: 1.10 is newer than 1.2,
    // though as plain text it would sort before it.
    bundle(usuario, "Torvela.vst3", "1.2");
    bundle(antigua, "Torvela.vst3", "1.10");
    auto t = tarea(claseMover, sistema);
    planearMovimiento(t, carpetas(sistema), admin());
    // The moved copy has no "quitar" line, because the move already takes it out of antigua. Only
    // the older one in usuario needs removing.
    EXPECT_EQ(plan(t), "mover " + antigua.getFullPathName().replace(raiz.getFullPathName() + "/", "") +
                           "/Torvela.vst3>sistema/Torvela.vst3 0\nquitar >casa/.vst3/Torvela.vst3 0");
    EXPECT_FALSE(t.requiereAdmin);

    // A copy in a protected folder asks for rights even into a free folder.
    protegidas = {antigua.getFullPathName()};
    auto u = tarea(claseMover, sistema);
    planearMovimiento(u, carpetas(sistema), admin());
    EXPECT_TRUE(u.requiereAdmin);
}

TEST_F(Planes, MovimientoNuncaBajaDeVersion)
{
    // A null version means no bundle in that folder; an empty one means a bundle without a
    // readable version.
    struct Caso
    {
        const char* enDestino;
        const char* enUsuario;
        const char* enAntigua;
        const char* esperado;
    };
    for (const auto& c : {
             // In order: 2.0 in the destination beats 1.5, so nothing moves and the older copy
             // goes. With no readable versions the destination's copy wins the tie. 1.0.1 beats
             // 1.0, and of two equal copies the one in usuario, earlier in the folder list, is
             // moved. With no copies the plan is empty.
             Caso{"2.0", "1.5", nullptr, "quitar >casa/.vst3/Torvela.vst3 0"},
             Caso{"", "", "", "quitar >casa/.vst3/Torvela.vst3 0\nquitar >antigua/Torvela.vst3 0"},
             Caso{"1.0", "1.0.1", "1.0.1",
                  "mover casa/.vst3/Torvela.vst3>sistema/Torvela.vst3 0\nquitar >antigua/Torvela.vst3 0"},
             Caso{nullptr, nullptr, nullptr, ""},
         })
    {
        // The cases share one disk, so copies from the previous case must go first or they would
        // count as candidates in this one.
        for (auto& f : {sistema, usuario, antigua})
            f.getChildFile("Torvela.vst3").deleteRecursively();
        if (c.enDestino)
            bundle(sistema, "Torvela.vst3", c.enDestino);
        if (c.enUsuario)
            bundle(usuario, "Torvela.vst3", c.enUsuario);
        if (c.enAntigua)
            bundle(antigua, "Torvela.vst3", c.enAntigua);
        auto t = tarea(claseMover, sistema);
        planearMovimiento(t, carpetas(sistema), admin());
        EXPECT_EQ(plan(t), c.esperado) << c.esperado;
    }
}

#ifndef _WIN32
// A folder reached through a link (~/.vst3 kept on a second disk) is one
// folder, whichever spelling is the install folder: no plan removes or moves
// a bundle onto itself.
TEST_F(Planes, CarpetaEnlazadaEsUnaSola)
{
    const auto datos = raiz.getChildFile("datos");
    ASSERT_TRUE(datos.createDirectory());
    // SetUp made a real folder at this path, and the link needs the place free.
    ASSERT_TRUE(usuario.deleteRecursively());
    ASSERT_TRUE(datos.createSymbolicLink(usuario, true));
    // Written once through datos, the bundle is now visible under both spellings. A planner
    // comparing paths as text would see two copies.
    bundle(datos, "Torvela.vst3", "1.0");
    // Each spelling takes a turn as the destination, with the other listed as if it were a
    // separate folder.
    for (const auto& [destino, otra] : {std::pair{datos, usuario}, std::pair{usuario, datos}})
    {
        const juce::Array<juce::File> carpetas{destino, otra, sistema};
        // The plan has to use the spelling of the chosen destination, whichever it is.
        const auto en = destino.getFileName() == "datos" ? juce::String("datos") : juce::String("casa/.vst3");

        auto mover = tarea(claseMover, destino);
        planearMovimiento(mover, carpetas, admin());
        // The only copy is already in place, so there is nothing to move and nothing to remove.
        EXPECT_EQ(plan(mover), "") << en;

        auto instalar = tarea(claseInstalar, destino, "Torvela2.vst3");
        instalar.datos.anteriores.add("Torvela.vst3");
        // The new bundle already exists, so it also shows up through the other spelling. Removing
        // it there would delete what "poner" has just placed; only the former name may be removed,
        // and once.
        bundle(datos, "Torvela2.vst3", "1.0");
        planearInstalacion(instalar, "/tmp/nuevo/Torvela2.vst3", carpetas, admin());
        EXPECT_EQ(plan(instalar), "poner /tmp/nuevo/Torvela2.vst3>" + en + "/Torvela2.vst3 0\nquitar >" + en +
                                      "/Torvela.vst3 0")
            << en;
        datos.getChildFile("Torvela2.vst3").deleteRecursively();

        auto quitar = tarea(claseDesinstalar, destino);
        planearDesinstalacion(quitar, carpetas, admin());
        EXPECT_EQ(plan(quitar), "quitar >" + en + "/Torvela.vst3 0") << en;
    }
}
#endif

// preparar end to end: the standard folders of the test environment.
class Preparar : public EntornoDePrueba
{
protected:
    // Tests that fetch nothing never start it.
    ServidorDePrueba servidor;
    RegistroDeAvisos registro;

    // An install of Torvela 3.1 from this server's /zip, vouched for by its list.
    Tarea instalacion(const juce::String& sha256)
    {
        Tarea t;
        t.clase = claseInstalar;
        // The task and its datos carry the same bundle name, and sku doubles as the label. Version
        // and hash repeat what the test publishes for this sku.
        t.etiqueta = t.datos.sku = "trv";
        t.bundle = t.datos.bundle = "Torvela.vst3";
        t.datos.url = servidor.direccion("/zip");
        t.datos.version = "3.1";
        t.datos.sha256 = sha256;
        t.datos.servicio = servidor.direccion("");
        return t;
    }
};

TEST_F(Preparar, BundleInvalidoEnCualquierClase)
{
    // Twelve combinations: each kind of task with an empty name, one lacking the .vst3 ending, one
    // starting with a dot and one containing a path separator. The refusal comes before any phase
    // is reported.
    for (ClaseDeTarea clase : {claseInstalar, claseMover, claseDesinstalar})
        for (const auto* nombre : {"", "Torvela", ".x.vst3", "a/b.vst3"})
        {
            Tarea t;
            t.clase = clase;
            t.bundle = nombre;
            t.datos.bundle = nombre;
            t.datos.url = "http://127.0.0.1:1/x";
            const auto p = preparar(t, registro.seguimiento());
            EXPECT_EQ(p.error, juce::String::fromUTF8("Plugin inválido.")) << clase << nombre;
            EXPECT_TRUE(p.operaciones.empty());
        }
    EXPECT_TRUE(registro.fases().isEmpty());
}

// A chosen folder that has gone (an external disk unplugged) is never made
// again behind the user's back: installs and moves stop before anything is
// fetched, with a sentence that names it; the standard folders are made.
TEST_F(Preparar, CarpetaElegidaQueFaltaNoSeCrea)
{
    const auto ida = raiz.getChildFile("disco/vst");
    // The settings go straight to the file, so anything read earlier is dropped before preparar
    // looks for the chosen folder.
    escribir(archivoDeConfiguracion(), R"({"modo": "otra", "carpeta": ")" + ida.getFullPathName() + R"("})");
    olvidarConfiguracionLeida();
    for (ClaseDeTarea clase : {claseInstalar, claseMover})
    {
        Tarea t;
        t.clase = clase;
        t.bundle = t.datos.bundle = "Torvela.vst3";
        t.datos.url = "http://127.0.0.1:1/x";
        const auto p = preparar(t, registro.seguimiento());
        EXPECT_EQ(p.error,
                  juce::String::fromUTF8("La carpeta de instalación ") + ida.getFullPathName() +
                      juce::String::fromUTF8(" no está: si es un disco externo, quizá no está conectado. "
                                             "Conéctalo, o elige otra carpeta en Configuración."))
            << clase;
        EXPECT_TRUE(p.operaciones.empty());
    }
    // Checks the parent, so not even part of the missing path may have been created.
    EXPECT_FALSE(raiz.getChildFile("disco").exists());
    EXPECT_TRUE(registro.fases().isEmpty());
}

// A package whose bundle cannot fit in the install folder is not downloaded.
TEST_F(Preparar, SinLugarEnLaCarpetaNoSeDescarga)
{
    // Atomic because the server answers on its own threads while the test reads the count.
    std::atomic<int> pedidos{0};
    servidor.http.Get("/zip",
                      [&](const httplib::Request&, httplib::Response& r)
                      {
                          ++pedidos;
                          r.set_content("zip", "a/b");
                      });
    // The largest size a signed list may give.
    const auto enorme = juce::int64{1} << 40;
    // The test needs a disk on which the package cannot fit. It is skipped from 90% of the size
    // upwards: 2^40 is 1,099,511,627,776 bytes, so from 989,560,464,999 bytes free.
    if (espacioLibreEn(carpetaVst3Usuario()) >= enorme - enorme / 10)
        GTEST_SKIP() << "this disk has a tebibyte free";
    const auto sha = juce::String::repeatedString("ab", 32);
    lista_de_prueba::Publicacion publicacion;
    // The size that matters comes from the published list. The route itself would answer with
    // three bytes, so a refusal cannot stem from the download.
    publicacion.anadir({"trv", "Torvela.vst3", "3.1", sha, enorme});
    publicacion.servirEn(servidor.http);
    servidor.iniciar();

    const auto p = preparar(instalacion(sha), registro.seguimiento());
    EXPECT_TRUE(
        p.error.startsWith(juce::String::fromUTF8("No hay lugar para instalar el plugin: su paquete ocupa ")))
        << p.error;
    EXPECT_TRUE(p.error.contains(" y en " + carpetaVst3Usuario().getFullPathName() + " quedan ")) << p.error;
    EXPECT_TRUE(p.operaciones.empty());
    EXPECT_EQ(pedidos.load(), 0);
    // Other phases may have been reported by then; only the download must not have begun.
    EXPECT_FALSE(registro.fases().contains("descargando"));
}

TEST_F(Preparar, InstalacionCompleta)
{
    juce::MemoryBlock zip;
    {
        juce::TemporaryFile temporal;
        // The bundle is called Carpeta.vst3 inside the package, while the task asks for
        // Torvela.vst3, so the test also covers the change of name.
        ASSERT_TRUE(escribirZip(temporal.getFile(), bundleDePrueba("Carpeta.vst3", "3.1")));
        temporal.getFile().loadFileAsData(zip);
    }
    // The routes capture this string and the page by reference, so both have to live as long as
    // requests can arrive.
    const std::string cuerpo(static_cast<const char*>(zip.getData()), zip.getSize());
    const std::string pagina = "<html>404</html>";
    servidor.http.Get("/zip",
                      [&](const httplib::Request&, httplib::Response& r) { r.set_content(cuerpo, "a/b"); });
    servidor.http.Get("/html",
                      [&](const httplib::Request&, httplib::Response& r) { r.set_content(pagina, "a/b"); });
    // Both signed: what the page is, is the unpacking's to find.
    lista_de_prueba::Publicacion publicacion;
    publicacion.anadir(
        {"trv", "Torvela.vst3", "3.1", sha256De(cuerpo), static_cast<juce::int64>(cuerpo.size())});
    publicacion.anadir(
        {"trv", "Torvela.vst3", "3.2", sha256De(pagina), static_cast<juce::int64>(pagina.size())});
    publicacion.servirEn(servidor.http);
    servidor.iniciar();

    auto t = instalacion(sha256De(cuerpo));
    // Tells which entry of the package is the bundle, as its name there differs from the installed
    // one.
    t.datos.ruta = "Carpeta.vst3";
    const auto p = preparar(t, registro.seguimiento());
    // Fatal on failure, like the size check below, since the later lines index the first
    // operation.
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.carpetaDestino, carpetaVst3Usuario().getFullPathName());
    ASSERT_EQ(p.operaciones.size(), 1u);
    // Only the bundle, unpacked straight beside its place: placing it is a rename.
    EXPECT_EQ(p.operaciones[0].tipo, "colocar");
    EXPECT_EQ(p.operaciones[0].origen, p.carpetaTemporal);
    EXPECT_TRUE(juce::File(p.carpetaTemporal).getFileName().startsWith("Torvela.vst3.nuevo-"));
    EXPECT_EQ(juce::File(p.carpetaTemporal).getParentDirectory(), carpetaVst3Usuario());
    EXPECT_EQ(p.operaciones[0].destino, carpetaVst3Usuario().getFullPathName() + "/Torvela.vst3");
    // The unpacked folder is the bundle itself, with Contents directly under it and no
    // Carpeta.vst3 level between.
    EXPECT_TRUE(juce::File(p.operaciones[0].origen)
                    .getChildFile("Contents/Resources/moduleinfo.json")
                    .existsAsFile());
    EXPECT_FALSE(p.requiereAdmin);
    // The work folder keeps nothing of it: neither the package nor an unpacked copy.
    EXPECT_TRUE(
        carpetaDeTrabajo().findChildFiles(juce::File::findFilesAndDirectories, false, "nuevo-*").isEmpty());
    EXPECT_FALSE(carpetaDeTrabajo().getChildFile("trv.zip").exists());
    // The one place where a plan is carried out. Afterwards the installed bundle reports 3.1 and
    // the temporary folder is gone, having become the bundle.
    EXPECT_EQ(ejecutarOperaciones(p.operaciones), std::vector<CodigoDeOperacion>{CodigoDeOperacion::hecha});
    EXPECT_EQ(leerVersion(carpetaVst3Usuario().getChildFile("Torvela.vst3")), "3.1");
    EXPECT_FALSE(juce::File(p.carpetaTemporal).exists());

    // Hash and size match the list for 3.2, so the page passes as the published package and fails
    // only because it is no archive.
    t.datos.url = servidor.direccion("/html");
    t.datos.version = "3.2";
    t.datos.sha256 = sha256De(pagina);
    const auto q = preparar(t, registro.seguimiento());
    EXPECT_EQ(q.error, juce::String::fromUTF8("El archivo descargado está dañado."));
    EXPECT_TRUE(q.operaciones.empty());
}

TEST_F(Preparar, ReparaLasCarpetasAntesDePlanear)
{
    // A bundle left set aside by a replacement that was cut short is back
    // under its own name, so the uninstall plan sees it and removes it.
    const auto apartado = carpetaVst3Usuario().getChildFile("Torvela.vst3.viejo-1700000000000");
    // Only the set-aside name exists on disk. If planning came before the repair, no Torvela.vst3
    // would be found and the plan would be empty.
    escribir(apartado.getChildFile("Contents/Resources/moduleinfo.json"), "{}");
    Tarea t;
    t.clase = claseDesinstalar;
    t.etiqueta = t.datos.sku = "trv";
    t.bundle = t.datos.bundle = "Torvela.vst3";
    const auto p = preparar(t, registro.seguimiento());
    EXPECT_EQ(p.error, "");
    EXPECT_FALSE(apartado.exists());
    ASSERT_EQ(p.operaciones.size(), 1u);
    EXPECT_EQ(p.operaciones[0].tipo, "quitar");
    EXPECT_EQ(p.operaciones[0].destino, carpetaVst3Usuario().getFullPathName() + "/Torvela.vst3");
}
