#include "Interfaz/Centro.h"

#include "DatosDeInicio.h"
#include "Interfaz/Recursos.h"
#include "Ubicaciones.h"

namespace center
{

VistaWeb::Opciones Centro::opcionesDeVista(Centro& centro)
{
    auto opciones = VistaWeb::Opciones()
                        .conCarpetaDeUsuario(carpetaDeDatos().getChildFile("WebKitGTK"))
                        .conColorDeFondo(juce::Colour(7, 8, 10))
                        .conProveedorDeRecursos(buscarRecurso);
    for (auto& dato : datosDeInicio())
        opciones = opciones.conDatoDeInicio(dato.clave, dato.valor);
    for (auto& [nombre, funcion] : enOrdenDelPuente(funcionesDelPuente(centro)))
        opciones = opciones.conFuncionNativa(nombre, funcion);
    return opciones;
}

Centro::Centro() : vistaWeb(opcionesDeVista(*this))
{
    addAndMakeVisible(vistaWeb);
    vistaWeb.irA(VistaWeb::raizDelProveedor());
    setSize(1360, 860);
}

Centro::~Centro()
{
    // PENDIENTE: stop the installer first (alive flag cleared, worker asked
    // to end and waited for), then the members go in reverse order: the web
    // view, the folder chooser, the installer.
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
