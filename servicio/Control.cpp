/*
 * Lets the program that started the service change its behaviour while it runs and read its state
 * back. A POST passes the checks in `local`, its body is parsed, and the last part of the path
 * picks an action from the map built by `accionesDeControl`. When the action returns an empty
 * text, the misbehaviours and publications are written to control.json, from which `cargarControl`
 * restores them. `fallos` is shared between requests and guarded by `cerrojo`.
 */
#include "Respuestas.h"
#include "Servicio.h"

#include "Motor/EstadoLocal/ArchivoJson.h"

// The control interface: the misbehaviours tests ask for, what the catalogue
// has published, and the routes under /control/ that change them.
namespace center
{

// Returns true when it has already set the response, and the caller must then stop. A name listed
// for both gets the delay first and the 500 after it; one listed only for the delay waits and is
// then answered normally.
bool Servicio::fallaCon(const char* nombre, httplib::Response& res)
{
    bool error500 = false;
    int demora = 0;
    {
        // The settings are copied so that the wait below does not hold `cerrojo` and block other
        // requests.
        std::lock_guard<std::mutex> l(cerrojo);
        error500 = fallos.error500.count(nombre) > 0;
        if (fallos.demora.count(nombre) > 0)
            demora = fallos.demoraMs;
    }
    if (demora > 0 && !esperar(demora))
    {
        res.status = 503;
        return true;
    }
    if (error500)
    {
        res.status = 500; // and no body at all
        return true;
    }
    return false;
}

juce::var Servicio::estadoDeControl()
{
    std::lock_guard<std::mutex> l(cerrojo);
    auto* o = new juce::DynamicObject();
    o->setProperty("fallos", fallosComoJson(fallos));
    // Takes the catalogue's own lock while the service's is held. Code that needs both must keep
    // this order, or two threads could block each other.
    o->setProperty("publicado", catalogo.publicado());
    o->setProperty("ultimoAgente", juce::String(ultimoAgente));
    o->setProperty("descargasALaVez", descargasALaVez);
    o->setProperty("bytesServidos", static_cast<juce::int64>(bytesServidos.load()));
    return juce::var(o);
}

void Servicio::guardarControl()
{
    // Must be called without `cerrojo`, which `estadoDeControl` takes. The fields removed next
    // describe the current run and are not saved.
    auto estado = estadoDeControl();
    estado.getDynamicObject()->removeProperty("ultimoAgente");
    estado.getDynamicObject()->removeProperty("descargasALaVez");
    estado.getDynamicObject()->removeProperty("bytesServidos");
    escribirJson(ajustes.datos.getChildFile("control.json"), estado);
}

void Servicio::cargarControl()
{
    const auto estado = leerJson(ajustes.datos.getChildFile("control.json"));
    if (!estado.isObject())
        return;
    // The catalogue is restored before the misbehaviours are read, so a bad "fallos" does not lose
    // the publications. `f` replaces `fallos` only once it has been read without error.
    catalogo.restaurar(estado["publicado"]);
    Fallos f;
    if (!leerFallos(estado["fallos"], f).empty())
        return;
    std::lock_guard<std::mutex> l(cerrojo);
    fallos = f;
}

std::map<std::string, Servicio::AccionDeControl> Servicio::accionesDeControl()
{
    const auto texto = [](const juce::var& cuerpo, const char* campo)
    { return cuerpo[campo].toString().toStdString(); };
    const auto sinFallos = [this]
    {
        std::lock_guard<std::mutex> l(cerrojo);
        fallos = Fallos();
        // Goes back to the value of `descargasEnCurso`, not to zero: with two in progress it
        // becomes 2.
        descargasALaVez = descargasEnCurso;
    };

    return {
        {"fallos",
         [this](const juce::var& cuerpo, juce::var&)
         {
             std::lock_guard<std::mutex> l(cerrojo);
             // Starts from the current settings and works on a copy, so a refused body changes
             // nothing. The lock covers reading and writing back, so two simultaneous requests
             // cannot lose each other's change.
             Fallos f = fallos;
             auto error = leerFallos(cuerpo, f);
             if (error.empty())
                 fallos = f;
             return error;
         }},
        {"normal",
         [sinFallos](const juce::var&, juce::var&)
         {
             sinFallos();
             return std::string();
         }},
        {"reiniciar",
         [this, sinFallos](const juce::var&, juce::var&)
         {
             catalogo.reiniciar();
             sinFallos();
             return std::string();
         }},
        {"publicar",
         [this, texto](const juce::var& cuerpo, juce::var&) {
             return catalogo.publicar(texto(cuerpo, "sku"), texto(cuerpo, "version"),
                                      texto(cuerpo, "novedades"));
         }},
        {"center", [this, texto](const juce::var& cuerpo, juce::var&)
         { return catalogo.publicarCenter(texto(cuerpo, "version")); }},
        {"grande",
         [this](const juce::var& cuerpo, juce::var& respuesta)
         {
             // A missing "mib" reads as 0, which takes the large package away. Negatives are
             // refused before the cast, where -1 would become 18446744073709551615.
             const auto mib = static_cast<juce::int64>(cuerpo["mib"]);
             if (mib < 0)
                 return std::string("mib no puede ser negativo.");
             std::string error;
             respuesta = catalogo.grande(static_cast<std::uint64_t>(mib), error);
             return error;
         }},
        {"caducar",
         [this, texto](const juce::var& cuerpo, juce::var& respuesta)
         {
             respuesta.getDynamicObject()->setProperty(
                 "revocadas", cuentas.caducar(Cuentas::normalizarCorreo(texto(cuerpo, "email"))));
             return std::string();
         }},
        {"cuenta",
         [this, texto](const juce::var& cuerpo, juce::var&)
         {
             // An account is active unless the body says otherwise; without the `hasProperty` test
             // a missing "activa" would read as false.
             return cuentas.guardarCuenta(Cuentas::normalizarCorreo(texto(cuerpo, "email")),
                                          texto(cuerpo, "nombre"), texto(cuerpo, "contrasena"),
                                          cuerpo.hasProperty("activa") ? static_cast<bool>(cuerpo["activa"])
                                                                       : true);
         }},
    };
}

void Servicio::rutasDeControl()
{
    // Only for the program that started the service: the page's origin gets no CORS
    // answer here, a browser cannot send JSON without one, and a Host of
    // another name (a rebound address) is refused.
    auto local = [this](const httplib::Request& req, httplib::Response& res)
    {
        // Any process of this computer can reach the loopback port: only the
        // one that started the service knows the token it printed.
        const auto ficha = req.get_header_value("X-Velmorand-Control");
        // With no token configured, all control requests are refused. The lengths are compared
        // first because `sodium_memcmp` reads the same number of bytes from both.
        if (ajustes.fichaDeControl.empty() || ficha.size() != ajustes.fichaDeControl.size() ||
            sodium_memcmp(ficha.data(), ajustes.fichaDeControl.data(), ficha.size()) != 0)
        {
            responder(res, 403, conError("El control pide la ficha que el servicio mostró al empezar."));
            return false;
        }
        const auto host = req.get_header_value("Host");
        // The colon is part of the prefix, so "localhost:8080" passes and "localhost.example:8080"
        // does not.
        if (host.rfind("127.0.0.1:", 0) != 0 && host.rfind("localhost:", 0) != 0 && host != "127.0.0.1" &&
            host != "localhost")
        {
            responder(res, 403, conError("El control solo se atiende en 127.0.0.1."));
            return false;
        }
        // Compared as a prefix, so "application/json; charset=utf-8" is accepted too.
        if (req.method == "POST" && req.get_header_value("Content-Type").rfind("application/json", 0) != 0)
        {
            responder(res, 415, conError("El control recibe JSON (Content-Type: application/json)."));
            return false;
        }
        return true;
    };

    http.Get("/control/estado", atendido(
                                    [this, local](const httplib::Request& req, httplib::Response& res)
                                    {
                                        if (local(req, res))
                                            responder(res, 200, estadoDeControl());
                                    }));

    http.Get("/control/buzon",
             atendido(
                 [this, local](const httplib::Request& req, httplib::Response& res)
                 {
                     if (local(req, res))
                         res.set_content(leerTexto(ajustes.datos.getChildFile("buzon.txt")).toStdString(),
                                         "text/plain; charset=utf-8");
                 }));

    // The handler keeps its own copies of `local` and of the action map, since it runs long after
    // this function has returned.
    http.Post(
        R"(/control/(\w+))",
        atendido(
            [this, local, acciones = accionesDeControl()](const httplib::Request& req, httplib::Response& res)
            {
                if (!local(req, res))
                    return;
                auto cuerpo = cuerpoJson(req);
                // An empty body counts as an empty object, so "normal" or "reiniciar" can be sent
                // without one. A body that is present but unreadable stays void and gets the 400.
                if (cuerpo.isVoid())
                    cuerpo = req.body.empty() ? juce::var(new juce::DynamicObject()) : juce::var();
                if (cuerpo.isVoid())
                    return responder(res, 400, conError("La solicitud no es válida."));
                const auto accion = acciones.find(std::string(req.matches[1]));
                if (accion == acciones.end())
                    return responder(res, 404, conError("No existe esa acción de control."));

                juce::var respuesta(new juce::DynamicObject());
                const auto error = accion->second(cuerpo, respuesta);
                if (!error.empty())
                    return responder(res, 400, conError(error));
                // Reached only after the action succeeded, so a refused request leaves the file
                // untouched.
                guardarControl();
                if (respuesta.isObject() && respuesta.getDynamicObject() != nullptr)
                    respuesta.getDynamicObject()->setProperty("ok", true);
                responder(res, 200, respuesta);
            }));
}

} // namespace center
