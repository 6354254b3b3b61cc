/*
 * Fetches a whole HTTP answer into memory, one request per turn of a loop that follows redirects
 * itself. Two callbacks fill the result while `pedirHttp` runs: one takes the status and redirect
 * target, the other the body within the size limit. Afterwards the outcome becomes a `fallo`, a
 * finished answer, or the next address, which must pass the checks before it is requested.
 */
#include "Motor/Trabajos/TraidaEnMemoria.h"

#include "Motor/Trabajos/DireccionesDeDescarga.h"
#include "Plataforma/Transferencia.h"

#include <memory>

namespace center
{

TraidaEnMemoria traerEnMemoria(const juce::String& direccion, size_t tamanoMaximo,
                               const std::function<bool()>& debeParar)
{
    TraidaEnMemoria r;
    if (!esDireccionDeDescarga(direccion))
    {
        r.fallo = FalloDeDescarga::direccion;
        return r;
    }
    auto actual = direccion;
    bool vigilarDestino = false;
    for (int saltos = 0;; ++saltos)
    {
        const auto peticion = peticionPara(actual, vigilarDestino);

        juce::String destino;
        bool declaradoGrande = false;
        // Cleared on each turn, so nothing of a redirect's answer shows in the next one's result.
        r.estado = 0;
        r.cuerpo.reset();
        // Writes into `r.cuerpo` and leaves it at the length written when it goes.
        auto salida = std::make_unique<juce::MemoryOutputStream>(r.cuerpo, false);
        plataforma::ReceptorHttp receptor;
        receptor.debeParar = debeParar;
        receptor.alResponder = [&](const plataforma::CabecerasHttp& c)
        {
            r.estado = c.estado;
            if (c.estado >= 300 && c.estado <= 399)
                destino = c.ubicacion.trim();
            declaradoGrande = c.largo > static_cast<juce::int64>(tamanoMaximo);
            if (declaradoGrande)
                return false;
            // The declared length is already within `tamanoMaximo` here, so a false header cannot
            // reserve more than that.
            if (c.largo > 0)
                salida->preallocate(static_cast<size_t>(c.largo));
            return true;
        };
        size_t recibidos = 0;
        receptor.alRecibir = [&](const char* datos, size_t cuantos)
        {
            // `recibidos` never passes `tamanoMaximo`, so the subtraction cannot wrap: with a
            // limit of 100 and 80 received, 20 more bytes pass and 21 end the request.
            if (cuantos > tamanoMaximo - recibidos)
                return false;
            // A redirect's short body is read and dropped, so that the
            // connection stays for the next request.
            if (destino.isEmpty())
                salida->write(datos, cuantos);
            recibidos += cuantos;
            return true;
        };

        const auto fin = plataforma::pedirHttp(peticion, receptor);
        salida.reset();
        switch (fin)
        {
        case plataforma::FinDePeticion::respondida:
            break;
        // Both callbacks return false only over size, hence `demasiadoGrande`.
        case plataforma::FinDePeticion::abandonada:
            r.demasiadoGrande = true;
            r.fallo = FalloDeDescarga::corte;
            return r;
        case plataforma::FinDePeticion::cancelada:
            r.fallo = FalloDeDescarga::cancelado;
            return r;
        case plataforma::FinDePeticion::sinConexion:
            r.fallo = FalloDeDescarga::conexion;
            return r;
        case plataforma::FinDePeticion::cortada:
            r.fallo = FalloDeDescarga::corte;
            return r;
        case plataforma::FinDePeticion::proxyRechaza:
            r.fallo = FalloDeDescarga::proxy;
            return r;
        case plataforma::FinDePeticion::proxyPideClave:
            r.fallo = FalloDeDescarga::proxyClave;
            return r;
        case plataforma::FinDePeticion::destinoRechazado:
            r.fallo = FalloDeDescarga::redireccionInterna;
            return r;
        }
        if (r.estado == 407)
        {
            r.fallo = FalloDeDescarga::proxyClave;
            return r;
        }
        // Any other status without a redirect target ends here with `fallo` still `ninguno`, a 404
        // included.
        if (destino.isEmpty())
            return r;
        // The first request has `saltos` 0, so with a limit of five the sixth redirect is refused.
        if (saltos >= redireccionesMaximas)
        {
            r.fallo = FalloDeDescarga::conexion;
            return r;
        }
        const auto siguiente = resolverDireccion(actual, destino);
        if (!esDireccionDeDescarga(siguiente))
        {
            r.fallo = FalloDeDescarga::direccion;
            return r;
        }
        if (!esRedireccionPermitida(actual, siguiente))
        {
            r.fallo = FalloDeDescarga::redireccionInterna;
            return r;
        }
        // Once set it stays set for later hops, even if a later pair of addresses would not ask
        // for it.
        vigilarDestino = vigilarDestino || debeVigilarseElDestino(actual, siguiente);
        actual = siguiente;
    }
}

} // namespace center
