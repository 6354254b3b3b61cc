#include "Puente/Acciones.h"

#include "Motor/Confianza/ListaFirmada.h"
#include "Motor/EstadoLocal/Configuracion.h"
#include "Motor/EstadoLocal/DatosDeInicio.h"
#include "Plataforma/Escritorio.h"
#include "Motor/EstadoLocal/Ubicaciones.h"

namespace center
{

bool sePuedeAbrir(const juce::String& direccion, bool compilacionDeDesarrollo, const juce::String& servicio)
{
    if (direccion.startsWith("https://"))
        return true;
    if (!compilacionDeDesarrollo || !direccion.startsWith("http://"))
        return false;
    auto base = servicio;
    while (base.endsWithChar('/'))
        base = base.dropLastCharacters(1);
    // The "/" after the service's address keeps its host whole: neither
    // "http://127.0.0.1:87870/" nor "http://127.0.0.1:8787@otro/" is below it.
    return base.startsWith("http://") && base.length() > 7 && direccion.startsWith(base + "/");
}

juce::var abrir(const Argumentos& argumentos)
{
    const auto direccion = argumento(argumentos, 0).toString();
    if (!sePuedeAbrir(direccion, esCompilacionDeDesarrollo(), direccionDelServicio()))
        return resultado(false,
                         juce::String::fromUTF8("Esa dirección no se abre: solo se abren las que empiezan "
                                                "por https://."));
    if (!plataforma::abrirEnElEscritorio(direccion))
        return resultado(false,
                         juce::String::fromUTF8("El escritorio no pudo abrirla: no encontró un programa "
                                                "para abrir direcciones web."));
    return resultado(true);
}

juce::var abrirCarpeta(const Argumentos&)
{
    const auto carpeta = carpetaDeInstalacion();
    const auto ruta = carpeta.getFullPathName();
    // A folder the user may write into is simply made; one that needs elevation
    // is left to the first install into it.
    if (!carpeta.isDirectory() && !necesitaAdmin(ruta))
        carpeta.createDirectory();
    if (carpeta.isDirectory())
        return resultado(plataforma::abrirEnElEscritorio(ruta));
    return resultado(false,
                     juce::String::fromUTF8("Todavía no existe: se crea cuando instales el primer plugin (") +
                         ruta + ").");
}

juce::var avisar(void* ventanaPrincipal, const Argumentos& argumentos, const Notificar& notificar)
{
    if (ventanaPrincipal == nullptr || plataforma::tieneElFoco(ventanaPrincipal))
        return resultado(true);
    plataforma::pedirAtencion(ventanaPrincipal);
    const auto titulo = argumento(argumentos, 0);
    const auto texto = argumento(argumentos, 1);
    if (notificar && titulo.isString() && titulo.toString().isNotEmpty())
        notificar(titulo.toString().substring(0, 200),
                  texto.isString() ? texto.toString().substring(0, 1000) : "");
    return resultado(true);
}

} // namespace center
