// Windows' HTTP stack (WinINet, through JUCE's web stream): the system's
// proxy settings and certificate store come with it.
#include "Plataforma/Transferencia.h"

#include <vector>

namespace center::plataforma
{

namespace
{
constexpr int tamanoDeLectura = 256 * 1024;

juce::int64 inicioDeRango(const juce::String& valor)
{
    // "bytes FIRST-LAST/TOTAL"
    if (!valor.startsWithIgnoreCase("bytes ") || !valor.containsChar('-'))
        return -1;
    const auto primero = valor.substring(6).upToFirstOccurrenceOf("-", false, false).trim();
    return primero.isNotEmpty() && primero.containsOnly("0123456789") ? primero.getLargeIntValue() : -1;
}
} // namespace

FinDePeticion pedirHttp(const PeticionHttp& peticion, const ReceptorHttp& receptor)
{
    const auto direccion = peticion.direccion.trimStart();
    if (!direccion.startsWithIgnoreCase("http://") && !direccion.startsWithIgnoreCase("https://"))
        return FinDePeticion::sinConexion;

    juce::String cabeceras = "User-Agent: " + peticion.agente;
    if (peticion.desde > 0)
    {
        cabeceras << "\r\nRange: bytes=" << juce::String(peticion.desde) << "-";
        if (peticion.validador.isNotEmpty())
            cabeceras << "\r\nIf-Range: " << peticion.validador;
    }
    juce::WebInputStream flujo(juce::URL::createWithoutParsing(peticion.direccion), false);
    flujo.withExtraHeaders(cabeceras)
        .withConnectionTimeout(peticion.tiempoDeConexionMs)
        .withNumRedirectsToFollow(0);
    if (receptor.debeParar && receptor.debeParar())
        return FinDePeticion::cancelada;
    if (!flujo.connect(nullptr))
    {
        const int estado = flujo.getStatusCode();
        if (estado == 407)
            return FinDePeticion::proxyPideClave;
        return estado > 0 ? FinDePeticion::cortada : FinDePeticion::sinConexion;
    }

    CabecerasHttp respuesta;
    respuesta.estado = flujo.getStatusCode();
    const auto recibidas = flujo.getResponseHeaders();
    respuesta.ubicacion = recibidas.getValue("Location", {}).trim();
    respuesta.etiqueta = recibidas.getValue("ETag", {}).trim();
    respuesta.modificado = recibidas.getValue("Last-Modified", {}).trim();
    respuesta.inicioDelRango = inicioDeRango(recibidas.getValue("Content-Range", {}).trim());
    const auto total = flujo.getTotalLength();
    respuesta.largo = total > 0 ? total : -1;
    if (respuesta.estado == 407)
        return FinDePeticion::proxyPideClave;
    if (receptor.alResponder && !receptor.alResponder(respuesta))
        return FinDePeticion::abandonada;

    std::vector<char> bufer(tamanoDeLectura);
    juce::int64 recibido = 0;
    for (;;)
    {
        if (receptor.debeParar && receptor.debeParar())
            return FinDePeticion::cancelada;
        const int leidos = flujo.read(bufer.data(), tamanoDeLectura);
        if (leidos <= 0)
            break;
        recibido += leidos;
        if (receptor.alRecibir && !receptor.alRecibir(bufer.data(), static_cast<size_t>(leidos)))
            return FinDePeticion::abandonada;
    }
    if (receptor.debeParar && receptor.debeParar())
        return FinDePeticion::cancelada;
    return respuesta.largo > 0 && recibido != respuesta.largo ? FinDePeticion::cortada
                                                              : FinDePeticion::respondida;
}

} // namespace center::plataforma
