/*
 * Fetches the signed package list and its signature, and answers a job's question whether one
 * package is in it. The signature is verified first and the issue time compared after, against a
 * record in the user's data folder that outlasts the process. A failure at any step travels in the
 * `ListaAceptada`, and the later search returns it unchanged.
 */
#include "Motor/Confianza/ListaDelServicio.h"

#include "Motor/EstadoLocal/ArchivoJson.h"
#include "Motor/EstadoLocal/Ubicaciones.h"
#include "Motor/Trabajos/TraidaEnMemoria.h"

namespace center
{

namespace
{
const char* const nombreDelRegistro = "lista-de-paquetes.json";

// The whole answer of a 2xx, at most `maximo` bytes; nothing otherwise.
std::optional<juce::MemoryBlock> traer(const juce::String& direccion, size_t maximo,
                                       const std::function<bool()>& debeParar)
{
    auto r = traerEnMemoria(direccion, maximo, debeParar);
    // A transfer error and an answer such as 404 end alike, with nothing.
    if (r.error != nullptr || r.estado < 200 || r.estado > 299)
        return std::nullopt;
    return std::move(r.cuerpo);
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
    bool avanza = false;
    const auto fallo = compararConLaAceptada(lista, leerJson(registro())["emitido"].toString(), avanza);
    if (avanza)
    {
        // The `juce::var` below takes the object over by reference count, so it is not deleted
        // here.
        auto* objeto = new juce::DynamicObject();
        objeto->setProperty("emitido", lista.emitido);
        carpetaDeDatos().createDirectory();
        escribirJson(registro(), juce::var(objeto));
    }
    return fallo;
}

ListaAceptada traerListaFirmada(const juce::String& base, const std::function<bool()>& debeParar)
{
    ListaAceptada r;
    const auto raiz = base.trimCharactersAtEnd("/") + "/v1/center/paquetes";
    auto lista = traer(raiz, listaMaxima, debeParar);
    // The signature is not asked for when the list did not arrive.
    auto firma = lista ? traer(raiz + ".firma", tamanoDeFirma, debeParar) : std::nullopt;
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
    // Only a list whose signature verified gets here, so an unsigned one cannot advance the
    // record.
    r.fallo = aceptarPorFecha(verificada.lista);
    if (r.fallo == FalloDeConfianza::ninguno)
    {
        // Filled only on acceptance: after any failure the three pointers stay null.
        r.lista = std::make_shared<const ListaFirmada>(std::move(verificada.lista));
        r.original = std::make_shared<const juce::MemoryBlock>(std::move(*lista));
        r.firma = std::make_shared<const juce::MemoryBlock>(std::move(*firma));
    }
    return r;
}

FalloDeConfianza buscarPaqueteFirmado(const ListaAceptada& lista, const juce::String& sku,
                                      const juce::String& bundle, const juce::String& version,
                                      const juce::String& sha256, EntradaFirmada& entrada)
{
    // Tested before the list's state, so a malformed digest is reported as such even when no list
    // could be had.
    if (!esDigestoSha256(sha256))
        return FalloDeConfianza::digestoNoValido;
    // A result marked `ninguno` but holding no list counts as not available.
    if (lista.fallo != FalloDeConfianza::ninguno || lista.lista == nullptr)
        return lista.fallo == FalloDeConfianza::ninguno ? FalloDeConfianza::listaNoDisponible : lista.fallo;
    const auto* firmada = lista.lista->buscar(sku, bundle, version, sha256);
    if (firmada == nullptr)
        return FalloDeConfianza::paqueteNoFirmado;
    // A copy, which stays valid after the list is released; on every failure `entrada` keeps what
    // it held.
    entrada = *firmada;
    return FalloDeConfianza::ninguno;
}

} // namespace center
