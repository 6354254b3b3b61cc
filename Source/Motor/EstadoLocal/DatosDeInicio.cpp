/*
 * Gathers the start values afresh on each call, from the build settings, the environment and the
 * configuration.
 */
#include "Motor/EstadoLocal/DatosDeInicio.h"

#include "Motor/EstadoLocal/Configuracion.h"
#include "Plataforma/Entorno.h"

namespace center
{

juce::String direccionDelServicio()
{
    return plataforma::leerVariable("VELMORAND_API").value_or(juce::String(VELMORAND_API_POR_DEFECTO));
}

juce::String direccionDelSitio()
{
    return VELMORAND_WEB;
}

std::vector<DatoDeInicio> datosDeInicio()
{
    // The install folder comes through `leerConfiguracion`, so this may be the call that loads the
    // configuration file.
    return {
        {"api", direccionDelServicio()},
        {"version", VELMORAND_VERSION},
        {"equipo", plataforma::nombreDelEquipo()},
        {"carpeta", carpetaDeInstalacion().getFullPathName()},
        {"sitio", direccionDelSitio()},
        {"apiPorDefecto", juce::String(VELMORAND_API_POR_DEFECTO)},
    };
}

} // namespace center
