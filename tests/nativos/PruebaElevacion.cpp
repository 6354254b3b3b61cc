/*
 * Exercises file operations that need administrator rights, from the request to the message the
 * user reads. A batch of prepared jobs becomes one JSON plan in the work folder, a launcher
 * receives an option and the plan's path, and the elevated side runs the plan and leaves one code
 * per operation in a result file beside it. Those codes are read back in plan order and turned
 * into one message per job, where an empty message means success. The first fixture swaps the
 * launcher for lambdas, the second runs plans directly, and the third starts a scripted pkexec on
 * platforms other than Windows.
 */
#include "Motor/EstadoLocal/ArchivoJson.h"
#include "Motor/Archivos/LoteElevado.h"
#include "EntornoDePrueba.h"
#include "Motor/Archivos/Operaciones.h"
#include "Plataforma/Archivos.h"
#include "Plataforma/Entorno.h"
#include "RegistroDeAvisos.h"
#include "Motor/EstadoLocal/Ubicaciones.h"

#ifndef _WIN32
#include <future>
#include <thread>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace center;

// Fixture for whole batches. No administrator prompt appears, because each test hands ejecutarLote
// a launcher that either runs the plan in this process, writes chosen codes, or reports a launch
// failure.
class Lote : public EntornoDePrueba
{
protected:
    RegistroDeAvisos registro;
    juce::File destino;
    // Counts calls to the fake launchers over a whole test, so it adds up across several
    // ejecutarLote calls and is not reset between them.
    int lanzamientos = 0;
    // The plan as it stood during the launch. It has to be captured then, since the batch deletes
    // the file before it returns.
    juce::var planVisto;
    juce::StringArray parametrosVistos;

    void SetUp() override
    {
        EntornoDePrueba::SetUp();
        destino = raiz.getChildFile("destino");
    }

    // Creates a small bundle on disk and returns its full path, so an operation that uses it has a
    // real source. Tests that want a missing source pass a literal path instead.
    juce::String origen(const juce::String& nombre)
    {
        const auto b = raiz.getChildFile("origen").getChildFile(nombre);
        escribir(b.getChildFile("Contents/Resources/moduleinfo.json"), "{}");
        return b.getFullPathName();
    }

    // Builds a job marked as needing administrator rights. The destination folder is fixed to
    // `destino` even when a test's operations point elsewhere, and the label only reflects the
    // number of operations: two give "job2".
    TareaPreparada trabajo(ClaseDeTarea clase, std::vector<Operacion> operaciones)
    {
        TareaPreparada t;
        t.clase = clase;
        t.etiqueta = "job" + juce::String(static_cast<int>(operaciones.size()));
        t.carpetaDestino = destino.getFullPathName();
        t.operaciones = std::move(operaciones);
        t.requiereAdmin = true;
        return t;
    }

    Operacion colocar(const juce::String& de, const juce::String& nombre)
    {
        // The group is left at 0 for every job. The batch renumbers it by the job's position when
        // it writes the plan, which is why the second job's operation shows up there as group 1.
        return {"poner", de, destino.getChildFile(nombre).getFullPathName(), 0};
    }

    // The elevated copy, run here: what the platform's prompt would start.
    Lanzador copiaEnEsteProceso()
    {
        // parametros[0] is the option and parametros[1] the plan's path. The return value of
        // ejecutarPlan is dropped and 0 reported, so the messages under test come from the result
        // file alone.
        return [this](const juce::File&, const juce::StringArray& parametros, void*)
        {
            ++lanzamientos;
            parametrosVistos = parametros;
            // Read before the plan runs and the batch cleans up; afterwards only the path in
            // parametrosVistos is left.
            planVisto = leerJson(juce::File(parametros[1]));
            ejecutarPlan(juce::File(parametros[1]));
            return plataforma::Lanzamiento{plataforma::ResultadoDeLanzamiento::terminado, 0};
        };
    }

    // A copy that writes the given codes, or nothing.
    Lanzador copiaQueEscribe(std::optional<std::vector<int>> codigos)
    {
        // The codes are captured by value because the lambda is called after this method has
        // returned. The plan itself is never run, so sources that do not exist are fine with this
        // launcher.
        return [this, codigos](const juce::File&, const juce::StringArray& parametros, void*)
        {
            ++lanzamientos;
            if (codigos)
            {
                juce::Array<juce::var> lista;
                for (auto c : *codigos)
                    lista.add(c);
                auto* o = new juce::DynamicObject();
                o->setProperty("codigos", lista);
                // Written where the batch looks for it, at a path derived from the plan's. With no
                // codes given the file is not created at all, which stands for a copy that died
                // before finishing.
                escribirJson(archivoDeResultado(juce::File(parametros[1])), juce::var(o));
            }
            return plataforma::Lanzamiento{plataforma::ResultadoDeLanzamiento::terminado, 0};
        };
    }

    // Counts whatever is left in the work folder. Zero after a batch means that both the plan and
    // its result were removed, also when the launch failed.
    int archivosDeTrabajo()
    {
        return carpetaDeTrabajo().getNumberOfChildFiles(juce::File::findFilesAndDirectories);
    }
};

// Two jobs share one launch, yet a failure stays within its own group: three operations go into
// the plan as groups 0, 0 and 1, and only the first group is stopped.
TEST_F(Lote, DosTrabajosEnUnPlanConSusGrupos)
{
    // The first job fails at its first operation (no source); its second is
    // skipped; the second job still runs.
    std::vector<TareaPreparada> pendientes{
        trabajo(claseInstalar, {colocar("/no/existe/A.vst3", "A.vst3"), colocar(origen("B.vst3"), "B.vst3")}),
        trabajo(claseMover, {colocar(origen("C.vst3"), "C.vst3")})};
    const auto mensajes = ejecutarLote(pendientes, registro.seguimiento(), nullptr, copiaEnEsteProceso());

    ASSERT_EQ(mensajes.size(), 2u);
    // Code 1 is what the missing source gives. The job's message comes from that failure, not from
    // the skipped operation after it.
    EXPECT_EQ(mensajes[0], mensajeDeResultado(1, claseInstalar, destino.getFullPathName()));
    EXPECT_EQ(mensajes[1], "");
    // B has a valid source, so its absence can only mean that it was skipped after A failed.
    EXPECT_FALSE(destino.getChildFile("B.vst3").exists());
    EXPECT_TRUE(destino.getChildFile("C.vst3/Contents/Resources/moduleinfo.json").existsAsFile());

    EXPECT_EQ(lanzamientos, 1);
    EXPECT_EQ(parametrosVistos[0], "--velmorand-operaciones-varias"); // an install and a move
    const auto plan = juce::File(parametrosVistos[1]);
    EXPECT_EQ(plan.getParentDirectory(), carpetaDeTrabajo());
    EXPECT_TRUE(plan.getFileName().matchesWildcard("plan-*.json", false));
    // The wildcard accepts a middle part of any length, so this also pins it to 13 characters: 10
    // for "plan-.json" plus 13 makes 23.
    EXPECT_EQ(plan.getFileName().length(), juce::String("plan-.json").length() + 13);
    const auto* ops = planVisto["operaciones"].getArray();
    ASSERT_NE(ops, nullptr);
    ASSERT_EQ(ops->size(), 3);
    EXPECT_EQ(static_cast<int>((*ops)[0]["grupo"]), 0);
    EXPECT_EQ(static_cast<int>((*ops)[1]["grupo"]), 0);
    EXPECT_EQ(static_cast<int>((*ops)[2]["grupo"]), 1);
    EXPECT_EQ((*ops)[2]["tipo"].toString(), "poner");
    // One notice per job, although the permission is asked for only once.
    EXPECT_EQ(registro.fases(), juce::StringArray({"permiso", "permiso"}));
    EXPECT_EQ(archivosDeTrabajo(), 0); // plan and result both gone
}

// The flag tells the prompt what the batch does; each one runs the plan.
TEST_F(Lote, LaOpcionNombraLaClaseDelLote)
{
    // A batch of a single class gets that class's option, however many jobs it has; as soon as two
    // classes meet, in any order, it gets the "varias" one.
    const struct
    {
        std::vector<ClaseDeTarea> clases;
        const char* opcion;
    } casos[] = {
        {{claseInstalar}, "--velmorand-operaciones"},
        {{claseInstalar, claseInstalar}, "--velmorand-operaciones"},
        {{claseMover}, "--velmorand-operaciones-mover"},
        {{claseMover, claseMover}, "--velmorand-operaciones-mover"},
        {{claseDesinstalar}, "--velmorand-operaciones-desinstalar"},
        {{claseDesinstalar, claseInstalar}, "--velmorand-operaciones-varias"},
        {{claseInstalar, claseDesinstalar, claseInstalar}, "--velmorand-operaciones-varias"},
    };
    // Runs on across the cases so that each job has its own bundle name and no case finds a
    // destination left by an earlier one.
    int n = 0;
    for (const auto& caso : casos)
    {
        std::vector<TareaPreparada> pendientes;
        for (const auto clase : caso.clases)
        {
            const auto nombre = "P" + juce::String(++n) + ".vst3";
            pendientes.push_back(trabajo(clase, {colocar(origen(nombre), nombre)}));
        }
        const auto mensajes = ejecutarLote(pendientes, registro.seguimiento(), nullptr, copiaEnEsteProceso());
        EXPECT_EQ(parametrosVistos[0], caso.opcion);
        EXPECT_TRUE(esOpcionDeOperaciones(parametrosVistos[0]));
        for (const auto& m : mensajes)
            EXPECT_EQ(m, "") << caso.opcion;
    }
    // Only the exact options count. A known prefix with an empty or unknown ending must not be
    // taken for a request to run operations.
    EXPECT_FALSE(esOpcionDeOperaciones("--velmorand-operaciones-"));
    EXPECT_FALSE(esOpcionDeOperaciones("--velmorand-operaciones-instalar"));
}

// Covers each way the permission step can end without running the plan, and the sentence each
// class of job then gets. The job list is const and reused, so the answers differ only through the
// environment variable or the launcher.
TEST_F(Lote, PruebasDelPermiso)
{
    const auto pendientes =
        std::vector<TareaPreparada>{trabajo(claseInstalar, {colocar(origen("A.vst3"), "A.vst3")}),
                                    trabajo(claseMover, {colocar(origen("B.vst3"), "B.vst3")}),
                                    trabajo(claseDesinstalar, {colocar(origen("C.vst3"), "C.vst3")})};
    // Literals with accents or «» go through fromUTF8, because juce::String built straight from a
    // char pointer expects plain ASCII.
    const auto pista = juce::String::fromUTF8(" Para no tener que dar permiso, elige «Solo para mi usuario» "
                                              "en Configuración (menú de la izquierda).");
#ifdef _WIN32
    const auto no = "Windows no dio el permiso de administrador, así que el plugin no se ";
#else
    const auto no = "Linux no dio el permiso de administrador, así que el plugin no se ";
#endif

    // With this value the batch behaves as if the user had refused, without calling the launcher;
    // the count further down stays at 0.
    poner("VELMORAND_PRUEBA_UAC", "cancelar");
    auto m = ejecutarLote(pendientes, registro.seguimiento(), nullptr, copiaEnEsteProceso());
    EXPECT_EQ(m[0], juce::String::fromUTF8(no) + juce::String::fromUTF8("instaló.") + pista);
    EXPECT_EQ(m[1], juce::String::fromUTF8(no) + juce::String::fromUTF8("movió.") + pista);
    // Uninstalling gets no hint about the per-user folder, unlike installing and moving.
    EXPECT_EQ(m[2], juce::String::fromUTF8(no) + juce::String::fromUTF8("desinstaló."));

    poner("VELMORAND_PRUEBA_UAC", "error");
    m = ejecutarLote(pendientes, registro.seguimiento(), nullptr, copiaEnEsteProceso());
    for (const auto& mensaje : m)
        EXPECT_EQ(mensaje, "No se pudo pedir el permiso de administrador (error 5).");
    EXPECT_EQ(lanzamientos, 0);
    // A batch that never launched must clean up its plan as well.
    EXPECT_EQ(archivosDeTrabajo(), 0);

    // The value is compared exactly, so the capital letter makes it an unknown one and the real
    // path is taken: one launch, three successes. The uninstall job succeeds too, since its class
    // affects the option and wording, not the "poner" operation it carries.
    poner("VELMORAND_PRUEBA_UAC", "Cancelar");
    m = ejecutarLote(pendientes, registro.seguimiento(), nullptr, copiaEnEsteProceso());
    EXPECT_EQ(lanzamientos, 1);
    EXPECT_EQ(m, std::vector<juce::String>(3, juce::String()));

    quitar("VELMORAND_PRUEBA_UAC");
    m = ejecutarLote(pendientes, registro.seguimiento(), nullptr,
                     [](const juce::File&, const juce::StringArray&, void*) {
                         // The launcher's own error code, 13 here, must reach the sentence, unlike
                         // the fixed 5 of the simulated error above.
                         return plataforma::Lanzamiento{plataforma::ResultadoDeLanzamiento::sinArrancar, 13};
                     });
    EXPECT_EQ(m[1], "No se pudo pedir el permiso de administrador (error 13).");

    // Nobody could ask: its own sentence, never "refused".
    m = ejecutarLote(pendientes, registro.seguimiento(), nullptr,
                     [](const juce::File&, const juce::StringArray&, void*) {
                         return plataforma::Lanzamiento{plataforma::ResultadoDeLanzamiento::sinAgente, 0};
                     });
    for (const auto& mensaje : m)
        EXPECT_TRUE(mensaje.startsWith(juce::String::fromUTF8(
            "Este escritorio no tiene un programa que pida la contraseña de administrador")))
            << mensaje;
    EXPECT_TRUE(m[0].endsWith(pista)) << m[0];
}

// What the jobs are told when the copy ends normally but its codes are absent or too few. The
// first job owns code 0 and the second owns codes 1 and 2.
TEST_F(Lote, ResultadosIncompletos)
{
    const auto pendientes = std::vector<TareaPreparada>{
        trabajo(claseInstalar, {colocar("/o/A.vst3", "A.vst3")}),
        trabajo(claseInstalar, {colocar("/o/B.vst3", "B.vst3"), colocar("/o/C.vst3", "C.vst3")})};
    const auto noTermino =
        juce::String::fromUTF8("La copia con permiso de administrador no terminó. Prueba de nuevo.");

    auto m = ejecutarLote(pendientes, registro.seguimiento(), nullptr, copiaQueEscribe(std::nullopt));
    EXPECT_EQ(m, std::vector<juce::String>({noTermino, noTermino}));

    // Two codes for three operations: the first job is complete, while the second has only one of
    // its two and cannot be reported as done.
    m = ejecutarLote(pendientes, registro.seguimiento(), nullptr,
                     copiaQueEscribe(std::vector<int>{hecha, hecha}));
    EXPECT_EQ(m, std::vector<juce::String>({"", noTermino}));

    // All three codes are present. The last falls in the second job's slice, so only that job
    // fails, with the text for code 2.
    m = ejecutarLote(pendientes, registro.seguimiento(), nullptr,
                     copiaQueEscribe(std::vector<int>{hecha, hecha, enUso}));
    EXPECT_EQ(m[0], "");
    EXPECT_EQ(m[1], mensajeDeResultado(2, claseInstalar, destino.getFullPathName()));

    // An earlier failure of the job's slice wins over the missing codes.
    m = ejecutarLote(pendientes, registro.seguimiento(), nullptr,
                     copiaQueEscribe(std::vector<int>{hecha, copiaFallida}));
    EXPECT_EQ(m[1], mensajeDeResultado(3, claseInstalar, destino.getFullPathName()));
    EXPECT_EQ(archivosDeTrabajo(), 0);
}

TEST_F(Lote, CodigosQueNoSonEnterosDelRangoNoVolvieron)
{
    // Only whole numbers the executor writes count; 0 is never read from
    // anything else.
    const auto resultado = raiz.getChildFile("plan-9.resultado.json");
    // The name follows the pattern of a real result file, but leerCodigos is called on it
    // directly, with no plan behind it.
    struct Caso
    {
        const char* texto;
        std::vector<int> codigos;
    };
    // A rejected entry becomes -1 instead of being dropped, which keeps every later code lined up
    // with its operation. The accepted range ends at 9, so 10 is refused, and so is 2.0 because it
    // parses as a double. 4294967296 matters because cut to 32 bits it would be 0, which means
    // done.
    const std::vector<Caso> casos = {
        {"[null, \"en uso\", true, 2.9, {}]", {-1, -1, -1, -1, -1}},
        {"[0, 8, 9, 10, -1, 2.0, \"0\", false, [0]]", {0, 8, 9, -1, -1, -1, -1, -1, -1}},
        {"[4294967296, -4294967296, 1e3]", {-1, -1, -1}},
    };
    for (const auto& c : casos)
    {
        escribir(resultado, juce::String("{\"codigos\": ") + c.texto + "}");
        EXPECT_EQ(leerCodigos(resultado), std::optional<std::vector<int>>(c.codigos)) << c.texto;
    }
    const auto pendientes =
        std::vector<TareaPreparada>{trabajo(claseInstalar, {colocar("/o/A.vst3", "A.vst3")})};
    // Skips the launch and passes the codes straight in: a -1 must read as "did not finish", even
    // though the launch itself ended normally.
    const auto m =
        mensajesDelLote(pendientes, plataforma::ResultadoDeLanzamiento::terminado, {}, std::vector<int>{-1});
    EXPECT_EQ(m[0],
              juce::String::fromUTF8("La copia con permiso de administrador no terminó. Prueba de nuevo."));
}

// Splits a job between the user's process and the elevated one. What the user may do is done at
// once by repartirTrabajo, and only the operations on the closed folder remain for the plan.
TEST_F(Lote, LoDelUsuarioLoHaceLaCopiaDelUsuario)
{
    const auto sistema = raiz.getChildFile("sistema"), usuario = raiz.getChildFile("usuario");
    // Declares just this one folder closed. Nothing on disk is really protected, so the outcome
    // depends on the predicate and not on who runs the tests.
    const auto cerrada = [&](const juce::String& c) { return juce::File(c) == sistema; };
    escribir(sistema.getChildFile("Fuera.vst3/Contents/x.txt"), "del equipo");
    escribir(usuario.getChildFile("Dentro.vst3/Contents/x.txt"), "del usuario");
    escribir(usuario.getChildFile("Viejo.vst3/Contents/x.txt"), "viejo");
    const auto ruta = [](const juce::File& c, const char* n) { return c.getChildFile(n).getFullPathName(); };

    // Out of the closed folder: copied here, only removed there; undone when the batch fails.
    auto fuera = trabajo(claseMover, {{"mover", ruta(sistema, "Fuera.vst3"), ruta(usuario, "Fuera.vst3"), 0},
                                      {"quitar", {}, ruta(usuario, "Viejo.vst3"), 0}});
    // The job is changed in place. Of its two operations, the removal of Viejo is done here and
    // the move becomes a copy here plus a "quitar" of the source, so one operation is left for the
    // elevated side.
    EXPECT_EQ(repartirTrabajo(fuera, cerrada, {sistema}), "");
    ASSERT_EQ(fuera.operaciones.size(), 1u);
    EXPECT_EQ(fuera.operaciones[0].tipo, "quitar");
    EXPECT_EQ(fuera.operaciones[0].destino, ruta(sistema, "Fuera.vst3"));
    // Already copied before any launch, with the content of the system's bundle.
    EXPECT_EQ(usuario.getChildFile("Fuera.vst3/Contents/x.txt").loadFileAsString(), "del equipo");
    // The fake copy answers "in use" without removing anything. The batch then has to undo the
    // user's half: the new copy goes away and Viejo comes back, so the bundle does not end up in
    // both folders.
    auto m = ejecutarLote({fuera}, registro.seguimiento(), nullptr, copiaQueEscribe(std::vector<int>{enUso}));
    EXPECT_NE(m[0], "");
    EXPECT_FALSE(usuario.getChildFile("Fuera.vst3").exists());
    EXPECT_TRUE(usuario.getChildFile("Viejo.vst3").exists());
    EXPECT_TRUE(sistema.getChildFile("Fuera.vst3").exists());

    // Into it: never from the user's tree; a plain move there (not the signed
    // package a job plans) is refused before any prompt, nothing copied.
    auto dentro =
        trabajo(claseMover, {{"mover", ruta(usuario, "Dentro.vst3"), ruta(sistema, "Dentro.vst3"), 0}});
    EXPECT_TRUE(repartirTrabajo(dentro, cerrada, {sistema}).startsWith("No se encontró el paquete firmado"));
    EXPECT_FALSE(sistema.getChildFile("Dentro.vst3").exists());
    // The refusal must come before a plan or a package copy is put in the work folder.
    EXPECT_EQ(carpetaDeTrabajo().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
    EXPECT_TRUE(usuario.getChildFile("Dentro.vst3/Contents/x.txt").existsAsFile());

    // A closed folder nobody admitted: refused before any prompt.
    auto sinAdmitir = trabajo(claseInstalar, {colocar("/o/A.vst3", "A.vst3")});
    // The destination is replaced after the job is built, because the helper would place it under
    // `destino`, which is not closed. The empty list of admitted folders is what makes this case
    // fail.
    sinAdmitir.operaciones[0].destino = ruta(sistema, "A.vst3");
    EXPECT_TRUE(
        repartirTrabajo(sinAdmitir, cerrada, {}).startsWith("La carpeta " + sistema.getFullPathName()));
}

TEST_F(Lote, SinCarpetaDeTrabajoNoSeLanzaNada)
{
    // A plain file at the folder's path makes creating the folder impossible, so no plan can be
    // written. The batch must stop there instead of launching a copy with a path to nothing.
    escribir(carpetaDeTrabajo(), juce::String::fromUTF8("un archivo donde iría la carpeta"));
    const auto m = ejecutarLote({trabajo(claseInstalar, {colocar("/o/A.vst3", "A.vst3")})},
                                registro.seguimiento(), nullptr, copiaEnEsteProceso());
    EXPECT_EQ(m[0], juce::String::fromUTF8("No se pudo preparar la instalación en la carpeta temporal."));
    EXPECT_EQ(lanzamientos, 0);
}

// Fixture for the elevated side alone: it writes a plan, calls ejecutarPlan as the launched copy
// would, and checks the exit code together with the result file. Exit code 1 with no result file
// means the plan was refused as a whole.
class Plan : public EntornoDePrueba
{
protected:
    juce::File plan, destino;

    void SetUp() override
    {
        EntornoDePrueba::SetUp();
        plan = raiz.getChildFile("plan-1.json");
        destino = raiz.getChildFile("destino");
    }

    void escribirPlan(const std::vector<Operacion>& operaciones)
    {
        // ASSERT leaves only this helper, not the test that called it; the test goes on with
        // whatever plan file there is.
        ASSERT_TRUE(escribirJson(plan, documentoDePlan(operaciones), true));
    }

    std::optional<std::vector<int>> codigos() { return leerCodigos(archivoDeResultado(plan)); }

    // Removals of bundles that do not exist. Each counts as done, so a plan of any size can
    // succeed without preparing files.
    std::vector<Operacion> quitarVarios(int n)
    {
        std::vector<Operacion> ops;
        for (int i = 0; i < n; ++i)
            ops.push_back(
                {"quitar", {}, destino.getChildFile("N" + juce::String(i) + ".vst3").getFullPathName(), 0});
        return ops;
    }
};

// The number of operations must be between 1 and 500; a plan outside that range is refused whole,
// with none of it carried out.
TEST_F(Plan, QuinientosSiQuinientosUnoNo)
{
    escribirPlan(quitarVarios(500));
    EXPECT_EQ(ejecutarPlan(plan), 0);
    ASSERT_TRUE(codigos());
    EXPECT_EQ(codigos()->size(), 500u);
    EXPECT_EQ(archivoDeResultado(plan).getFileName(), "plan-1.resultado.json");

    // The earlier result must go first, or the check for no new result would find the old file.
    archivoDeResultado(plan).deleteFile();
    escribirPlan(quitarVarios(501));
    EXPECT_EQ(ejecutarPlan(plan), 1);
    EXPECT_FALSE(archivoDeResultado(plan).exists());

    escribirPlan({});
    EXPECT_EQ(ejecutarPlan(plan), 1);
    EXPECT_FALSE(archivoDeResultado(plan).exists());
}

// A relative path spoils its own operation and the rest of its group, not the plan. Group 0 gives
// unusable and skipped, group 1 is done, and group 2 is unusable; the exit code is 1, yet the
// codes are still written.
TEST_F(Plan, RutasRelativasInutilizables)
{
    const auto b = raiz.getChildFile("origen/B.vst3");
    escribir(b.getChildFile("x"), "1");
    escribirPlan({{"quitar", {}, "destino/A.vst3", 0},
                  {"poner", b.getFullPathName(), destino.getChildFile("B.vst3").getFullPathName(), 0},
                  {"poner", b.getFullPathName(), destino.getChildFile("C.vst3").getFullPathName(), 1},
                  {"poner", "origen/B.vst3", destino.getChildFile("D.vst3").getFullPathName(), 2}});
    EXPECT_EQ(ejecutarPlan(plan), 1);
    EXPECT_EQ(codigos(), (std::vector<int>{inutilizable, saltada, hecha, inutilizable}));
    EXPECT_FALSE(destino.getChildFile("B.vst3").exists());
    EXPECT_TRUE(destino.getChildFile("C.vst3/x").existsAsFile());
}

// What an earlier elevated copy cut short in the plan's folders is put right
// before the plan runs: the interactive side may not write there.
TEST_F(Plan, ReparaSusCarpetasAntes)
{
    // Leaves a bundle as an interrupted replacement would: the previous one set aside as "viejo",
    // the next one half written as "nuevo", and nothing under the real name. The repair must bring
    // back the whole one and drop the other.
    const auto ms = juce::Time::currentTimeMillis();
    escribir(destino.getChildFile("Torvela.vst3.viejo-" + juce::String(ms - 1) + "/marca"), "entero");
    escribir(destino.getChildFile("Torvela.vst3.nuevo-" + juce::String(ms) + "/marca"), "a medias");
    // The operation itself changes nothing. It names a bundle inside `destino`, and that is what
    // makes this folder one of those to repair.
    escribirPlan(quitarVarios(1));
    EXPECT_EQ(ejecutarPlan(plan), 0);
    EXPECT_EQ(destino.getChildFile("Torvela.vst3/marca").loadFileAsString(), "entero");
    EXPECT_EQ(destino.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1);
}

// A plan nested too deep is malformed: exit code 1, never a crash.
TEST_F(Plan, AnidadoDemasiadoSaleConUno)
{
    // The first filler is never closed, so it is also broken JSON. The second is balanced, and
    // only its depth of 100000 can get it refused.
    for (const auto& relleno :
         {juce::String::repeatedString("[", 400000),
          juce::String::repeatedString("{\"a\":", 100000) + "1" + juce::String::repeatedString("}", 100000)})
    {
        // The excess sits in an extra key of an otherwise valid operation. Backslashes are doubled
        // because a Windows path would not be valid inside a JSON string otherwise.
        const auto texto = R"({"operaciones": [{"tipo": "quitar", "origen": "", "destino": ")" +
                           destino.getChildFile("A.vst3").getFullPathName().replace("\\", "\\\\") +
                           R"(", "grupo": 0, "x": )" + relleno + "}]}";
        ASSERT_TRUE(plataforma::reemplazarArchivo(plan, texto.toRawUTF8(), texto.getNumBytesAsUTF8(), true));
        EXPECT_EQ(ejecutarPlan(plan), 1);
        EXPECT_FALSE(archivoDeResultado(plan).exists());
    }
}

// A bundle path beyond the Basic Multilingual Plane is carried out where it
// says, from the program's own plan and from one another writer escaped.
TEST_F(Plan, DestinoFueraDelPlanoBasico)
{
    const auto b = raiz.getChildFile("origen/B.vst3");
    escribir(b.getChildFile("x"), "1");
    const auto carpeta = destino.getChildFile(juce::String::fromUTF8("\xf0\x9f\x8e\xb9 Plugins"));
    ASSERT_TRUE(carpeta.createDirectory());
    escribirPlan({{"poner", b.getFullPathName(), carpeta.getChildFile("B.vst3").getFullPathName(), 0}});
    EXPECT_EQ(ejecutarPlan(plan), 0);
    EXPECT_TRUE(carpeta.getChildFile("B.vst3/x").existsAsFile());

    const auto enJson = [](const juce::String& t) { return t.replace("\\", "\\\\"); };
    const auto sep = enJson(juce::File::getSeparatorString());
    const auto texto = R"({"operaciones": [{"tipo": "poner", "origen": ")" + enJson(b.getFullPathName()) +
                       R"(", "destino": ")" + enJson(destino.getFullPathName()) + sep +
                       R"(\ud83c\udfb9 Plugins)" + sep + R"(C.vst3", "grupo": 0}]})";
    ASSERT_TRUE(plataforma::reemplazarArchivo(plan, texto.toRawUTF8(), texto.getNumBytesAsUTF8(), true));
    EXPECT_EQ(ejecutarPlan(plan), 0);
    EXPECT_TRUE(carpeta.getChildFile("C.vst3/x").existsAsFile());
    // Still a single entry: a badly decoded name would have created a second folder next to the
    // right one.
    EXPECT_EQ(destino.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1);
}

#ifndef _WIN32
// One byte after a valid plan is enough to refuse it: a lead byte with nothing after it, a stray
// continuation byte, or a NUL.
TEST_F(Plan, TextoQueNoEsUtf8SeRechaza)
{
    escribirPlan(quitarVarios(1));
    juce::MemoryBlock bytes;
    ASSERT_TRUE(plan.loadFileAsData(bytes));
    for (const auto* cola : {"\xF0", "\x82", "\0"})
    {
        auto malo = bytes;
        // The length is given explicitly because the NUL case would have length 0 if measured as a
        // C string.
        malo.append(cola, 1);
        ASSERT_TRUE(plataforma::reemplazarArchivo(plan, malo.getData(), malo.getSize(), true));
        EXPECT_EQ(ejecutarPlan(plan), 1);
        EXPECT_FALSE(archivoDeResultado(plan).exists());
    }
}

TEST_F(Plan, MarcaDeOrdenAlPrincipioSeAdmite)
{
    // Text editors and some shells put one before UTF-8 text.
    escribirPlan(quitarVarios(2));
    juce::MemoryBlock bytes("\xEF\xBB\xBF", 3);
    juce::MemoryBlock texto;
    ASSERT_TRUE(plan.loadFileAsData(texto));
    bytes.append(texto.getData(), texto.getSize());
    ASSERT_TRUE(plataforma::reemplazarArchivo(plan, bytes.getData(), bytes.getSize(), true));
    EXPECT_EQ(ejecutarPlan(plan), 0);
    EXPECT_EQ(codigos(), (std::vector<int>{hecha, hecha}));
}

// The plan tells a privileged process what to do, so it is accepted only as a regular file that
// belongs to the calling user and that nobody else can write.
TEST_F(Plan, SoloSeFiaDeUnPlanPrivadoDelUsuario)
{
    const auto ops = quitarVarios(1);
    escribirPlan(ops);
    EXPECT_EQ(ejecutarPlan(plan), 0);

    // Writable by the group or by others.
    for (mode_t modo : {0620, 0602})
    {
        // Written anew on each pass so that the content is good and the mode set on the next line
        // is the only reason to refuse it.
        escribirPlan(ops);
        ASSERT_EQ(::chmod(plan.getFullPathName().toRawUTF8(), modo), 0);
        // Removes the result of the successful run above, so that its absence afterwards proves
        // that nothing ran.
        archivoDeResultado(plan).deleteFile();
        EXPECT_EQ(ejecutarPlan(plan), 1) << modo;
        EXPECT_FALSE(archivoDeResultado(plan).exists());
    }

    // A link to a plan, even a good one.
    escribirPlan(ops);
    const auto enlace = raiz.getChildFile("enlace.json");
    ASSERT_TRUE(plan.createSymbolicLink(enlace, true));
    EXPECT_EQ(ejecutarPlan(enlace), 1);

    // Someone else's plan: another owner, or the pkexec caller is someone else.
    poner("PKEXEC_UID", juce::String(static_cast<int>(::getuid()) + 1));
    EXPECT_EQ(ejecutarPlan(plan), 1);
    poner("PKEXEC_UID", juce::String(static_cast<int>(::getuid())));
    EXPECT_EQ(ejecutarPlan(plan), 0);
    // Giving a file to another owner needs root, so this case runs only there. PKEXEC_UID still
    // names the real user, who no longer owns the plan.
    if (::geteuid() == 0)
    {
        ASSERT_EQ(::chown(plan.getFullPathName().toRawUTF8(), 65534, 65534), 0);
        EXPECT_EQ(ejecutarPlan(plan), 1);
    }
    // A folder, or a file that is no JSON object.
    EXPECT_EQ(ejecutarPlan(raiz), 1);
    escribir(raiz.getChildFile("roto.json"), "[1, 2");
    EXPECT_EQ(ejecutarPlan(raiz.getChildFile("roto.json")), 1);
}
#endif

#ifndef _WIN32
// The launch through pkexec, with stand-ins for pkexec on PATH.
class Lanzamiento : public EntornoDePrueba
{
protected:
    // `cuenta` is what the scripted pkexec writes: its arguments in one test, its process id in
    // the other.
    juce::File binarios, cuenta;

    void SetUp() override
    {
        EntornoDePrueba::SetUp();
        binarios = raiz.getChildFile("bin");
        cuenta = raiz.getChildFile("cuenta");
        ASSERT_TRUE(binarios.createDirectory());
    }

    // Until the condition holds, or 10 s have passed.
    template <typename Condicion> static bool esperar(Condicion condicion)
    {
        // The steady clock keeps the limit right even if the system time changes during the wait.
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condicion())
        {
            if (std::chrono::steady_clock::now() > limite)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // Installs a pkexec that appends its arguments to `cuenta`, each followed by "|", then prints
    // `errores` on standard error and exits with `codigo`. The text goes inside single quotes in
    // the script, so it must not contain one.
    void pkexecQueSale(int codigo, const juce::String& errores = {})
    {
        const auto guion = binarios.getChildFile("pkexec");
        escribir(guion, "#!/bin/sh\nprintf '%s|' \"$@\" >> '" + cuenta.getFullPathName() + "'\necho >> '" +
                            cuenta.getFullPathName() + "'\necho '" + errores + "' >&2\nexit " +
                            juce::String(codigo) + "\n");
        ASSERT_TRUE(guion.setExecutePermission(true));
        // PATH holds this folder alone, so a real pkexec can never be found. The script therefore
        // has to manage with shell builtins or absolute paths.
        poner("PATH", binarios.getFullPathName());
    }
};

TEST_F(Lanzamiento, ResultadosDePkexec)
{
    using plataforma::ResultadoDeLanzamiento;
    // One exit status and error text with the result they must give. Status 127 appears three
    // times: the text on standard error is what separates a refusal from having nobody to ask.
    struct Caso
    {
        int salida;
        ResultadoDeLanzamiento resultado;
        const char* errores = "";
    };
    // With no agent or no polkit daemon nobody ever asked: not a refusal.
    for (const auto& c :
         {Caso{0, ResultadoDeLanzamiento::terminado}, Caso{1, ResultadoDeLanzamiento::terminado},
          Caso{126, ResultadoDeLanzamiento::rechazado}, Caso{127, ResultadoDeLanzamiento::rechazado},
          Caso{127, ResultadoDeLanzamiento::sinAgente,
               "Error executing command as another user: No authentication agent found."},
          Caso{127, ResultadoDeLanzamiento::sinAgente,
               "Error getting authority: Error initializing authority: Could not connect: No such file"}})
    {
        pkexecQueSale(c.salida, c.errores);
        const auto l = plataforma::ejecutarElevado(
            juce::File("/usr/bin/programa"), {"--velmorand-operaciones", "/tmp/un plan $(x).json"}, nullptr);
        EXPECT_EQ(l.resultado, c.resultado) << c.salida;
    }
    // One argument each, never through a shell.
    EXPECT_EQ(cuenta.loadFileAsString(),
              juce::String::repeatedString(
                  "/usr/bin/programa|--velmorand-operaciones|/tmp/un plan $(x).json|\n", 6));

    // The folder does not exist, so there is no pkexec to find, and the launch reports ENOENT
    // instead of a refusal.
    poner("PATH", raiz.getChildFile("vacio").getFullPathName());
    const auto l = plataforma::ejecutarElevado(juce::File("/usr/bin/programa"), {}, nullptr);
    EXPECT_EQ(l.resultado, ResultadoDeLanzamiento::sinArrancar);
    EXPECT_EQ(l.codigo, ENOENT);
}

// Asked to stop waiting (the program is closing) while pkexec waits for the
// administrator, the wait ends at once; pkexec goes on alone, and what it
// writes afterwards on its standard error does not end it.
TEST_F(Lanzamiento, DejarDeEsperarDejaAPkexecSolo)
{
    // `permiso` is the gate the script waits for, standing in for the administrator's answer;
    // `hecho` is written only after the late line on standard error, so it shows that the script
    // survived that write.
    const auto permiso = raiz.getChildFile("permiso");
    const auto hecho = raiz.getChildFile("hecho");
    const auto guion = binarios.getChildFile("pkexec");
    escribir(guion, "#!/bin/sh\necho $$ > '" + cuenta.getFullPathName() + "'\nwhile [ ! -e '" +
                        permiso.getFullPathName() +
                        "' ]; do /bin/sleep 0.05; done\necho tarde >&2\necho listo > '" +
                        hecho.getFullPathName() + "'\n");
    ASSERT_TRUE(guion.setExecutePermission(true));
    poner("PATH", binarios.getFullPathName());

    // Atomic because this thread sets it while the launching thread polls it. It is declared
    // before the future, so it outlives the task that refers to it.
    std::atomic<bool> dejar{false};
    auto lanzamiento =
        std::async(std::launch::async,
                   [&dejar]
                   {
                       return plataforma::ejecutarElevado(juce::File("/usr/bin/programa"),
                                                          {"--velmorand-operaciones", "/tmp/p.json"}, nullptr,
                                                          [&dejar] { return dejar.load(); });
                   });
    // The shell creates the file before writing to it, so existing is not enough; an empty file
    // reads as 0 and the wait goes on until there is a real process id.
    ASSERT_TRUE(esperar([&] { return cuenta.loadFileAsString().trim().getIntValue() > 0; }));
    const auto pid = static_cast<pid_t>(cuenta.loadFileAsString().trim().getIntValue());
    dejar = true;
    ASSERT_EQ(lanzamiento.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(lanzamiento.get().resultado, plataforma::ResultadoDeLanzamiento::abandonado);
    // Signal 0 delivers nothing and only tells whether the process can still be found.
    EXPECT_EQ(::kill(pid, 0), 0) << "pkexec no siguió solo";

    // Opens the gate only after the wait was abandoned, so the write to standard error surely
    // happens with nobody waiting for the script.
    ASSERT_TRUE(permiso.create().wasOk());
    ASSERT_TRUE(esperar([&] { return hecho.loadFileAsString().trim() == "listo"; }));
    int estado = 0;
    // The script is a child of this process and the abandoned launch did not collect it, so the
    // test does. A normal exit with 0 rules out death by a signal such as SIGPIPE.
    ASSERT_EQ(::waitpid(pid, &estado, 0), pid);
    EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0);
}
#endif
