#include "Aplicacion/Centro.h"

#include "Aplicacion/Aplicacion.h"

#include "Motor/EstadoLocal/DatosDeInicio.h"
#include "Aplicacion/MedidasDeVentana.h"
#include "Aplicacion/Recursos.h"
#include "Puente/FuncionesDelPuente.h"
#include "Puente/MediosParaLaPagina.h"
#include "Motor/EstadoLocal/Ubicaciones.h"

namespace center
{

VistaWeb::Opciones Centro::opcionesDeVista(Centro& centro)
{
    auto opciones =
        VistaWeb::Opciones()
            .conCarpetaDeUsuario(carpetaDeDatos().getChildFile(VistaWeb::carpetaDeDatosDelMotor()))
            .conColorDeFondo(ventana::colorDeFondo)
            .conProveedorDeRecursos(buscarRecurso)
            .conProveedorDiferido(
                // The catalogue's pictures from a mirror the page may not reach itself.
                [traida = std::make_shared<MediosParaLaPagina>([] { return direccionDelServicio(); })](
                    const juce::String& ruta, VistaWeb::ResponderRecurso responder)
                {
                    return traida->pedir(
                        ruta,
                        [responder = std::move(responder)](std::optional<medios::Medio> medio) mutable
                        {
                            if (!medio)
                                return responder(std::nullopt);
                            responder(VistaWeb::Recurso{std::move(medio->datos), medio->tipoMime});
                        });
                });
    for (auto& dato : datosDeInicio())
        opciones = opciones.conDatoDeInicio(dato.clave, dato.valor);
    for (auto& [nombre, funcion] : funcionesDelPuente(
             {centro.instalador, centro.selectorDeCarpeta, [&centro] { return centro.ventanaNativa(); },
              [&centro](const juce::String&titulo, const juce::String&texto)
              { centro.notificador.mostrar(titulo, texto); }}))
        opciones = opciones.conFuncionNativa(nombre, funcion);
    return opciones;
}

Centro::Centro()
    : instalador(
          [this](const juce::String& sku, const juce::String& fase, double avance,
                 const juce::String& mensaje, const juce::String& tarea)
          {
              vistaWeb.emitEventIfBrowserIsVisible("progreso",
                                                   documentoDeProgreso(sku, fase, avance, mensaje, tarea));
          }),
      notificador(
          // Clicked on the notifier's thread; the window is brought up on the message thread.
          [seguro = juce::Component::SafePointer<Centro>(this)]
          {
              juce::MessageManager::callAsync(
                  [seguro]
                  {
                      if (seguro != nullptr)
                          seguro->traerVentanaAlFrente();
                  });
          }),
      vistaWeb(opcionesDeVista(*this))
{
    instalador.usarVentana([this] { return ventanaNativa(); });
    addAndMakeVisible(vistaWeb);
    vistaWeb.irA(VistaWeb::raizDelProveedor());
    setSize(ventana::anchoInicial, ventana::altoInicial);
}

Centro::~Centro()
{
    // Nothing the worker reports may reach the page from now on; then the
    // members go in reverse order: the web view, the folder dialog, the installer.
    instalador.detener();
}

void* Centro::ventanaNativa()
{
    // A component without a parent is its own top level, so only the peer can be null.
    auto* peer = getTopLevelComponent()->getPeer();
    return peer != nullptr ? peer->getNativeHandle() : nullptr;
}

void Centro::traerVentanaAlFrente()
{
    if (auto* ventana = dynamic_cast<Aplicacion::Ventana*>(getTopLevelComponent()))
        ventana->traerAlFrente();
}

void Centro::resized()
{
    vistaWeb.setBounds(getLocalBounds());
}

void Centro::focusGained(FocusChangeType)
{
    vistaWeb.grabKeyboardFocus();
}

} // namespace center
