#include "Plataforma/Senales.h"

#include <juce_events/juce_events.h>

#include <windows.h>

#include <atomic>
#include <memory>

namespace center::plataforma
{

// A window program learns of the end of the session from its windows (the
// framework turns that into a quit request). What comes from a console the
// program was started from (Ctrl+C, Ctrl+Break, the console closing) arrives
// here, on a thread of the system's, and is passed to the message thread.
namespace
{
std::shared_ptr<std::function<void()>>& destino()
{
    static std::shared_ptr<std::function<void()>> accion;
    return accion;
}
std::atomic<bool> instalado{false};

BOOL WINAPI alRecibirDeLaConsola(DWORD)
{
    std::weak_ptr<std::function<void()>> accion = std::atomic_load(&destino());
    juce::MessageManager::callAsync(
        [accion]
        {
            if (auto a = accion.lock(); a && *a)
                (*a)();
        });
    return TRUE;
}
} // namespace

struct AvisoDeSalida::Impl
{
    std::shared_ptr<std::function<void()>> accion;
};

AvisoDeSalida::AvisoDeSalida(std::function<void()> alPedirSalida) : impl(std::make_unique<Impl>())
{
    impl->accion = std::make_shared<std::function<void()>>(std::move(alPedirSalida));
    std::atomic_store(&destino(), impl->accion);
    if (!instalado.exchange(true))
        SetConsoleCtrlHandler(alRecibirDeLaConsola, TRUE);
}

AvisoDeSalida::~AvisoDeSalida()
{
    std::atomic_store(&destino(), std::shared_ptr<std::function<void()>>());
    if (instalado.exchange(false))
        SetConsoleCtrlHandler(alRecibirDeLaConsola, FALSE);
}

} // namespace center::plataforma
