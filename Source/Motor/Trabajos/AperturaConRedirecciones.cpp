#include "Motor/Trabajos/AperturaConRedirecciones.h"

#include "Motor/Trabajos/DireccionesDeDescarga.h"
#include "Motor/Trabajos/ErroresDeDescarga.h"

namespace center
{

std::unique_ptr<juce::InputStream> abrirSiguiendoRedirecciones(const juce::String& direccion,
                                                               juce::String& error)
{
    // The HTTP client would follow a redirect to FTP and more: redirects are
    // followed here, each address checked like the first.
    auto actual = direccion;
    for (int saltos = 0;; ++saltos)
    {
        int estado = 0;
        juce::StringPairArray cabeceras;
        const auto opciones = juce::URL::InputStreamOptions(juce::URL::ParameterHandling::inAddress)
                                  .withExtraHeaders("User-Agent: VelmorandCenter/" VELMORAND_VERSION)
                                  .withConnectionTimeoutMs(tiempoDeConexionMs)
                                  .withNumRedirectsToFollow(0)
                                  .withStatusCode(&estado)
                                  .withResponseHeaders(&cabeceras);
        // Unparsed: JUCE would decode the query and write it again, turning "+" into
        // "%20" and dropping a parameter without "=", which breaks signed addresses.
        auto flujo = juce::URL::createWithoutParsing(direccionParaPedir(actual)).createInputStream(opciones);
        const auto destino = cabeceras.getValue("Location", {}).trim();
        if (flujo == nullptr || estado < 300 || estado > 399 || destino.isEmpty())
        {
            // A server that answered and then cut the body before the first
            // read leaves no stream either: its status tells the two apart.
            if (flujo == nullptr)
                error = juce::String::fromUTF8(estado > 0 ? errorDeCorte : errorDeConexion);
            return flujo;
        }
        if (saltos >= redireccionesMaximas)
        {
            error = juce::String::fromUTF8(errorDeConexion);
            return nullptr;
        }
        const auto siguiente = resolverDireccion(actual, destino);
        if (!esDireccionDeDescarga(siguiente) || !esRedireccionPermitida(actual, siguiente))
        {
            error = juce::String::fromUTF8(esDireccionDeDescarga(siguiente) ? errorDeRedireccionInterna
                                                                            : errorDeDireccion);
            return nullptr;
        }
        actual = siguiente;
    }
}

} // namespace center
