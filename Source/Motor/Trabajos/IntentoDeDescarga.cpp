#include "Motor/Trabajos/IntentoDeDescarga.h"

#include "Motor/Trabajos/DireccionesDeDescarga.h"
#include "Motor/Trabajos/EscrituraConDigesto.h"
#include "Motor/Trabajos/Parciales.h"
#include "Plataforma/Transferencia.h"

namespace center
{
namespace
{
constexpr juce::uint32 esperaEntreAvisosMs = 120;

IntentoDeDescarga fracaso(FalloDeDescarga fallo)
{
    IntentoDeDescarga r;
    r.fallo = fallo;
    return r;
}

// A validator that can stand in If-Range: a strong ETag, else the date.
juce::String validadorDe(const plataforma::CabecerasHttp& c)
{
    if (c.etiqueta.isNotEmpty() && !c.etiqueta.startsWith("W/"))
        return c.etiqueta;
    return c.modificado;
}

bool sinSaltosDeLinea(const juce::String& texto)
{
    return !texto.containsAnyOf("\r\n") && texto.length() < 1000;
}
} // namespace

IntentoDeDescarga intentar(const EncargoDeDescarga& encargo, const juce::File& parcial, bool reanudable)
{
    const auto notaDeValidador = parcial.withFileExtension(extensionDeValidador);
    juce::int64 desde = 0;
    juce::String validador;
    if (reanudable && parcial.existsAsFile())
    {
        validador = notaDeValidador.loadFileAsString();
        if (validador.isNotEmpty() && sinSaltosDeLinea(validador))
            desde = parcial.getSize();
        // A partial file longer than the package is not of it.
        if (encargo.tamano > 0 && desde > encargo.tamano)
            desde = 0;
    }

    IntentoDeDescarga r;
    EscrituraConDigesto escritura(encargo.sha256.isNotEmpty());
    auto actual = encargo.direccion;
    bool vigilarDestino = false; // once a redirect came from a host on the network
    for (int saltos = 0;; ++saltos)
    {
        auto peticion = peticionPara(actual, vigilarDestino);
        peticion.desde = desde;
        peticion.validador = validador;

        bool redireccion = false;
        bool abierta = false;
        auto problema = FalloDeDescarga::ninguno;
        juce::String detalle;
        juce::String destino;
        juce::int64 total = -1, recibidoTotal = 0;
        auto ultimoAviso = juce::Time::getMillisecondCounter();

        plataforma::ReceptorHttp receptor;
        receptor.debeParar = encargo.debeParar;
        receptor.alResponder = [&](const plataforma::CabecerasHttp& c)
        {
            if (c.estado >= 300 && c.estado <= 399 && c.ubicacion.isNotEmpty())
            {
                redireccion = true;
                destino = c.ubicacion;
                return true; // its short body is read and dropped, so the connection stays
            }
            if (c.estado == 416 && desde > 0)
            {
                r.fin = FinDeIntento::rangoRechazado;
                return false;
            }
            if (c.estado == 407)
            {
                problema = FalloDeDescarga::proxyClave;
                return false;
            }
            if (encargo.alResponder)
                encargo.alResponder(c.estado);
            // Anything else is the body: an error page fails the digest or the unpacking.
            const bool anade = desde > 0 && c.estado == 206 && c.inicioDelRango == desde;
            // Its length is known before a byte is stored: a package the
            // folder cannot hold is refused now, and its partial goes too,
            // so that a full disk is not left full.
            const auto carpeta = parcial.getParentDirectory();
            const auto libre = carpeta.getBytesFreeOnVolume();
            if (c.largo > 0 && libre > 0 && c.largo > libre)
            {
                parcial.deleteFile();
                notaDeValidador.deleteFile();
                problema = FalloDeDescarga::sinLugar;
                detalle = juce::String::fromUTF8("No hay lugar para descargar el plugin: ocupa ") +
                          juce::File::descriptionOfSizeInBytes((anade ? desde : 0) + c.largo) + " y en " +
                          carpeta.getFullPathName() + " quedan " +
                          juce::File::descriptionOfSizeInBytes(libre) + " libres.";
                return false;
            }
            const auto nuevo = validadorDe(c);
            if (!anade)
            {
                // Started over: the old validator goes first and the new one is
                // stored before any byte, so a partial file is never paired
                // with another answer's validator.
                notaDeValidador.deleteFile();
                if (!parcial.getParentDirectory().createDirectory() || !escritura.abrir(parcial, 0))
                {
                    problema = FalloDeDescarga::escritura;
                    return false;
                }
                if (reanudable && nuevo.isNotEmpty() && sinSaltosDeLinea(nuevo))
                    notaDeValidador.replaceWithText(nuevo);
            }
            else if (!escritura.abrir(parcial, desde))
            {
                problema = FalloDeDescarga::escritura;
                return false;
            }
            abierta = true;
            r.reanudado = anade;
            recibidoTotal = anade ? desde : 0;
            total = c.largo > 0 ? recibidoTotal + c.largo : -1;
            if (encargo.tamano > 0)
            {
                // A declared body longer than the package is refused before a byte is stored.
                if (total > encargo.tamano)
                {
                    problema = FalloDeDescarga::tamano;
                    return false;
                }
                total = encargo.tamano;
            }
            return true;
        };
        receptor.alRecibir = [&](const char* datos, size_t cuantos)
        {
            if (redireccion)
                return true;
            // Not one byte past the signed size reaches the file.
            if (encargo.tamano > 0 && recibidoTotal + static_cast<juce::int64>(cuantos) > encargo.tamano)
            {
                problema = FalloDeDescarga::tamano;
                return false;
            }
            if (!escritura.anadir(datos, cuantos))
            {
                problema = FalloDeDescarga::escritura;
                return false;
            }
            r.recibidos += static_cast<juce::int64>(cuantos);
            recibidoTotal += static_cast<juce::int64>(cuantos);
            const auto ahora = juce::Time::getMillisecondCounter();
            if (total > 0 && static_cast<juce::uint32>(ahora - ultimoAviso) > esperaEntreAvisosMs &&
                encargo.alAvanzar)
            {
                encargo.alAvanzar("descargando",
                                  static_cast<double>(recibidoTotal) / static_cast<double>(total));
                // Counted from when the event was handed over: a receiver that
                // stamps it on arrival sees the same spacing or more.
                ultimoAviso = juce::Time::getMillisecondCounter();
            }
            return true;
        };

        const auto fin = plataforma::pedirHttp(peticion, receptor);
        const bool escrita = escritura.cerrar();
        if (problema == FalloDeDescarga::tamano)
        {
            // Those bytes are of no package: nothing of them is kept for a retry.
            parcial.deleteFile();
            notaDeValidador.deleteFile();
        }
        if (problema != FalloDeDescarga::ninguno)
        {
            auto fallido = fracaso(problema);
            fallido.detalle = detalle;
            return fallido;
        }
        switch (fin)
        {
        case plataforma::FinDePeticion::cancelada:
            return fracaso(FalloDeDescarga::cancelado);
        case plataforma::FinDePeticion::sinConexion:
            return fracaso(FalloDeDescarga::conexion);
        case plataforma::FinDePeticion::proxyRechaza:
            return fracaso(FalloDeDescarga::proxy);
        case plataforma::FinDePeticion::proxyPideClave:
            return fracaso(FalloDeDescarga::proxyClave);
        case plataforma::FinDePeticion::destinoRechazado:
            return fracaso(FalloDeDescarga::redireccionInterna);
        case plataforma::FinDePeticion::abandonada:
            if (r.fin == FinDeIntento::rangoRechazado)
                return r;
            return fracaso(FalloDeDescarga::conexion);
        case plataforma::FinDePeticion::cortada:
            r.fin = FinDeIntento::cortado;
            return r;
        case plataforma::FinDePeticion::respondida:
            break;
        }
        if (!redireccion)
        {
            if (!abierta || !escrita)
                return fracaso(FalloDeDescarga::escritura);
            if ((total > 0 && recibidoTotal != total) ||
                (encargo.tamano > 0 && recibidoTotal != encargo.tamano))
            {
                r.fin = FinDeIntento::cortado;
                return r;
            }
            r.fin = FinDeIntento::completo;
            r.resumen = escritura.resumen();
            return r;
        }
        if (saltos >= redireccionesMaximas)
            return fracaso(FalloDeDescarga::conexion);
        const auto siguiente = resolverDireccion(actual, destino);
        if (!esDireccionDeDescarga(siguiente))
            return fracaso(FalloDeDescarga::direccion);
        if (!esRedireccionPermitida(actual, siguiente))
            return fracaso(FalloDeDescarga::redireccionInterna);
        vigilarDestino = vigilarDestino || debeVigilarseElDestino(actual, siguiente);
        actual = siguiente;
    }
}

} // namespace center
