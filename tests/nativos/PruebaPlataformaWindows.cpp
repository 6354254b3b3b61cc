// The Windows half of the platform layer, run under Wine here and on Windows.
#include "BucleDeMensajes.h"
#include "EntornoDePrueba.h"
#include "Paquetes.h"

#include "Puente/Acciones.h"
#include "Motor/EstadoLocal/Ajustes.h"
#include "Motor/Archivos/Operaciones.h"
#include "Motor/Trabajos/Paquete.h"
#include "Plataforma/Arboles.h"
#include "Plataforma/Archivos.h"
#include "Plataforma/Entorno.h"
#include "Plataforma/Escritorio.h"
#include "Plataforma/Instancia.h"
#include "Plataforma/Listado.h"
#include "Plataforma/Proteccion.h"
#include "Plataforma/Resumen.h"
#include "Plataforma/RutaWin32.h"
#include "Plataforma/Rutas.h"
#include "Motor/EstadoLocal/Ubicaciones.h"

#include <windows.h>

#include <dpapi.h>
#include <shlobj.h>

#include <thread>
#include <vector>

using namespace center;

namespace
{
// Drives the Windows side of the platform calls, and the unpacking, batch, instance and desktop
// code built on them, and compares results with direct Win32 calls or with what is on disk. Tests
// that touch files or environment variables use the PlataformaWindows fixture, which gives them
// the raiz folder and the poner and quitar helpers; the others are plain tests. Where Wine behaves
// unlike Windows, bajoWine() skips a test or narrows it.
juce::String carpetaDelShell(int csidl)
{
    // The call needs room for MAX_PATH characters. Its final FALSE keeps it from creating the
    // folder, and a failure comes back as an empty string.
    wchar_t ruta[MAX_PATH + 1] = {};
    if (!SHGetSpecialFolderPathW(nullptr, ruta, csidl, FALSE))
        return {};
    return juce::String(ruta);
}

// A drive letter that names no drive on this computer.
juce::String unidadQueFalta()
{
    // Bit 0 stands for A, so Q is bit 16. The search runs from Q down to D, leaving out A to C,
    // and gives an empty string when each of those letters is taken; the caller asserts on that.
    const DWORD unidades = GetLogicalDrives();
    for (char letra = 'Q'; letra >= 'D'; --letra)
        if ((unidades & (1u << (letra - 'A'))) == 0)
            return juce::String::charToString(letra) + ":";
    return {};
}
} // namespace

// Adds nothing to the base fixture; the name groups these tests, and each gets a fresh instance
// with its own SetUp and TearDown.
class PlataformaWindows : public EntornoDePrueba
{
};

TEST_F(PlataformaWindows, CarpetasVst3SalenDelEntorno)
{
    // The value ends in a backslash on purpose: the expected path has a single separator at that
    // point, not two.
    poner("LOCALAPPDATA", "C:\\Users\\ana\\AppData\\Local\\");
    EXPECT_EQ(carpetaVst3Usuario().getFullPathName(),
              "C:\\Users\\ana\\AppData\\Local\\Programs\\Common\\VST3");
    poner("CommonProgramFiles", "C:\\Program Files\\Common Files");
    EXPECT_EQ(carpetaVst3Sistema().getFullPathName(), "C:\\Program Files\\Common Files\\VST3");

    // Unset or relative: the shell's Program Files folder, never the variable.
    const auto programas = carpetaDelShell(CSIDL_PROGRAM_FILES);
    // An empty answer from the shell would make the expected path meaningless, so the test stops
    // here instead of comparing against it.
    ASSERT_TRUE(programas.isNotEmpty());
    const auto esperada = juce::File(programas).getChildFile("Common Files").getChildFile("VST3");
    quitar("CommonProgramFiles");
    EXPECT_EQ(carpetaVst3Sistema().getFullPathName(), esperada.getFullPathName());
    // A relative value counts as no value at all; used as it stands, it would depend on the
    // current folder.
    poner("CommonProgramFiles", "Archivos comunes");
    EXPECT_EQ(carpetaVst3Sistema().getFullPathName(), esperada.getFullPathName());

    // Without LOCALAPPDATA the rooted path lands on the current drive.
    quitar("LOCALAPPDATA");
    // The first two characters are the drive, such as "C:" from "C:\pruebas".
    const auto unidad = juce::File::getCurrentWorkingDirectory().getFullPathName().substring(0, 2);
    EXPECT_EQ(carpetaVst3Usuario().getFullPathName(), unidad + "\\Programs\\Common\\VST3");
}

TEST_F(PlataformaWindows, DatosYTrabajoSalenDelShell)
{
    const auto appdata = carpetaDelShell(CSIDL_APPDATA);
    ASSERT_TRUE(appdata.isNotEmpty());
    EXPECT_EQ(carpetaDeDatos().getFullPathName(), appdata + "\\Velmorand\\Center");
    // GetTempPathW follows TMP, which the fixture points at its own folder.
    EXPECT_EQ(carpetaDeTrabajo().getFullPathName(),
              raiz.getChildFile("tmp").getFullPathName() + "\\VelmorandCenter");
    // Asking for a path must not create the folder. This has to stay ahead of
    // asegurarCarpetaPrivada, which makes the work folder.
    EXPECT_FALSE(carpetaDeDatos().exists());
    EXPECT_FALSE(carpetaDeTrabajo().exists());
    EXPECT_EQ(plataforma::carpetaDocumentos().getFullPathName(), carpetaDelShell(CSIDL_PERSONAL));

    EXPECT_TRUE(plataforma::asegurarCarpetaPrivada(carpetaDeTrabajo()));
    EXPECT_TRUE(carpetaDeTrabajo().isDirectory());
    // An empty File names no place on disk, so the call must report failure rather than succeed at
    // nothing.
    EXPECT_FALSE(plataforma::asegurarCarpetaPrivada(juce::File()));
}

TEST_F(PlataformaWindows, VariablesDelEntorno)
{
    poner("VELMORAND_PRUEBA_VACIA", "");
    quitar("VELMORAND_PRUEBA_AUSENTE");
    // Windows reports length 0 both for an empty variable and for a missing one, and the last
    // error tells them apart. leerVariable keeps that difference in its optional, while variable
    // turns a missing one into an empty string.
    const auto vacia = plataforma::leerVariable("VELMORAND_PRUEBA_VACIA");
    ASSERT_TRUE(vacia.has_value());
    EXPECT_TRUE(vacia->isEmpty());
    EXPECT_FALSE(plataforma::leerVariable("VELMORAND_PRUEBA_AUSENTE").has_value());
    EXPECT_TRUE(plataforma::variable("VELMORAND_PRUEBA_AUSENTE").isEmpty());

    // Longer than any first guess, and not ASCII.
    const auto larga = juce::String::repeatedString(juce::String::fromUTF8("a\xc3\xb1"), 3000);
    // 3000 repeats of two characters make 6000 characters, or 9000 bytes in UTF-8, so a read cut
    // at a fixed buffer or a count of bytes taken for characters would show.
    poner("VELMORAND_PRUEBA_LARGA", larga);
    EXPECT_EQ(plataforma::variable("VELMORAND_PRUEBA_LARGA"), larga);
}

TEST(RutasWindows, Reglas)
{
    using namespace plataforma;
    EXPECT_EQ(separador(), '\\');
    // A bare drive and a path that starts with a backslash count as absolute, and a forward slash
    // is accepted after a drive. Without a drive, "/x" is not absolute here.
    for (auto* ruta : {"C:\\x", "D:", "D:\\", "\\x", "c:/x"})
        EXPECT_TRUE(esRutaAbsoluta(ruta)) << ruta;
    for (auto* ruta : {"", "x", "x\\y", "/x", "relativa/VST3"})
        EXPECT_FALSE(esRutaAbsoluta(ruta)) << ruta;

    struct Caso
    {
        const char* ruta;
        const char* padre;
    };
    // Roots and single names come back unchanged. Climbing from "D:\Audio" gives "D:" and then
    // "D:" again, so a loop that walks upwards must stop once the parent equals the path.
    for (const auto& caso : {Caso{"D:\\Audio\\VST3", "D:\\Audio"}, Caso{"D:\\Audio", "D:"}, Caso{"D:", "D:"},
                             Caso{"\\Audio", "\\"}, Caso{"\\", "\\"}, Caso{"Audio", "Audio"}})
        EXPECT_EQ(padreDeTexto(caso.ruta), caso.padre) << caso.ruta;

    // Drive roots read "D:" in the file class's form, and are their own parent.
    EXPECT_EQ(archivoDeRuta("D:\\").getFullPathName(), "D:");
    EXPECT_EQ(archivoDeRuta("D:").getFullPathName(), "D:");
    // Forward slashes turn into backslashes and the last one is dropped, but the drive letter
    // keeps its case. A relative path gives an empty File instead of being resolved against the
    // current folder.
    EXPECT_EQ(archivoDeRuta("c:/Audio/VST3/").getFullPathName(), "c:\\Audio\\VST3");
    EXPECT_EQ(archivoDeRuta("Audio"), juce::File());

    // Letter case is ignored, but the whole path has to match: a folder is not the same path as
    // something inside it.
    EXPECT_TRUE(mismaRuta("D:\\VST3\\Torvela.vst3", "d:\\vst3\\TORVELA.VST3"));
    EXPECT_TRUE(mismaRuta(juce::File("D:\\VST3"), juce::File("d:\\vst3")));
    EXPECT_FALSE(mismaRuta("D:\\VST3", "D:\\VST3\\Torvela.vst3"));
}

TEST(EntornoWindows, EquipoYPlataforma)
{
    EXPECT_EQ(plataforma::nombrePlataforma(), "Windows");
    // The name differs from one computer to the next, so the test holds it to its limits: not
    // empty and at most 127 characters.
    const auto equipo = plataforma::nombreDelEquipo();
    EXPECT_TRUE(equipo.isNotEmpty());
    EXPECT_LE(equipo.length(), 127);
    EXPECT_TRUE(plataforma::ejecutableActual().existsAsFile());
    EXPECT_TRUE(plataforma::ejecutableActual().hasFileExtension(".exe"));
}

TEST_F(PlataformaWindows, SondaEnUnidadQueNoExiste)
{
    const auto unidad = unidadQueFalta();
    ASSERT_TRUE(unidad.isNotEmpty());
    // A drive that is not there must not be mistaken for one that denies access, whether the path
    // goes deep or stops at the drive.
    EXPECT_FALSE(necesitaAdmin(unidad + "\\Audio\\VST3"));
    EXPECT_FALSE(necesitaAdmin(unidad));

    // A missing folder whose parent exists is probed in the parent.
    const auto audio = raiz.getChildFile("Audio");
    ASSERT_TRUE(audio.createDirectory());
    EXPECT_FALSE(necesitaAdmin(audio.getFullPathName() + "\\VST3"));
    // The probe cleans up after itself: neither the VST3 folder it was asked about nor a trial
    // file may remain in the parent.
    EXPECT_EQ(audio.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 0);
}

TEST_F(PlataformaWindows, RenombrarYCopiarNoReemplazan)
{
    using namespace plataforma;
    const auto a = raiz.getChildFile("a.txt");
    const auto b = raiz.getChildFile("b.txt");
    escribir(a, "uno");
    escribir(b, "dos");
    // Both calls must fail when the target exists, and the refused rename must leave a.txt in
    // place, since the copy to c.txt further down reads it.
    EXPECT_FALSE(renombrar(a, b));
    EXPECT_FALSE(copiarArchivo(a, b));
    EXPECT_EQ(b.loadFileAsString(), "dos");

    const auto c = raiz.getChildFile("c.txt");
    ASSERT_TRUE(copiarArchivo(a, c));
    EXPECT_EQ(c.loadFileAsString(), "uno");
    EXPECT_FALSE(copiarArchivo(raiz.getChildFile("casa"), raiz.getChildFile("otra")));

    const auto carpeta = raiz.getChildFile("Torvela.vst3");
    escribir(carpeta.getChildFile("Contents\\x86_64-win\\Torvela.vst3"), "binario");
    const auto aparte = raiz.getChildFile("Torvela.vst3.viejo-1");
    // A folder that is not empty moves in one rename, contents included. This is how an old bundle
    // is set beside its place.
    ASSERT_TRUE(renombrar(carpeta, aparte));
    EXPECT_TRUE(aparte.getChildFile("Contents\\x86_64-win\\Torvela.vst3").existsAsFile());
    EXPECT_FALSE(carpeta.exists());
}

TEST_F(PlataformaWindows, CarpetaConArchivoAbiertoNoSeRenombra)
{
    if (bajoWine())
        GTEST_SKIP() << "Wine renombra la carpeta aunque haya un archivo abierto dentro.";
    const auto carpeta = raiz.getChildFile("Torvela.vst3");
    const auto archivo = carpeta.getChildFile("Contents\\x86_64-win\\Torvela.vst3");
    escribir(archivo, "binario");
    // The stream stays open until the test ends, so its handle is held during the rename. Windows
    // refuses to rename a folder while a file inside it is open.
    juce::FileInputStream abierto(archivo);
    ASSERT_TRUE(abierto.openedOk());
    EXPECT_FALSE(plataforma::renombrar(carpeta, raiz.getChildFile("Torvela.vst3.viejo-1")));
    EXPECT_TRUE(archivo.existsAsFile());
}

// A file another program holds for a moment (a scanner, the indexer) is
// renamed once it lets go; one held for good still fails, after the wait.
TEST_F(PlataformaWindows, UnBloqueoPasajeroNoImpideRenombrar)
{
    const auto archivo = raiz.getChildFile("moduleinfo.json");
    escribir(archivo, "{}");
    // Share mode 0 lets nobody else open the file, not even for the delete access a rename needs,
    // so a plain move fails with ERROR_SHARING_VIOLATION.
    const auto abrirSinCompartir = [&archivo]
    {
        return CreateFileW(archivo.getFullPathName().toWideCharPointer(), GENERIC_READ, 0, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE retenido = abrirSinCompartir();
    ASSERT_NE(retenido, INVALID_HANDLE_VALUE);
    // The hold is real: without the wait the rename is refused for sharing.
    ASSERT_FALSE(MoveFileW(archivo.getFullPathName().toWideCharPointer(),
                           raiz.getChildFile("sin-esperar.json").getFullPathName().toWideCharPointer()));
    // Read straight after the failed move, because another Win32 call could replace the error.
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    // The hold ends after 400 ms on another thread while renombrar is waiting on this one, so its
    // wait has to outlast that. A handle belongs to the process, which is why a different thread
    // may close it.
    std::thread soltar(
        [retenido]
        {
            Sleep(400);
            CloseHandle(retenido);
        });
    const auto nuevo = raiz.getChildFile("moduleinfo.json.nuevo");
    EXPECT_TRUE(plataforma::renombrar(archivo, nuevo));
    // The thread must be joined before it goes out of scope, or its destructor ends the program.
    // The rename above uses EXPECT rather than ASSERT so that a failure still gets here.
    soltar.join();
    EXPECT_TRUE(nuevo.existsAsFile());

    HANDLE siempre = CreateFileW(nuevo.getFullPathName().toWideCharPointer(), GENERIC_READ, 0, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(siempre, INVALID_HANDLE_VALUE);
    const auto antes = juce::Time::getMillisecondCounter();
    EXPECT_FALSE(plataforma::renombrar(nuevo, archivo));
    // At least half the wait must have passed, which shows that the call kept trying before it
    // gave up and leaves slack for timing. Subtracting the unsigned counters stays right even if
    // the counter wraps in between.
    EXPECT_GE(juce::Time::getMillisecondCounter() - antes, plataforma::esperaPorArchivoEnUso / 2);
    CloseHandle(siempre);
    EXPECT_TRUE(nuevo.existsAsFile());
}

// The program's own file calls take full paths in the \\?\ form, and a
// bundle deep inside a long user folder (past 260 characters) is renamed,
// copied and listed.
TEST_F(PlataformaWindows, RutasLargas)
{
    // A bare drive gains its final backslash, since "D:" alone does not name the root. On a server
    // path the two leading backslashes give way to the UNC prefix.
    EXPECT_EQ(plataforma::rutaWin32(juce::File("C:\\Users\\x")), std::wstring(L"\\\\?\\C:\\Users\\x"));
    EXPECT_EQ(plataforma::rutaWin32(juce::File("D:")), std::wstring(L"\\\\?\\D:\\"));
    EXPECT_EQ(plataforma::rutaWin32(juce::File("\\\\servidor\\vst3\\a")),
              std::wstring(L"\\\\?\\UNC\\servidor\\vst3\\a"));

    auto carpeta = raiz;
    // Each turn adds a separator and 40 letters, so the path ends between 300 and 340 characters.
    // A single name stays far below the 255 characters a component may have.
    while (carpeta.getFullPathName().length() < 300)
        carpeta = carpeta.getChildFile(juce::String::repeatedString("u", 40));
    ASSERT_TRUE(carpeta.createDirectory()) << carpeta.getFullPathName().length();
    const auto bundle = carpeta.getChildFile("Torvela.vst3");
    escribir(bundle.getChildFile("Contents\\Resources\\moduleinfo.json"), "{}");
    const auto aparte = carpeta.getChildFile("Torvela.vst3.viejo-1");
    ASSERT_TRUE(plataforma::renombrar(bundle, aparte));
    const auto copia = carpeta.getChildFile("copia.json");
    EXPECT_TRUE(
        plataforma::copiarArchivo(aparte.getChildFile("Contents\\Resources\\moduleinfo.json"), copia));
    std::vector<plataforma::Entrada> entradas;
    ASSERT_TRUE(plataforma::listarCarpeta(carpeta, entradas));
    // The renamed bundle and copia.json make two. A higher count would mean the old name is still
    // there or that the "." and ".." entries were listed.
    EXPECT_EQ(entradas.size(), 2u);
}

// A bundle whose files lie past 260 characters, unpacked, put into a folder
// and removed again. Wine takes long paths in any form; what shows that the
// \\?\ form reaches the system is a name with a final dot, which only that
// form keeps (the plain form drops it), copied exactly from one tree to another.
TEST_F(PlataformaWindows, BundleMasAllaDe260Caracteres)
{
    const auto larga = plataforma::formaLarga(juce::File("C:\\Users\\x"));
    EXPECT_EQ(larga.getFullPathName(), "\\\\?\\C:\\Users\\x");
    // Applying the form twice must not double the prefix. A drive root comes back as it is, unlike
    // in rutaWin32, which prefixes it.
    EXPECT_EQ(plataforma::formaLarga(larga), larga);
    EXPECT_EQ(plataforma::formaLarga(juce::File("D:\\")), juce::File("D:\\"));

    // The start is 31 characters and each turn adds 41, so after seven turns the folder path
    // inside the zip is 318 characters long, before any folder on disk is put in front of it.
    auto profundo = juce::String("Torvela.vst3/Contents/Resources");
    while (profundo.length() < 280)
        profundo << "/" << juce::String::repeatedString("r", 40);
    const auto zip = carpetaDeTrabajo().getChildFile("paquete.zip");
    ASSERT_TRUE(carpetaDeTrabajo().createDirectory());
    ASSERT_TRUE(escribirZip(zip, {{profundo + "/datos.bin", "profundo", {}},
                                  {"Torvela.vst3/Contents/x86_64-win/Torvela.vst3", "binario", {}}}));
    // datos.ruta stays empty, so the bundle has to be found by its name at the top of the package.
    Tarea tarea;
    tarea.datos.sku = "Trv-01";
    tarea.datos.bundle = tarea.bundle = "Torvela.vst3";
    juce::String temporal;
    const auto desempaquetado = desempaquetar(tarea, zip, temporal);
    ASSERT_EQ(desempaquetado.error, "");
    // The odd name goes in beside, as a tree already on disk may hold it.
    const auto conPunto =
        plataforma::formaLarga(juce::File(desempaquetado.origen).getChildFile("Contents\\Resources\\punto."));
    ASSERT_TRUE(conPunto.createDirectory());
    // A child of conPunto keeps the long prefix, so the file lands in "punto." and not in a folder
    // without the dot.
    escribir(conPunto.getChildFile("dentro.txt"), "d");

    const auto bundle = raiz.getChildFile("VST3\\Torvela.vst3");
    // The entry's first segment is the bundle's name, which the bundle path already ends with, so
    // it is cut off; the rest gets backslashes and the file name.
    const auto datos = bundle.getChildFile(
        profundo.fromFirstOccurrenceOf("/", false, false).replaceCharacter('/', '\\') + "\\datos.bin");
    ASSERT_GT(datos.getFullPathName().length(), 300);
    EXPECT_EQ(ejecutarOperaciones({{"poner", desempaquetado.origen, bundle.getFullPathName(), 0}}),
              std::vector<CodigoDeOperacion>{CodigoDeOperacion::hecha});
    // Read through the long form too, because a plain path of this length may not open and the
    // check would then fail for the wrong reason.
    EXPECT_EQ(plataforma::formaLarga(datos).loadFileAsString(), "profundo");
    std::vector<plataforma::Entrada> entradas;
    ASSERT_TRUE(plataforma::listarCarpeta(bundle.getChildFile("Contents\\Resources"), entradas));
    juce::StringArray nombres;
    for (const auto& e : entradas)
        nombres.add(e.nombre);
    // Directory order is not promised, so the names are sorted before they are joined. A copy that
    // lost the dot would show "punto" here.
    nombres.sort(false);
    EXPECT_EQ(nombres.joinIntoString(" "), "punto. " + juce::String::repeatedString("r", 40));

    EXPECT_EQ(ejecutarOperaciones({{"quitar", "", bundle.getFullPathName(), 0}}),
              std::vector<CodigoDeOperacion>{CodigoDeOperacion::hecha});
    // Zero entries means the removal reached both the deepest file and the dotted folder, and left
    // nothing set aside next to the bundle.
    EXPECT_EQ(bundle.getParentDirectory().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
    EXPECT_TRUE(plataforma::borrarArbol(juce::File(temporal)));
    EXPECT_FALSE(juce::File(temporal).exists());
}

TEST_F(PlataformaWindows, BorrarEntradas)
{
    using namespace plataforma;
    const auto soloLectura = raiz.getChildFile("fijo.txt");
    escribir(soloLectura, "x");
    // Windows refuses to delete a file marked read-only, so borrarEntrada has to deal with the
    // attribute itself.
    ASSERT_TRUE(soloLectura.setReadOnly(true));
    EXPECT_TRUE(borrarEntrada(soloLectura));
    EXPECT_FALSE(soloLectura.exists());
    // Deleting something already gone counts as success, so a repeated cleanup does not report an
    // error.
    EXPECT_TRUE(borrarEntrada(soloLectura));

    const auto llena = raiz.getChildFile("llena");
    escribir(llena.getChildFile("dentro.txt"), "x");
    // The call takes one entry and does not descend: a folder with contents is refused, and
    // whoever removes a tree must go from the files up.
    EXPECT_FALSE(borrarEntrada(llena));
    EXPECT_TRUE(borrarEntrada(llena.getChildFile("dentro.txt")));
    EXPECT_TRUE(borrarEntrada(llena));
    EXPECT_FALSE(llena.exists());
}

TEST_F(PlataformaWindows, EnlacesSeCopianSinSeguirlos)
{
    using namespace plataforma;
    const auto objetivo = raiz.getChildFile("objetivo");
    escribir(objetivo.getChildFile("dentro.txt"), "x");
    const auto enlace = raiz.getChildFile("enlace");
    // The target is given relative to the link's folder. The extra flag asks for creation without
    // elevation, which Windows grants only in some configurations, hence the skip when it fails.
    if (!CreateSymbolicLinkW(enlace.getFullPathName().toWideCharPointer(), L"objetivo",
                             SYMBOLIC_LINK_FLAG_DIRECTORY | 0x2 /* sin elevación */))
        GTEST_SKIP() << "Este sistema no crea enlaces simbólicos sin permiso (error " << GetLastError()
                     << ").";
    // Wine answers the call without making a reparse point.
    const DWORD atributos = GetFileAttributesW(enlace.getFullPathName().toWideCharPointer());
    if (bajoWine() &&
        (atributos == INVALID_FILE_ATTRIBUTES || (atributos & FILE_ATTRIBUTE_REPARSE_POINT) == 0))
        GTEST_SKIP() << "Wine no crea enlaces simbólicos de verdad.";

    EXPECT_TRUE(esEnlace(enlace));
    EXPECT_FALSE(esEnlace(objetivo));
    const auto copia = raiz.getChildFile("copia");
    ASSERT_TRUE(copiarEnlace(enlace, copia));
    EXPECT_TRUE(esEnlace(copia));
    // The link's text is copied as written, still relative. Resolving it to a full path would tie
    // the copy to this folder.
    EXPECT_EQ(copia.getNativeLinkedTarget(), "objetivo");

    // Removing a link leaves what it points to.
    EXPECT_TRUE(borrarEntrada(copia));
    EXPECT_TRUE(borrarEntrada(enlace));
    EXPECT_TRUE(objetivo.getChildFile("dentro.txt").existsAsFile());
}

TEST_F(PlataformaWindows, ReemplazarArchivoEntero)
{
    const auto destino = raiz.getChildFile("config.json");
    escribir(destino, "viejo");
    const juce::String nuevo = "{\r\n  \"modo\": \"usuario\"\r\n}";
    // The length is counted in bytes without the final zero. The text carries carriage returns, so
    // a translation of line endings on the way to disk would show in the comparison.
    ASSERT_TRUE(plataforma::reemplazarArchivo(destino, nuevo.toRawUTF8(), nuevo.getNumBytesAsUTF8(), true));
    EXPECT_EQ(destino.loadFileAsString(), nuevo);
    // Nothing but the file itself is left in the folder.
    juce::Array<juce::File> restos;
    raiz.findChildFiles(restos, juce::File::findFiles, false, "*");
    // Files directly in raiz are counted and folders are not; a temporary file left behind by the
    // replacement would make it two.
    EXPECT_EQ(restos.size(), 1);
    // The parent folder is missing, and the call must fail rather than create it.
    EXPECT_FALSE(plataforma::reemplazarArchivo(raiz.getChildFile("falta\\config.json"), "x", 1));
}

TEST(ProteccionWindows, BlobDeWindowsConSuDescripcion)
{
    // The literal is split after the last hex escape because the next letter, an "a", is also a
    // hex digit and would be read as part of the escape.
    const juce::String claro = juce::String::fromUTF8("{\"token\":\"t-123\",\"email\":\"a\xc3\xb1"
                                                      "a@correo.es\"}");
    const juce::MemoryBlock bytes(claro.toRawUTF8(), claro.getNumBytesAsUTF8());
    const auto protegido = plataforma::proteger(bytes, "Velmorand Center");
    ASSERT_TRUE(protegido.has_value());
    EXPECT_EQ(protegido->toString().indexOf("t-123"), -1);

    // What Windows itself reads back: the same bytes and the description.
    DATA_BLOB entrada{static_cast<DWORD>(protegido->getSize()),
                      static_cast<BYTE*>(const_cast<void*>(protegido->getData()))};
    DATA_BLOB salida{};
    LPWSTR descripcion = nullptr;
    // Windows opens the blob here with no extra entropy, so proteger must not have added any, and
    // the flag stops it from showing a prompt.
    ASSERT_TRUE(CryptUnprotectData(&entrada, &descripcion, nullptr, nullptr, nullptr,
                                   CRYPTPROTECT_UI_FORBIDDEN, &salida));
    EXPECT_EQ(juce::String(descripcion), "Velmorand Center");
    EXPECT_EQ(juce::MemoryBlock(salida.pbData, salida.cbData), bytes);
    // The API allocated both buffers, and the caller has to release them with LocalFree. The
    // comparisons above work on copies.
    LocalFree(descripcion);
    LocalFree(salida.pbData);

    const auto vuelta = plataforma::desproteger(*protegido, "Velmorand Center");
    ASSERT_TRUE(vuelta.has_value());
    EXPECT_EQ(*vuelta, bytes);

    // Damaged or empty bytes open to nothing. Wine checks the sealed part and
    // the signature only; Windows also the header (its key's identifier, the
    // description).
    std::vector<size_t> posiciones{protegido->getSize() - 1, protegido->getSize() - 40};
    if (!bajoWine())
        posiciones.push_back(30);
    for (auto posicion : posiciones)
    {
        // Each turn starts from a fresh copy, so exactly one byte is wrong. Flipping a bit is sure
        // to change it, whereas writing a fixed value could match what was there.
        auto danado = *protegido;
        static_cast<char*>(danado.getData())[posicion] ^= 0x10;
        EXPECT_FALSE(plataforma::desproteger(danado, "Velmorand Center").has_value()) << "byte " << posicion;
    }
    // An empty block stands for a file with nothing in it: it must give no value, not an empty
    // result.
    EXPECT_FALSE(plataforma::desproteger({}, "Velmorand Center").has_value());
}

TEST_F(PlataformaWindows, CarpetaInicialDelDialogo)
{
    const auto documentos = juce::File(carpetaDelShell(CSIDL_PERSONAL));
    const auto audio = raiz.getChildFile("Audio");
    ASSERT_TRUE(audio.createDirectory());
    // An existing absolute folder is used even with a final backslash or in other letter case. A
    // missing folder, a relative name or no value at all falls back to Documents.
    const struct
    {
        juce::var inicio;
        juce::File esperada;
    } casos[] = {
        {audio.getFullPathName(), audio},
        {audio.getFullPathName() + "\\", audio},
        {audio.getFullPathName().toLowerCase(), audio},
        {audio.getFullPathName() + "\\falta", documentos},
        {"Audio", documentos},
        {juce::var(), documentos},
    };
    for (const auto& caso : casos)
        EXPECT_TRUE(plataforma::mismaRuta(carpetaInicialDelDialogo(caso.inicio), caso.esperada))
            << caso.inicio.toString();
}

TEST(RutaDeBundleSeguraWindows, Tabla)
{
    // A drive or a server share will do, in any letter case. Among the refused, "D:Torvela.vst3"
    // lacks the backslash, so Windows would resolve it against that drive's current folder, and
    // one path mixes in a forward slash.
    for (auto* ruta :
         {"D:\\VST3\\Torvela.vst3", "d:\\vst3\\TORVELA.VST3", "\\\\servidor\\VST3\\Torvela.vst3"})
        EXPECT_TRUE(rutaDeBundleSegura(ruta)) << ruta;
    // In a drive root, or not a bundle path at all.
    for (auto* ruta : {"D:\\Torvela.vst3", "\\Torvela.vst3", "D:Torvela.vst3", "D:\\VST3\\Torvela.vst",
                       "D:\\VST3\\.Torvela.vst3", "D:\\VST3/Torvela.vst3", "D:", "D:\\", ""})
        EXPECT_FALSE(rutaDeBundleSegura(ruta)) << ruta;
}

TEST_F(PlataformaWindows, EjecutorConRutasDeWindows)
{
    const auto origen = raiz.getChildFile("nuevo-1\\Torvela.vst3");
    escribir(origen.getChildFile("Contents\\x86_64-win\\Torvela.vst3"), "binario");
    escribir(origen.getChildFile("Contents\\Resources\\moduleinfo.json"), "{\"Version\": \"1.0\"}");

    // A bundle folder in a folder that does not exist yet.
    const auto destino = raiz.getChildFile("Nueva\\Sub\\Torvela.vst3");
    EXPECT_EQ(ejecutarOperaciones({{"poner", origen.getFullPathName(), destino.getFullPathName(), 0}}),
              std::vector<CodigoDeOperacion>{CodigoDeOperacion::hecha});
    EXPECT_EQ(destino.getChildFile("Contents\\x86_64-win\\Torvela.vst3").loadFileAsString(), "binario");

    // The same bundle written in other letter case: nothing to move.
    const auto otraForma = destino.getFullPathName().toUpperCase();
    // Treated as an ordinary move, this would put the bundle onto itself and then remove the
    // source, which is the same folder. It must report success and leave the single entry.
    EXPECT_EQ(ejecutarOperaciones({{"mover", destino.getFullPathName(), otraForma, 0}}),
              std::vector<CodigoDeOperacion>{CodigoDeOperacion::hecha});
    EXPECT_EQ(destino.getParentDirectory().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1);
    EXPECT_EQ(destino.getParentDirectory().getChildFile("Torvela.vst3").getFileName(), "Torvela.vst3");

    // A bundle in a drive root is refused without touching anything.
    EXPECT_EQ(ejecutarOperaciones({{"quitar", "", "D:\\Torvela.vst3", 0}}),
              std::vector<CodigoDeOperacion>{CodigoDeOperacion::inutilizable});
}

// Windows does not tell letter case apart: a bundle whose name differs from a
// folder's entry only in case would replace another plug-in, or one put
// earlier in the same batch.
TEST_F(PlataformaWindows, NombresQueSoloCambianEnMayusculas)
{
    const auto origen = raiz.getChildFile("nuevo-1\\Torvela.vst3");
    escribir(origen.getChildFile("Contents\\x86_64-win\\Torvela.vst3"), "nuevo");
    const auto vst = raiz.getChildFile("VST3");
    escribir(vst.getChildFile("torvela.vst3\\Contents\\x86_64-win\\torvela.vst3"), "otro");
    // Builds one operation with the shared source; the caller picks the spelling of the target's
    // name and the group number. Inside this test it hides the fixture's poner, which sets
    // variables.
    const auto poner = [&](const char* nombre, int grupo) {
        return Operacion{"poner", origen.getFullPathName(), vst.getChildFile(nombre).getFullPathName(),
                         grupo};
    };
    // Reads the spelling from a listing of the folder. Asking whether a name exists would say yes
    // for either letter case and prove nothing.
    const auto nombres = [&]
    {
        juce::StringArray lista;
        for (const auto& f : vst.findChildFiles(juce::File::findFilesAndDirectories, false))
            lista.add(f.getFileName());
        return lista.joinIntoString(" ");
    };

    // torvela.vst3 is already in the folder, so a target that differs by one capital is refused,
    // and the checks below make sure that the entry kept its spelling and its contents.
    EXPECT_EQ(ejecutarOperaciones({poner("Torvela.vst3", 0)}),
              std::vector<CodigoDeOperacion>{CodigoDeOperacion::nombreOcupado});
    EXPECT_EQ(nombres(), "torvela.vst3");
    EXPECT_EQ(vst.getChildFile("torvela.vst3\\Contents\\x86_64-win\\torvela.vst3").loadFileAsString(),
              "otro");
    // Unpacked beside its place to be renamed there: refused the same way.
    const auto alLado = vst.getChildFile("Torvela.vst3.nuevo-1");
    escribir(alLado.getChildFile("Contents\\x86_64-win\\Torvela.vst3"), "nuevo");
    EXPECT_EQ(ejecutarOperaciones({{"colocar", alLado.getFullPathName(),
                                    vst.getChildFile("Torvela.vst3").getFullPathName(), 0}}),
              std::vector<CodigoDeOperacion>{CodigoDeOperacion::nombreOcupado});
    EXPECT_EQ(vst.getChildFile("torvela.vst3\\Contents\\x86_64-win\\torvela.vst3").loadFileAsString(),
              "otro");
    // Taken away so that the later listing holds nothing but what the batch put there.
    ASSERT_TRUE(alLado.deleteRecursively());

    // The same name as on disk is an update; a second spelling later in the
    // batch is refused, and the first stays.
    ASSERT_TRUE(vst.getChildFile("torvela.vst3").deleteRecursively());
    // The folder starts empty: the first goes in, the second matches it except for case and is
    // refused, and the third has the exact spelling and updates it. The refusal in the middle does
    // not stop the third. The expected vector sits in its own parentheses because a macro would
    // split it at the commas.
    EXPECT_EQ(
        ejecutarOperaciones({poner("Torvela.vst3", 0), poner("TORVELA.vst3", 1), poner("Torvela.vst3", 2)}),
        (std::vector<CodigoDeOperacion>{CodigoDeOperacion::hecha, CodigoDeOperacion::nombreOcupado,
                                        CodigoDeOperacion::hecha}));
    EXPECT_EQ(nombres(), "Torvela.vst3");
    EXPECT_EQ(vst.getChildFile("Torvela.vst3\\Contents\\x86_64-win\\Torvela.vst3").loadFileAsString(),
              "nuevo");
}

TEST_F(PlataformaWindows, BundleAbiertoNoSeReemplaza)
{
    if (bajoWine())
        GTEST_SKIP() << "Wine renombra la carpeta aunque haya un archivo abierto dentro.";
    const auto origen = raiz.getChildFile("nuevo-1\\Torvela.vst3");
    escribir(origen.getChildFile("Contents\\x86_64-win\\Torvela.vst3"), "nuevo");
    const auto destino = raiz.getChildFile("VST3\\Torvela.vst3");
    const auto binario = destino.getChildFile("Contents\\x86_64-win\\Torvela.vst3");
    escribir(binario, "viejo");
    // Stands in for a host program that has the plug-in loaded: the open handle lasts until the
    // end of the test.
    juce::FileInputStream abierto(binario);
    ASSERT_TRUE(abierto.openedOk());
    EXPECT_EQ(ejecutarOperaciones({{"poner", origen.getFullPathName(), destino.getFullPathName(), 0}}),
              std::vector<CodigoDeOperacion>{CodigoDeOperacion::enUso});
    EXPECT_EQ(binario.loadFileAsString(), "viejo");
    // One entry means that the failed replacement took back whatever it had placed beside the
    // bundle.
    EXPECT_EQ(destino.getParentDirectory().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1);
}

TEST_F(PlataformaWindows, AbrirEnElEscritorio)
{
    // An empty text and a path that does not exist must both be refused, and nothing opens on the
    // desktop.
    EXPECT_FALSE(plataforma::abrirEnElEscritorio(""));
    EXPECT_FALSE(plataforma::abrirEnElEscritorio(raiz.getChildFile("falta").getFullPathName()));
    // A real folder opens in the file manager: only in Wine's throw-away
    // session, not on the desktop of whoever runs the tests.
    if (bajoWine())
    {
        EXPECT_TRUE(plataforma::abrirEnElEscritorio(raiz.getFullPathName()));
    }
}

TEST(EscritorioWindows, FocoDeLaVentana)
{
    EXPECT_FALSE(plataforma::tieneElFoco(nullptr));
    // There is nothing to compare here; the call passes by returning when no window exists.
    plataforma::pedirAtencion(nullptr);
    const auto crear = []
    {
        // STATIC is a class Windows itself registers, so the test needs no window class or
        // procedure of its own.
        return CreateWindowExW(0, L"STATIC", L"Velmorand Center", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                               nullptr, nullptr, nullptr, nullptr);
    };
    const HWND propia = crear();
    const HWND otra = crear();
    ASSERT_NE(propia, nullptr);
    ASSERT_NE(otra, nullptr);
    ShowWindow(otra, SW_SHOW);
    SetForegroundWindow(otra);
    // Windows limits which process may take the foreground, so the request can be ignored. Without
    // a known front window the checks below would mean nothing.
    if (GetForegroundWindow() != otra)
        GTEST_SKIP() << "Este escritorio no deja que una prueba elija la ventana activa.";
    EXPECT_FALSE(plataforma::tieneElFoco(propia));
    // Asking for attention while another window is in front, and stopping.
    plataforma::pedirAtencion(propia);
    plataforma::dejarDePedirAtencion(propia);

    ShowWindow(propia, SW_SHOW);
    SetForegroundWindow(propia);
    EXPECT_TRUE(plataforma::tieneElFoco(propia));
    EXPECT_FALSE(plataforma::tieneElFoco(otra));
    DestroyWindow(otra);
    DestroyWindow(propia);
}

TEST(InstanciaWindows, LaSegundaCopiaEntregaSuLinea)
{
    EXPECT_FALSE(plataforma::bloqueoDelMarcoSirve());
    // A random name keeps a running copy of the program, or another run of these tests, from
    // already holding it.
    const auto nombre =
        "Velmorand Prueba " + juce::String::toHexString(juce::Random::getSystemRandom().nextInt64());
    juce::StringArray llegadas;
    {
        plataforma::Instancia primera(nombre);
        // The first claim takes the name and keeps the callback; lines from later copies are added
        // to llegadas through it.
        ASSERT_EQ(primera.reclamar("", [&](const juce::String& linea) { llegadas.add(linea); }),
                  plataforma::Instancia::Arranque::primera);
        // The second line is a single letter outside ASCII, so a loss in the conversion between
        // encodings would show in the comparison.
        for (auto* linea : {"--abrir https://velmorand.com", "\xc3\xb1"})
        {
            plataforma::Instancia otra(nombre);
            EXPECT_EQ(otra.reclamar(juce::String::fromUTF8(linea), [](const juce::String&) {}),
                      plataforma::Instancia::Arranque::entregada);
        }
        // Generous: Wine on a loaded machine delivers slowly; the loop ends as soon as both arrive.
        bucle_de_mensajes::atenderHasta([&] { return llegadas.size() >= 2; }, 30000);
    }
    EXPECT_EQ(llegadas,
              juce::StringArray("--abrir https://velmorand.com", juce::String::fromUTF8("\xc3\xb1")));

    // Once the first copy has ended, the next one runs.
    plataforma::Instancia despues(nombre);
    // primera was destroyed at the end of the block above, and its claim must go with it. If it
    // did not, this copy would hand its line to nobody.
    EXPECT_EQ(despues.reclamar("", [](const juce::String&) {}), plataforma::Instancia::Arranque::primera);
}

// Later copies that start at the same moment each get their line through:
// a line counts as handed over only once the running copy has it.
TEST(InstanciaWindows, CopiasALaVezEntreganCadaUna)
{
    const auto nombre =
        "Velmorand Prueba " + juce::String::toHexString(juce::Random::getSystemRandom().nextInt64());
    juce::StringArray llegadas;
    // Below ten, so each number is one digit and sorting the lines as text also puts them in
    // numeric order.
    constexpr int copias = 8;
    {
        plataforma::Instancia primera(nombre);
        ASSERT_EQ(primera.reclamar("", [&](const juce::String& linea) { llegadas.add(linea); }),
                  plataforma::Instancia::Arranque::primera);
        std::vector<std::thread> hilos;
        // The number is captured by value because the loop changes it while threads start. The
        // name can go by reference, as it outlives the joins.
        for (int i = 0; i < copias; ++i)
            hilos.emplace_back(
                [&nombre, i]
                {
                    plataforma::Instancia otra(nombre);
                    // Odd copies add 70000 letters, more than a 16-bit length can count, and even
                    // ones add none, so short and very long lines compete. The space after the
                    // number is there in both.
                    otra.reclamar("--abrir " + juce::String(i) + " " +
                                      juce::String::repeatedString("x", 70000 * (i % 2)),
                                  [](const juce::String&) {});
                });
        // While it joins, this thread dispatches no messages, so a copy must be able to hand over
        // its line without waiting for this message loop. The lines are collected in the loop that
        // follows.
        for (auto& h : hilos)
            h.join();
        const auto limite = juce::Time::getMillisecondCounter() + 30000;
        // The argument makes the dispatch return at once when the queue is empty, and the short
        // sleep keeps the loop from spinning. It ends when all eight lines are in, or after 30
        // seconds.
        while (llegadas.size() < copias && juce::Time::getMillisecondCounter() < limite)
            if (!juce::dispatchNextMessageOnSystemQueue(true))
                juce::Thread::sleep(10);
    }
    // Copies that start together may arrive in any order. After sorting, line i belongs to copy i,
    // and the count is asserted first because the checks below index by it.
    llegadas.sort(false);
    ASSERT_EQ(llegadas.size(), copias);
    for (int i = 0; i < copias; ++i)
        EXPECT_TRUE(llegadas[i].startsWith("--abrir " + juce::String(i) + " "))
            << llegadas[i].substring(0, 20);
    // Copy 1 is an odd one: 10 characters of "--abrir 1 " plus 70000 make 70010, so a line cut
    // short on the way fails here.
    EXPECT_EQ(llegadas[1].length(), juce::String("--abrir 1 ").length() + 70000);
}

TEST_F(PlataformaWindows, ResumenSha256ConBcrypt)
{
    struct Caso
    {
        juce::String texto;
        const char* resumen;
    };
    const Caso casos[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // Larger than one read of the file.
        {juce::String::repeatedString("a", 3 << 20),
         "6f850bc94ae6f7de14297c01616c36d712d22864497b28a63b81d776b035e656"},
    };
    for (const auto& caso : casos)
    {
        const auto archivo = raiz.getChildFile("paquete.zip");
        // Written as plain UTF-8 with no byte order mark and no change of line endings, since any
        // added byte would give another digest.
        ASSERT_TRUE(archivo.replaceWithText(caso.texto, false, false, nullptr));
        EXPECT_EQ(plataforma::resumenSha256(archivo), caso.resumen) << caso.texto.length();
    }
    // A missing file gives an empty string, which cannot be confused with an empty file: that one
    // has a digest of its own, the first row above.
    EXPECT_EQ(plataforma::resumenSha256(raiz.getChildFile("falta.zip")), "");
}

TEST_F(PlataformaWindows, AccionesDelEscritorio)
{
    // The shell would run a program or open a file given to it: only https
    // addresses pass.
    for (const auto& direccion :
         {"", "http://velmorand.com", "HTTPS://velmorand.com", "C:\\Windows\\notepad.exe", "notepad.exe",
          "file:///C:/Windows/notepad.exe", "\\\\servidor\\compartida"})
    {
        const auto respuesta = abrir(Argumentos{juce::var(direccion)});
        EXPECT_FALSE(static_cast<bool>(respuesta["ok"])) << direccion;
        EXPECT_EQ(
            respuesta["error"].toString(),
            juce::String::fromUTF8("Esa dirección no se abre: solo se abren las que empiezan por https://."))
            << direccion;
    }
    // With no window to flash, the action still answers ok.
    EXPECT_TRUE(static_cast<bool>(avisar(nullptr)["ok"]));

    // The per-user folder is created and handed to the file manager (in
    // Wine's throw-away session only).
    if (!bajoWine())
        GTEST_SKIP() << "Abriría el explorador de archivos.";
    // The folder must be missing beforehand, or the last check could not show that abrirCarpeta
    // made it.
    ASSERT_FALSE(carpetaVst3Usuario().exists());
    const auto respuesta = abrirCarpeta();
    EXPECT_TRUE(static_cast<bool>(respuesta["ok"]));
    // On success the answer has no error field at all, rather than an empty one.
    EXPECT_FALSE(respuesta.hasProperty("error"));
    EXPECT_TRUE(carpetaVst3Usuario().isDirectory());
}
