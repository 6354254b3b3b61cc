/*
 * Fetches one file by running `intentar` until it ends whole, fails for good or uses up its tries.
 * The bytes gather in a partial file with a validator note beside it, and both outlive a cut so
 * that the next attempt can go on from there. The destination is touched only after the digest, if
 * one was given, has matched.
 */
#include "Motor/Trabajos/DescargaConReintentos.h"

#include "Motor/Trabajos/DireccionesDeDescarga.h"
#include "Motor/Trabajos/IntentoDeDescarga.h"
#include "Motor/Trabajos/Parciales.h"

namespace center
{
namespace
{
constexpr int reanudacionesAutomaticas = 3;
constexpr int esperaEntreIntentosMs = 1000;

// A second, in steps short enough for a stop to be seen at once.
bool esperarSinParada(const EncargoDeDescarga& encargo)
{
    // The signed difference survives the counter's wrap: from 4294967040, adding 1000 gives 744,
    // and the subtraction still yields 1000 ms left.
    const auto hasta = juce::Time::getMillisecondCounter() + esperaEntreIntentosMs;
    while (static_cast<juce::int32>(hasta - juce::Time::getMillisecondCounter()) > 0)
    {
        if (encargo.debeParar && encargo.debeParar())
            return false;
        juce::Thread::sleep(20);
    }
    return true;
}
} // namespace

FinDeDescarga descargarArchivo(const EncargoDeDescarga& encargo)
{
    if (!esDireccionDeDescarga(encargo.direccion))
        return {FalloDeDescarga::direccion, {}};
    const bool reanudable = esDigesto(encargo.sha256);
    const auto parcial = archivoParcial(encargo);
    const auto notaDeValidador = parcial.withFileExtension(extensionDeValidador);
    auto parar = [&encargo] { return encargo.debeParar && encargo.debeParar(); };

    // Cuts and fresh starts are counted apart. The first three cuts that received bytes are
    // resumed and a fourth ends the call; starting from zero is allowed once, shared by a refused
    // range and a digest that differs after resuming.
    int reanudaciones = 0;
    bool empezadoDeNuevo = false;
    bool huboCorte = false;
    for (;;)
    {
        if (parar())
            return {FalloDeDescarga::cancelado, {}};
        const auto r = intentar(encargo, parcial, reanudable);
        switch (r.fin)
        {
        case FinDeIntento::error:
            // A line that came back dead after a cut is still that cut.
            if (huboCorte && r.fallo == FalloDeDescarga::conexion && r.detalle.isEmpty())
                return {FalloDeDescarga::corte, {}};
            return {r.fallo, r.detalle};
        // The kept bytes no longer fit what the server offers, so both files go and the next
        // attempt asks for the whole body.
        case FinDeIntento::rangoRechazado:
            parcial.deleteFile();
            notaDeValidador.deleteFile();
            if (empezadoDeNuevo)
                return {FalloDeDescarga::corte, {}};
            empezadoDeNuevo = true;
            continue;
        case FinDeIntento::cortado:
            huboCorte = true;
            // Only bytes tied to a digest are worth keeping for another try.
            if (!reanudable || r.recibidos == 0 || reanudaciones >= reanudacionesAutomaticas)
                return {FalloDeDescarga::corte, {}};
            ++reanudaciones;
            if (!esperarSinParada(encargo))
                return {FalloDeDescarga::cancelado, {}};
            continue;
        case FinDeIntento::completo:
            break;
        }

        if (encargo.alAvanzar)
            encargo.alAvanzar("verificando", 1.0);
        if (encargo.sha256.isNotEmpty() && r.resumen != encargo.sha256)
        {
            parcial.deleteFile();
            notaDeValidador.deleteFile();
            // Bytes kept from an earlier answer may be what differs: once more
            // from zero before the package itself is blamed.
            if (r.reanudado && !empezadoDeNuevo)
            {
                empezadoDeNuevo = true;
                if (encargo.alAvanzar)
                    encargo.alAvanzar("descargando", 0.0);
                continue;
            }
            return {FalloDeDescarga::digesto, {}};
        }
        // The note describes a partial file that is about to become the destination. An old
        // destination goes only now, so a failed transfer leaves it in place.
        notaDeValidador.deleteFile();
        if (encargo.destino.exists() && !encargo.destino.deleteFile())
            return {FalloDeDescarga::escritura, {}};
        if (!parcial.moveFileTo(encargo.destino))
            return {FalloDeDescarga::escritura, {}};
        return {};
    }
}

} // namespace center
