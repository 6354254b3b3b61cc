// The program's own download and unpacking steps against the development
// service: every demo package installs with its version, and the service's
// misbehaviours reach the user as the program's messages.

#include "ServicioDePrueba.h"

#include "Motor/Trabajos/Descarga.h"
#include "Motor/EstadoLocal/Estado.h"
#include "Motor/EstadoLocal/Ubicaciones.h"
#include "Motor/Trabajos/Paquete.h"

#include <sys/stat.h>

using namespace prueba_servicio;

namespace
{

// Runs the engine's own download and unpacking calls against a live service, with the home,
// configuration, runtime and temporary paths redirected into a folder made for the test. SetUp
// saves and replaces the environment, tarea turns a catalogue entry into a job, and the tests hand
// that job to center::descargar and, on success, to center::desempaquetar. The Servicio is a local
// of the test body, so it starts after the redirection and is gone before TearDown restores the
// variables and deletes the folder.
class ConElMotor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only picks a free name. The folder itself appears when createDirectory
        // makes "runtime" and its missing parents.
        raiz = juce::File::createTempFile("motor");
        raiz.getChildFile("runtime").createDirectory();
        chmod(raiz.getChildFile("runtime").getFullPathName().toRawUTF8(), 0700);
        // The work folder and everything else the engine touches lie in the temporary folder.
        for (const auto& [nombre, sub] : {std::pair<const char*, const char*>{"HOME", "casa"},
                                          {"XDG_CONFIG_HOME", "config"},
                                          {"XDG_RUNTIME_DIR", "runtime"},
                                          {"TMPDIR", "tmp"}})
        {
            const char* antes = std::getenv(nombre);
            // The value is copied before setenv below can invalidate the pointer; nullopt records
            // "was not set", which differs from an empty value.
            anteriores.emplace_back(nombre,
                                    antes != nullptr ? std::optional<std::string>(antes) : std::nullopt);
            setenv(nombre, raiz.getChildFile(sub).getFullPathName().toRawUTF8(), 1);
        }
    }

    void TearDown() override
    {
        // A variable that was absent is removed again rather than left empty, so later tests see
        // the environment as it was.
        for (const auto& [nombre, valor] : anteriores)
            valor ? setenv(nombre.c_str(), valor->c_str(), 1) : unsetenv(nombre.c_str());
        raiz.deleteRecursively();
    }

    // The job the page builds from a catalogue entry.
    static center::Tarea tarea(const Servicio& s, const juce::var& p)
    {
        // Escaping goes segment by segment because escaping the whole path would turn its slashes
        // into %2F: "a/b c.zip" must become "a/b%20c.zip".
        juce::StringArray segmentos;
        for (const auto& seg : juce::StringArray::fromTokens(p["archivo"].toString(), "/", ""))
            segmentos.add(juce::URL::addEscapeChars(seg, false));
        center::Tarea t;
        t.datos.sku = p["sku"].toString();
        t.datos.url =
            "http://127.0.0.1:" + juce::String(s.puerto) + "/v1/descargas/" + segmentos.joinIntoString("/");
        t.datos.sha256 = p["sha256"].toString().toLowerCase();
        t.datos.bundle = p["bundle"].toString();
        t.datos.ruta = p["ruta"].toString();
        t.datos.archivo = p["archivo"].toString().fromLastOccurrenceOf("/", false, false);
        t.etiqueta = t.datos.sku;
        t.bundle = t.datos.bundle;
        return t;
    }

    juce::File raiz;
    std::vector<std::pair<std::string, std::optional<std::string>>> anteriores;
};

} // namespace

TEST_F(ConElMotor, CadaPaqueteSeDescargaVerificaYDesempaquetaConSuVersion)
{
    Servicio s;
    // Kept in a named variable because the loop walks an array that lives inside it.
    const auto cat = s.catalogo();
    for (const auto& p : *cat["plugins"].getArray())
    {
        SCOPED_TRACE(texto(p["sku"]));
        const auto t = tarea(s, p);
        const auto descarga = center::descargar(t, center::Seguimiento{});
        ASSERT_EQ(descarga.error, "");
        juce::String carpetaTemporal;
        // The third argument is read back afterwards as the folder to delete, so one package's
        // files do not pile up on the next.
        const auto paquete = center::desempaquetar(t, juce::File(descarga.archivo), carpetaTemporal);
        ASSERT_EQ(paquete.error, "");
        EXPECT_EQ(center::leerVersion(juce::File(paquete.origen)), p["version"].toString());
        juce::File(carpetaTemporal).deleteRecursively();
    }
}

TEST_F(ConElMotor, LosFallosDelServicioLleganComoMensajesDelPrograma)
{
    Servicio s;
    const auto p = s.plugin("sln-07");
    const auto cortada = juce::String::fromUTF8("La descarga se cortó. Prueba de nuevo.");
    const auto otroDigesto = juce::String::fromUTF8(
        "El archivo descargado no coincide con el original (verificación SHA-256). Prueba de nuevo.");
    const struct
    {
        juce::var fallos;
        juce::String mensaje;
    } casos[] = {
        {objeto({{"descargaCortada", true}}), cortada},
        {objeto({{"digestoErroneo", true}}), otroDigesto},
        {objeto({{"moduloEstropeado", true}}), otroDigesto},
        {objeto({{"error500", juce::Array<juce::var>{"descargas"}}}), otroDigesto},
    };
    for (const auto& caso : casos)
    {
        SCOPED_TRACE(aJson(caso.fallos));
        // Posted faults add to those already set, so the previous case is cleared before the next
        // one is applied.
        ASSERT_EQ(s.post("/control/normal", objeto({}))->status, 200);
        ASSERT_EQ(s.post("/control/fallos", caso.fallos)->status, 200);
        // Each case from zero: a cut case's partial package would otherwise be
        // resumed, and the bytes a fault spoils might be among those kept.
        for (const auto& parcial :
             center::carpetaDeTrabajo().findChildFiles(juce::File::findFiles, false, "nuevo-*.parcial"))
            parcial.deleteFile();
        // The entry is fetched again after the fault is set: digestoErroneo changes the digest in
        // the catalogue, and a job built earlier would still carry the right one.
        const auto descarga = center::descargar(tarea(s, s.plugin("sln-07")), center::Seguimiento{});
        EXPECT_EQ(descarga.error, caso.mensaje);
    }
}
