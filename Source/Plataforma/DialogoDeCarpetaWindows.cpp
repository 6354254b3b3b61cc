#include "Plataforma/DialogoDeCarpeta.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace center::plataforma
{

namespace
{
// The window's component from its native handle: the system dialog is owned
// by it, so it stays in front of it and the window takes no input meanwhile.
juce::Component* componenteDeVentana(void* ventana)
{
    if (ventana == nullptr)
        return nullptr;
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        if (auto* peer = juce::ComponentPeer::getPeer(i);
            peer != nullptr && peer->getNativeHandle() == ventana)
            return &peer->getComponent();
    return nullptr;
}
} // namespace

// The system's own folder dialog (it speaks the system's language).
struct DialogoDeCarpeta::Impl
{
    std::unique_ptr<juce::FileChooser> selector;
    bool abierto = false;
    // Gone with the dialog: an answer on its way is then dropped.
    std::shared_ptr<bool> vivo = std::make_shared<bool>(true);
};

DialogoDeCarpeta::DialogoDeCarpeta(const juce::String& titulo, const juce::File& inicio, void* ventana,
                                   Respuesta respuesta)
    : impl(std::make_unique<Impl>())
{
    impl->selector = std::make_unique<juce::FileChooser>(titulo, inicio, juce::String(), true, false,
                                                         componenteDeVentana(ventana));
    impl->abierto = true;
    impl->selector->launchAsync(juce::FileBrowserComponent::openMode |
                                    juce::FileBrowserComponent::canSelectDirectories,
                                [impl = impl.get(), sigue = std::weak_ptr<bool>(impl->vivo),
                                 respuesta = std::move(respuesta)](const juce::FileChooser& selector)
                                {
                                    if (sigue.expired())
                                        return;
                                    impl->abierto = false;
                                    const auto elegida = selector.getResult();
                                    // Answered later: the answer may replace this very dialog.
                                    juce::MessageManager::callAsync(
                                        [sigue, respuesta, elegida]
                                        {
                                            if (!sigue.expired())
                                                respuesta(elegida);
                                        });
                                });
}

DialogoDeCarpeta::~DialogoDeCarpeta() = default;

bool DialogoDeCarpeta::abierto() const
{
    return impl->abierto;
}

} // namespace center::plataforma
