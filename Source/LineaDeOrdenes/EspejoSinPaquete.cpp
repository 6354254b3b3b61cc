#include "LineaDeOrdenes/Espejo.h"

#include "Plataforma/Transferencia.h"

namespace center::ordenes
{

juce::String conFaltaDelPaquete(const juce::String& direccion, const juce::String& mensaje)
{
    // Asked again for its answer only: the engine reads any body as the
    // package and blames the digest, which misleads when nothing is there.
    int estado = 0;
    plataforma::PeticionHttp peticion;
    peticion.direccion = direccion;
    peticion.agente = "VelmorandCenter/" VELMORAND_VERSION;
    peticion.tiempoDeConexionMs = 5000;
    plataforma::ReceptorHttp receptor;
    receptor.alResponder = [&estado](const plataforma::CabecerasHttp& c)
    {
        estado = c.estado;
        return false;
    };
    receptor.alRecibir = [](const char*, size_t) { return false; };
    receptor.debeParar = [] { return false; };
    if (direccion.isEmpty())
        return mensaje;
    plataforma::pedirHttp(peticion, receptor);
    if (estado != 404)
        return mensaje;
    const auto anfitrion =
        direccion.fromFirstOccurrenceOf("://", false, false).upToFirstOccurrenceOf("/", false, false);
    return juce::String::fromUTF8("El servidor ") + anfitrion +
           juce::String::fromUTF8(
               " no tiene este paquete (respondió 404). Si es un espejo, le falta: vuelve a "
               "copiarlo con «velmorand-center espejo».");
}

} // namespace center::ordenes
