#include "Servicio.h"

#include "Respuestas.h"

#include "Medios.h"

#include <algorithm>
#include <chrono>
#include <iostream>

namespace center
{
namespace
{

const char* const demasiadosCodigos =
    "Ya pediste varios códigos en la última hora. Espera un rato y usa el último que te llegó.";
const char* const demasiadosFallos =
    "Demasiados intentos fallidos seguidos. Espera %d s antes de volver a intentarlo.";

std::array<unsigned char, crypto_sign_SEEDBYTES> semillaDe(const std::string& dada)
{
    // Checked by the command line; the one built in is the repository's.
    if (const auto semilla = leerSemilla(dada.empty() ? VELMORAND_SEMILLA_DE_DESARROLLO : dada))
        return *semilla;
    return {};
}

} // namespace

Servicio::Servicio(AjustesDelServicio a)
    : ajustes(std::move(a)), plazos(std::chrono::milliseconds(ajustes.plazoDePedidoMs)),
      cuentas(
          [this]
          {
              auto c = ajustes.cuentas;
              c.carpeta = ajustes.datos;
              c.registrar = [this](const std::string& linea) { registrar(linea); };
              return c;
          }()),
      codigosPorCuenta(ajustes.codigosPorCuenta, std::chrono::seconds(ajustes.ventanaDeLimitesS)),
      codigosPorDireccion(ajustes.codigosPorDireccion, std::chrono::seconds(ajustes.ventanaDeLimitesS)),
      fallosPorDireccion(ajustes.fallosPorDireccion, std::chrono::seconds(ajustes.primeraEsperaS),
                         std::chrono::seconds(ajustes.esperaMaximaS),
                         std::chrono::seconds(ajustes.ventanaDeLimitesS)),
      firmante(semillaDe(ajustes.semillaDeFirma), ajustes.emitido, ajustes.datos.getChildFile("lista.json"))
{
    // Slow answers and slow downloads each hold a thread while they wait; a
    // request that is slow to arrive holds one only until its deadline.
    http.new_task_queue = [this] { return plazos.nuevaCola(48); };
    http.set_payload_max_length(64 * 1024);
    // One request per connection: the deadline covers a connection's only
    // request, and nobody can hold a thread by sending the next one slowly.
    http.set_keep_alive_max_count(1);
    cargarControl();
    rutas();
    if (ajustes.conControl)
        rutasDeControl();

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

int Servicio::abrir()
{
    // The library's default also sets SO_REUSEPORT, with which a second
    // service of the same user on this port would share its connections.
    http.set_socket_options(
        [](socket_t s)
        {
            int si = 1;
            setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &si, sizeof si);
        });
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
    preparacion = std::thread(
        [this]
        {
            cuentas.prepararDemo();
            catalogo.documento({});
            firmante.firmar(catalogo.paquetesPublicados());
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

void Servicio::rutas()
{
    // The page runs under its own origin: it may read our answers and send
    // JSON with its bearer token.
    http.set_post_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res)
        {
            if (req.path.rfind("/v1/", 0) != 0)
                return;
            const auto origen = req.get_header_value("Origin");
            if (std::find(ajustes.origenes.begin(), ajustes.origenes.end(), origen) != ajustes.origenes.end())
            {
                res.set_header("Access-Control-Allow-Origin", origen);
                res.set_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
                res.set_header("Access-Control-Allow-Headers", "content-type, authorization");
                res.set_header("Access-Control-Max-Age", "600");
                if (req.get_header_value("Access-Control-Request-Private-Network") == "true")
                    res.set_header("Access-Control-Allow-Private-Network", "true");
            }
            res.set_header("Vary", "Origin");
            if (!res.has_header("Cache-Control"))
                res.set_header("Cache-Control", "no-store");
        });

    http.Options(R"(/v1/.*)",
                 atendido([](const httplib::Request&, httplib::Response& res) { res.status = 204; }));

    http.Get("/v1/center/catalogo", atendido(
                                        [this](const httplib::Request&, httplib::Response& res)
                                        {
                                            if (fallaCon("catalogo", res))
                                                return;
                                            Distorsion d;
                                            {
                                                std::lock_guard<std::mutex> l(cerrojo);
                                                d.digestoErroneo = fallos.digestoErroneo;
                                                d.sku = fallos.sku;
                                            }
                                            responder(res, 200, catalogo.documento(d));
                                        }));

    // The signed package list, built from what the catalogue may name, so it
    // follows every publication; the catalogue's faults leave it alone (a
    // wrong digest in the catalogue is what the list exists to catch).
    http.Get("/v1/center/paquetes",
             atendido(
                 [this](const httplib::Request&, httplib::Response& res)
                 {
                     if (fallaCon("catalogo", res))
                         return;
                     res.set_content(firmante.firmar(catalogo.paquetesPublicados()).lista,
                                     "application/json");
                 }));
    http.Get("/v1/center/paquetes.firma",
             atendido(
                 [this](const httplib::Request&, httplib::Response& res)
                 {
                     if (fallaCon("catalogo", res))
                         return;
                     res.set_content(firmante.firmar(catalogo.paquetesPublicados()).firma,
                                     "application/octet-stream");
                 }));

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
                               responder(res, cuentas.yo(req.get_header_value("Authorization")));
                           }));
}

// Both sign-in steps take a JSON body and hand it to the accounts: codes sent
// are limited per account and per address, failed tries of a password or a
// code slow their address down. Unknown addresses count the same as
// customers, so the answers tell nobody who has an account.
void Servicio::pasoDeSesion(PasoDeSesion paso, const httplib::Request& req, httplib::Response& res)
{
    if (fallaCon("sesion", res))
        return;
    const auto cuerpo = cuerpoJson(req);
    if (cuerpo.isVoid())
        return responder(res, 400, conError("La solicitud no es válida."));

    const auto cuenta =
        Cuentas::normalizarCorreo(cuerpo["email"].isString() ? cuerpo["email"].toString() : "");
    const auto& direccion = req.remote_addr;
    if (paso == PasoDeSesion::pedirCodigo)
    {
        if (!codigosPorCuenta.queda(cuenta) || !codigosPorDireccion.queda(direccion))
            return responder(res, 429, conError(demasiadosCodigos));
        const auto r = cuentas.pedirCodigo(cuerpo);
        if (r.estado == 200)
        {
            codigosPorCuenta.anotar(cuenta);
            codigosPorDireccion.anotar(direccion);
        }
        return responder(res, r);
    }

    // Guessing is slowed where it comes from; the account stays open to its
    // owner everywhere else.
    if (const int espera = fallosPorDireccion.espera(direccion); espera > 0)
    {
        res.set_header("Retry-After", std::to_string(espera));
        return responder(
            res, 429,
            conError(
                juce::String::fromUTF8(demasiadosFallos).replace("%d", juce::String(espera)).toStdString()));
    }
    const auto r = cuentas.entrar(cuerpo);
    if (r.estado == 401)
        fallosPorDireccion.fallo(direccion);
    else if (r.estado == 200)
        fallosPorDireccion.acierto(direccion);
    responder(res, r);
}

void Servicio::descargar(const httplib::Request& req, httplib::Response& res)
{
    const std::string ruta = req.matches[1];
    {
        std::lock_guard<std::mutex> l(cerrojo);
        ultimoAgente = req.get_header_value("User-Agent");
    }
    if (fallaCon("descargas", res))
        return;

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

    const auto sku = ruta.substr(0, ruta.find('/'));
    std::int64_t lenta = 0;
    bool cortada = false;
    std::uint64_t estropeado = 0;
    {
        std::lock_guard<std::mutex> l(cerrojo);
        descargasALaVez = std::max(descargasALaVez, ++descargasEnCurso);
        if (fallos.sku.empty() || fallos.sku == sku)
        {
            lenta = fallos.descargaLenta;
            cortada = fallos.descargaCortada;
            if (fallos.moduloEstropeado)
                estropeado = paquete->enElModulo;
        }
    }

    const std::uint64_t total = paquete->tamano();
    const std::uint64_t hasta = cortada ? total / 2 : total;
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
            std::size_t maximo = std::min<std::uint64_t>({largo, hasta - desde, 4u << 20});
            if (lenta > 0)
            {
                maximo = std::min<std::size_t>(
                    maximo, static_cast<std::size_t>(std::max<std::int64_t>(1, lenta / 10)));
                if (!esperar(100))
                    return false;
            }
            while (maximo > 0)
            {
                const auto [datos, n] = paquete->trozo(desde, maximo);
                if (n == 0)
                    return false;
                // The declared length and the catalogue's digest stay; one byte of the module differs.
                if (estropeado > 0 && desde <= estropeado && estropeado < desde + n)
                {
                    std::string copia(datos, n);
                    auto& byte = copia[static_cast<std::size_t>(estropeado - desde)];
                    byte = static_cast<char>(byte ^ 0x5a);
                    if (!sink.write(copia.data(), n))
                        return false;
                }
                else if (!sink.write(datos, n))
                    return false;
                bytesServidos += n;
                desde += n;
                maximo -= n;
            }
            return true;
        },
        [this](bool)
        {
            std::lock_guard<std::mutex> l(cerrojo);
            --descargasEnCurso;
        });
}

} // namespace center
