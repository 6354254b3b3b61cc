// The program's own download and unpacking steps against the development
// service: every demo package installs with its version, and the service's
// misbehaviours reach the user as the program's messages.

#include "ServicioDePrueba.h"

#include "BucleDeMensajes.h"
#include "Motor/Archivos/Operaciones.h"
#include "Motor/Trabajos/Instalador.h"

#include "Motor/Confianza/ListaFirmada.h"
#include "Motor/Trabajos/Preparacion.h"
#include "Motor/EstadoLocal/Estado.h"
#include "Motor/EstadoLocal/Ubicaciones.h"
#include "Motor/Trabajos/Paquete.h"

#include <juce_events/juce_events.h>

#include <sys/stat.h>

using namespace prueba_servicio;

namespace
{

class ConElMotor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        raiz = carpetaNueva("motor");
        raiz.getChildFile("runtime").createDirectory();
        chmod(raiz.getChildFile("runtime").getFullPathName().toRawUTF8(), 0700);
        // The work folder and everything else the engine touches lie in the temporary folder.
        for (const auto& [nombre, sub] : {std::pair<const char*, const char*>{"HOME", "casa"},
                                          {"XDG_CONFIG_HOME", "config"},
                                          {"XDG_RUNTIME_DIR", "runtime"},
                                          {"TMPDIR", "tmp"}})
        {
            const char* antes = std::getenv(nombre);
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
        t.datos.version = p["version"].toString();
        t.datos.servicio = "http://127.0.0.1:" + juce::String(s.puerto);
        t.etiqueta = t.datos.sku;
        t.bundle = t.datos.bundle;
        return t;
    }

    // Nothing of a refused job is left in the work folder: no package, no partial file.
    static bool carpetaDeTrabajoSinPaquetes()
    {
        return center::carpetaDeTrabajo().findChildFiles(juce::File::findFiles, false, "*.zip").isEmpty() &&
               center::carpetaDeTrabajo().findChildFiles(juce::File::findFiles, false, "nuevo-*").isEmpty();
    }

    juce::File raiz;
    std::vector<std::pair<std::string, std::optional<std::string>>> anteriores;
};

} // namespace

TEST_F(ConElMotor, CadaPaqueteSeVerificaContraLaListaFirmadaYSeDesempaquetaConSuVersion)
{
    Servicio s;
    const auto cat = s.catalogo();
    for (const auto& p : *cat["plugins"].getArray())
    {
        SCOPED_TRACE(texto(p["sku"]));
        const auto preparada = center::preparar(tarea(s, p), center::Seguimiento{});
        ASSERT_EQ(preparada.error, "");
        ASSERT_FALSE(preparada.operaciones.empty());
        EXPECT_EQ(preparada.operaciones[0].tipo, "colocar"); // unpacked beside its place
        EXPECT_EQ(center::leerVersion(juce::File(preparada.operaciones[0].origen)), p["version"].toString());
        juce::File(preparada.carpetaTemporal).deleteRecursively();
    }
}

TEST_F(ConElMotor, LosFallosDelServicioLleganComoMensajesDelPrograma)
{
    Servicio s;
    const auto cortada = juce::String::fromUTF8("La descarga se cortó. Prueba de nuevo.");
    const auto otroDigesto = juce::String::fromUTF8(
        "El archivo descargado no coincide con el original (verificación SHA-256). Prueba de nuevo.");
    const auto noFirmado = center::fraseDeConfianza(center::FalloDeConfianza::paqueteNoFirmado);
    const struct
    {
        juce::var fallos;
        juce::String mensaje;
    } casos[] = {
        {objeto({{"descargaCortada", true}}), cortada},
        // A catalogue naming another digest than the signed one: refused before any download.
        {objeto({{"digestoErroneo", true}}), noFirmado},
        // Bytes changed on the way.
        {objeto({{"moduloEstropeado", true}}), otroDigesto},
        // An empty answer where the signed package has its size.
        {objeto({{"error500", juce::Array<juce::var>{"descargas"}}}), cortada},
    };
    for (const auto& caso : casos)
    {
        SCOPED_TRACE(aJson(caso.fallos));
        ASSERT_EQ(s.post("/control/normal", objeto({}))->status, 200);
        ASSERT_EQ(s.post("/control/fallos", caso.fallos)->status, 200);
        // Each case from zero: a cut case's partial package would otherwise be
        // resumed, and the bytes a fault spoils might be among those kept.
        for (const auto& parcial :
             center::carpetaDeTrabajo().findChildFiles(juce::File::findFiles, false, "nuevo-*.parcial"))
            parcial.deleteFile();
        const auto preparada = center::preparar(tarea(s, s.plugin("sln-07")), center::Seguimiento{});
        EXPECT_EQ(preparada.error, caso.mensaje);
        EXPECT_TRUE(preparada.operaciones.empty());
        EXPECT_FALSE(
            center::carpetaDeTrabajo().getChildFile(tarea(s, s.plugin("sln-07")).datos.archivo).exists());
    }
}

// What the signed list refuses, it refuses before a byte is fetched: each case
// leaves no package and no partial file behind.
TEST_F(ConElMotor, SoloSeInstalaLoQueLaListaFirmadaNombra)
{
    Servicio s;
    const auto p = s.plugin("sln-07");
    const auto frase = [](center::FalloDeConfianza f) { return center::fraseDeConfianza(f); };
    using F = center::FalloDeConfianza;

    // Accepted: it records the list's issue time.
    {
        const auto bien = center::preparar(tarea(s, p), center::Seguimiento{});
        ASSERT_EQ(bien.error, "");
        juce::File(bien.carpetaTemporal).deleteRecursively();
        for (const auto& f : center::carpetaDeTrabajo().findChildFiles(juce::File::findFiles, false, "*"))
            f.deleteFile();
        EXPECT_TRUE(center::carpetaDeDatos().getChildFile("lista-de-paquetes.json").existsAsFile());
    }

    struct Caso
    {
        const char* que;
        std::function<void(center::Tarea&)> cambiar;
        juce::String mensaje;
    };
    const std::vector<Caso> casos = {
        {"digesto vacío", [](center::Tarea& t) { t.datos.sha256 = ""; }, frase(F::digestoNoValido)},
        {"digesto mal escrito", [](center::Tarea& t) { t.datos.sha256 = t.datos.sha256.substring(1); },
         frase(F::digestoNoValido)},
        {"otro digesto", [](center::Tarea& t) { t.datos.sha256 = juce::String::repeatedString("ab", 32); },
         frase(F::paqueteNoFirmado)},
        {"otra versión", [](center::Tarea& t) { t.datos.version = "9.9.9"; }, frase(F::paqueteNoFirmado)},
        {"otro bundle", [](center::Tarea& t) { t.datos.bundle = t.bundle = "Otro.vst3"; },
         frase(F::paqueteNoFirmado)},
        {"otro sku", [](center::Tarea& t) { t.datos.sku = "otro"; }, frase(F::paqueteNoFirmado)},
    };
    for (const auto& caso : casos)
    {
        SCOPED_TRACE(caso.que);
        auto t = tarea(s, p);
        caso.cambiar(t);
        const auto preparada = center::preparar(t, center::Seguimiento{});
        EXPECT_EQ(preparada.error, caso.mensaje);
        EXPECT_TRUE(preparada.operaciones.empty());
        EXPECT_TRUE(carpetaDeTrabajoSinPaquetes());
    }

    // A list signed by a key this build does not trust.
    const auto otraClave = raiz.getChildFile("otra.semilla");
    ASSERT_TRUE(otraClave.replaceWithText(juce::String::repeatedString("5a", 32)));
    {
        Servicio ajeno({"--clave-de-firma", otraClave.getFullPathName().toStdString()});
        const auto preparada = center::preparar(tarea(ajeno, ajeno.plugin("sln-07")), center::Seguimiento{});
        EXPECT_EQ(preparada.error, frase(F::firmaNoValida));
        EXPECT_TRUE(carpetaDeTrabajoSinPaquetes());
    }
    // A list, rightly signed, older than the one this user accepted above.
    {
        Servicio viejo({"--emitido", "2020-01-01T00:00:00Z"});
        const auto preparada = center::preparar(tarea(viejo, viejo.plugin("sln-07")), center::Seguimiento{});
        EXPECT_EQ(preparada.error, frase(F::listaAntigua));
        EXPECT_TRUE(carpetaDeTrabajoSinPaquetes());
    }
    // No list at all where the service should be.
    {
        auto t = tarea(s, p);
        t.datos.servicio = "http://127.0.0.1:1";
        EXPECT_EQ(center::preparar(t, center::Seguimiento{}).error, frase(F::listaNoDisponible));
        EXPECT_TRUE(carpetaDeTrabajoSinPaquetes());
    }
}

// The service's list is what the build trusts: signed with the development
// seed kept in the repository, whose public half is the build's default key,
// naming every package of the catalogue with its digest and size, and issued
// anew (later) when a version is published.
TEST_F(ConElMotor, LaListaDelServicioCubreElCatalogoYSeRenuevaAlPublicar)
{
    Servicio s;
    const auto leer = [&]
    {
        const auto lista = s.get("/v1/center/paquetes");
        const auto firma = s.get("/v1/center/paquetes.firma");
        EXPECT_TRUE(lista && firma);
        return center::verificarListaFirmada(juce::MemoryBlock(lista->body.data(), lista->body.size()),
                                             juce::MemoryBlock(firma->body.data(), firma->body.size()));
    };
    const auto primera = leer();
    ASSERT_EQ(primera.fallo, center::FalloDeConfianza::ninguno);
    const auto cat = s.catalogo();
    for (const auto& p : *cat["plugins"].getArray())
    {
        const auto* e = primera.lista.buscar(p["sku"].toString(), p["bundle"].toString(),
                                             p["version"].toString(), p["sha256"].toString());
        ASSERT_NE(e, nullptr) << texto(p["sku"]);
        EXPECT_EQ(e->tamano, static_cast<juce::int64>(p["tamano"]));
    }
    ASSERT_EQ(s.post("/control/publicar", objeto({{"sku", "svr-08"}, {"version", "1.3.0"}}))->status, 200);
    const auto segunda = leer();
    ASSERT_EQ(segunda.fallo, center::FalloDeConfianza::ninguno);
    EXPECT_GT(segunda.lista.emitidoEnSegundos, primera.lista.emitidoEnSegundos);
    const auto nueva = s.plugin("svr-08");
    EXPECT_NE(segunda.lista.buscar("svr-08", nueva["bundle"].toString(), "1.3.0", nueva["sha256"].toString()),
              nullptr);

    // A restart with the same packages issues the same list again: copies on
    // mirrors do not turn old by it.
    s.borrar = false;
    const auto carpeta = s.carpeta;
    {
        Servicio otra({}, carpeta);
        const auto lista = otra.get("/v1/center/paquetes");
        ASSERT_TRUE(lista);
        const auto leida = center::ListaFirmada::leer(lista->body.data(), lista->body.size());
        ASSERT_TRUE(leida.has_value());
        EXPECT_EQ(leida->emitido, segunda.lista.emitido);
    }
    carpeta.deleteRecursively();
}

// A download cancelled through the queue leaves the plug-in folder as it was
// and its partial package in the work folder; the next install of the same
// package asks the service only for the bytes it lacks. A job queued behind
// it (its package downloading meanwhile) is cancelled too, and nothing of it
// is installed.
TEST_F(ConElMotor, CancelarDejaElDiscoComoEstabaYLaDescargaSeReanuda)
{
    const juce::ScopedJuceInitialiser_GUI mensajes;
    Servicio s;
    const auto servidos = [&]
    {
        const auto r = s.get("/control/estado");
        return r ? static_cast<juce::int64>(json(r->body)["bytesServidos"]) : juce::int64{-1};
    };
    struct Evento
    {
        juce::String sku, fase;
        double avance;
    };
    std::vector<Evento> eventos;
    const auto hubo = [&](const juce::String& sku, const juce::String& fase)
    {
        return std::any_of(eventos.begin(), eventos.end(),
                           [&](const Evento& e) { return e.sku == sku && e.fase == fase; });
    };
    center::Instalador instalador(
        [&](const juce::String& sku, const juce::String& fase, double avance, const juce::String&,
            const juce::String&) {
            eventos.push_back({sku, fase, avance});
        });

    const auto p = s.plugin("sln-07");
    const auto tamano = static_cast<juce::int64>(p["tamano"]);
    ASSERT_EQ(s.post("/control/fallos", objeto({{"descargaLenta", tamano / 8}}))->status, 200);
    const auto bundle = center::carpetaVst3Usuario().getChildFile(p["bundle"].toString());
    instalador.encolar(tarea(s, p));
    instalador.encolar(tarea(s, s.plugin("svr-08")));
    ASSERT_TRUE(bucle_de_mensajes::atenderHasta(
        [&]
        {
            return std::any_of(eventos.begin(), eventos.end(),
                               [](const Evento& e) { return e.fase == "descargando" && e.avance > 0.1; });
        },
        20000));

    EXPECT_TRUE(instalador.cancelar("svr-08"));
    EXPECT_TRUE(instalador.cancelar("sln-07"));
    ASSERT_TRUE(bucle_de_mensajes::atenderHasta([&] { return hubo("sln-07", "cancelado"); }, 10000));
    bucle_de_mensajes::atenderPendientes();
    EXPECT_TRUE(hubo("svr-08", "cancelado"));
    EXPECT_FALSE(hubo("svr-08", "error") || hubo("svr-08", "listo") || hubo("svr-08", "instalando"));
    EXPECT_FALSE(hubo("sln-07", "error") || hubo("sln-07", "listo") || hubo("sln-07", "instalando"));
    EXPECT_FALSE(instalador.cancelar("sln-07")); // nothing left of it to cancel
    EXPECT_FALSE(center::hayAlgo(bundle));
    EXPECT_FALSE(
        center::hayAlgo(center::carpetaVst3Usuario().getChildFile(s.plugin("svr-08")["bundle"].toString())));
    const auto parcial =
        center::carpetaDeTrabajo().getChildFile("nuevo-" + p["sha256"].toString() + ".parcial");
    ASSERT_TRUE(parcial.existsAsFile());
    const auto guardado = parcial.getSize();
    EXPECT_GT(guardado, 0);
    EXPECT_LT(guardado, tamano);

    ASSERT_EQ(s.post("/control/normal", objeto({}))->status, 200);
    const auto antes = servidos();
    eventos.clear();
    instalador.encolar(tarea(s, p));
    ASSERT_TRUE(bucle_de_mensajes::atenderHasta([&] { return hubo("sln-07", "listo"); }, 20000));
    EXPECT_EQ(center::leerVersion(bundle), p["version"].toString());
    // From where the partial file ends: never the bytes it already held.
    EXPECT_LE(servidos() - antes, tamano - guardado);
    instalador.detener();
}
