#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

// Desktop notifications: on Linux through the session's notification service
// (org.freedesktop.Notifications over D-Bus); on Windows nothing yet (the
// taskbar button flashes through `pedirAtencion`).
namespace center::plataforma
{

class Notificador
{
public:
    // `alPulsar` runs when the user clicks a notification of this notifier,
    // on a thread of the notifier's own (never the message thread).
    explicit Notificador(std::function<void()> alPulsar);
    ~Notificador();
    Notificador(const Notificador&) = delete;
    Notificador& operator=(const Notificador&) = delete;

    // Shows a notification, replacing the one this notifier showed before.
    // Does not wait; nothing happens without a session bus or a service.
    void mostrar(const juce::String& titulo, const juce::String& texto);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace center::plataforma
