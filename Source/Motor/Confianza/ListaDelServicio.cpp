#include "Motor/Confianza/ListaDelServicio.h"

#include "Motor/EstadoLocal/ArchivoJson.h"
#include "Motor/EstadoLocal/Ubicaciones.h"
#include "Motor/Trabajos/DireccionesDeDescarga.h"
#include "Plataforma/Transferencia.h"

namespace center
{

namespace
{
const char* const nombreDelRegistro = "lista-de-paquetes.json";

// The whole answer of a 2xx, at most `maximo` bytes; nothing otherwise. The
// platform's HTTP client, redirects followed here under the download rules.
std::optional<juce::MemoryBlock> traer(const juce::String& direccion, size_t maximo,
                                       const std::function<bool()>& debeParar)
{
    auto actual = direccion;
    bool vigilarDestino = false;
    for (int saltos = 0; saltos <= redireccionesMaximas; ++saltos)
    {
        if (!esDireccionDeDescarga(actual))
            return std::nullopt;
        plataforma::PeticionHttp peticion;
        if (vigilarDestino)
            peticion.aceptaDestino = [](const juce::String& ip) { return !esHostInterno(ip); };
        peticion.direccion = direccionParaPedir(actual);
        peticion.agente = "VelmorandCenter/" VELMORAND_VERSION;
        peticion.tiempoDeConexionMs = tiempoDeConexionMs;
        plataforma::CabecerasHttp cabeceras;
        juce::MemoryBlock cuerpo;
        plataforma::ReceptorHttp receptor;
        receptor.debeParar = debeParar;
        receptor.alResponder = [&](const plataforma::CabecerasHttp& c)
        {
            cabeceras = c;
            return c.largo <= static_cast<juce::int64>(maximo) || (c.estado >= 300 && c.estado <= 399);
        };
        receptor.alRecibir = [&](const char* datos, size_t cuantos)
        {
            if (cabeceras.estado >= 300 && cabeceras.estado <= 399)
                return true;
            if (cuerpo.getSize() + cuantos > maximo)
                return false;
            cuerpo.append(datos, cuantos);
            return true;
        };
        if (plataforma::pedirHttp(peticion, receptor) != plataforma::FinDePeticion::respondida)
            return std::nullopt;
        if (cabeceras.estado >= 300 && cabeceras.estado <= 399 && cabeceras.ubicacion.isNotEmpty())
        {
            const auto siguiente = resolverDireccion(actual, cabeceras.ubicacion);
            if (!esRedireccionPermitida(actual, siguiente))
                return std::nullopt;
            vigilarDestino = vigilarDestino || debeVigilarseElDestino(actual, siguiente);
            actual = siguiente;
            continue;
        }
        if (cabeceras.estado < 200 || cabeceras.estado > 299)
            return std::nullopt;
        return cuerpo;
    }
    return std::nullopt;
}

juce::File registro()
{
    return carpetaDeDatos().getChildFile(nombreDelRegistro);
}
} // namespace

FalloDeConfianza aceptarPorFecha(const ListaFirmada& lista)
{
    // A record that does not read is the user's own file gone wrong: it
    // protects nothing, and the list at hand starts it again.
    const auto guardada = segundosDeEmision(leerJson(registro())["emitido"].toString());
    if (guardada && lista.emitidoEnSegundos < *guardada)
        return FalloDeConfianza::listaAntigua;
    if (!guardada || lista.emitidoEnSegundos > *guardada)
    {
        auto* objeto = new juce::DynamicObject();
        objeto->setProperty("emitido", lista.emitido);
        carpetaDeDatos().createDirectory();
        escribirJson(registro(), juce::var(objeto));
    }
    return FalloDeConfianza::ninguno;
}

ListaAceptada traerListaFirmada(const juce::String& base, const std::function<bool()>& debeParar)
{
    ListaAceptada r;
    const auto raiz = base.trimCharactersAtEnd("/") + "/v1/center/paquetes";
    const auto lista = traer(raiz, listaMaxima, debeParar);
    const auto firma = lista ? traer(raiz + ".firma", tamanoDeFirma, debeParar) : std::nullopt;
    if (!lista || !firma)
    {
        r.fallo = FalloDeConfianza::listaNoDisponible;
        return r;
    }
    auto verificada = verificarListaFirmada(*lista, *firma);
    if (verificada.fallo != FalloDeConfianza::ninguno)
    {
        r.fallo = verificada.fallo;
        return r;
    }
    r.fallo = aceptarPorFecha(verificada.lista);
    if (r.fallo == FalloDeConfianza::ninguno)
        r.lista = std::make_shared<const ListaFirmada>(std::move(verificada.lista));
    return r;
}

FalloDeConfianza buscarPaqueteFirmado(const ListaAceptada& lista, const juce::String& sku,
                                      const juce::String& bundle, const juce::String& version,
                                      const juce::String& sha256, EntradaFirmada& entrada)
{
    if (!esDigestoSha256(sha256))
        return FalloDeConfianza::digestoNoValido;
    if (lista.fallo != FalloDeConfianza::ninguno || lista.lista == nullptr)
        return lista.fallo == FalloDeConfianza::ninguno ? FalloDeConfianza::listaNoDisponible : lista.fallo;
    const auto* firmada = lista.lista->buscar(sku, bundle, version, sha256);
    if (firmada == nullptr)
        return FalloDeConfianza::paqueteNoFirmado;
    entrada = *firmada;
    return FalloDeConfianza::ninguno;
}

} // namespace center
