// The Windows program in operations mode, started as the elevated batch
// starts it: the executable, the flag and the plan's path in double quotes.
#include "EntornoDePrueba.h"

#include "Motor/EstadoLocal/ArchivoJson.h"
#include "Motor/Archivos/LoteElevado.h"
#include "Plataforma/Elevacion.h"
#include "Plataforma/Entorno.h"
#include "Motor/EstadoLocal/Ubicaciones.h"
#include "PaqueteDePrueba.h"
#include "Plataforma/Resumen.h"

#include <windows.h>

#include <cstring>

namespace
{
// Resolves the program from the folder of the running test executable, so the current directory
// has no say in which binary is tested. VELMORAND_PROGRAMA_RELATIVO has to come from the build as
// a path relative to that folder.
juce::File programa()
{
    return center::plataforma::ejecutableActual().getParentDirectory().getChildFile(
        VELMORAND_PROGRAMA_RELATIVO);
}

// The program's exit code, or -1 when it could not be started.
int ejecutar(const juce::String& parametros)
{
    // CreateProcessW gets no application name below, so it takes the program from the first token
    // of this line; without the quotes a path with spaces could be split at the wrong place.
    auto linea = programa().getFullPathName().quoted() + " " + parametros;
    // CreateProcessW may write into its command line, so it needs a buffer of our own, not the
    // string's constant one.
    std::wstring texto(linea.toWideCharPointer());
    STARTUPINFOW inicio{};
    inicio.cb = sizeof(inicio);
    PROCESS_INFORMATION proceso{};
    if (!CreateProcessW(nullptr, texto.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &inicio,
                        &proceso))
        return -1;
    // There is no time limit: a program that opened its window instead of ending would hold the
    // test here until someone closed it.
    WaitForSingleObject(proceso.hProcess, INFINITE);
    DWORD salida = 0;
    GetExitCodeProcess(proceso.hProcess, &salida);
    // The caller owns both handles; the exit code has to be read before the process handle goes.
    CloseHandle(proceso.hThread);
    CloseHandle(proceso.hProcess);
    return static_cast<int>(salida);
}
} // namespace

// Gives each case a work folder with an unpacked tree and a signed package, plus a VST3 folder
// admitted through the machine's registry. A case builds operations, writes them with plan(), runs
// the program with ejecutar(opcion(...)) and then reads the result with codigos(). The registry is
// shared by the whole machine, so what SetUp and the program write there has to be undone in
// TearDown.
class ProgramaWindows : public EntornoDePrueba
{
protected:
    juce::File trabajo, origen, vst;

    void SetUp() override
    {
        EntornoDePrueba::SetUp();
        trabajo = center::carpetaDeTrabajo();
        ASSERT_TRUE(trabajo.createDirectory());
        // An unpacked tree outside the VST3 folder. The cases use it only as the source of "poner"
        // operations, which they expect to be refused.
        origen = trabajo.getChildFile("nuevo-1\\Torvela.vst3");
        escribir(origen.getChildFile("Contents\\x86_64-win\\Torvela.vst3"), "binario");
        escribir(origen.getChildFile("Contents\\Resources\\moduleinfo.json"), "{\"Version\": \"1.0\"}");
        // The maker's signed package beside the plan, as the user's copy
        // leaves it for root: the only thing root installs for a user.
        const auto zip = paqueteDePrueba::zipDelBundle();
        ASSERT_TRUE(trabajo.getChildFile("paquete.zip").replaceWithData(zip.getData(), zip.getSize()));
        // The order matters from here: the digest is taken from the zip as written, the list names
        // that digest and size, and the signature covers the list's bytes. Changing the zip or the
        // list later means making the signature again, as the case of the older list does.
        digesto = center::plataforma::resumenSha256(trabajo.getChildFile("paquete.zip"));
        const auto firmada = paqueteDePrueba::lista(digesto, static_cast<juce::int64>(zip.getSize()));
        const auto firma = paqueteDePrueba::firmar(firmada, paqueteDePrueba::semillaDeDesarrollo());
        ASSERT_TRUE(trabajo.getChildFile("paquetes").replaceWithData(firmada.getData(), firmada.getSize()));
        ASSERT_TRUE(trabajo.getChildFile("paquetes.firma").replaceWithData(firma.getData(), firma.getSize()));
        vst = raiz.getChildFile("comunes\\VST3");
        // The elevated copy writes only where an administrator admits it:
        // the test's folder in the administrators' list.
        HKEY clave = nullptr;
        const auto lista =
            vst.getFullPathName() + juce::String::charToString(0) + juce::String::charToString(0);
        // True only when the key was opened and the value was written. Writing under
        // HKEY_LOCAL_MACHINE normally takes an administrator, so a plain user ends up in the skip
        // below.
        admitida =
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Velmorand\\Center", 0, nullptr, 0, KEY_SET_VALUE,
                            nullptr, &clave, nullptr) == ERROR_SUCCESS &&
            RegSetValueExW(
                clave, L"Carpetas", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(lista.toWideCharPointer()),
                static_cast<DWORD>((vst.getFullPathName().length() + 2) * sizeof(wchar_t))) == ERROR_SUCCESS;
        // Tested by the handle and not by `admitida`: the key may have been opened and the value
        // still not written.
        if (clave != nullptr)
            RegCloseKey(clave);
        // A skip in SetUp leaves out the case's body, but GoogleTest still calls TearDown.
        if (!admitida)
            GTEST_SKIP() << "Hace falta un administrador para admitir la carpeta de prueba.";
    }

    void TearDown() override
    {
        // Without this condition a skipped case would delete a list of folders that this fixture
        // never wrote.
        if (admitida)
            RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Velmorand\\Center", L"Carpetas");
        // The elevated copy's record of the newest signed list, as the case found it: none.
        RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Velmorand\\Center", L"lista-emitida");
        EntornoDePrueba::TearDown();
    }

    // Starts as false because a failed ASSERT in SetUp returns before the registry is touched, and
    // TearDown runs all the same.
    bool admitida = false;

    // Builds one entry of a plan. `grupo` ties entries together: once one fails, the later ones of
    // its group are skipped. A "quitar" has no source and passes an empty one.
    static juce::var operacion(const juce::String& tipo, const juce::String& de, const juce::String& a,
                               int grupo)
    {
        // The object is reference counted and the returned var keeps it alive, so nobody deletes
        // it by hand.
        auto* o = new juce::DynamicObject();
        o->setProperty("tipo", tipo);
        o->setProperty("origen", de);
        o->setProperty("destino", a);
        o->setProperty("grupo", grupo);
        return o;
    }

    // SHA-256 of paquete.zip, set in SetUp. The signed list and the operation must both carry this
    // same value.
    juce::String digesto;

    // Installs the signed package's Plug.vst3 as `destino`.
    juce::var paqueteFirmado(const juce::String& destino, int grupo) const
    {
        // A "paquete" operation is a plain one plus a nested object that says which entry of the
        // signed list it wants. The list and its signature go by bare file name, since they lie in
        // the plan's own folder.
        auto o = operacion("paquete", trabajo.getChildFile("paquete.zip").getFullPathName(), destino, grupo);
        auto* paquete = new juce::DynamicObject();
        // Only the first element spells out the pair's type; the braces after it are converted to
        // that type.
        for (auto [nombre, valor] : {std::pair<const char*, juce::String>{"lista", "paquetes"},
                                     {"firma", "paquetes.firma"},
                                     {"sku", "plug"},
                                     {"version", "1.0.0"},
                                     {"sha256", digesto},
                                     {"ruta", "Plug.vst3"}})
            paquete->setProperty(nombre, valor);
        // `o` refers to a shared object, so the property is added to the very operation that is
        // returned.
        o.getDynamicObject()->setProperty("paquete", juce::var(paquete));
        return o;
    }

    // Writes the operations as a plan in the work folder. A case that runs several plans gives
    // each its own name, so that a result left by one is never read as another's.
    juce::File plan(const juce::Array<juce::var>& operaciones,
                    const juce::String& nombre = "plan-1.json") const
    {
        auto* documento = new juce::DynamicObject();
        documento->setProperty("operaciones", operaciones);
        const auto archivo = trabajo.getChildFile(nombre);
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_TRUE(center::escribirJson(archivo, juce::var(documento)));
        return archivo;
    }

    static juce::var codigos(const juce::File& plan)
    {
        // One code per operation, in the plan's order. It means something only after the program
        // has run with that plan.
        return center::leerJson(center::archivoDeResultado(plan))["codigos"];
    }

    static juce::String opcion(const juce::File& plan)
    {
        // The quotes keep a path with spaces as a single argument.
        return "--velmorand-operaciones " + plan.getFullPathName().quoted();
    }
};

// Four ways to have no usable plan: no path, a bare file name, a file that does not exist and a
// plan with no operations. Each has to end with 1 and not with a window.
TEST_F(ProgramaWindows, SinPlanUtilizableTerminaConUno)
{
    // Checked first so that a missing build shows its path, instead of four unexplained -1 codes.
    ASSERT_TRUE(programa().existsAsFile()) << programa().getFullPathName();
    const auto plan = raiz.getChildFile("tmp\\VelmorandCenter\\plan-1.json");
    const auto resultado = raiz.getChildFile("tmp\\VelmorandCenter\\plan-1.resultado.json");
    escribir(plan, "{\"operaciones\": []}");
    // Without the exact flag the program starts its window (scripts/windows.sh
    // starts it so, the flag in capitals included).
    for (const auto& parametros :
         {juce::String("--velmorand-operaciones"), juce::String("--velmorand-operaciones plan-1.json"),
          "--velmorand-operaciones " + raiz.getChildFile("falta.json").getFullPathName().quoted(),
          "--velmorand-operaciones " + plan.getFullPathName().quoted()})
        EXPECT_EQ(ejecutar(parametros), 1) << parametros;
    // Even the plan that exists and parses gets no result file, since its list of operations is
    // empty.
    EXPECT_FALSE(resultado.exists());
}

TEST_F(ProgramaWindows, PlanConRutasDeWindows)
{
    const auto bundle = vst.getChildFile("Plug.vst3").getFullPathName();
    // The second operation removes a bundle that is not there, which counts as done: its code is
    // 0, like the installation's.
    const auto bueno = plan({paqueteFirmado(bundle, 0),
                             operacion("quitar", "", vst.getChildFile("Falta.vst3").getFullPathName(), 0)});
    EXPECT_EQ(ejecutar(opcion(bueno)), 0);
    EXPECT_EQ(codigos(bueno), juce::var(juce::Array<juce::var>{0, 0}));
    // The version shows that the files came out of the signed zip; the tree SetUp wrote by hand
    // says 1.0.
    EXPECT_EQ(juce::File(bundle).getChildFile("Contents\\Resources\\moduleinfo.json").loadFileAsString(),
              "{\"Version\": \"1.0.0\"}");

    // Never a tree the user prepared, not even from an unpack folder.
    const auto arbol = plan(
        {operacion("poner", origen.getFullPathName(), vst.getChildFile("Torvela.vst3").getFullPathName(), 0)},
        "plan-3.json");
    // The destination is the admitted folder, so it is the kind of operation that is refused here,
    // not the place.
    EXPECT_EQ(ejecutar(opcion(arbol)), 1);
    EXPECT_EQ(codigos(arbol), juce::var(juce::Array<juce::var>{1}));
    EXPECT_FALSE(vst.getChildFile("Torvela.vst3").exists());

    // A relative path and a drive root are refused; the rest of that group is
    // skipped, other groups run; the exit code is the first failure's.
    const auto mezclado = plan({paqueteFirmado("VST3\\Plug.vst3", 0), operacion("quitar", "", bundle, 0),
                                operacion("quitar", "", "D:\\Torvela.vst3", 1),
                                operacion("mover", bundle, bundle.toUpperCase(), 2)},
                               "plan-2.json");
    EXPECT_EQ(ejecutar(opcion(mezclado)), 1);
    // Traced by group: in group 0 the relative path gives 1 and the removal after it is skipped
    // with 5; in group 1 the file at the drive root gives 1; in group 2 the change of case gives
    // 0. The first failure is a 1, hence the exit code above.
    EXPECT_EQ(codigos(mezclado), juce::var(juce::Array<juce::var>{1, 5, 1, 0}));
    // The bundle is still there because its removal was skipped, and the old spelling finds the
    // renamed folder because Windows paths ignore case.
    EXPECT_TRUE(juce::File(bundle).isDirectory());
}

TEST_F(ProgramaWindows, ListaMasAntiguaQueLaAceptadaPorElEquipo)
{
    // The elevated copy keeps the newest list it accepted where only
    // administrators write: an older list, however validly signed, is a replay.
    const auto bundle = vst.getChildFile("Plug.vst3");
    const auto tamano = trabajo.getChildFile("paquete.zip").getSize();
    struct Caso
    {
        const char* emitido;
        // Expected both as the program's exit code and as the code of the plan's only operation.
        int codigo;
    };
    int n = 0;
    // The rounds depend on their order, since each accepted list raises the mark for the next.
    // 17:00 is accepted, 16:00 is older and gives 8, 18:00 is accepted, and then the 17:00 that
    // passed at first gives 8 too.
    for (const auto& c : {Caso{"2027-01-04T17:00:00Z", 0}, Caso{"2027-01-04T16:00:00Z", 8},
                          Caso{"2027-01-04T18:00:00Z", 0}, Caso{"2027-01-04T17:00:00Z", 8}})
    {
        // Removes what the round before installed, so that the folder's presence at the end speaks
        // for this round alone.
        bundle.deleteRecursively();
        // Only the time of issue changes between rounds. Each list is signed anew with the same
        // key, so a code 8 comes from its age and not from a bad signature.
        const auto lista = paqueteDePrueba::lista(digesto, tamano, "1.0.0", c.emitido);
        const auto firma = paqueteDePrueba::firmar(lista, paqueteDePrueba::semillaDeDesarrollo());
        ASSERT_TRUE(trabajo.getChildFile("paquetes").replaceWithData(lista.getData(), lista.getSize()));
        ASSERT_TRUE(trabajo.getChildFile("paquetes.firma").replaceWithData(firma.getData(), firma.getSize()));
        // A new plan name per round keeps the result files apart.
        const auto documento =
            plan({paqueteFirmado(bundle.getFullPathName(), 0)}, "plan-" + juce::String(++n) + ".json");
        EXPECT_EQ(ejecutar(opcion(documento)), c.codigo) << c.emitido;
        EXPECT_EQ(codigos(documento), juce::var(juce::Array<juce::var>{c.codigo})) << c.emitido;
        EXPECT_EQ(bundle.isDirectory(), c.codigo == 0) << c.emitido;
    }
}

TEST_F(ProgramaWindows, PlanConCarpetasAjenas)
{
    // Another user's folder and another maker's: nobody admitted them.
    const auto deOtro = raiz.getChildFile("Users\\otro\\AppData\\Local\\Programs\\Common\\VST3\\Suyo.vst3");
    const auto deOtraMarca = raiz.getChildFile("Program Files\\OtraMarca\\VST3\\Ajeno.vst3");
    for (const auto& f : {deOtro, deOtraMarca})
        escribir(f.getChildFile("Contents\\x.txt"), "x");
    // Each operation has its own group; in a shared one the first refusal would turn the others
    // into skipped ones, with code 5. The last has an admitted destination, but it would take the
    // bundle out of another user's folder.
    const auto ajeno = plan(
        {operacion("quitar", "", deOtro.getFullPathName(), 0),
         operacion("quitar", "", deOtraMarca.getFullPathName(), 1),
         operacion("poner", origen.getFullPathName(),
                   deOtraMarca.getSiblingFile("Nuevo.vst3").getFullPathName(), 2),
         operacion("mover", deOtro.getFullPathName(), vst.getChildFile("Suyo.vst3").getFullPathName(), 3)});
    EXPECT_EQ(ejecutar(opcion(ajeno)), 1);
    EXPECT_EQ(codigos(ajeno), juce::var(juce::Array<juce::var>{1, 1, 1, 1}));
    // The codes alone would not show a half-done job, so the files are checked to be where they
    // were and nothing new to have appeared.
    for (const auto& f : {deOtro, deOtraMarca})
        EXPECT_TRUE(f.getChildFile("Contents\\x.txt").existsAsFile()) << f.getFullPathName();
    EXPECT_FALSE(deOtraMarca.getSiblingFile("Nuevo.vst3").exists());
    EXPECT_FALSE(vst.getChildFile("Suyo.vst3").exists());
}

TEST_F(ProgramaWindows, ImportacionesSoloDeSystem32)
{
    // The image's load configuration carries DependentLoadFlags =
    // LOAD_LIBRARY_SEARCH_SYSTEM32, so that a planted version.dll beside the
    // program is never its import. Wine takes its own DLLs whatever the flag
    // says; only the record can be checked here.
    juce::MemoryBlock imagen;
    ASSERT_TRUE(programa().loadFileAsData(imagen));
    const auto* pe = static_cast<const unsigned char*>(imagen.getData());
    // PE fields are little-endian. The top byte is widened to DWORD before the shift because as an
    // int it could run into the sign bit.
    const auto leer32 = [&](size_t en)
    {
        return static_cast<DWORD>(pe[en] | (pe[en + 1] << 8) | (pe[en + 2] << 16) |
                                  (static_cast<DWORD>(pe[en + 3]) << 24));
    };
    // The DOS header holds at 0x3c the file offset of the PE signature.
    const auto cabecera = static_cast<size_t>(leer32(0x3c));
    // 24 bytes are the signature (4) and the file header (20); 240 is the 64-bit optional header,
    // 112 bytes of fields and 16 directories of 8.
    ASSERT_LT(cabecera + 24 + 240, imagen.getSize());
    const auto opcional = cabecera + 24;
    // Directory 10 is the load configuration: its address lies 192 bytes into the optional header
    // and its size at 196. The offsets hold for 64-bit images only; the 32-bit header is shorter.
    const auto rva = leer32(opcional + 112 + 10 * 8);
    const auto tamano = leer32(opcional + 112 + 10 * 8 + 4);
    ASSERT_NE(rva, 0u) << "sin configuración de carga";
    // The flags take bytes 78 and 79 of the record, so it must have at least 80.
    ASSERT_GE(tamano, 80u);
    // The record through the section that holds it.
    const auto secciones = opcional + (pe[cabecera + 20] | (pe[cabecera + 21] << 8));
    const auto cuantas = pe[cabecera + 6] | (pe[cabecera + 7] << 8);
    size_t registro = 0;
    for (int i = 0; i < cuantas; ++i)
    {
        const auto s = secciones + 40 * static_cast<size_t>(i);
        // The file was read as it lies on disk, so an address in memory has to be turned into a
        // file offset. With a section at 0x3000 whose data starts at 0x1C00 in the file, address
        // 0x3140 becomes 0x1C00 + 0x140 = 0x1D40.
        const auto virtual_ = leer32(s + 12), tamanoVirtual = leer32(s + 8), crudo = leer32(s + 20);
        if (rva >= virtual_ && rva < virtual_ + tamanoVirtual)
            registro = crudo + (rva - virtual_);
    }
    // Zero means that no section holds the address; offset 0 is the DOS header, never this record.
    ASSERT_NE(registro, 0u);
    const auto banderas = pe[registro + 78] | (pe[registro + 79] << 8);
    EXPECT_EQ(banderas, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

TEST_F(ProgramaWindows, QuinientasOperacionesComoMucho)
{
    juce::Array<juce::var> operaciones;
    // Removing missing bundles succeeds without touching the disk, so the case measures only the
    // limit on the count.
    for (int i = 0; i < 500; ++i)
        operaciones.add(operacion(
            "quitar", "", vst.getChildFile("Falta" + juce::String(i) + ".vst3").getFullPathName(), 0));
    const auto quinientas = plan(operaciones);
    EXPECT_EQ(ejecutar(opcion(quinientas)), 0);
    EXPECT_EQ(codigos(quinientas).size(), 500);

    operaciones.add(operacion("quitar", "", vst.getChildFile("Otra.vst3").getFullPathName(), 0));
    // A name of its own matters here: under the first plan's name, the result with 500 codes would
    // still be there and the last check would fail.
    const auto demasiadas = plan(operaciones, "plan-2.json");
    EXPECT_EQ(ejecutar(opcion(demasiadas)), 1);
    // The 501st operation spoils the whole plan: it is refused before any result is written, not
    // cut down to 500.
    EXPECT_FALSE(center::archivoDeResultado(demasiadas).exists());
}

TEST_F(ProgramaWindows, LanzamientoElevadoYSuEspera)
{
    // Wine starts "runas" without a prompt, so the launch, the wait and the
    // copy's work can be seen whole; the prompt itself only on Windows.
    if (!bajoWine())
        GTEST_SKIP() << "En Windows pediría el permiso de administrador.";
    const auto bundle = vst.getChildFile("Plug.vst3");
    const auto documento = plan({paqueteFirmado(bundle.getFullPathName(), 0)});
    // The path goes without quotes, as a separate argument, unlike in opcion(), which builds a raw
    // command line.
    const auto lanzamiento = center::plataforma::ejecutarElevado(
        programa(), {"--velmorand-operaciones", documento.getFullPathName()}, nullptr);
    EXPECT_EQ(lanzamiento.resultado, center::plataforma::ResultadoDeLanzamiento::terminado);
    EXPECT_EQ(codigos(documento), juce::var(juce::Array<juce::var>{0}));
    EXPECT_TRUE(bundle.getChildFile("Contents\\Resources\\moduleinfo.json").existsAsFile());

    // A program that does not exist: outcome 2 with the system's error.
    const auto falta = center::plataforma::ejecutarElevado(raiz.getChildFile("falta.exe"), {}, nullptr);
    EXPECT_EQ(falta.resultado, center::plataforma::ResultadoDeLanzamiento::sinArrancar);
    EXPECT_EQ(falta.codigo, ERROR_FILE_NOT_FOUND);
}

TEST_F(ProgramaWindows, LoteElevadoDeDosTrabajos)
{
    if (!bajoWine())
        GTEST_SKIP() << "En Windows pediría el permiso de administrador.";
    center::TareaPreparada primero, segundo;
    primero.clase = center::claseInstalar;
    primero.carpetaDestino = vst.getFullPathName();
    // The first job has to fail: its source does not exist. Both jobs use group 0, and the second
    // still succeeds, so groups of different jobs must not be mixed when they share one launch.
    primero.operaciones = {{"poner", raiz.getChildFile("falta").getFullPathName(),
                            vst.getChildFile("Falta.vst3").getFullPathName(), 0}};
    segundo.clase = center::claseInstalar;
    segundo.carpetaDestino = vst.getFullPathName();
    center::Operacion firmado{"paquete", trabajo.getChildFile("paquete.zip").getFullPathName(),
                              vst.getChildFile("Plug.vst3").getFullPathName(), 0};
    // Filled by position, in the same order as the keys in paqueteFirmado(): list, signature, sku,
    // version, digest and path.
    firmado.paquete = {"paquetes", "paquetes.firma", "plug", "1.0.0", digesto, "Plug.vst3"};
    segundo.operaciones = {firmado};

    int lanzamientos = 0;
    // Stands in for the usual launcher to count the launches and to start the built program; the
    // file it is handed is ignored.
    const center::Lanzador lanzador =
        [&](const juce::File&, const juce::StringArray& parametros, void* ventana)
    {
        ++lanzamientos;
        return center::plataforma::ejecutarElevado(programa(), parametros, ventana);
    };
    const auto mensajes = center::ejecutarLote({primero, segundo}, {}, nullptr, lanzador);
    // One launch for both jobs means a single permission prompt for the user.
    EXPECT_EQ(lanzamientos, 1);
    ASSERT_EQ(mensajes.size(), 2u);
    // Messages come in the order of the jobs, and an empty one means success.
    EXPECT_EQ(mensajes[0], "Datos del plugin incompletos.");
    EXPECT_EQ(mensajes[1], "");
    EXPECT_TRUE(vst.getChildFile("Plug.vst3").isDirectory());
    // Neither the plan nor its result stays behind.
    juce::Array<juce::File> planes;
    trabajo.findChildFiles(planes, juce::File::findFiles, false, "plan-*");
    EXPECT_TRUE(planes.isEmpty());
}

// What Windows shows of the program and how it starts it: never elevated by
// itself, its icon twice, its name and version.
TEST_F(ProgramaWindows, MetadatosDelEjecutable)
{
    const auto ruta = programa().getFullPathName();
    // Mapped as data, the program's code does not run and its imports are not loaded.
    const auto modulo = LoadLibraryExW(ruta.toWideCharPointer(), nullptr,
                                       LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(modulo, nullptr) << ruta;
    // Resource 1 is the manifest Windows reads when it creates the process.
    const auto manifiesto = FindResourceW(modulo, MAKEINTRESOURCEW(1), RT_MANIFEST);
    ASSERT_NE(manifiesto, nullptr);
    // The bytes belong to the module and carry no final null, so the text is copied with its exact
    // size before FreeLibrary.
    const auto* bytes = static_cast<const char*>(LockResource(LoadResource(modulo, manifiesto)));
    const auto texto = juce::String::fromUTF8(bytes, static_cast<int>(SizeofResource(modulo, manifiesto)));
    EXPECT_TRUE(texto.contains("level=\"asInvoker\"")) << texto;
    EXPECT_TRUE(texto.contains("Microsoft.Windows.Common-Controls")) << texto;
    EXPECT_TRUE(texto.contains("version=\"6.0.0.0\"")) << texto;
    EXPECT_TRUE(texto.contains(">PerMonitorV2, PerMonitor<")) << texto;
    // A manifest needs four numbers in its version, hence the ".0": 1.2.3 would be 1.2.3.0. The
    // version resource checked below carries the three-part text as it is.
    EXPECT_TRUE(texto.contains("name=\"Velmorand.Center\" version=\"" VELMORAND_VERSION ".0\"")) << texto;
    int grupos = 0;
    EnumResourceNamesW(
        modulo, RT_GROUP_ICON,
        [](HMODULE, LPCWSTR, LPWSTR, LONG_PTR cuenta) -> BOOL
        {
            ++*reinterpret_cast<int*>(cuenta);
            return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&grupos));
    EXPECT_EQ(grupos, 2);
    FreeLibrary(modulo);

    // A window program: Windows opens no console for it.
    juce::MemoryBlock imagen;
    ASSERT_TRUE(programa().loadFileAsData(imagen));
    const auto* pe = static_cast<const unsigned char*>(imagen.getData());
    const auto cabecera = static_cast<size_t>(pe[0x3c] | (pe[0x3d] << 8));
    // 70 reaches just past the two-byte subsystem field at 68.
    ASSERT_LT(cabecera + 24 + 70, imagen.getSize());
    ASSERT_EQ(std::memcmp(pe + cabecera, "PE\0\0", 4), 0);
    // The optional header follows the signature and the 20-byte file header;
    // its subsystem field sits 68 bytes in.
    const auto subsistema = pe[cabecera + 24 + 68] | (pe[cabecera + 24 + 69] << 8);
    EXPECT_EQ(subsistema, IMAGE_SUBSYSTEM_WINDOWS_GUI);

    DWORD sinUso = 0;
    const auto tamano = GetFileVersionInfoSizeW(ruta.toWideCharPointer(), &sinUso);
    ASSERT_GT(tamano, 0u);
    juce::HeapBlock<char> datos(tamano, true);
    ASSERT_TRUE(GetFileVersionInfoW(ruta.toWideCharPointer(), 0, tamano, datos.get()));
    // 040904B0 is US English in Unicode. A missing key gives an empty string, so the comparison
    // fails with a readable message. The pointer it gets lies inside `datos`, and the returned
    // string is a copy.
    auto valor = [&](const char* clave)
    {
        const auto consulta = juce::String("\\StringFileInfo\\040904B0\\") + clave;
        void* dato = nullptr;
        UINT largo = 0;
        if (!VerQueryValueW(datos.get(), consulta.toWideCharPointer(), &dato, &largo) || dato == nullptr)
            return juce::String();
        return juce::String(static_cast<const wchar_t*>(dato));
    };
    EXPECT_EQ(valor("CompanyName"), "Velmorand");
    EXPECT_EQ(valor("FileDescription"), "Velmorand Center");
    EXPECT_EQ(valor("ProductName"), "Velmorand Center");
    EXPECT_EQ(valor("FileVersion"), VELMORAND_VERSION);
    EXPECT_EQ(valor("ProductVersion"), VELMORAND_VERSION);
}
