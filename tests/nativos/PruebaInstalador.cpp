#include "BucleDeMensajes.h"
#include "CuerpoDePrueba.h"
#include "EntornoDePrueba.h"
#include "ListaDePrueba.h"
#include "Motor/EstadoLocal/Anotados.h"
#include "Motor/EstadoLocal/Configuracion.h"
#include "Motor/EstadoLocal/FinDeTrabajos.h"
#include "Motor/Trabajos/Instalador.h"
#include "Puente/PeticionesDeTrabajos.h"
#include "Plataforma/Elevacion.h"
#include "Plataforma/Resumen.h"
#include "Paquetes.h"
#include "ServidorDePrueba.h"
#include "Motor/EstadoLocal/Ubicaciones.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <map>
#include <set>
#include <thread>
#include <vector>

using namespace center;

namespace
{
// The fields follow the order of the installer's event callback, since `crear` fills them by
// position.
struct Evento
{
    juce::String sku, fase;
    double avance;
    juce::String mensaje, tarea;
};

// Builds the archive in a temporary file and returns its bytes. The size is passed to the string
// explicitly because zip data contains zero bytes.
std::string zipDe(const std::vector<ContenidoDeZip>& contenidos)
{
    juce::TemporaryFile temporal;
    escribirZip(temporal.getFile(), contenidos);
    juce::MemoryBlock datos;
    temporal.getFile().loadFileAsData(datos);
    return std::string(static_cast<const char*>(datos.getData()), datos.getSize());
}
} // namespace

class Cola : public EntornoDePrueba
{
protected:
    ServidorDePrueba servidor;
    lista_de_prueba::Publicacion publicacion; // what `plugin` names, signed
    std::string paquete;
    juce::String digesto;
    std::atomic<int> peticiones{0};
    std::atomic<int> enCurso{0}, maximoEnCurso{0}; // package answers being sent
    std::map<std::string, std::string> propios; // other packages, at /p/NAME: set before they are asked for
    std::atomic<int> pausaMs{0};
    std::atomic<size_t> rafaga{0}; // bytes sent at once before the pauses begin
    std::vector<Evento> eventos;
    std::unique_ptr<Instalador> instalador;
    std::set<juce::String> protegidas;
    std::atomic<bool> sondaRetenida{false};
    std::atomic<bool> sinAdmitir{false}; // the administrator admits none of them
    int lanzamientos = 0;
    std::function<void()> trasElLote; // run by the stand-in once the batch is done

    void SetUp() override
    {
        EntornoDePrueba::SetUp();
        paquete = zipDe(bundleDePrueba("Torvela.vst3"));
        juce::TemporaryFile t;
        t.getFile().replaceWithData(paquete.data(), paquete.size());
        digesto = plataforma::resumenSha256(t.getFile());
        // The package in slices, slowly when the test asks.
        servidor.http.Get(
            R"(/p(/\w+)?)",
            [this](const httplib::Request& q, httplib::Response& r)
            {
                const auto& cuerpo = q.matches[1].length() > 0 ? propios.at(q.matches[1]) : this->paquete;
                ++peticiones;
                const int ahora = ++enCurso;
                for (int visto = maximoEnCurso; ahora > visto;)
                    if (maximoEnCurso.compare_exchange_weak(visto, ahora))
                        break;
                r.set_content_provider(
                    cuerpo.size(), "application/zip",
                    [this, &cuerpo](size_t desde, size_t, httplib::DataSink& d)
                    {
                        if (desde >= rafaga.load())
                            std::this_thread::sleep_for(std::chrono::milliseconds(pausaMs.load()));
                        return d.write(cuerpo.data() + desde, std::min<size_t>(4096, cuerpo.size() - desde));
                    },
                    [this](bool) { --enCurso; });
            });
        publicacion.servirEn(servidor.http);
        servidor.iniciar();
        crear();
    }

    void TearDown() override
    {
        // The installer goes first, while the server it may be downloading from still answers.
        instalador.reset();
        // Its handlers read this fixture's members: stop it before they go.
        servidor.detener();
        // Lets messages already posted run while the members they may refer to still exist.
        bombear(50);
        EntornoDePrueba::TearDown();
    }

    void crear()
    {
        instalador = std::make_unique<Instalador>(
            [this](const juce::String& sku, const juce::String& fase, double avance,
                   const juce::String& mensaje, const juce::String& tarea) {
                eventos.push_back({sku, fase, avance, mensaje, tarea});
            });
        instalador->usarPruebaDeAdmin(
            [this](const juce::String& c)
            {
                // A test may hold the worker here, inside a preparation, until
                // it has queued what must follow.
                for (int i = 0; i < 2000 && sondaRetenida.load(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                return protegidas.count(c) != 0;
            });
        instalador->usarCarpetasDelEquipo(
            [this]
            {
                juce::Array<juce::File> carpetas;
                if (!sinAdmitir)
                    for (const auto& c : protegidas)
                        carpetas.add(juce::File(c));
                return carpetas;
            });
        instalador->usarLanzador(
            [this](const juce::File&, const juce::StringArray& parametros, void*)
            {
                ++lanzamientos;
                ejecutarPlan(juce::File(parametros[1]));
                if (trasElLote)
                    trasElLote();
                return plataforma::Lanzamiento{plataforma::ResultadoDeLanzamiento::terminado, 0};
            });
    }

    static void bombear(int ms) { bucle_de_mensajes::atenderDurante(ms); }

    // Runs the message loop until the condition holds (or 10 s have passed).
    template <typename Condicion> bool esperar(Condicion condicion)
    {
        return bucle_de_mensajes::atenderHasta(condicion, 10000);
    }

    juce::var plugin(const juce::String& sku, const juce::String& sha,
                     const juce::String& bundle = "Torvela.vst3", const std::string& propio = {})
    {
        auto* o = new juce::DynamicObject();
        o->setProperty("sku", sku);
        o->setProperty("url", juce::String(servidor.direccion("/p" + propio)));
        o->setProperty("sha256", sha);
        o->setProperty("bundle", bundle);
        o->setProperty("ruta", "Torvela.vst3");
        o->setProperty("version", "1.0.0");
        o->setProperty("servicio", juce::String(servidor.direccion("")));
        publicacion.anadir(
            {sku, bundle, "1.0.0", sha.toLowerCase(),
             static_cast<juce::int64>((propio.empty() ? paquete : propios.at(propio)).size())});
        return juce::var(o);
    }

    // Download events with progress above zero are left out: their number depends on timing, and
    // the phase lists would not be repeatable.
    juce::StringArray fasesDe(const juce::String& sku)
    {
        juce::StringArray fases;
        for (const auto& e : eventos)
            if (e.sku == sku && !(e.fase == "descargando" && e.avance > 0))
                fases.add(e.fase);
        return fases;
    }

    // An error also counts as an end, so that a failed job stops the wait at once; the tests check
    // separately which end it was.
    bool termino(const juce::String& sku)
    {
        for (const auto& e : eventos)
            if (e.sku == sku && (e.fase == "listo" || e.fase == "error"))
                return true;
        return false;
    }
};

TEST_F(Cola, InstalacionRepetidaSeEncolaUnaVez)
{
    pausaMs = 20;
    juce::var respuesta1, respuesta2;
    // The catalogue's digest in capitals: lower-cased when queued.
    instalarDesdeLaPagina(*instalador, {plugin("trv", digesto.toUpperCase())},
                          [&](const juce::var& r) { respuesta1 = r; });
    instalarDesdeLaPagina(*instalador, {plugin("trv", digesto)}, [&](const juce::var& r) { respuesta2 = r; });
    EXPECT_TRUE(static_cast<bool>(respuesta1["ok"]));
    EXPECT_TRUE(static_cast<bool>(respuesta2["ok"]));
    ASSERT_TRUE(esperar([&] { return termino("trv"); }));
    bombear(100);

    EXPECT_EQ(fasesDe("trv"),
              juce::StringArray({"cola", "descargando", "verificando", "instalando", "listo"}));
    EXPECT_EQ(peticiones.load(), 1);
    EXPECT_EQ(eventos.front().tarea, "instalar");
    EXPECT_TRUE(
        carpetaVst3Usuario().getChildFile("Torvela.vst3/Contents/Resources/moduleinfo.json").existsAsFile());
    // The unpack folder went with the job.
    EXPECT_EQ(carpetaDeTrabajo().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
}

TEST_F(Cola, DesinstalacionRepetidaSeRechaza)
{
    pausaMs = 20;
    ASSERT_TRUE(carpetaVst3Usuario().getChildFile("Torvela.vst3/Contents").createDirectory());
    instalarDesdeLaPagina(*instalador, {plugin("otro", digesto)},
                          [](const juce::var&) {}); // keeps the worker busy
    std::vector<juce::var> respuestas;
    bool devueltoAntes = false;
    desinstalarDesdeLaPagina(*instalador, {"Torvela.vst3"},
                             [&](const juce::var& r) { respuestas.push_back(r); });
    desinstalarDesdeLaPagina(*instalador, {"Torvela.vst3"},
                             [&](const juce::var& r) { respuestas.push_back(r); });
    devueltoAntes = !respuestas.empty();
    EXPECT_FALSE(devueltoAntes); // the refusal comes after the call returns

    ASSERT_TRUE(esperar([&] { return respuestas.size() == 2; }));
    EXPECT_FALSE(static_cast<bool>(respuestas[0]["ok"]));
    EXPECT_EQ(respuestas[0]["error"].toString(),
              juce::String::fromUTF8("Ya se está haciendo: espera a que termine."));
    EXPECT_TRUE(static_cast<bool>(respuestas[1]["ok"]));
    EXPECT_FALSE(respuestas[1].hasProperty("error"));
    EXPECT_TRUE(fasesDe("-Torvela.vst3").isEmpty());

    // Without argument: the preparation's refusal.
    juce::var sinNombre;
    desinstalarDesdeLaPagina(*instalador, {}, [&](const juce::var& r) { sinNombre = r; });
    ASSERT_TRUE(esperar([&] { return sinNombre.isObject(); }));
    EXPECT_EQ(sinNombre["error"].toString(), juce::String::fromUTF8("Plugin inválido."));
}

// All of a plug-in's names are one job with one answer; the answer is what
// the disk holds afterwards, whatever the copy that ran the plan said.
TEST_F(Cola, DesinstalacionDeTodosLosNombresEsUnTrabajo)
{
    const auto usuario = carpetaVst3Usuario();
    const auto sistema = carpetaVst3Sistema();
    const auto poner = [](const juce::File& b) { ASSERT_TRUE(b.getChildFile("Contents").createDirectory()); };
    const auto nombres = [] { return juce::var(juce::Array<juce::var>{"Torvela.vst3", "Viejo.vst3"}); };
    poner(usuario.getChildFile("Torvela.vst3"));
    poner(usuario.getChildFile("Viejo.vst3"));
    std::vector<juce::var> respuestas;
    desinstalarDesdeLaPagina(*instalador, {nombres()}, [&](const juce::var& r) { respuestas.push_back(r); });
    ASSERT_TRUE(esperar([&] { return !respuestas.empty(); }));
    bombear(50);
    ASSERT_EQ(respuestas.size(), 1u);
    EXPECT_TRUE(static_cast<bool>(respuestas[0]["ok"]));
    EXPECT_EQ(usuario.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);

    // The elevated copy said done, yet a name is still there: a failure that
    // names it and its folder.
    protegidas = {sistema.getFullPathName()};
    poner(usuario.getChildFile("Torvela.vst3"));
    poner(sistema.getChildFile("Viejo.vst3"));
    trasElLote = [&] { poner(sistema.getChildFile("Viejo.vst3")); };
    respuestas.clear();
    desinstalarDesdeLaPagina(*instalador, {nombres()}, [&](const juce::var& r) { respuestas.push_back(r); });
    ASSERT_TRUE(esperar([&] { return !respuestas.empty(); }));
    EXPECT_EQ(lanzamientos, 1);
    EXPECT_FALSE(static_cast<bool>(respuestas[0]["ok"]));
    EXPECT_EQ(respuestas[0]["error"].toString(), "No se pudo desinstalar del todo: Viejo.vst3 " +
                                                     juce::String::fromUTF8("quedó en ") +
                                                     sistema.getFullPathName() + ".");
    EXPECT_FALSE(usuario.getChildFile("Torvela.vst3").exists());
}

// A job asked to install only when needed decides on the disk as it is once
// it holds the engine lock: with the version already in place nothing is
// fetched. Without the flag (the window's "Reinstalar") the job installs.
TEST_F(Cola, SoloSiHaceFaltaDecideConElDiscoDeAhora)
{
    escribir(carpetaVst3Usuario().getChildFile("Torvela.vst3/Contents/Resources/moduleinfo.json"),
             R"({"Version": "1.0.0"})");
    auto p = plugin("trv", digesto);
    p.getDynamicObject()->setProperty("siHaceFalta", true);
    instalarDesdeLaPagina(*instalador, {p}, [](const juce::var&) {});
    ASSERT_TRUE(esperar([&] { return termino("trv"); }));
    EXPECT_EQ(peticiones.load(), 0);
    EXPECT_EQ(eventos.back().fase, "listo");
    EXPECT_EQ(eventos.back().mensaje, juce::String::fromUTF8(mensajeYaEstaba));

    eventos.clear();
    instalarDesdeLaPagina(*instalador, {plugin("trv", digesto)}, [](const juce::var&) {});
    ASSERT_TRUE(esperar([&] { return termino("trv"); }));
    EXPECT_EQ(peticiones.load(), 1);
    EXPECT_EQ(eventos.back().mensaje, "");
}

// What a job installs is recorded (sku, name, bundle, version), so that a
// plug-in the catalogue withdraws can still be shown and removed; removing it
// drops the record.
TEST_F(Cola, LoInstaladoQuedaAnotado)
{
    auto p = plugin("trv", digesto);
    p.getDynamicObject()->setProperty("nombre", "Torvela");
    instalarDesdeLaPagina(*instalador, {p}, [](const juce::var&) {});
    ASSERT_TRUE(esperar([&] { return termino("trv"); }));
    const auto anotados = leerAnotados();
    ASSERT_EQ(anotados.size(), 1u);
    EXPECT_EQ(anotados[0].sku + " " + anotados[0].nombre + " " + anotados[0].bundle + " " +
                  anotados[0].version,
              "trv Torvela Torvela.vst3 1.0.0");

    juce::var fin;
    desinstalarDesdeLaPagina(*instalador, {"Torvela.vst3"}, [&](const juce::var& r) { fin = r; });
    ASSERT_TRUE(esperar([&] { return fin.isObject(); }));
    EXPECT_TRUE(static_cast<bool>(fin["ok"]));
    EXPECT_TRUE(leerAnotados().empty());
}

TEST_F(Cola, TrabajoConPermisoEsperaAQueSeVacieLaCola)
{
    protegidas = {carpetaVst3Sistema().getFullPathName()};
    ASSERT_TRUE(carpetaVst3Sistema().getChildFile("Viejo.vst3/Contents").createDirectory());
    pausaMs = 20;

    // A first job keeps the worker busy, so that both later jobs are waiting
    // in the queue when it comes back for them.
    instalarDesdeLaPagina(*instalador, {plugin("otro", digesto, "Otro.vst3")}, [](const juce::var&) {});
    juce::var fin;
    desinstalarDesdeLaPagina(*instalador, {"Viejo.vst3"}, [&](const juce::var& r) { fin = r; });
    instalarDesdeLaPagina(*instalador, {plugin("trv", digesto)}, [](const juce::var&) {});
    ASSERT_TRUE(esperar([&] { return fin.isObject() && termino("trv") && termino("otro"); }));

    EXPECT_TRUE(static_cast<bool>(fin["ok"]));
    EXPECT_FALSE(carpetaVst3Sistema().getChildFile("Viejo.vst3").exists());
    EXPECT_EQ(lanzamientos, 1);
    // The per-user install ended before the batch asked for permission.
    juce::StringArray orden;
    for (const auto& e : eventos)
        if (e.fase == "listo" || e.fase == "permiso")
            orden.add(e.sku + " " + e.fase + " " + e.tarea);
    EXPECT_EQ(orden, juce::StringArray(
                         {"otro listo instalar", "trv listo instalar", "-Viejo.vst3 permiso instalar"}));
}

TEST_F(Cola, CarpetaSinAdmitirFallaAntesDelPermiso)
{
    protegidas = {carpetaVst3Usuario().getFullPathName()};
    sinAdmitir = true;
    instalarDesdeLaPagina(*instalador, {plugin("trv", digesto)}, [](const juce::var&) {});
    ASSERT_TRUE(esperar([&] { return termino("trv"); }));
    EXPECT_EQ(lanzamientos, 0);
    EXPECT_FALSE(carpetaVst3Usuario().getChildFile("Torvela.vst3").exists());
    juce::String mensaje;
    for (const auto& e : eventos)
        if (e.fase == "error")
            mensaje = e.mensaje;
    EXPECT_TRUE(mensaje.startsWith("La carpeta " + carpetaVst3Usuario().getFullPathName() +
                                   juce::String::fromUTF8(" necesita permiso de administrador y no es")))
        << mensaje;
    EXPECT_TRUE(mensaje.contains(plataforma::dondeSeAdmitenCarpetas())) << mensaje;
}

TEST_F(Cola, DosInstalacionesProtegidasUnSoloPermiso)
{
    protegidas = {carpetaVst3Usuario().getFullPathName()};
    instalarDesdeLaPagina(*instalador, {plugin("a", digesto, "Alfa.vst3")}, [](const juce::var&) {});
    instalarDesdeLaPagina(*instalador, {plugin("b", digesto, "Beta.vst3")}, [](const juce::var&) {});
    ASSERT_TRUE(esperar([&] { return termino("a") && termino("b"); }));

    const juce::StringArray fases{"cola", "descargando", "verificando", "instalando", "permiso", "listo"};
    EXPECT_EQ(fasesDe("a"), fases);
    EXPECT_EQ(fasesDe("b"), fases);
    EXPECT_EQ(lanzamientos, 1);
    // Both were prepared before the one prompt.
    juce::StringArray orden;
    for (const auto& e : eventos)
        if (e.fase == "instalando" || e.fase == "permiso")
            orden.add(e.sku + " " + e.fase);
    EXPECT_EQ(orden, juce::StringArray({"a instalando", "b instalando", "a permiso", "b permiso"}));
    EXPECT_TRUE(
        carpetaVst3Usuario().getChildFile("Alfa.vst3/Contents/Resources/moduleinfo.json").existsAsFile());
    EXPECT_TRUE(
        carpetaVst3Usuario().getChildFile("Beta.vst3/Contents/Resources/moduleinfo.json").existsAsFile());
    // The unpack folders lived until the batch had run, and went with it.
    EXPECT_EQ(carpetaDeTrabajo().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
}

TEST_F(Cola, AlDetenerseLosTrabajosEnEsperaSeCancelanEnSilencio)
{
    protegidas = {carpetaVst3Sistema().getFullPathName()};
    ASSERT_TRUE(carpetaVst3Sistema().getChildFile("Viejo.vst3/Contents").createDirectory());
    // The first read is served at once, then the line slows down so much that
    // the second read would take about 20 s: the stop cuts it instead of
    // waiting for it.
    paquete = zipDe(bundleDePrueba("Torvela.vst3")) + std::string(200000, 'x');
    rafaga = 70000;
    pausaMs = 1500;

    // The uninstall is being prepared (and then parked) while the install is
    // queued behind it: the queue is never found dry in between.
    sondaRetenida = true;
    bool llamado = false;
    desinstalarDesdeLaPagina(*instalador, {"Viejo.vst3"}, [&](const juce::var&) { llamado = true; });
    instalarDesdeLaPagina(*instalador, {plugin("trv", digesto)}, [](const juce::var&) {});
    sondaRetenida = false;
    ASSERT_TRUE(esperar([&] { return fasesDe("trv").contains("descargando"); }));
    bombear(500); // the worker is in its second read by now
    const auto antes = eventos.size();

    const auto inicio = juce::Time::getMillisecondCounter();
    instalador.reset();
    EXPECT_LT(juce::Time::getMillisecondCounter() - inicio, 6000u);
    bombear(300);

    EXPECT_FALSE(llamado);
    EXPECT_EQ(eventos.size(), antes);
    EXPECT_EQ(lanzamientos, 0);
    EXPECT_TRUE(carpetaVst3Sistema().getChildFile("Viejo.vst3").exists());
}

// The packages of queued installs download together, and a stop cuts every
// one of them: nothing is installed and no package is left behind.
TEST_F(Cola, LasDescargasVanALaVezYUnaParadaLasCortaTodas)
{
    rafaga = 20000;
    pausaMs = 1500;
    const juce::StringArray skus{"a", "b", "c"};
    std::vector<juce::var> plugins; // all signed before the first job fetches the list
    for (const auto& sku : skus)
    {
        // Each its own package, as the catalogue gives them: one digest per job.
        const auto ruta = "/" + sku.toStdString();
        propios[ruta] = zipDe(bundleDePrueba(sku.toUpperCase() + ".vst3")) + std::string(200000, 'x');
        plugins.push_back(plugin(sku, sha256De(propios[ruta]), sku.toUpperCase() + ".vst3", ruta));
    }
    // Queued one by one, as a user presses one row after another.
    for (const auto& p : plugins)
    {
        instalarDesdeLaPagina(*instalador, {p}, [](const juce::var&) {});
        bombear(50);
    }
    ASSERT_TRUE(esperar([&] { return maximoEnCurso.load() == 3; }));

    const auto inicio = juce::Time::getMillisecondCounter();
    instalador.reset();
    EXPECT_LT(juce::Time::getMillisecondCounter() - inicio, 6000u);
    for (const auto& sku : skus)
        EXPECT_FALSE(carpetaVst3Usuario().getChildFile(sku.toUpperCase() + ".vst3").exists());
    EXPECT_TRUE(carpetaDeTrabajo().findChildFiles(juce::File::findFiles, false, "*.zip*").isEmpty());
}

TEST_F(Cola, MoverAlEquipoPoneElPaqueteFirmado)
{
    // The user's copy was changed after it was installed; into the folder that
    // needs rights goes the signed package's bundle, never that copy.
    protegidas = {carpetaVst3Sistema().getFullPathName()};
    ASSERT_EQ(guardarConfiguracion("sistema", {}), "");
    const auto propia = carpetaVst3Usuario().getChildFile("Torvela.vst3");
    for (const auto& c : bundleDePrueba("Torvela.vst3"))
        ASSERT_TRUE(carpetaVst3Usuario().getChildFile(c.nombre).create() &&
                    carpetaVst3Usuario().getChildFile(c.nombre).replaceWithText(c.texto));
    ASSERT_TRUE(
        propia.getChildFile("Contents/x86_64-linux/Plug.so").replaceWithText("cambiado por el usuario"));

    const auto mover = [&](const juce::String& version)
    {
        auto elemento = plugin("trv", digesto);
        elemento.getDynamicObject()->setProperty("version", version);
        eventos.clear();
        moverDesdeLaPagina(*instalador, {juce::var(juce::Array<juce::var>{elemento})},
                           [](const juce::var&) {});
        EXPECT_TRUE(esperar([&] { return termino("trv"); }));
        for (const auto& e : eventos)
            if (e.fase == "error")
                return e.mensaje;
        return juce::String();
    };

    // Only the catalogue's current version, signed, can be placed by root:
    // any other is refused before any prompt or download, asking for an update.
    const auto info = propia.getChildFile("Contents/Resources/moduleinfo.json");
    struct Caso
    {
        const char* enDisco; // the installed bundle's version (empty: unreadable)
        const char* catalogo;
        const char* empieza;
    };
    const Caso casos[] = {
        {"1.0.0", "2.0.0", "Velmorand ya no ofrece para descargar la versión 1.0.0"},
        {"0.9.0", "0.9.0", "La versión instalada de este plugin (0.9.0) ya no está en la lista firmada"},
        {"", "1.0.0", "No se puede leer la versión instalada de este plugin"},
    };
    for (const auto& c : casos)
    {
        ASSERT_TRUE(juce::String(c.enDisco).isEmpty()
                        ? info.deleteFile()
                        : info.replaceWithText("{\"Version\": \"" + juce::String(c.enDisco) + "\"}"));
        const auto mensaje = mover(c.catalogo);
        EXPECT_TRUE(mensaje.startsWith(juce::String::fromUTF8(c.empieza))) << mensaje;
        EXPECT_TRUE(mensaje.endsWith(juce::String::fromUTF8("Actualízalo y vuelve a intentarlo.")))
            << mensaje;
        EXPECT_EQ(lanzamientos, 0);
        EXPECT_EQ(peticiones.load(), 0);
        EXPECT_TRUE(propia.getChildFile("Contents/x86_64-linux/Plug.so").existsAsFile());
    }
    ASSERT_TRUE(info.replaceWithText("{\"Version\": \"1.0.0\"}"));

    EXPECT_EQ(mover("1.0.0"), "");
    EXPECT_EQ(lanzamientos, 1);
    EXPECT_EQ(peticiones.load(), 1);
    EXPECT_EQ(
        carpetaVst3Sistema().getChildFile("Torvela.vst3/Contents/x86_64-linux/Plug.so").loadFileAsString(),
        "binario 1.0.0");
    EXPECT_FALSE(propia.exists());
    EXPECT_EQ(carpetaDeTrabajo().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
}

TEST_F(Cola, MoverCuentaLosEncolados)
{
    auto elemento = [](const juce::String& sku, const juce::String& bundle)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty("sku", sku);
        o->setProperty("bundle", bundle);
        return juce::var(o);
    };
    juce::var respuesta;
    Argumentos lista;
    lista.add(juce::var(
        juce::Array<juce::var>{elemento("a", "A.vst3"), elemento("b", "B.zip"), elemento("c", "C.vst3")}));
    moverDesdeLaPagina(*instalador, lista, [&](const juce::var& r) { respuesta = r; });
    EXPECT_EQ(static_cast<int>(respuesta["cantidad"]), 2);
    ASSERT_TRUE(esperar([&] { return termino("a") && termino("c"); }));
    EXPECT_EQ(fasesDe("a"), juce::StringArray({"cola", "listo"}));
    EXPECT_EQ(eventos.front().tarea, "mover");
    EXPECT_EQ(eventos.front().avance, 0.0);
    EXPECT_FALSE(termino("b"));

    moverDesdeLaPagina(*instalador, {"no es una lista"}, [&](const juce::var& r) { respuesta = r; });
    EXPECT_EQ(static_cast<int>(respuesta["cantidad"]), 0);
    instalarDesdeLaPagina(*instalador, {}, [&](const juce::var& r) { respuesta = r; });
    EXPECT_EQ(respuesta["error"].toString(), "Falta el plugin.");
}

TEST(DatosDeInstalacion, AnterioresFiltrados)
{
    auto* o = new juce::DynamicObject();
    o->setProperty("bundle", "Nuevo.vst3");
    o->setProperty("sha256", "ABCdef");
    o->setProperty("anteriores", juce::Array<juce::var>{"Nuevo.vst3", "SinExtension", "Viejo.vst3",
                                                        "VIEJO.vst3", 7, "Otro.vst3"});
    const auto d = datosDeInstalacion(datosDeLaPagina(juce::var(o)));
    EXPECT_EQ(d.anteriores, juce::StringArray({"Viejo.vst3", "Otro.vst3"}));
    EXPECT_EQ(d.sha256, "abcdef");
    EXPECT_EQ(d.sku, "");
    EXPECT_TRUE(datosDeInstalacion(datosDeLaPagina(juce::var("texto"))).anteriores.isEmpty());
}

// The mark of a job's end: a watcher hears another copy's, not its own.
TEST_F(Cola, ElFinDeUnTrabajoDeOtraCopiaSeOye)
{
    int avisos = 0;
    VigiaDeTrabajos vigia([&] { ++avisos; }, 60000);
    vigia.revisar();
    EXPECT_EQ(avisos, 0);
    // This process's own job: no news for its own window.
    instalarDesdeLaPagina(*instalador, {plugin("trv", digesto)}, [](const juce::var&) {});
    ASSERT_TRUE(esperar([&] { return termino("trv"); }));
    vigia.revisar();
    EXPECT_EQ(avisos, 0);
    // Another copy's (its mark written as that copy writes it).
    const auto marca = carpetaDeDatos().getChildFile("fin-de-trabajo");
    ASSERT_TRUE(marca.existsAsFile());
    ASSERT_TRUE(marca.replaceWithText(juce::Uuid().toString() + " 1"));
    vigia.revisar();
    EXPECT_EQ(avisos, 1);
    vigia.revisar();
    EXPECT_EQ(avisos, 1);
}

// A cancel reaches a job wherever it waits: for another copy's engine lock,
// or prepared for a batch with rights behind a download still under way. It
// ends "cancelado", with nothing downloaded for the first and no prompt for
// the second; the job behind it runs as if it had never been there.
TEST_F(Cola, CancelarAlcanzaAlTrabajoDondeEspere)
{
    const auto fin = [&](const juce::String& sku)
    {
        for (const auto& e : eventos)
            if (e.sku == sku && (e.fase == "listo" || e.fase == "error" || e.fase == "cancelado"))
                return e.fase;
        return juce::String();
    };
    {
        CandadoDelMotor otraCopia;
        ASSERT_TRUE(otraCopia.intentar());
        instalarDesdeLaPagina(*instalador, {plugin("trv", digesto)}, [](const juce::var&) {});
        ASSERT_TRUE(esperar(
            [&]
            {
                return std::any_of(eventos.begin(), eventos.end(),
                                   [](const Evento& e)
                                   { return e.mensaje == juce::String::fromUTF8(mensajeDeEspera); });
            }));
        EXPECT_TRUE(instalador->cancelar("trv"));
        ASSERT_TRUE(esperar([&] { return fin("trv").isNotEmpty(); }));
        EXPECT_EQ(fin("trv"), "cancelado");
        EXPECT_EQ(peticiones.load(), 0);
    }

    protegidas = {carpetaVst3Sistema().getFullPathName()};
    ASSERT_TRUE(carpetaVst3Sistema().getChildFile("Viejo.vst3/Contents").createDirectory());
    pausaMs = 20;
    // The worker prepares the uninstall (it needs rights: it waits for the
    // batch) while the install behind it downloads slowly.
    juce::var respuesta;
    desinstalarDesdeLaPagina(*instalador, {"Viejo.vst3"}, [&](const juce::var& r) { respuesta = r; });
    instalarDesdeLaPagina(*instalador, {plugin("otro", digesto, "Otro.vst3")}, [](const juce::var&) {});
    ASSERT_TRUE(esperar([&] { return fasesDe("otro").contains("descargando"); }));
    EXPECT_TRUE(instalador->cancelar("-Viejo.vst3"));
    ASSERT_TRUE(esperar([&] { return respuesta.isObject() && fin("otro").isNotEmpty(); }));
    EXPECT_EQ(respuesta["error"].toString(), "Cancelado.");
    EXPECT_EQ(fin("otro"), "listo");
    EXPECT_EQ(lanzamientos, 0);
    EXPECT_TRUE(carpetaVst3Sistema().getChildFile("Viejo.vst3").exists());
    EXPECT_TRUE(carpetaVst3Usuario().getChildFile("Otro.vst3").exists());
    EXPECT_FALSE(instalador->cancelar("otro"));
}
