#include "EntornoDePrueba.h"
#include "SinPrivilegios.h"

#include "Motor/EstadoLocal/Configuracion.h"
#include "Motor/EstadoLocal/Retenidos.h"
#include "Motor/EstadoLocal/Ubicaciones.h"
#include "Plataforma/Archivos.h"
#include "Puente/RetenidosDeLaPagina.h"

#ifndef _WIN32
#include "LecturaSinEspera.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <thread>
#include <vector>

using namespace center;

// Adds to the base fixture the helpers that plant a settings file and spell paths inside JSON.
class ArchivoDeConfiguracion : public EntornoDePrueba
{
protected:
    juce::File carpeta(const juce::String& nombre) const { return raiz.getChildFile(nombre); }

    // Writes the file and drops the remembered settings in one step. Without the second call the
    // next leerConfiguracion could still answer with the previous text.
    void escribirConfiguracion(const juce::String& texto)
    {
        escribir(archivoDeConfiguracion(), texto);
        olvidarConfiguracionLeida();
    }

    // juce::String's plain constructor from a char pointer expects ASCII, and these texts carry
    // accents and other multi-byte characters.
    static juce::String texto(const char* utf8) { return juce::String::fromUTF8(utf8); }

    // A path inside a JSON string: Windows' backslashes must be escaped.
    static juce::String enJson(const juce::String& ruta) { return ruta.replace("\\", "\\\\"); }
};

// Absolute paths of the platform for the cases that need no real folder.
#ifdef _WIN32
#define RUTA(x) "C:\\" x
#else
// Works by joining adjacent literals, so the argument must itself be a literal: RUTA("d") gives
// "/d" here.
#define RUTA(x) "/" x
#endif

// With no file the mode is "usuario", there is no folder of one's own and nothing to remember, and
// installs go to the per-user VST3 folder.
TEST_F(ArchivoDeConfiguracion, SinArchivoValenLosValoresPorDefecto)
{
    const auto leida = leerConfiguracion();
    EXPECT_EQ(leida.modo, "usuario");
    EXPECT_TRUE(leida.carpeta.isEmpty());
    EXPECT_TRUE(leida.anteriores.isEmpty());
    EXPECT_EQ(carpetaDeInstalacion(), carpetaVst3Usuario());
#ifdef _WIN32
    EXPECT_EQ(archivoDeConfiguracion(), carpetaDeDatos().getChildFile("config.json"));
#else
    EXPECT_EQ(archivoDeConfiguracion(), raiz.getChildFile("config/Velmorand/Center/config.json"));
#endif
}

// One broken or partial text for each case. Reading falls back field by field instead of failing:
// a bad mode becomes "usuario", and a bad list entry is dropped while its neighbours stay.
TEST_F(ArchivoDeConfiguracion, LecturaTolerante)
{
    const auto d = carpeta("d").getFullPathName();
    const auto dj = enJson(d);
    struct Caso
    {
        juce::String texto, modo, carpeta;
        // In the case that starts with "/A", "/A", "rel/x", 5, three entries survive: "/A", "/B"
        // and "/a". The repeat, the relative path and the two values that are not strings go, the
        // order is kept, and letter case tells folders apart outside Windows.
        juce::StringArray anteriores;
    };
    // A mode has to match exactly, so "Sistema" and "sistema " both give "usuario". "otra" also
    // needs an absolute folder: an empty, relative or missing one undoes the mode too. In the
    // first case the folder is valid, yet carpeta comes back empty because it is reported only for
    // "otra".
    const Caso casos[] = {
        {R"({"modo": "sistema", "carpeta": ")" + enJson(RUTA("x")) + R"("})", "sistema", "", {}},
        {R"({"modo": "Sistema"})", "usuario", "", {}},
        {R"({"modo": "sistema "})", "usuario", "", {}},
        {R"({"modo": 5})", "usuario", "", {}},
        {R"({"modo": "otra", "carpeta": ""})", "usuario", "", {}},
        {R"({"modo": "otra", "carpeta": "Plugins/VST3"})", "usuario", "", {}},
        {R"({"modo": "otra"})", "usuario", "", {}},
        {R"({"modo": "otra", "carpeta": ")" + dj + R"(/"})", "otra", d + "/", {}},
        {"{", "usuario", "", {}},
        {"[1, 2]", "usuario", "", {}},
        {"", "usuario", "", {}},
#ifdef _WIN32
        // Windows paths that differ only in letter case are one folder.
        {R"({"anteriores": ["C:\\A", "C:\\A", "rel\\x", 5, "C:\\B", "c:\\a", null]})",
         "usuario",
         "",
         {"C:\\A", "C:\\B"}},
#else
        {R"({"anteriores": ["/A", "/A", "rel/x", 5, "/B", "/a", null]})", "usuario", "", {"/A", "/B", "/a"}},
#endif
        {R"({"anteriores": ")" + enJson(RUTA("A")) + R"("})", "usuario", "", {}},
    };
    for (const auto& caso : casos)
    {
        escribirConfiguracion(caso.texto);
        const auto leida = leerConfiguracion();
        EXPECT_EQ(leida.modo, caso.modo) << caso.texto;
        EXPECT_EQ(leida.carpeta, caso.carpeta) << caso.texto;
        EXPECT_EQ(leida.anteriores, caso.anteriores) << caso.texto;
    }

    // A folder written with a trailing separator is the folder itself.
    escribirConfiguracion(R"({"modo": "otra", "carpeta": ")" + dj + R"(/"})");
    // The field keeps the slash as written (the case above expects d + "/"), while the juce::File
    // made from it drops it. Compare folders as files, not as strings.
    EXPECT_EQ(carpetaDeInstalacion().getFullPathName(), d);

    // A folder in place of the file reads as no file.
    archivoDeConfiguracion().deleteFile();
    // Works only because the file was deleted just before: a directory cannot take a name that a
    // file holds.
    ASSERT_TRUE(archivoDeConfiguracion().createDirectory());
    // escribirConfiguracion was not used here, so the "otra" read a moment ago has to be forgotten
    // by hand.
    olvidarConfiguracionLeida();
    EXPECT_EQ(leerConfiguracion().modo, "usuario");
}

TEST_F(ArchivoDeConfiguracion, ElArchivoSeLeeUnaVez)
{
    escribirConfiguracion(R"({"modo": "sistema"})");
    EXPECT_EQ(leerConfiguracion().modo, "sistema");
    // Plain escribir on purpose: escribirConfiguracion would also forget the settings, and the
    // second read would then see "usuario".
    escribir(archivoDeConfiguracion(), R"({"modo": "usuario"})");
    EXPECT_EQ(leerConfiguracion().modo, "sistema");
}

// The settings have just been forgotten, so several threads may arrive before the first read is
// complete. Each must get the whole result, not a half-filled one.
TEST_F(ArchivoDeConfiguracion, LecturaDesdeVariosHilos)
{
    const auto carpetaD = juce::String(RUTA("d")) + juce::File::getSeparatorString() + "VST3";
    const juce::StringArray anteriores(RUTA("a"), RUTA("b"));
    escribirConfiguracion(R"({"modo": "otra", "carpeta": ")" + enJson(carpetaD) + R"(", "anteriores": [")" +
                          enJson(anteriores[0]) + R"(", ")" + enJson(anteriores[1]) + R"("]})");
    // Sized once and not grown afterwards: each thread holds a reference to its own element, which
    // a reallocation would leave dangling.
    std::vector<Configuracion> leidas(8);
    std::vector<std::thread> hilos;
    for (auto& leida : leidas)
        hilos.emplace_back([&leida] { leida = leerConfiguracion(); });
    // The checks have to wait for the joins; reading an element while its thread may still be
    // writing it would be a data race.
    for (auto& hilo : hilos)
        hilo.join();
    for (const auto& leida : leidas)
    {
        EXPECT_EQ(leida.carpeta, carpetaD);
        EXPECT_EQ(leida.anteriores, anteriores);
    }
}

TEST_F(ArchivoDeConfiguracion, CarpetasDondeBuscarSinRepetir)
{
    const auto d = carpeta("d").getFullPathName();
    const auto e = carpeta("e").getFullPathName();
    escribirConfiguracion(R"({"modo": "otra", "carpeta": ")" + enJson(d) + R"(", "anteriores": [")" +
                          enJson(carpetaVst3Usuario().getFullPathName()) + R"(", ")" + enJson(e) + R"(", ")" +
                          enJson(d) + R"(", ")" + enJson(e) + R"(/"]})");
    const juce::Array<juce::File> esperadas{juce::File(d), carpetaVst3Usuario(), carpetaVst3Sistema(),
                                            juce::File(e)};
    EXPECT_EQ(carpetasDondeBuscar(), esperadas);
}

#ifndef _WIN32
// A folder and a link to it are one folder, searched once.
TEST_F(ArchivoDeConfiguracion, CarpetasDondeBuscarPorIdentidad)
{
    const auto d = carpeta("d");
    ASSERT_TRUE(d.createDirectory());
    carpetaVst3Usuario().deleteRecursively();
    ASSERT_TRUE(d.createSymbolicLink(carpetaVst3Usuario(), true));
    const auto enlaceAlSistema = carpeta("s");
    ASSERT_TRUE(carpetaVst3Sistema().createDirectory());
    ASSERT_TRUE(carpetaVst3Sistema().createSymbolicLink(enlaceAlSistema, true));
    escribirConfiguracion(R"({"modo": "otra", "carpeta": ")" + enJson(d.getFullPathName()) +
                          R"(", "anteriores": [")" + enJson(enlaceAlSistema.getFullPathName()) + R"("]})");
    const juce::Array<juce::File> esperadas{d, carpetaVst3Sistema()};
    EXPECT_EQ(carpetasDondeBuscar(), esperadas);
}
#endif

// Each save starts from the state the one before left, so these steps cannot be reordered. Only a
// folder chosen under "otra" is worth recording, since the two standard folders are searched
// anyway.
TEST_F(ArchivoDeConfiguracion, CambiosDeCarpetaQuedanAnotados)
{
    const auto d = carpeta("d").getFullPathName();

    // From the per-user folder to the computer-wide one: nothing to record.
    EXPECT_EQ(guardarConfiguracion("sistema", {}), "");
    EXPECT_TRUE(leerConfiguracion().anteriores.isEmpty());

    // An empty string means the save worked; a failed one returns its message, as
    // GuardarFallidoNoTocaNada shows.
    EXPECT_EQ(guardarConfiguracion("otra", d), "");
    EXPECT_TRUE(leerConfiguracion().anteriores.isEmpty());

    // Leaving a folder of one's own records it; coming back removes it.
    EXPECT_EQ(guardarConfiguracion("sistema", {}), "");
    EXPECT_EQ(leerConfiguracion().anteriores, juce::StringArray(d));
    EXPECT_EQ(guardarConfiguracion("otra", d), "");
    EXPECT_TRUE(leerConfiguracion().anteriores.isEmpty());
    EXPECT_EQ(leerConfiguracion().carpeta, d);

    // The file holds the effective folder for every mode; reading it back
    // keeps `carpeta` empty outside "otra".
    EXPECT_EQ(guardarConfiguracion("usuario", {}), "");
    // Parsed straight from disk, because leerConfiguracion would hide the folder stored for
    // "usuario".
    const auto escrita = juce::JSON::parse(archivoDeConfiguracion());
    EXPECT_EQ(escrita["carpeta"].toString(), carpetaVst3Usuario().getFullPathName());
    // Makes the next read come from the file, so that it tests what was saved and not what was
    // kept in memory.
    olvidarConfiguracionLeida();
    const auto releida = leerConfiguracion();
    EXPECT_EQ(releida.modo, "usuario");
    EXPECT_TRUE(releida.carpeta.isEmpty());
    EXPECT_EQ(releida.anteriores, juce::StringArray(d));
}

TEST_F(ArchivoDeConfiguracion, OchoAnterioresComoMucho)
{
    juce::StringArray doce;
    for (int i = 1; i <= 12; ++i)
        doce.add(juce::String(RUTA("vst")) + juce::File::getSeparatorString() + juce::String(i));
    juce::String lista;
    for (const auto& ruta : doce)
        lista << (lista.isEmpty() ? "" : ", ") << "\"" << enJson(ruta) << "\"";
    const auto d = carpeta("d").getFullPathName();
    escribirConfiguracion(R"({"modo": "otra", "carpeta": ")" + enJson(d) + R"(", "anteriores": [)" + lista +
                          "]}");
    // Twelve entries come back whole: the limit of eight belongs to saving, not to reading.
    EXPECT_EQ(leerConfiguracion().anteriores, doce);

    // The folder left behind goes at the end; the oldest entries make room.
    EXPECT_EQ(guardarConfiguracion("sistema", {}), "");
    juce::StringArray esperadas;
    // Twelve entries plus d make thirteen. The first five go, which leaves 6 to 12, seven entries,
    // and d as the eighth.
    for (int i = 6; i <= 12; ++i)
        esperadas.add(juce::String(RUTA("vst")) + juce::File::getSeparatorString() + juce::String(i));
    esperadas.add(d);
    EXPECT_EQ(leerConfiguracion().anteriores, esperadas);
    // The same list is checked before and after forgetting, so memory and file must have been
    // trimmed alike.
    olvidarConfiguracionLeida();
    EXPECT_EQ(leerConfiguracion().anteriores, esperadas);
}

TEST_F(ArchivoDeConfiguracion, BytesDelArchivo)
{
    const auto d = carpeta(texto("Música VST")).getFullPathName();
    ASSERT_EQ(guardarConfiguracion("otra", d), "");
    ASSERT_EQ(guardarConfiguracion("sistema", {}), "");

    juce::MemoryBlock bytes;
    ASSERT_TRUE(archivoDeConfiguracion().loadFileAsData(bytes));
    const auto leido =
        juce::String::fromUTF8(static_cast<const char*>(bytes.getData()), (int)bytes.getSize());
    auto escapar = [](const juce::String& s) { return juce::JSON::toString(s); };
    const auto esperado = "{\r\n  \"version\": 1,\r\n  \"modo\": \"sistema\",\r\n  \"carpeta\": " +
                          escapar(carpetaVst3Sistema().getFullPathName()) +
                          ",\r\n  \"anteriores\": [\r\n    " + escapar(d) + "\r\n  ]\r\n}";
    EXPECT_EQ(leido, esperado);
    EXPECT_NE(static_cast<unsigned char>(bytes[0]), 0xef) << "no byte-order mark";

    // The text written reads back as the same folder.
    olvidarConfiguracionLeida();
    EXPECT_EQ(leerConfiguracion().anteriores, juce::StringArray(d));
}

TEST_F(ArchivoDeConfiguracion, DescargasALaVezEntreUnaYCuatro)
{
    const std::pair<const char*, int> casos[] = {
        {"", 4},
        {"\"descargasALaVez\": 1", 1},
        {"\"descargasALaVez\": 0", 1},
        {"\"descargasALaVez\": 9", 4},
        {"\"descargasALaVez\": 2.7", 2},
        {"\"descargasALaVez\": \"3\"", 4},
        {"\"descargasALaVez\": -5", 1},
    };
    for (const auto& [miembro, esperado] : casos)
    {
        const auto texto =
            juce::String("{\"modo\": \"usuario\"") + (*miembro != 0 ? ", " : "") + miembro + "}";
        EXPECT_EQ(configuracionDeTexto(texto).descargasALaVez, esperado) << texto;
    }

    // A number the user set is kept when the folder is chosen again.
    ASSERT_TRUE(archivoDeConfiguracion().getParentDirectory().createDirectory());
    ASSERT_TRUE(archivoDeConfiguracion().replaceWithText("{\"modo\": \"usuario\", \"descargasALaVez\": 2}"));
    olvidarConfiguracionLeida();
    ASSERT_EQ(guardarConfiguracion("sistema", {}), "");
    olvidarConfiguracionLeida();
    EXPECT_EQ(leerConfiguracion().descargasALaVez, 2);
}

#ifndef _WIN32
// A member another part of the program (or a newer copy) keeps in the file
// survives saving the folder choice, and the held list leaves the rest alone.
TEST_F(ArchivoDeConfiguracion, MiembrosAjenosSeConservan)
{
    escribirConfiguracion("{\"version\": 1, \"modo\": \"usuario\", \"futuro\": {\"n\": 7}}");
    ASSERT_EQ(guardarConfiguracion("sistema", {}), "");
    ASSERT_EQ(retenerVersion("a", "1.0"), "");
    ASSERT_EQ(guardarConfiguracion("usuario", {}), "");
    const auto documento = documentoDeConfiguracion();
    EXPECT_EQ(static_cast<int>(documento["futuro"]["n"]), 7);
    EXPECT_EQ(documento["modo"].toString(), "usuario");
    EXPECT_EQ(versionRetenida("a"), std::optional<juce::String>("1.0"));
}

// A hold ends when a job puts another version in place or removes the
// plug-in; a job that leaves the same version keeps it.
TEST_F(ArchivoDeConfiguracion, RetenidoTrasCadaTrabajo)
{
    struct Caso
    {
        const char* despues; // the version the job left; empty: removed
        bool sigue;
    };
    for (const auto& caso : {Caso{"1.0", true}, Caso{"2.0", false}, Caso{"", false}})
    {
        ASSERT_EQ(retenerVersion("a", "1.0"), "");
        ASSERT_EQ(retenerVersion("b", "3.0"), "");
        revisarRetenidoTrasTrabajo("a", caso.despues);
        EXPECT_EQ(versionRetenida("a").has_value(), caso.sigue) << caso.despues;
        EXPECT_EQ(versionRetenida("b"), std::optional<juce::String>("3.0")) << caso.despues;
    }
    // Held again at another version, it is one entry; let go, it is gone.
    ASSERT_EQ(retenerVersion("a", "0.9"), "");
    EXPECT_EQ(leerRetenidos().size(), 2u);
    ASSERT_EQ(soltarVersion("a"), "");
    ASSERT_EQ(soltarVersion("b"), "");
    EXPECT_TRUE(leerRetenidos().empty());
    EXPECT_TRUE(documentoDeConfiguracion()["retenidos"].isVoid());
}

// The page's calls check what they are given; the page reads the holds back
// as sku → version.
TEST_F(ArchivoDeConfiguracion, RetenidosDesdeLaPagina)
{
    const juce::var v("1.0");
    const Argumentos malos[] = {{},
                                {juce::var(5), v},
                                {juce::var(""), v},
                                {juce::var("a"), juce::var(1)},
                                {juce::var(juce::String::repeatedString("x", 201)), v}};
    for (const auto& args : malos)
        EXPECT_FALSE(static_cast<bool>(retenerDesdeLaPagina(args)["ok"]));
    EXPECT_FALSE(static_cast<bool>(soltarDesdeLaPagina({})["ok"]));
    EXPECT_TRUE(leerRetenidos().empty());

    EXPECT_TRUE(static_cast<bool>(retenerDesdeLaPagina({"a", "1.0"})["ok"]));
    ASSERT_EQ(leerRetenidos().size(), 1u);
    EXPECT_EQ(leerRetenidos()[0].sku, "a");
    EXPECT_EQ(leerRetenidos()[0].version, "1.0");
    EXPECT_TRUE(static_cast<bool>(soltarDesdeLaPagina({"a"})["ok"]));
    EXPECT_TRUE(leerRetenidos().empty());
}

// What a hand-edited file holds that is not a hold is skipped.
TEST_F(ArchivoDeConfiguracion, RetenidosMalEscritosSeSaltan)
{
    escribirConfiguracion(
        "{\"retenidos\": [{\"sku\": \"a\", \"version\": \"1\"}, {\"sku\": 5, \"version\": \"1\"}, "
        "\"b\", {\"sku\": \"\", \"version\": \"1\"}, {\"sku\": \"a\", \"version\": \"2\"}, "
        "{\"sku\": \"c\"}]}");
    const auto leidos = leerRetenidos();
    ASSERT_EQ(leidos.size(), 1u);
    EXPECT_EQ(leidos[0].sku, "a");
    EXPECT_EQ(leidos[0].version, "1");
    escribirConfiguracion("{\"retenidos\": {\"a\": \"1\"}}");
    EXPECT_TRUE(leerRetenidos().empty());
}

TEST_F(ArchivoDeConfiguracion, GuardarFallidoNoTocaNada)
{
    ASSERT_EQ(guardarConfiguracion("sistema", {}), "");
    const auto archivo = archivoDeConfiguracion();
    const auto antes = archivo.loadFileAsString();
    const auto mensaje = texto("No se pudo guardar la configuración en ") + archivo.getFullPathName();

    // A data folder the user may not write into.
    const auto datos = carpetaDeDatos();
    ASSERT_EQ(::chmod(datos.getFullPathName().toRawUTF8(), 0555), 0);
    const int codigo = comoUsuarioSinPrivilegios(
        [&]
        {
            if (guardarConfiguracion("otra", raiz.getFullPathName()) != mensaje)
                return 1;
            const auto sigue = leerConfiguracion();
            if (sigue.modo != "sistema" || sigue.carpeta.isNotEmpty())
                return 2;
            if (archivo.loadFileAsString() != antes)
                return 3;
            return 0;
        });
    EXPECT_EQ(codigo, 0);
    ASSERT_EQ(::chmod(datos.getFullPathName().toRawUTF8(), 0755), 0);

    // A data folder that cannot be created at all: a file stands in its way.
    escribir(raiz.getChildFile("bloqueo"), "x");
    poner("XDG_CONFIG_HOME", raiz.getChildFile("bloqueo").getFullPathName());
    const auto otroArchivo = archivoDeConfiguracion();
    EXPECT_EQ(guardarConfiguracion("usuario", {}),
              texto("No se pudo guardar la configuración en ") + otroArchivo.getFullPathName());
    EXPECT_EQ(leerConfiguracion().modo, "sistema");
}
#endif

// A hostile nesting is malformed: the defaults, never a crash at start-up.
TEST_F(ArchivoDeConfiguracion, AnidadaDemasiadoValenLosValoresPorDefecto)
{
    const auto d = enJson(carpeta("d").getFullPathName());
    // The first filling is 400000 brackets left open; the second is 100000 objects that do close.
    // The second text is well-formed JSON, so only its depth can be the reason to refuse it.
    for (const auto& relleno :
         {juce::String::repeatedString("[", 400000),
          juce::String::repeatedString("{\"a\":", 100000) + "1" + juce::String::repeatedString("}", 100000)})
    {
        escribirConfiguracion(R"({"modo": "otra", "carpeta": ")" + d + R"(", "x": )" + relleno + "}");
        const auto leida = leerConfiguracion();
        // "modo" stands before the deep part and is valid, yet it does not count: a text that
        // fails to parse is discarded whole.
        EXPECT_EQ(leida.modo, "usuario");
        EXPECT_TRUE(leida.carpeta.isEmpty());
    }
}

// Folder names beyond the Basic Multilingual Plane come back as they went,
// from the program's own file and from one written by hand with escapes.
TEST_F(ArchivoDeConfiguracion, CarpetaFueraDelPlanoBasicoIdaYVuelta)
{
    const auto piano = carpeta(texto("\xf0\x9f\x8e\xb9 Plugins"));
    ASSERT_TRUE(piano.createDirectory());
    EXPECT_EQ(guardarConfiguracion("otra", piano.getFullPathName()), "");
    olvidarConfiguracionLeida();
    EXPECT_EQ(leerConfiguracion().carpeta, piano.getFullPathName());
    EXPECT_EQ(carpetaDeInstalacion(), piano);

    const auto base = enJson(raiz.getFullPathName() + juce::File::getSeparatorString());
    escribirConfiguracion(R"({"modo": "otra", "carpeta": ")" + base + R"(\ud83c\udfb9 Plugins", )" +
                          R"("anteriores": [")" + base + R"(\uD834\uDD1E"]})");
    EXPECT_EQ(leerConfiguracion().carpeta, piano.getFullPathName());
    EXPECT_EQ(leerConfiguracion().anteriores,
              juce::StringArray(carpeta(texto("\xf0\x9d\x84\x9e")).getFullPathName()));
}

// A hand-edited list far longer than the program writes: duplicates go in one
// pass and only the first entries are read.
TEST_F(ArchivoDeConfiguracion, MuchosAnterioresSeLeenHastaUnLimite)
{
    juce::String lista;
    juce::StringArray primeras;
    for (int i = 0; i < 20000; ++i)
    {
        const auto ruta =
            juce::String(RUTA("vst")) + juce::File::getSeparatorString() + juce::String(i % 10000);
        lista << (i == 0 ? "" : ", ") << "\"" << enJson(ruta) << "\"";
        if (primeras.size() < 64 && !primeras.contains(ruta))
            primeras.add(ruta);
    }
    escribirConfiguracion(R"({"modo": "sistema", "anteriores": [)" + lista + "]}");
    const auto leida = leerConfiguracion();
    EXPECT_EQ(leida.modo, "sistema");
    EXPECT_EQ(leida.anteriores, primeras);
}

#ifndef _WIN32
// Only a regular file is read: a pipe would block the start for ever, a link
// or a socket is not the program's file. Each reads as absent, at once.
// JUCE removes only files and folders: a socket stays, and with it the test's folder.
static void quitarLoQueHaya(const std::string& ruta, const juce::File& archivo)
{
    struct stat info
    {
    };
    if (::lstat(ruta.c_str(), &info) == 0 && !S_ISDIR(info.st_mode))
        ::unlink(ruta.c_str());
    archivo.deleteRecursively();
}

TEST_F(ArchivoDeConfiguracion, SoloSeLeeUnArchivoRegular)
{
    const auto archivo = archivoDeConfiguracion();
    const auto bueno = raiz.getChildFile("bueno.json");
    escribir(bueno, R"({"modo": "sistema"})");
    const auto ruta = archivo.getFullPathName().toStdString();
    const std::function<bool()> maneras[] = {
        [&] { return ::mkfifo(ruta.c_str(), 0600) == 0; },
        [&] { return ::symlink(bueno.getFullPathName().toRawUTF8(), ruta.c_str()) == 0; },
        [&] { return archivo.createDirectory().wasOk(); },
        [&]
        {
            const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un dir{};
            dir.sun_family = AF_UNIX;
            if (ruta.size() >= sizeof dir.sun_path)
                return ::mkfifo(ruta.c_str(), 0600) == 0; // a path too long for a socket
            std::memcpy(dir.sun_path, ruta.c_str(), ruta.size());
            const bool hecho = ::bind(s, reinterpret_cast<sockaddr*>(&dir), sizeof dir) == 0;
            ::close(s);
            return hecho;
        },
    };
    int caso = 0;
    for (const auto& crear : maneras)
    {
        SCOPED_TRACE(caso++);
        quitarLoQueHaya(ruta, archivo);
        olvidarConfiguracionLeida();
        ASSERT_TRUE(archivo.getParentDirectory().createDirectory());
        ASSERT_TRUE(crear());
        if (const auto leida = leerSinQuedarseEnLaTuberia(ruta, [] { return leerConfiguracion(); }))
        {
            EXPECT_EQ(leida->modo, "usuario");
        }
    }
    quitarLoQueHaya(ruta, archivo);
}
#endif

#ifndef _WIN32
// Replacing a file never touches the process's mask: files another thread
// creates meanwhile keep the usual mode.
TEST_F(ArchivoDeConfiguracion, ReemplazarNoCambiaLaMascaraDeOtrosHilos)
{
    const mode_t mascara = 022;
    const mode_t antes = ::umask(mascara);
    const auto destino = raiz.getChildFile("reemplazado.json");
    const auto otros = raiz.getChildFile("otros").getFullPathName().toStdString();
    ASSERT_EQ(::mkdir(otros.c_str(), 0700), 0);
    std::atomic<bool> seguir{true};
    std::atomic<int> creados{0}, malos{0};
    std::thread creador(
        [&]
        {
            const auto nombre = otros + "/f";
            while (seguir)
            {
                const int fd = ::open(nombre.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                if (fd < 0)
                    continue;
                struct stat info
                {
                };
                if (::fstat(fd, &info) == 0 && (info.st_mode & 0777) != (0666 & ~mascara))
                    ++malos;
                ::close(fd);
                ::unlink(nombre.c_str());
                ++creados;
            }
        });
    for (int i = 0; i < 2000 && malos == 0; ++i)
        ASSERT_TRUE(plataforma::reemplazarArchivo(destino, "{}", 2));
    seguir = false;
    creador.join();
    ::umask(antes);
    EXPECT_GT(creados.load(), 0);
    EXPECT_EQ(malos.load(), 0) << "de " << creados.load();
    struct stat info
    {
    };
    ASSERT_EQ(::stat(destino.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}
#endif
