// The development service's request bodies as any bytes, sent for real to the
// service running in this process: every answer is an answer (never a 5xx),
// and the service goes on serving.
#include "Entorno.h"
#include "Servicio.h"

#include <sodium.h>

#include <cstdint>
#include <thread>

namespace
{
center::Servicio* servicio = nullptr;
int puerto = -1;

// The control routes that read a body; "fallos" is undone after each input,
// as the misbehaviours it asks for are answers of their own.
const char* const rutas[] = {"/v1/sesion/codigo", "/v1/sesion/entrar", "/control/fallos", "/control/cuenta"};
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (sodium_init() < 0)
        std::abort();
    center::AjustesDelServicio ajustes;
    ajustes.puerto = 0;
    ajustes.datos = entornoDeFuzz("velmorand-fuzz-servicio").getChildFile("servicio");
    ajustes.cuentas.correoDemo = "demo@velmorand.com";
    ajustes.cuentas.contrasenaDemo = "velmorand-demo";
    ajustes.cuentas.nombreDemo = "Cliente Demo";
    ajustes.conControl = true;
    ajustes.fichaDeControl = "ficha-de-fuzz";
    servicio = new center::Servicio(ajustes);
    puerto = servicio->abrir();
    EXIGIR(puerto > 0);
    servicio->prepararEnSegundoPlano();
    std::thread([] { servicio->atender(); }).detach();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t tamano)
{
    if (tamano == 0)
        return 0;
    const auto* ruta = rutas[datos[0] % (sizeof rutas / sizeof rutas[0])];
    // A simple cross-origin request and a JSON one: both reach the body parser.
    const auto* tipo = (datos[0] & 0x80) != 0 ? "text/plain" : "application/json";
    thread_local httplib::Client cliente("127.0.0.1", puerto);
    cliente.set_read_timeout(20);
    cliente.set_default_headers({{"X-Velmorand-Control", "ficha-de-fuzz"}});
    const auto respuesta = cliente.Post(ruta, reinterpret_cast<const char*>(datos + 1), tamano - 1, tipo);
    EXIGIR(respuesta);
    EXIGIR(respuesta->status >= 200 && respuesta->status < 500);
    if (std::string(ruta).rfind("/control/", 0) == 0)
        EXIGIR(cliente.Post("/control/normal", "{}", "application/json"));
    return 0;
}
