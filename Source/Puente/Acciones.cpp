#include "Puente/Acciones.h"

#include "Motor/EstadoLocal/Configuracion.h"
#include "Plataforma/Escritorio.h"
#include "Motor/EstadoLocal/Ubicaciones.h"

namespace center
{

juce::var abrir(const Argumentos& argumentos)
{
    const auto direccion = argumento(argumentos, 0).toString();
    if (!direccion.startsWith("https://"))
        return resultado(false);
    return resultado(plataforma::abrirEnElEscritorio(direccion));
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
