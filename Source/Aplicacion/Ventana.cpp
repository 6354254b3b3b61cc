#include "Aplicacion/Aplicacion.h"

#include "Aplicacion/Centro.h"
#include "Aplicacion/MedidasDeVentana.h"
#include "Plataforma/Escritorio.h"

namespace center
{

Aplicacion::Ventana::Ventana(const juce::String& titulo)
    : DocumentWindow(titulo, ventana::colorDeFondo, DocumentWindow::allButtons, true)
{
    setUsingNativeTitleBar(true);
    auto* centro = new Centro();
    centro->setSize(ventana::anchoInicial, ventana::altoInicial);
    setContentOwned(centro, true);
    // The embedded page covers the content, so resizing comes from the native frame.
    setResizable(true, true);
    setResizeLimits(ventana::anchoMinimo, ventana::altoMinimo, ventana::anchoMaximo, ventana::altoMaximo);
    centreWithSize(getWidth(), getHeight());
    setVisible(true);
}

void Aplicacion::Ventana::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}

void Aplicacion::Ventana::traerAlFrente()
{
    if (isMinimised())
        setMinimised(false);
    toFront(true);
    enfocarPagina();
}

void Aplicacion::Ventana::enfocarPagina()
{
    if (auto* centro = dynamic_cast<Centro*>(getContentComponent()))
        centro->vista().enfocar();
}

void Aplicacion::Ventana::activeWindowStatusChanged()
{
    DocumentWindow::activeWindowStatusChanged();
    if (!isActiveWindow())
        return;
    if (auto* peer = getPeer())
        plataforma::dejarDePedirAtencion(peer->getNativeHandle());
    // Keys go to the page whenever the window is active.
    enfocarPagina();
}

} // namespace center
