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
using Accion = std::function<void(MotivoDeSalida)>;

std::shared_ptr<Accion>& destino()
{
    static std::shared_ptr<Accion> accion;
    return accion;
}
std::atomic<bool> instalado{false};

MotivoDeSalida motivoDe(DWORD suceso)
{
    switch (suceso)
    {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        return MotivoDeSalida::interrupcion;
    case CTRL_CLOSE_EVENT:
        return MotivoDeSalida::colgado;
    default:
        return MotivoDeSalida::terminacion;
    }
}

BOOL WINAPI alRecibirDeLaConsola(DWORD suceso)
{
    std::weak_ptr<Accion> accion = std::atomic_load(&destino());
    juce::MessageManager::callAsync(
        [accion, motivo = motivoDe(suceso)]
        {
            if (auto a = accion.lock(); a && *a)
                (*a)(motivo);
        });
    return TRUE;
}
} // namespace

struct AvisoDeSalida::Impl
{
    std::shared_ptr<Accion> accion;
};

AvisoDeSalida::AvisoDeSalida(std::function<void()> alPedirSalida)
    : AvisoDeSalida(Accion(
          [accion = std::move(alPedirSalida)](MotivoDeSalida)
          {
              if (accion)
                  accion();
          }))
{
}

AvisoDeSalida::AvisoDeSalida(std::function<void(MotivoDeSalida)> alPedirSalida)
    : impl(std::make_unique<Impl>())
{
    impl->accion = std::make_shared<Accion>(std::move(alPedirSalida));
    std::atomic_store(&destino(), impl->accion);
    if (!instalado.exchange(true))
        SetConsoleCtrlHandler(alRecibirDeLaConsola, TRUE);
}

AvisoDeSalida::~AvisoDeSalida()
{
    std::atomic_store(&destino(), std::shared_ptr<Accion>());
    if (instalado.exchange(false))
        SetConsoleCtrlHandler(alRecibirDeLaConsola, FALSE);
}

void AvisoDeSalida::ignorarLasQueLleguen()
{
    // A null handler with TRUE makes the process ignore Ctrl+C from here on.
    SetConsoleCtrlHandler(nullptr, TRUE);
}

} // namespace center::plataforma
