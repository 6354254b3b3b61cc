#include "Aplicacion/Aplicacion.h"

#include "Aplicacion/Centro.h"
#include "Aplicacion/IconosDeVentana.h"
#include "Aplicacion/MedidasDeVentana.h"
#include "Plataforma/Entorno.h"
#include "Plataforma/Escritorio.h"

#include <utility>

namespace center
{

namespace
{
juce::File archivoDelLugar()
{
    return plataforma::carpetaDeEstadoDelPrograma().getChildFile("ventana.json");
}

std::vector<juce::Rectangle<int>> areasDeLasPantallas()
{
    std::vector<juce::Rectangle<int>> areas;
    for (const auto& pantalla : juce::Desktop::getInstance().getDisplays().displays)
        areas.push_back(pantalla.userArea);
    return areas;
}
} // namespace

Aplicacion::Ventana::Ventana(const juce::String& titulo, const juce::String& idDeArranque)
    : DocumentWindow(titulo, ventana::colorDeFondo, DocumentWindow::allButtons, true),
      apertura(ventana::calcularApertura(ventana::leerLugar(archivoDelLugar()), areasDeLasPantallas(),
                                         juce::Desktop::getMousePosition())),
      arranquePendiente(idDeArranque)
{
    setUsingNativeTitleBar(true);
    auto* centro = new Centro();
    centro->setSize(apertura.contenido.getWidth(), apertura.contenido.getHeight());
    setContentOwned(centro, true);
    // The embedded page covers the content, so resizing comes from the native frame.
    setResizable(true, true);
    ajustarLimites();
    // The framework's own restore: before the window is shown on X11 it asks
    // for the place less the frame the window had, since the window manager
    // puts its frame where the window asks to be.
    const auto& c = apertura.contenido;
    const auto& m = apertura.marco;
    restoreWindowStateFromString(juce::String(c.getX()) + " " + juce::String(c.getY()) + " " +
                                 juce::String(c.getWidth()) + " " + juce::String(c.getHeight()) + " frame " +
                                 juce::String(m.getTop()) + " " + juce::String(m.getLeft()) + " " +
                                 juce::String(m.getBottom()) + " " + juce::String(m.getRight()));
    lugarNormal = apertura.contenido;
    setVisible(true);
    ponerIcono();
    startTimer(50);
}

void Aplicacion::Ventana::resized()
{
    DocumentWindow::resized();
    ajustarLimites();
    recordarLugar();
}

void Aplicacion::Ventana::moved()
{
    DocumentWindow::moved();
    recordarLugar();
}

void Aplicacion::Ventana::recordarLugar()
{
    auto* peer = getPeer();
    if (peer == nullptr || !colocada || isMinimised() || plataforma::estaMaximizada(peer->getNativeHandle()))
        return;
    lugarNormal = getBounds();
}

void Aplicacion::Ventana::guardarLugar() const
{
    ventana::LugarGuardado lugar;
    lugar.normal = lugarNormal;
    if (auto* peer = getPeer())
    {
        lugar.maximizada = plataforma::estaMaximizada(peer->getNativeHandle());
        if (const auto marco = peer->getFrameSizeIfPresent())
            lugar.marco = *marco;
    }
    ventana::guardarLugar(archivoDelLugar(), lugar);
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
    setResizeLimits(apertura.anchoMinimo + anchoDelMarco, apertura.altoMinimo + altoDelMarco,
                    ventana::anchoMaximo + anchoDelMarco, ventana::altoMaximo + altoDelMarco);
}

void Aplicacion::Ventana::timerCallback()
{
    // The frame comes with the window manager's first configure, which need
    // not resize the window: looked for until it is there (none without a
    // window manager).
    auto* peer = getPeer();
    const bool conMarco = peer != nullptr && peer->getFrameSizeIfPresent();
    if (!conMarco && ++esperasDelMarco < 100)
        return;
    stopTimer();
    ajustarLimites();
    colocar();
}

void Aplicacion::Ventana::colocar()
{
    colocada = true;
    auto* peer = getPeer();
    if (peer == nullptr)
        return;
    juce::BorderSize<int> marco;
    if (const auto conocido = peer->getFrameSizeIfPresent())
        marco = *conocido;
    // The real frame may leave less room than the guess did.
    if (ventana::conElMarco(apertura, marco))
    {
        marcoDeLosLimites.reset();
        ajustarLimites();
    }
    if (plataforma::estaMaximizada(peer->getNativeHandle()))
        return;
    // Wholly on its screen, title bar included (the first guess may have
    // been without the frame), and at the remembered place, whatever the
    // window manager chose before it knew better; a first start keeps the
    // manager's choice. Also before maximising, since the window manager
    // brings that place back when the user restores it.
    const auto dentro = ventana::dentroDelArea(apertura.recordada ? apertura.contenido : getBounds(), marco,
                                               apertura.area, apertura.anchoMinimo, apertura.altoMinimo);
    if (dentro != getBounds())
        setBounds(dentro);
    lugarNormal = dentro;
    // Asked for only now: a window manager ignores it for a window it does not manage yet.
    if (apertura.maximizada)
        setFullScreen(true);
}

void Aplicacion::Ventana::ponerIcono()
{
    std::vector<plataforma::IconoArgb> iconos;
    for (const auto& icono : iconosDeVentana())
    {
        const auto imagen = juce::ImageFileFormat::loadFrom(icono.datos, icono.bytes);
        // An image that cannot be decoded is left out and the other sizes still go in.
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
