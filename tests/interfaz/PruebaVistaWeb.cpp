#include "Canal.h"
#include "EntornoDePrueba.h"
#include "ServidorDePrueba.h"

#include "Motor/EstadoLocal/Configuracion.h"
#include "Motor/EstadoLocal/DatosDeInicio.h"
#include "Aplicacion/Centro.h"
#include "Plataforma/Entorno.h"
#include "Puente/Registro.h"
#include "Puente/FuncionesDelPuente.h"
#include "Motor/EstadoLocal/Ubicaciones.h"

#include <condition_variable>

// The web view host and `Centro`, driven through the stand-in helper: the
// test plays the page's side of the protocol.
class VistaConSustituto : public EntornoDePrueba
{
protected:
    std::unique_ptr<Canal> canal;

    void SetUp() override
    {
        EntornoDePrueba::SetUp();
        canal = std::make_unique<Canal>(raiz);
        ASSERT_TRUE(canal->escuchando());
        // Both variables are set before any view exists, since the helper is started with them in
        // its environment.
        poner("VELMORAND_VISTA", VELMORAND_PRUEBA_SUSTITUTO);
        poner("VELMORAND_PRUEBA_ENCHUFE", canal->direccion());
    }

    void TearDown() override
    {
        canal.reset();
        EntornoDePrueba::TearDown();
    }

    // The frames a freshly started helper gets, up to the navigation.
    std::map<std::string, Marco> arranque()
    {
        // Keyed by frame type, so a repeated type keeps its last frame.
        std::map<std::string, Marco> vistos;
        while (vistos.count("navegar") == 0)
        {
            auto marco = canal->recibir();
            // Without a frame the loop would never see navegar; callers get what arrived and check
            // the counts themselves.
            if (!marco)
                break;
            vistos[marco->tipo] = *marco;
        }
        return vistos;
    }
};

TEST_F(VistaConSustituto, DatosDeInicioDelServicio)
{
    // A variable that is set but empty counts as a choice and gives an empty address. The default
    // applies when the variable is absent.
    poner("VELMORAND_API", "");
    EXPECT_EQ(center::direccionDelServicio(), "");
    poner("VELMORAND_API", "http://127.0.0.1:9/");
    EXPECT_EQ(center::direccionDelServicio(), "http://127.0.0.1:9/");
    quitar("VELMORAND_API");
    EXPECT_EQ(center::direccionDelServicio(), VELMORAND_API_POR_DEFECTO);
    EXPECT_EQ(center::direccionDelSitio(), VELMORAND_WEB);
}

TEST_F(VistaConSustituto, CentroDaALaPaginaSusDatosYSusRecursos)
{
    poner("VELMORAND_API", "");
    std::unique_ptr<center::Centro> centro;
    enHiloDeMensajes([&] { centro = std::make_unique<center::Centro>(); });
    ASSERT_TRUE(canal->aceptar());
    auto vistos = arranque();

    ASSERT_EQ(vistos.count("datos"), 1u);
    const auto datos = juce::JSON::parse(juce::String(vistos["datos"].carga));
    auto unico = [&](const char* clave)
    {
        auto lista = datos.getProperty(clave, {});
        EXPECT_TRUE(lista.isArray()) << clave;
        EXPECT_EQ(lista.size(), 1) << clave;
        return lista[0];
    };
    EXPECT_EQ(unico("api"), juce::var(""));
    EXPECT_EQ(unico("version"), juce::var(VELMORAND_VERSION));
    EXPECT_EQ(unico("equipo").toString(), center::plataforma::nombreDelEquipo());
    EXPECT_EQ(unico("carpeta").toString(), center::carpetaDeInstalacion().getFullPathName());
    EXPECT_EQ(unico("__juce__platform"), juce::var("linux"));
    // Our keys first, in their order.
    auto* objeto = datos.getDynamicObject();
    ASSERT_NE(objeto, nullptr);
    const auto& propiedades = objeto->getProperties();
    ASSERT_GE(propiedades.size(), 4);
    EXPECT_EQ(propiedades.getName(0).toString(), "api");
    EXPECT_EQ(propiedades.getName(1).toString(), "version");
    EXPECT_EQ(propiedades.getName(2).toString(), "equipo");
    EXPECT_EQ(propiedades.getName(3).toString(), "carpeta");
    EXPECT_EQ(unico("sitio"), juce::var(VELMORAND_WEB));
    EXPECT_EQ(unico("apiPorDefecto"), juce::var(VELMORAND_API_POR_DEFECTO));

    // Exactly these functions, in the order the page expects them.
    auto* funciones = datos.getProperty("__juce__functions", {}).getArray();
    ASSERT_NE(funciones, nullptr);
    const juce::StringArray esperadas{
        "estado",        "instalar",       "desinstalar",   "mover",        "ajustes", "guardarAjustes",
        "elegirCarpeta", "sesion",         "guardarSesion", "cerrarSesion", "abrir",   "abrirCarpeta",
        "avisar",        "retenerVersion", "soltarVersion", "cancelar",     "traer",   "cambiarVersion"};
    juce::StringArray recibidas;
    for (auto& nombre : *funciones)
        recibidas.add(nombre.toString());
    EXPECT_EQ(recibidas, esperadas);
    for (auto* vacia : {"__juce__sliders", "__juce__toggles", "__juce__comboBoxes"})
        EXPECT_TRUE(datos.getProperty(vacia, {}).isArray()) << vacia;

    EXPECT_EQ(vistos["carpeta"].carga,
              center::carpetaDeDatos().getChildFile("WebKitGTK").getFullPathName().toStdString());
    EXPECT_EQ(vistos["fondo"].carga, "#07080A");
    EXPECT_EQ(vistos["navegar"].carga, "juce://juce.backend/");

    // Resources are answered by request number.
    canal->enviar("pedir", 41, "/index.html?v=1");
    canal->enviar("pedir", 42, "/mock.js");
    auto pagina = canal->recibir();
    ASSERT_TRUE(pagina.has_value());
    EXPECT_EQ(pagina->tipo, "recurso");
    EXPECT_EQ(pagina->numero, 41u);
    EXPECT_EQ(pagina->carga.rfind("text/html\n", 0), 0u);
    EXPECT_NE(pagina->carga.find("<html"), std::string::npos);
    auto falta = canal->recibir();
    ASSERT_TRUE(falta.has_value());
    EXPECT_EQ(falta->tipo, "sinrecurso");
    EXPECT_EQ(falta->numero, 42u);

    // A real native function through the registry: `estado` with no bundles.
    canal->enviar("pagina", 1);
    canal->enviar(
        "mensaje", 1,
        R"({"eventId":"__juce__invoke","payload":{"name":"estado","params":[[],[]],"resultId":0}})");
    auto respuesta = canal->esperar("evaluar");
    ASSERT_TRUE(respuesta.has_value());
    EXPECT_EQ(respuesta->numero, 1u);
    auto emision = leerEmision(respuesta->carga);
    ASSERT_TRUE(emision.has_value()) << respuesta->carga;
    EXPECT_EQ(emision->first, "__juce__complete");
    EXPECT_EQ(emision->second.getProperty("promiseId", {}), juce::var(0));
    EXPECT_TRUE(emision->second.getProperty("result", {}).isObject());

    enHiloDeMensajes([&] { centro.reset(); });
    // The helper is told to quit, then its input ends, with nothing after.
    const auto ultimos = canal->hastaElFin();
    ASSERT_TRUE(ultimos.has_value());
    ASSERT_EQ(ultimos->size(), 1u);
    EXPECT_EQ(ultimos->front().tipo, "salir");
}

// A catalogue picture asked at the page's own origin is read from the
// engine's service off the message thread: other requests are answered while
// it is on its way, and a path outside the service's downloads never leaves.
TEST_F(VistaConSustituto, CentroTraeLasImagenesDelServicioSinDetenerseEnEllas)
{
    ServidorDePrueba servicio;
    std::mutex candado;
    std::condition_variable aviso;
    bool soltar = false;
    std::vector<std::string> pedidas;
    servicio.http.Get(R"(/v1/descargas/.*)",
                      [&](const httplib::Request& p, httplib::Response& r)
                      {
                          std::unique_lock<std::mutex> cierre(candado);
                          pedidas.push_back(p.path);
                          aviso.wait_for(cierre, std::chrono::seconds(20), [&] { return soltar; });
                          r.set_content(std::string("RIFF\0\0WEBP", 10), "application/octet-stream");
                      });
    servicio.iniciar();
    poner("VELMORAND_API", juce::String(servicio.direccion("/")));
    std::unique_ptr<center::Centro> centro;
    enHiloDeMensajes([&] { centro = std::make_unique<center::Centro>(); });
    ASSERT_TRUE(canal->aceptar());
    arranque();

    canal->enviar("pedir", 43, "/medios/v1/descargas/miniaturas/una%20foto.webp");
    canal->enviar("pedir", 44, "/medios/v1/descargas/a/%2e%2e/b.webp");
    canal->enviar("pedir", 45, "/index.html");
    auto fuera = canal->recibir();
    ASSERT_TRUE(fuera.has_value());
    EXPECT_EQ(fuera->tipo, "sinrecurso");
    EXPECT_EQ(fuera->numero, 44u);
    auto pagina = canal->recibir();
    ASSERT_TRUE(pagina.has_value());
    EXPECT_EQ(pagina->tipo, "recurso");
    EXPECT_EQ(pagina->numero, 45u);
    {
        std::lock_guard<std::mutex> cierre(candado);
        soltar = true;
    }
    aviso.notify_all();
    auto foto = canal->recibir();
    ASSERT_TRUE(foto.has_value());
    EXPECT_EQ(foto->tipo, "recurso");
    EXPECT_EQ(foto->numero, 43u);
    EXPECT_EQ(foto->carga, std::string("image/webp\nRIFF\0\0WEBP", 21));
    {
        std::lock_guard<std::mutex> cierre(candado);
        EXPECT_EQ(pedidas, std::vector<std::string>{"/v1/descargas/miniaturas/una foto.webp"});
    }
    enHiloDeMensajes([&] { centro.reset(); });
}

// A web view with test functions of its own.
class VistaPropia : public VistaConSustituto
{
protected:
    std::unique_ptr<center::VistaWeb> vista;
    juce::Array<juce::var> recibidos;
    std::vector<center::Completar> guardadas; // the message thread's

    // The completion the `numero`-th call of "guardar" kept, once it is kept.
    center::Completar guardada(size_t numero)
    {
        for (int i = 0; i < 500; ++i)
        {
            center::Completar hallada;
            enHiloDeMensajes(
                [&]
                {
                    if (guardadas.size() > numero)
                        hallada = guardadas[numero];
                });
            if (hallada)
                return hallada;
            juce::Thread::sleep(10);
        }
        return {};
    }

    // For tests where the view starts its own helper. When a helper is already up and accepted,
    // construir is used alone, since no second connection will come.
    void crear()
    {
        construir();
        ASSERT_TRUE(canal->aceptar());
    }

    void construir()
    {
        auto opciones =
            center::VistaWeb::Opciones()
                .conDatoDeInicio("clave", "uno")
                .conDatoDeInicio("clave", 2)
                .conFuncionNativa("eco",
                                  [this](const center::Argumentos& a, center::Completar listo)
                                  {
                                      recibidos.add(juce::var(a));
                                      // Answers later, as the folder dialog does.
                                      juce::MessageManager::callAsync([a, listo] { listo(juce::var(a)); });
                                  })
                // Keeps its completion for the test to call when it chooses.
                .conFuncionNativa("guardar", [this](const center::Argumentos&, center::Completar listo)
                                  { guardadas.push_back(std::move(listo)); })
                .conCarpetaDeUsuario(raiz.getChildFile("datos-vista"))
                .conColorDeFondo(juce::Colour(7, 8, 10));
        enHiloDeMensajes(
            [&]
            {
                vista = std::make_unique<center::VistaWeb>(opciones);
                vista->irA(center::VistaWeb::raizDelProveedor());
            });
    }

    // Waits until the host sees a page shown (or not).
    bool hayPagina(bool esperado)
    {
        // Page frames cross the socket, the helper and the message loop before the view knows of
        // them, so the state is polled: 500 tries, 10 ms apart, about five seconds at least before
        // giving up.
        for (int i = 0; i < 500; ++i)
        {
            bool hay = false;
            enHiloDeMensajes([&] { hay = vista->hayPagina(); });
            if (hay == esperado)
                return true;
            juce::Thread::sleep(10);
        }
        return false;
    }

    void TearDown() override
    {
        // The view goes first and on the message thread, while the channel its helper talks to
        // still exists.
        enHiloDeMensajes([&] { vista.reset(); });
        VistaConSustituto::TearDown();
    }

    void emitir(const juce::var& carga)
    {
        enHiloDeMensajes([&] { vista->emitEventIfBrowserIsVisible("progreso", carga); });
    }
};

TEST_F(VistaPropia, CadaClaveDeInicioEsUnaLista)
{
    crear();
    auto datos = canal->esperar("datos");
    ASSERT_TRUE(datos.has_value());
    const auto objeto = juce::JSON::parse(juce::String(datos->carga));
    EXPECT_EQ(juce::JSON::toString(objeto.getProperty("clave", {}), true), "[\"uno\", 2]");
    EXPECT_EQ(juce::JSON::toString(objeto.getProperty("__juce__functions", {}), true),
              "[\"eco\", \"guardar\"]");
}

TEST_F(VistaPropia, LlamadaNativaIdaYVuelta)
{
    crear();
    canal->enviar("pagina", 3);
    canal->enviar(
        "mensaje", 3,
        R"({"eventId":"__juce__invoke","payload":{"name":"eco","params":["ñandú",[1,2],{"a":null}],"resultId":7}})");
    canal->enviar("mensaje", 3,
                  R"({"eventId":"__juce__invoke","payload":{"name":"noExiste","params":[],"resultId":8}})");
    // Results are stored by promiseId, because eco answers from a later message and the unknown
    // name may be answered first.
    std::map<int, juce::var> resultados;
    for (int i = 0; i < 2; ++i)
    {
        auto respuesta = canal->esperar("evaluar");
        ASSERT_TRUE(respuesta.has_value());
        EXPECT_EQ(respuesta->numero, 3u);
        auto emision = leerEmision(respuesta->carga);
        ASSERT_TRUE(emision.has_value()) << respuesta->carga;
        EXPECT_EQ(emision->first, "__juce__complete");
        // The default "falta" separates a missing result from a null one: for call 8 the property
        // must be there and be null.
        resultados[static_cast<int>(emision->second.getProperty("promiseId", -1))] =
            emision->second.getProperty("result", "falta");
    }
    ASSERT_EQ(resultados.count(7), 1u);
    // Comparing printed JSON compares the nested contents, accents and null included, without
    // depending on spacing.
    EXPECT_EQ(juce::JSON::toString(resultados[7], true),
              juce::JSON::toString(
                  juce::JSON::parse(juce::String::fromUTF8(R"(["ñandú", [1, 2], {"a": null}])")), true));
    // An unknown name resolves with nothing instead of leaving the page waiting.
    ASSERT_EQ(resultados.count(8), 1u);
    EXPECT_TRUE(resultados[8].isVoid());
    // The call to noExiste never reached eco.
    EXPECT_EQ(recibidos.size(), 1);
}

// A message nested too deep is never parsed nor run: its call, when the top
// level names one, is answered with nothing; the view goes on serving.
TEST_F(VistaPropia, MensajeDemasiadoHondoNoSeEjecuta)
{
    crear();
    canal->enviar("pagina", 3);
    // Balanced brackets, 200000 levels deep, so the depth is the reason for refusal and not broken
    // syntax.
    const std::string hondo = std::string(200000, '[') + std::string(200000, ']');
    canal->enviar("mensaje", 3,
                  R"({"eventId":"__juce__invoke","payload":{"name":"eco","params":[)" + hondo +
                      R"(],"resultId":9}})");
    // Here the brackets are never closed and no resultId follows, so no answer is expected. Three
    // messages give two answers, 9 and 10.
    canal->enviar("mensaje", 3, R"({"eventId":"__juce__invoke","payload":{"name":"eco","params":[)" + hondo);
    canal->enviar(
        "mensaje", 3,
        R"({"eventId":"__juce__invoke","payload":{"name":"eco","params":["\ud83c\udfb9"],"resultId":10}})");
    std::map<int, juce::var> resultados;
    for (int i = 0; i < 2; ++i)
    {
        auto respuesta = canal->esperar("evaluar");
        ASSERT_TRUE(respuesta.has_value());
        auto emision = leerEmision(respuesta->carga);
        ASSERT_TRUE(emision.has_value()) << respuesta->carga;
        resultados[static_cast<int>(emision->second.getProperty("promiseId", -1))] =
            emision->second.getProperty("result", "falta");
    }
    ASSERT_EQ(resultados.count(9), 1u);
    // The refused call gets an object with ok false and an error text. The default of true makes a
    // missing ok fail.
    EXPECT_EQ(resultados[9].getProperty("ok", true), juce::var(false));
    EXPECT_EQ(resultados[9].getProperty("error", {}).toString(),
              juce::String::fromUTF8("No se pudo leer la llamada de la página."));
    ASSERT_EQ(resultados.count(10), 1u);
    EXPECT_EQ(resultados[10][0].toString(), juce::String::fromUTF8("\xf0\x9f\x8e\xb9"));
    EXPECT_EQ(recibidos.size(), 1);
}

TEST_F(VistaPropia, EventoLlegaALaPaginaYSinPaginaSeDescarta)
{
    crear();
    ASSERT_TRUE(canal->esperar("navegar").has_value());
    auto carga = [](int n)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty("sku", "TOR");
        o->setProperty("avance", n / 10.0);
        return juce::var(o);
    };
    emitir(carga(1)); // no page yet: dropped
    canal->enviar("pagina", 1);
    ASSERT_TRUE(hayPagina(true));
    emitir(carga(2));
    canal->enviar("perdida", 1);
    ASSERT_TRUE(hayPagina(false));
    emitir(carga(3)); // the page is gone: dropped
    canal->enviar("pagina", 2);
    ASSERT_TRUE(hayPagina(true));
    emitir(carga(4));
    // A call of the page after them: its answer comes behind every event
    // that was let through.
    canal->enviar("mensaje", 2,
                  R"({"eventId":"__juce__invoke","payload":{"name":"eco","params":[],"resultId":7}})");

    std::vector<std::pair<unsigned long long, double>> llegados;
    for (;;)
    {
        auto marco = canal->esperar("evaluar");
        ASSERT_TRUE(marco.has_value());
        auto emision = leerEmision(marco->carga);
        ASSERT_TRUE(emision.has_value()) << marco->carga;
        if (emision->first == "__juce__complete")
            break;
        EXPECT_EQ(emision->first, "progreso");
        EXPECT_EQ(emision->second.getProperty("sku", {}), juce::var("TOR"));
        llegados.emplace_back(marco->numero, static_cast<double>(emision->second.getProperty("avance", {})));
    }
    ASSERT_EQ(llegados.size(), 2u);
    EXPECT_EQ(llegados[0].first, 1u);
    EXPECT_DOUBLE_EQ(llegados[0].second, 0.2);
    EXPECT_EQ(llegados[1].first, 2u);
    EXPECT_DOUBLE_EQ(llegados[1].second, 0.4);
}

TEST_F(VistaPropia, AyudanteCaidoSeArrancaDeNuevo)
{
    crear();
    ASSERT_TRUE(canal->esperar("navegar").has_value());
    canal->enviar("pagina", 1);
    ASSERT_TRUE(hayPagina(true));
    canal->cerrarConexion(); // the stand-in ends, as a crashed helper would
    // Confirms that the view noticed the loss before the new connection is accepted.
    ASSERT_TRUE(hayPagina(false));
    ASSERT_TRUE(canal->aceptar());
    auto vistos = arranque();
    EXPECT_EQ(vistos.count("datos"), 1u);
    ASSERT_EQ(vistos.count("navegar"), 1u); // the new helper shows the page again
    EXPECT_EQ(vistos["navegar"].carga, "juce://juce.backend/");
    // Events wait for the new helper's page.
    emitir(juce::var("perdido"));
    // The new helper counts its pages from 1 again, so the number alone doesn't tell the two
    // helpers apart.
    canal->enviar("pagina", 1);
    ASSERT_TRUE(hayPagina(true));
    emitir(juce::var("nuevo"));
    auto marco = canal->esperar("evaluar");
    ASSERT_TRUE(marco.has_value());
    auto emision = leerEmision(marco->carga);
    ASSERT_TRUE(emision.has_value());
    // The first event to arrive is "nuevo": "perdido", sent before the page was shown, was
    // discarded and not queued.
    EXPECT_EQ(emision->second, juce::var("nuevo"));
}

// A call answered late, from the message thread and from another: after a
// new helper took the page over (with the same page number), and after the
// view itself is gone. No answer reaches a page that did not ask, and the
// view's end is clean.
TEST_F(VistaPropia, RespuestaTardiaSeDescarta)
{
    const std::string guardar =
        R"({"eventId":"__juce__invoke","payload":{"name":"guardar","params":[],"resultId":)";
    crear();
    ASSERT_TRUE(canal->esperar("navegar").has_value());
    canal->enviar("pagina", 1);
    ASSERT_TRUE(hayPagina(true));
    canal->enviar("mensaje", 1, guardar + "1}}");
    canal->enviar("mensaje", 1, guardar + "2}}");
    const auto primera = guardada(0);
    const auto segunda = guardada(1);
    ASSERT_TRUE(primera && segunda);

    canal->cerrarConexion(); // the helper ends; a new one shows the page
    ASSERT_TRUE(hayPagina(false));
    ASSERT_TRUE(canal->aceptar());
    ASSERT_EQ(arranque().count("navegar"), 1u);
    canal->enviar("pagina", 1);
    ASSERT_TRUE(hayPagina(true));

    primera(juce::var("tarde")); // from this thread: posted to the message thread
    enHiloDeMensajes([&] { segunda(juce::var("tarde")); });
    // Both have run by now; a call of the new page is the first answer it gets.
    canal->enviar("mensaje", 1,
                  R"({"eventId":"__juce__invoke","payload":{"name":"eco","params":[5],"resultId":3}})");
    auto respuesta = canal->esperar("evaluar");
    ASSERT_TRUE(respuesta.has_value());
    auto emision = leerEmision(respuesta->carga);
    ASSERT_TRUE(emision.has_value()) << respuesta->carga;
    EXPECT_EQ(emision->second.getProperty("promiseId", {}), juce::var(3));

    canal->enviar("mensaje", 1, guardar + "4}}");
    const auto tercera = guardada(2);
    ASSERT_TRUE(tercera);
    enHiloDeMensajes([&] { vista.reset(); });
    tercera(juce::var("sin vista"));
    enHiloDeMensajes([&] { tercera(juce::var("sin vista")); });
    // The helper is told to quit and nothing else, and it ends.
    const auto ultimos = canal->hastaElFin();
    ASSERT_TRUE(ultimos.has_value());
    ASSERT_EQ(ultimos->size(), 1u);
    EXPECT_EQ(ultimos->front().tipo, "salir");
}

TEST_F(VistaPropia, AyudanteAdelantadoEsElDeLaVista)
{
    enHiloDeMensajes([] { center::VistaWeb::adelantarMotor(); });
    ASSERT_TRUE(canal->aceptar()); // it is up before any view exists
    construir();
    // The view's startup frames come through the connection accepted before it was built, which
    // shows that it took over the waiting helper.
    auto vistos = arranque();
    EXPECT_EQ(vistos.count("datos"), 1u);
    ASSERT_EQ(vistos.count("navegar"), 1u);
    EXPECT_EQ(vistos["navegar"].carga, "juce://juce.backend/");
    canal->enviar("pagina", 1);
    ASSERT_TRUE(hayPagina(true));
    // Listens half a second for a second connection.
    EXPECT_FALSE(canal->otraLlega(500)); // the view started no helper of its own
}

// The table refuses what would make a name act twice or not at all.
TEST(TablaDelPuente, RechazaNombresRepetidosYEntradasVacias)
{
    const center::FuncionNativa nada = [](const center::Argumentos&, center::Completar listo) { listo({}); };
    struct Caso
    {
        center::TablaDelPuente tabla;
        const char* falta; // empty when the table is sound
    };
    const Caso casos[] = {
        {{{"estado", nada}, {"abrir", nada}}, ""},
        {{{"estado", nada}, {"abrir", nada}, {"estado", nada}},
         "La función del puente \"estado\" está dos veces."},
        {{{"estado", nada}, {"abrir", {}}}, "La función del puente \"abrir\" no tiene código."},
        {{{"", nada}}, "Una función del puente no tiene nombre."},
    };
    for (const auto& caso : casos)
    {
        const auto resultado = center::comprobarTabla(caso.tabla);
        EXPECT_EQ(resultado.wasOk(), caso.falta[0] == '\0') << caso.falta;
        EXPECT_TRUE(resultado.getErrorMessage().contains(juce::String::fromUTF8(caso.falta)))
            << resultado.getErrorMessage();
    }

    // The program's own table passes, with its eighteen entries.
    center::Instalador instalador([](auto&&...) {});
    std::unique_ptr<center::plataforma::DialogoDeCarpeta> selector;
    const auto tabla = center::funcionesDelPuente({instalador, selector, [] { return nullptr; }, {}});
    EXPECT_TRUE(center::comprobarTabla(tabla).wasOk());
    EXPECT_EQ(tabla.size(), 18u);
}
