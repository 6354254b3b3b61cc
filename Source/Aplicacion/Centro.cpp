/*
 * Assembles the main window's content: the view's options are gathered first, the web view is
 * built from them, and the page loads last. Page calls reach the installer and the folder dialog
 * through the native functions registered here, while job progress travels back as the "progreso"
 * event.
 */
#include "Aplicacion/Centro.h"

#include "Motor/EstadoLocal/DatosDeInicio.h"
#include "Aplicacion/MedidasDeVentana.h"
#include "Aplicacion/Recursos.h"
#include "Puente/FuncionesDelPuente.h"
#include "Motor/EstadoLocal/Ubicaciones.h"

namespace center
{

VistaWeb::Opciones Centro::opcionesDeVista(Centro& centro)
{
    auto opciones =
        VistaWeb::Opciones()
            .conCarpetaDeUsuario(carpetaDeDatos().getChildFile(VistaWeb::carpetaDeDatosDelMotor()))
            .conColorDeFondo(ventana::colorDeFondo)
            .conProveedorDeRecursos(buscarRecurso);
    for (auto& dato : datosDeInicio())
        opciones = opciones.conDatoDeInicio(dato.clave, dato.valor);
    // The handle goes in as a function because this runs inside the constructor, before the
    // component belongs to any window.
    for (auto& [nombre, funcion] : funcionesDelPuente(
             {centro.instalador, centro.selectorDeCarpeta, [&centro] { return centro.ventanaNativa(); }}))
        opciones = opciones.conFuncionNativa(nombre, funcion);
    return opciones;
}

Centro::Centro()
    : instalador(
          [this](const juce::String& sku, const juce::String& fase, double avance,
                 const juce::String& mensaje, const juce::String& tarea)
          {
              // This callback uses `vistaWeb`, which is constructed after `instalador`, so no job
              // may report before the constructor's initialisers are done.
              vistaWeb.emitEventIfBrowserIsVisible("progreso",
                                                   documentoDeProgreso(sku, fase, avance, mensaje, tarea));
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

void Centro::resized()
{
    vistaWeb.setBounds(getLocalBounds());
}

void Centro::focusGained(FocusChangeType)
{
    vistaWeb.grabKeyboardFocus();
}

} // namespace center
