#pragma once

#include "Catalogo.h"
#include "Cuentas.h"
#include "ListaDePaquetes.h"
#include "Fallos.h"
#include "Limites.h"
#include "Plazos.h"

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// The development service: the catalogue, the downloads, sign-in and the
// account over HTTP on the loopback interface, plus a control interface that
// makes it misbehave on request for tests.
namespace center
{

struct AjustesDelServicio
{
    int puerto = 8787;
    juce::File datos;
    juce::File plugins; // real bundles as VERSION/NAME.vst3; none: every bundle is a placeholder
    // The page's origins: the Linux view's and WebView2's.
    std::vector<std::string> origenes{"juce://juce.backend", "https://juce.backend"};
    // The control interface (/control/...) only when asked for, and then only
    // for requests that carry this token in X-Velmorand-Control.
    bool conControl = false;
    std::string fichaDeControl;
    // The package list's signing key (a seed: 64 hex digits; empty: the
    // development key built in) and its first issue time (empty: now).
    std::string semillaDeFirma;
    std::string emitido;
    AjustesDeCuentas cuentas;
    int plazoDePedidoMs = 5000; // for a request's headers and body to arrive
    // Per hour (the window): codes asked for per account and per address.
    int codigosPorCuenta = 5;
    int codigosPorDireccion = 20;
    // Failed sign-in tries an address may make before it is slowed down (the
    // next try waits `primeraEsperaS`, each further one twice as long, up to
    // `esperaMaximaS`); forgotten a window after its last failure. No account
    // is ever locked.
    int fallosPorDireccion = 5;
    int primeraEsperaS = 1;
    int esperaMaximaS = 60;
    int ventanaDeLimitesS = 3600;
};

class Servicio
{
public:
    explicit Servicio(AjustesDelServicio ajustes);
    ~Servicio();

    // Binds 127.0.0.1 on the configured port (0: any free one); answers the
    // port, or -1 when it cannot be bound.
    int abrir();
    void atender();
    void detener();

    // Work that may run after start-up: the demo account's password hash and
    // the digests of the demo packages.
    void prepararEnSegundoPlano();

private:
    // A control action: reads the body, fills the answer, and gives an empty
    // text or the reason it was refused.
    using AccionDeControl = std::function<std::string(const juce::var& cuerpo, juce::var& respuesta)>;

    void rutas();
    std::map<std::string, AccionDeControl> accionesDeControl();
    enum class PasoDeSesion
    {
        pedirCodigo,
        entrar,
    };
    void pasoDeSesion(PasoDeSesion paso, const httplib::Request& req, httplib::Response& res);
    void rutasDeControl();
    bool fallaCon(const char* nombre, httplib::Response& res);
    void descargar(const httplib::Request& req, httplib::Response& res);
    juce::var estadoDeControl();
    void guardarControl();
    void cargarControl();
    bool esperar(int ms); // false when the service is stopping
    void registrar(const std::string& linea);

    AjustesDelServicio ajustes;
    PlazoDePedidos plazos; // outlives the server's threads
    httplib::Server http;
    Catalogo catalogo{ajustes.plugins};
    Cuentas cuentas;
    Limite codigosPorCuenta, codigosPorDireccion;
    Freno fallosPorDireccion;
    FirmanteDeLista firmante;

    std::mutex cerrojo;
    Fallos fallos;
    std::string ultimoAgente;
    // Packages being sent now, and the most sent at once since the last
    // `/control/normal`: what tells a test that a client's transfers overlap.
    int descargasEnCurso = 0;
    int descargasALaVez = 0;
    // Package bytes handed to connections since the start: a resumed download is told by how few it took.
    std::atomic<std::uint64_t> bytesServidos{0};

    std::mutex cerrojoParada;
    std::condition_variable aviso;
    bool parando = false;
    std::thread preparacion;
};

} // namespace center
