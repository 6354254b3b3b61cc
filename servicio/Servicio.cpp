/*
 * Answers the HTTP calls of the demonstration service: catalogue, downloads, sign-in and account
 * data under /v1/, and under /control/ the calls that change what is published or make the service
 * misbehave on purpose. The constructor restores the saved control state and registers the routes;
 * the owner then calls abrir and atender, which blocks until detener. Handlers run on several
 * threads and share the misbehaviours and the last User-Agent under `cerrojo`, copying what they
 * need before any slow work. Artificial waits go through esperar, so a stop cuts them short. A
 * successful control action is written to control.json, which the next start reads.
 */
#include "Servicio.h"

#include "Json/Json.h"
#include "Motor/EstadoLocal/ArchivoJson.h"
#include "Medios.h"

#include <algorithm>
#include <chrono>
#include <iostream>

namespace center
{
namespace
{

// The names a control call may list in error500 and demora. Handlers pass the same words to
// fallaCon, so a new one must be added here, in its handler and in the error texts of leerFallos.
const char* const rutasQueFallan[] = {"catalogo", "yo", "sesion", "descargas"};

std::string json(const juce::var& v)
{
    // The second argument keeps the JSON on one line.
    return juce::JSON::toString(v, true).toStdString();
}

void responder(httplib::Response& res, int estado, const juce::var& cuerpo)
{
    res.status = estado;
    res.set_content(json(cuerpo), "application/json; charset=utf-8");
}

void responder(httplib::Response& res, const Respuesta& r)
{
    responder(res, r.estado, r.cuerpo);
}

juce::var conError(const std::string& texto)
{
    // The var holds a counted reference to the object, which is what frees it; no delete is
    // needed.
    auto* o = new juce::DynamicObject();
    o->setProperty("error", juce::String(texto)); // UTF-8
    return juce::var(o);
}

// The body as a JSON object; void when it is not one.
juce::var cuerpoJson(const httplib::Request& req)
{
    // The cast to int cannot overflow, because the constructor limits bodies to 64 KiB.
    const auto v = analizarJson(juce::String::fromUTF8(req.body.data(), static_cast<int>(req.body.size())));
    return v.isObject() ? v : juce::var();
}

juce::Array<juce::var> lista(const std::set<std::string>& s)
{
    // A std::set is sorted and free of duplicates, so the control state lists the names in a
    // stable order whatever order they were sent in.
    juce::Array<juce::var> a;
    for (const auto& t : s)
        a.add(juce::String(t));
    return a;
}

// Reads a list of route names; false when one is unknown.
bool leerRutas(const juce::var& v, std::set<std::string>& salida)
{
    // Cleared first, so an empty list is valid and switches the misbehaviour off for every route.
    // After a false return `salida` may be half filled, and the caller has to discard it.
    salida.clear();
    if (!v.isArray())
        return false;
    for (const auto& e : *v.getArray())
    {
        const auto t = e.toString().toStdString();
        if (std::find(std::begin(rutasQueFallan), std::end(rutasQueFallan), t) == std::end(rutasQueFallan))
            return false;
        salida.insert(t);
    }
    return true;
}

// Applies the misbehaviours named in `v` over `f`, the same for the control
// call and for control.json; an empty text or the reason one is wrong.
std::string leerFallos(const juce::var& v, Fallos& f)
{
    // Properties absent from `v` leave their field as it was. Fields are written even when another
    // one is wrong, so callers pass a copy and keep it only if the text comes back empty. With
    // both lists wrong, the text about demora is the one returned.
    std::string error;
    // Zero means full speed, and negative values are raised to it.
    if (v.hasProperty("descargaLenta"))
        f.descargaLenta = std::max<juce::int64>(0, static_cast<juce::int64>(v["descargaLenta"]));
    if (v.hasProperty("descargaCortada"))
        f.descargaCortada = static_cast<bool>(v["descargaCortada"]);
    if (v.hasProperty("digestoErroneo"))
        f.digestoErroneo = static_cast<bool>(v["digestoErroneo"]);
    if (v.hasProperty("moduloEstropeado"))
        f.moduloEstropeado = static_cast<bool>(v["moduloEstropeado"]);
    if (v.hasProperty("sku"))
        f.sku = v["sku"].toString().toStdString();
    if (v.hasProperty("error500") && !leerRutas(v["error500"], f.error500))
        error = "error500 es una lista de: catalogo, yo, sesion, descargas.";
    if (v.hasProperty("demora") && !leerRutas(v["demora"], f.demora))
        error = "demora es una lista de: catalogo, yo, sesion, descargas.";
    // Kept between 0 and ten minutes: 700000 becomes 600000, and -5 becomes 0.
    if (v.hasProperty("demoraMs"))
        f.demoraMs = std::clamp(static_cast<int>(v["demoraMs"]), 0, 600000);
    return error;
}

// Every handler first says that its request arrived whole, which ends the
// connection's deadline.
httplib::Server::Handler atendido(httplib::Server::Handler manejador)
{
    return [manejador = std::move(manejador)](const httplib::Request& req, httplib::Response& res)
    {
        // Must come before the handler, which may wait longer than the deadline by itself: with a
        // 5 s deadline and a demora of 10 s, the connection would otherwise be shut halfway
        // through the wait. It must also run on the serving thread, since the connection is found
        // through thread-local variables.
        PlazoDePedidos::pedidoCompleto();
        manejador(req, res);
    };
}

const char* const demasiadosCodigos =
    "Ya pediste varios códigos en la última hora. Espera un rato y usa el último que te llegó.";
const char* const demasiadosFallos =
    "Demasiados intentos fallidos en la última hora. Espera un rato antes de volver a intentarlo.";

} // namespace

// The initialisers read the member `ajustes`, not the parameter, which has been moved from.
// Members are initialised in the order of their declaration, so `ajustes` has to be declared ahead
// of the members that read it.
Servicio::Servicio(AjustesDelServicio a)
    : ajustes(std::move(a)), plazos(std::chrono::milliseconds(ajustes.plazoDePedidoMs)),
      cuentas(
          [this]
          {
              // The accounts get their own copy of the settings, completed with the data folder
              // and a way to log. registrar touches no member, so it can be called even while this
              // object is still being built.
              auto c = ajustes.cuentas;
              c.carpeta = ajustes.datos;
              c.registrar = [this](const std::string& linea) { registrar(linea); };
              return c;
          }()),
      codigosPorCuenta(ajustes.codigosPorCuenta, std::chrono::seconds(ajustes.ventanaDeLimitesS)),
      codigosPorDireccion(ajustes.codigosPorDireccion, std::chrono::seconds(ajustes.ventanaDeLimitesS)),
      fallosPorCuenta(ajustes.fallosPorCuenta, std::chrono::seconds(ajustes.ventanaDeLimitesS)),
      fallosPorDireccion(ajustes.fallosPorDireccion, std::chrono::seconds(ajustes.ventanaDeLimitesS))
{
    // Slow answers and slow downloads each hold a thread while they wait; a
    // request that is slow to arrive holds one only until its deadline.
    http.new_task_queue = [this] { return plazos.nuevaCola(48); };
    // Ample for the small JSON bodies taken here; httplib refuses a larger one before a handler
    // sees it.
    http.set_payload_max_length(64 * 1024);
    // One request per connection: the deadline covers a connection's only
    // request, and nobody can hold a thread by sending the next one slowly.
    http.set_keep_alive_max_count(1);
    // Restored before a request can arrive, so the first answer already shows the saved state.
    cargarControl();
    rutas();
    if (ajustes.conControl)
        rutasDeControl();

    // Registered last because httplib takes the first pattern that matches, and ".*" placed
    // earlier would hide the routes after it. Without the control interface, /control/ paths end
    // here as well.
    auto noExiste = [](const httplib::Request&, httplib::Response& res)
    { responder(res, 404, conError("No existe.")); };
    http.Get(".*", atendido(noExiste));
    http.Post(".*", atendido(noExiste));
}

// The preparation thread uses the accounts and the catalogue, so it has to finish before the
// members are destroyed. It is not joinable if prepararEnSegundoPlano was never called.
Servicio::~Servicio()
{
    detener();
    if (preparacion.joinable())
        preparacion.join();
}

// Only binds the socket; atender does the serving. Returns the real port, which for a configured 0
// is the free one the system chose, or -1 on failure.
int Servicio::abrir()
{
    if (ajustes.puerto == 0)
        return http.bind_to_any_port("127.0.0.1");
    return http.bind_to_port("127.0.0.1", ajustes.puerto) ? ajustes.puerto : -1;
}

// Needs a successful abrir first, and returns once detener stops the server.
void Servicio::atender()
{
    http.listen_after_bind();
}

// Wakes the handlers sleeping in esperar before stopping the server, whose threads must finish
// before atender can return. It runs more than once in a normal exit: from the signal thread and
// again from the destructor.
void Servicio::detener()
{
    {
        // The flag changes under the lock so that a thread that has just found it false, and is
        // about to sleep, cannot miss the notification.
        std::lock_guard<std::mutex> l(cerrojoParada);
        parando = true;
    }
    aviso.notify_all();
    http.stop();
}

void Servicio::prepararEnSegundoPlano()
{
    // Requests may arrive while this still runs. Call it once only: assigning to a std::thread
    // that is still joinable ends the program.
    preparacion = std::thread(
        [this]
        {
            cuentas.prepararDemo();
            catalogo.documento({});
        });
}

// True when the whole time has passed, false when the service is stopping, at once if it already
// was. The predicate makes a spurious wake-up go back to waiting.
bool Servicio::esperar(int ms)
{
    std::unique_lock<std::mutex> l(cerrojoParada);
    return !aviso.wait_for(l, std::chrono::milliseconds(ms), [this] { return parando; });
}

void Servicio::registrar(const std::string& linea)
{
    // One lock for the whole program, so lines logged by different threads do not mix.
    static std::mutex salida;
    std::lock_guard<std::mutex> l(salida);
    std::cout << linea << std::endl;
}

// True means the answer is already settled and the handler must return without touching it. The
// delay comes first and the 500 after it, so a route listed in both is slow and then fails.
bool Servicio::fallaCon(const char* nombre, httplib::Response& res)
{
    bool error500 = false;
    int demora = 0;
    {
        // The settings are copied and the lock released before waiting; held through a long
        // demora, it would block the other handlers and the control call that could end the delay.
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

void Servicio::rutas()
{
    // The page runs under its own origin: it may read our answers and send
    // JSON with its bearer token.
    http.set_post_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res)
        {
            // Paths under /control/ leave here without any CORS header.
            if (req.path.rfind("/v1/", 0) != 0)
                return;
            const auto origen = req.get_header_value("Origin");
            if (std::find(ajustes.origenes.begin(), ajustes.origenes.end(), origen) != ajustes.origenes.end())
            {
                // Echoes the caller's origin, since the header can carry one origin only while the
                // list may hold several.
                res.set_header("Access-Control-Allow-Origin", origen);
                res.set_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
                res.set_header("Access-Control-Allow-Headers", "content-type, authorization");
                res.set_header("Access-Control-Max-Age", "600");
                if (req.get_header_value("Access-Control-Request-Private-Network") == "true")
                    res.set_header("Access-Control-Allow-Private-Network", "true");
            }
            // Sent to unlisted origins too: the answer differs by Origin, and a cache must not
            // give one origin's copy to another.
            res.set_header("Vary", "Origin");
            // Thumbnails and the video set their own max-age and keep it; other answers are not
            // stored.
            if (!res.has_header("Cache-Control"))
                res.set_header("Cache-Control", "no-store");
        });

    // Answers the browser's preflight with an empty 204; the headers it looks for are added by the
    // post-routing handler above.
    http.Options(R"(/v1/.*)",
                 atendido([](const httplib::Request&, httplib::Response& res) { res.status = 204; }));

    http.Get("/v1/center/catalogo", atendido(
                                        [this](const httplib::Request&, httplib::Response& res)
                                        {
                                            if (fallaCon("catalogo", res))
                                                return;
                                            // Copied under the lock so that the document is built
                                            // without holding it.
                                            Distorsion d;
                                            {
                                                std::lock_guard<std::mutex> l(cerrojo);
                                                d.digestoErroneo = fallos.digestoErroneo;
                                                d.sku = fallos.sku;
                                            }
                                            responder(res, 200, catalogo.documento(d));
                                        }));

    // The pattern takes slashes too, so descargar receives everything after /v1/descargas/, as in
    // "videos/nimbara.webm".
    http.Get(R"(/v1/descargas/(.+))",
             atendido([this](const httplib::Request& req, httplib::Response& res) { descargar(req, res); }));

    http.Post("/v1/sesion/codigo", atendido([this](const httplib::Request& req, httplib::Response& res)
                                            { pasoDeSesion(PasoDeSesion::pedirCodigo, req, res); }));
    http.Post("/v1/sesion/entrar", atendido([this](const httplib::Request& req, httplib::Response& res)
                                            { pasoDeSesion(PasoDeSesion::entrar, req, res); }));

    http.Get("/v1/yo", atendido(
                           [this](const httplib::Request& req, httplib::Response& res)
                           {
                               if (fallaCon("yo", res))
                                   return;
                               // Passes the header value whole, scheme word included; without the
                               // header it is an empty text.
                               responder(res, cuentas.yo(req.get_header_value("Authorization")));
                           }));
}

// Both sign-in steps take a JSON body and hand it to the accounts, within the
// limits per account and per address: codes sent, and failed tries of a
// password or a code. Unknown addresses count the same as customers, so the
// answers tell nobody who has an account.
void Servicio::pasoDeSesion(PasoDeSesion paso, const httplib::Request& req, httplib::Response& res)
{
    if (fallaCon("sesion", res))
        return;
    const auto cuerpo = cuerpoJson(req);
    if (cuerpo.isVoid())
        return responder(res, 400, conError("La solicitud no es válida."));

    // An email that is missing or not a text is treated as an empty one, so such requests share
    // one counter.
    const auto cuenta =
        Cuentas::normalizarCorreo(cuerpo["email"].isString() ? cuerpo["email"].toString() : "");
    const auto& direccion = req.remote_addr;
    if (paso == PasoDeSesion::pedirCodigo)
    {
        // Checked before the accounts are asked, so a refused request sends no code.
        if (!codigosPorCuenta.queda(cuenta) || !codigosPorDireccion.queda(direccion))
            return responder(res, 429, conError(demasiadosCodigos));
        const auto r = cuentas.pedirCodigo(cuerpo);
        // Only a code that was granted uses up the allowance; a rejected request costs nothing.
        if (r.estado == 200)
        {
            codigosPorCuenta.anotar(cuenta);
            codigosPorDireccion.anotar(direccion);
        }
        return responder(res, r);
    }

    // While a limit holds, even the right password gets 429, because the accounts are not
    // consulted.
    if (!fallosPorCuenta.queda(cuenta) || !fallosPorDireccion.queda(direccion))
        return responder(res, 429, conError(demasiadosFallos));
    const auto r = cuentas.entrar(cuerpo);
    // Only a 401 counts as a failed try; a malformed request does not. Success clears the
    // account's count but leaves the address's, so signing in to one account does not wipe out
    // failures on others from the same place.
    if (r.estado == 401)
    {
        fallosPorCuenta.anotar(cuenta);
        fallosPorDireccion.anotar(direccion);
    }
    else if (r.estado == 200)
        fallosPorCuenta.olvidar(cuenta);
    responder(res, r);
}

void Servicio::descargar(const httplib::Request& req, httplib::Response& res)
{
    const std::string ruta = req.matches[1];
    {
        std::lock_guard<std::mutex> l(cerrojo);
        // Noted before fallaCon, so the control state shows the agent of a download that was made
        // to fail as well.
        ultimoAgente = req.get_header_value("User-Agent");
    }
    if (fallaCon("descargas", res))
        return;

    // The path is tried as a thumbnail, then as the video, then as a package; what matches none of
    // them gets 404.
    if (const auto svg = catalogo.miniatura(ruta))
    {
        res.set_header("Cache-Control", "max-age=3600");
        return res.set_content(*svg, "image/svg+xml");
    }

    if (ruta == "videos/nimbara.webm")
    {
        res.set_header("Cache-Control", "max-age=3600");
        return res.set_content(reinterpret_cast<const char*>(videoDeDemostracion), tamanoVideoDeDemostracion,
                               "video/webm");
    }

    const auto paquete = catalogo.paquete(ruta);
    if (!paquete)
        return responder(res, 404, conError("No existe ese archivo."));

    // The text before the first slash, or the whole path if there is none.
    const auto sku = ruta.substr(0, ruta.find('/'));
    std::int64_t lenta = 0;
    bool cortada = false;
    std::uint64_t estropeado = 0;
    {
        // An empty fallos.sku applies the misbehaviours to every package. They are read once, so a
        // control call does not alter a download already under way.
        std::lock_guard<std::mutex> l(cerrojo);
        if (fallos.sku.empty() || fallos.sku == sku)
        {
            lenta = fallos.descargaLenta;
            cortada = fallos.descargaCortada;
            // Stays 0, which means no damage, for a package without a module.
            if (fallos.moduloEstropeado)
                estropeado = paquete->enElModulo;
        }
    }

    const std::uint64_t total = paquete->tamano();
    // A cut download still declares the full length but delivers half: of 1001 bytes, the first
    // 500.
    const std::uint64_t hasta = cortada ? total / 2 : total;
    // Without a slash, rfind gives npos, and npos + 1 wraps to 0, which keeps the whole path as
    // the name.
    const auto nombre = ruta.substr(ruta.rfind('/') + 1);
    res.set_header("Content-Disposition", "attachment; filename=\"" + nombre + "\"");
    // A cut download goes on from where it stopped: the library answers a
    // byte range of a body of known length with 206, and the package's digest
    // tells a client whether the part it holds is of these bytes.
    const auto etiqueta = "\"" + paquete->sha256 + "\"";
    res.set_header("ETag", etiqueta);
    res.set_header("Accept-Ranges", "bytes");
    if (req.has_header("If-Range") && req.get_header_value("If-Range") != etiqueta)
    {
        // Other bytes than the client's part: the whole body. The request is
        // the server's own object; the library honours a range without
        // looking at If-Range, so the range is dropped here.
        const_cast<httplib::Request&>(req).ranges.clear();
    }
    // httplib calls this function repeatedly after descargar has returned, which is why it
    // captures copies of the locals. `desde` counts from the start of the archive, also when
    // answering a range, and returning false breaks the connection off.
    res.set_content_provider(
        static_cast<std::size_t>(total), "application/zip",
        [this, paquete, hasta, lenta, estropeado](std::size_t desde, std::size_t largo,
                                                  httplib::DataSink& sink)
        {
            // Past the cut the connection closes, short of the declared length;
            // a moment later, as when a network drops, so the client has
            // started reading by then.
            if (desde >= hasta)
            {
                esperar(500);
                return false;
            }
            // The smallest of what was asked for, what is left before the cut, and 4 MiB. The
            // subtraction cannot wrap, because `desde` is below `hasta` here.
            std::size_t maximo = std::min<std::uint64_t>({largo, hasta - desde, 4u << 20});
            if (lenta > 0)
            {
                // `lenta` is in bytes per second: a tenth of it goes out after each 100 ms wait,
                // so 50000 gives pieces of 5000 bytes. Below 10 the division yields 0, and the
                // minimum of one byte keeps the download moving.
                maximo = std::min<std::size_t>(
                    maximo, static_cast<std::size_t>(std::max<std::int64_t>(1, lenta / 10)));
                if (!esperar(100))
                    return false;
            }
            // trozo returns one contiguous piece, which may be shorter than requested, so several
            // may be needed to fill this turn.
            while (maximo > 0)
            {
                const auto [datos, n] = paquete->trozo(desde, maximo);
                if (n == 0)
                    return false;
                // The declared length and the catalogue's digest stay; one byte of the module differs.
                if (estropeado > 0 && desde <= estropeado && estropeado < desde + n)
                {
                    // The package's bytes are constant and serve other downloads too, so the
                    // change is made in a copy.
                    std::string copia(datos, n);
                    // Turns the archive position into one within the piece: with a piece starting
                    // at 1000 and the damage at 1200, it is byte 200.
                    auto& byte = copia[static_cast<std::size_t>(estropeado - desde)];
                    // XOR with a non-zero value changes the byte whatever it was, so the digest no
                    // longer matches.
                    byte = static_cast<char>(byte ^ 0x5a);
                    if (!sink.write(copia.data(), n))
                        return false;
                }
                else if (!sink.write(datos, n))
                    return false;
                desde += n;
                maximo -= n;
            }
            return true;
        });
}

juce::var Servicio::estadoDeControl()
{
    // Taken here, so callers must not already hold it. The property names below have to match
    // those in leerFallos, which reads them back from control.json.
    std::lock_guard<std::mutex> l(cerrojo);
    auto* f = new juce::DynamicObject();
    f->setProperty("descargaLenta", static_cast<juce::int64>(fallos.descargaLenta));
    f->setProperty("descargaCortada", fallos.descargaCortada);
    f->setProperty("digestoErroneo", fallos.digestoErroneo);
    f->setProperty("moduloEstropeado", fallos.moduloEstropeado);
    f->setProperty("sku", juce::String(fallos.sku));
    f->setProperty("error500", lista(fallos.error500));
    f->setProperty("demora", lista(fallos.demora));
    f->setProperty("demoraMs", fallos.demoraMs);
    auto* o = new juce::DynamicObject();
    o->setProperty("fallos", juce::var(f));
    o->setProperty("publicado", catalogo.publicado());
    o->setProperty("ultimoAgente", juce::String(ultimoAgente));
    return juce::var(o);
}

void Servicio::guardarControl()
{
    auto estado = estadoDeControl();
    // The last agent is only reported, not kept from one run to the next.
    estado.getDynamicObject()->removeProperty("ultimoAgente");
    escribirJson(ajustes.datos.getChildFile("control.json"), estado);
}

void Servicio::cargarControl()
{
    const auto estado = leerJson(ajustes.datos.getChildFile("control.json"));
    // With no usable file, as on a first start, the defaults stay.
    if (!estado.isObject())
        return;
    // Restored apart from the misbehaviours: if those turn out to be wrong, the published state is
    // kept and they stay at their defaults.
    catalogo.restaurar(estado["publicado"]);
    Fallos f;
    if (!leerFallos(estado["fallos"], f).empty())
        return;
    std::lock_guard<std::mutex> l(cerrojo);
    fallos = f;
}

// Maps the last word of a /control/ address to its action. An action receives the body and an
// answer object it may fill or replace, and returns an empty text on success or the reason for a
// 400.
std::map<std::string, Servicio::AccionDeControl> Servicio::accionesDeControl()
{
    // A missing field reads as an empty text.
    const auto texto = [](const juce::var& cuerpo, const char* campo)
    { return cuerpo[campo].toString().toStdString(); };
    // Takes the lock itself, so it must not be called with `cerrojo` held.
    const auto sinFallos = [this]
    {
        std::lock_guard<std::mutex> l(cerrojo);
        fallos = Fallos();
    };

    return {
        {"fallos",
         [this](const juce::var& cuerpo, juce::var&)
         {
             std::lock_guard<std::mutex> l(cerrojo);
             // Starting from the current values, a body that names one misbehaviour leaves the
             // others alone, and a wrong one changes nothing. The lock is held from the copy to
             // the assignment, so two simultaneous calls cannot undo each other.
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
             // Unlike "normal", this resets the catalogue as well.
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
             const auto mib = static_cast<juce::int64>(cuerpo["mib"]);
             // Tested while still signed: converted to unsigned, -1 would become an enormous size.
             // A missing "mib" reads as 0 and passes.
             if (mib < 0)
                 return std::string("mib no puede ser negativo.");
             std::string error;
             respuesta = catalogo.grande(static_cast<std::uint64_t>(mib), error);
             return error;
         }},
        {"caducar",
         [this, texto](const juce::var& cuerpo, juce::var& respuesta)
         {
             // Relies on the caller handing over an answer that is already an object.
             respuesta.getDynamicObject()->setProperty(
                 "revocadas", cuentas.caducar(Cuentas::normalizarCorreo(texto(cuerpo, "email"))));
             return std::string();
         }},
        {"cuenta",
         [this, texto](const juce::var& cuerpo, juce::var&)
         {
             // An account is active unless the body says otherwise.
             return cuentas.guardarCuenta(Cuentas::normalizarCorreo(texto(cuerpo, "email")),
                                          texto(cuerpo, "nombre"), texto(cuerpo, "contrasena"),
                                          cuerpo.hasProperty("activa") ? static_cast<bool>(cuerpo["activa"])
                                                                       : true);
         }},
    };
}

void Servicio::rutasDeControl()
{
    // Only for programs on this computer: the page's origin gets no CORS
    // answer here, a browser cannot send JSON without one, and a Host of
    // another name (a rebound address) is refused.
    auto local = [](const httplib::Request& req, httplib::Response& res)
    {
        // The names are compared with their colon, or whole when no port is given, so a host that
        // merely begins with "localhost" is refused.
        const auto host = req.get_header_value("Host");
        if (host.rfind("127.0.0.1:", 0) != 0 && host.rfind("localhost:", 0) != 0 && host != "127.0.0.1" &&
            host != "localhost")
        {
            responder(res, 403, conError("El control solo se atiende en 127.0.0.1."));
            return false;
        }
        // Compares only the beginning, so "application/json; charset=utf-8" is accepted. When this
        // function returns false, the refusal is already written in `res`.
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

    http.Post(
        R"(/control/(\w+))",
        atendido(
            [this, local, acciones = accionesDeControl()](const httplib::Request& req, httplib::Response& res)
            {
                if (!local(req, res))
                    return;
                auto cuerpo = cuerpoJson(req);
                // An empty body stands for an object without fields, so "normal" and "reiniciar"
                // can be called with none; any other text that is not an object remains void and
                // gets 400.
                if (cuerpo.isVoid())
                    cuerpo = req.body.empty() ? juce::var(new juce::DynamicObject()) : juce::var();
                if (cuerpo.isVoid())
                    return responder(res, 400, conError("La solicitud no es válida."));
                const auto accion = acciones.find(std::string(req.matches[1]));
                if (accion == acciones.end())
                    return responder(res, 404, conError("No existe esa acción de control."));

                // Starts as an empty object so that actions can add properties to it.
                juce::var respuesta(new juce::DynamicObject());
                const auto error = accion->second(cuerpo, respuesta);
                if (!error.empty())
                    return responder(res, 400, conError(error));
                // Reached only after success, and no lock is held by now: guardarControl takes
                // `cerrojo` through estadoDeControl.
                guardarControl();
                // An action may have replaced the answer, so it is checked again before "ok" is
                // added.
                if (respuesta.isObject() && respuesta.getDynamicObject() != nullptr)
                    respuesta.getDynamicObject()->setProperty("ok", true);
                responder(res, 200, respuesta);
            }));
}

} // namespace center
