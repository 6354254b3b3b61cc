#include "Aplicacion/Aplicacion.h"

#include "Aplicacion/Centro.h"
#include "Aplicacion/IconosDeVentana.h"
#include "Aplicacion/MedidasDeVentana.h"
#include "Plataforma/Escritorio.h"

#include <utility>

namespace center
{

Aplicacion::Ventana::Ventana(const juce::String& titulo, const juce::String& idDeArranque)
    : DocumentWindow(titulo, ventana::colorDeFondo, DocumentWindow::allButtons, true),
      arranquePendiente(idDeArranque)
{
    setUsingNativeTitleBar(true);
    auto* centro = new Centro();
    centro->setSize(ventana::anchoInicial, ventana::altoInicial);
    setContentOwned(centro, true);
    // The embedded page covers the content, so resizing comes from the native frame.
    setResizable(true, true);
    ajustarLimites();
    centreWithSize(getWidth(), getHeight());
    setVisible(true);
    ponerIcono();
}

void Aplicacion::Ventana::resized()
{
    DocumentWindow::resized();
    ajustarLimites();
}

void Aplicacion::Ventana::paintOverChildren(juce::Graphics& g)
{
    // Called for every frame, also where the page's view covers the window.
    DocumentWindow::paintOverChildren(g);
    if (arranquePendiente.isEmpty())
        return;
    // Told once this first frame is on the screen, not while it is drawn.
    juce::MessageManager::callAsync(
        [ventana = juce::Component::SafePointer<Ventana>(this), id = std::exchange(arranquePendiente, {})]
        {
            if (ventana != nullptr)
                if (auto* peer = ventana->getPeer())
                    plataforma::terminarArranque(peer->getNativeHandle(), id);
        });
}

void Aplicacion::Ventana::ajustarLimites()
{
    juce::BorderSize<int> marco;
    if (auto* peer = getPeer())
        if (const auto conocido = peer->getFrameSizeIfPresent())
            marco = *conocido;
    if (marcoDeLosLimites == marco)
        return;
    marcoDeLosLimites = marco;
    // The framework's limits include the native frame; the page's do not.
    const int anchoDelMarco = marco.getLeftAndRight();
    const int altoDelMarco = marco.getTopAndBottom();
    setResizeLimits(ventana::anchoMinimo + anchoDelMarco, ventana::altoMinimo + altoDelMarco,
                    ventana::anchoMaximo + anchoDelMarco, ventana::altoMaximo + altoDelMarco);
}

void Aplicacion::Ventana::ponerIcono()
{
    std::vector<plataforma::IconoArgb> iconos;
    for (const auto& icono : iconosDeVentana())
    {
        const auto imagen = juce::ImageFileFormat::loadFrom(icono.datos, icono.bytes);
        if (!imagen.isValid())
            continue;
        plataforma::IconoArgb argb{imagen.getWidth(), imagen.getHeight(), {}};
        for (int y = 0; y < imagen.getHeight(); ++y)
            for (int x = 0; x < imagen.getWidth(); ++x)
                argb.pixeles.push_back(imagen.getPixelAt(x, y).getARGB());
        iconos.push_back(std::move(argb));
    }
    if (auto* peer = getPeer())
        plataforma::ponerIconos(peer->getNativeHandle(), iconos);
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
