#pragma once

#include <juce_core/juce_core.h>

// What the page learns from the native side when it starts.
namespace center
{

// The maker's service: the variable "VELMORAND_API" when it exists (even
// empty), else the build's default.
juce::String direccionDelServicio();

// The maker's web site (a build setting).
juce::String direccionDelSitio();

struct DatoDeInicio
{
    juce::String clave;
    juce::var valor;
};

// `api`, `version`, `equipo` and `carpeta`, in this order, read now; then
// the build's settings the page needs: the maker's site (`sitio`) and the
// service's default address (`apiPorDefecto`).
std::vector<DatoDeInicio> datosDeInicio();

} // namespace center
