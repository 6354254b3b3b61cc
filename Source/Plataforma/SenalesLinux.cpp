/*
 * Turns termination signals into a callback run by JUCE's event loop, using a pipe. The handler
 * writes the signal's number into one end; the loop sees the other end become readable, empties it
 * and calls the action with the reason. The write end sits in a global because a signal handler
 * receives no object, so one AvisoDeSalida should exist at a time.
 */
#include "Plataforma/Senales.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace center::plataforma
{

namespace
{
int tuberiaDeSenales = -1;

void alRecibirSenal(int senal)
{
    // Only what is safe inside a signal handler: one byte into the pipe.
    const int guardado = errno;
    // The number travels as the byte itself, and motivoDe turns it back into a reason.
    const char byte = static_cast<char>(senal);
    if (tuberiaDeSenales >= 0) [[maybe_unused]]
        auto n = ::write(tuberiaDeSenales, &byte, 1);
    errno = guardado;
}

constexpr int senales[] = {SIGTERM, SIGINT, SIGHUP};
} // namespace

struct AvisoDeSalida::Impl
{
    int tuberia[2] = {-1, -1};
    std::function<void(MotivoDeSalida)> accion;
    bool ignorar = false;
};

namespace
{
MotivoDeSalida motivoDe(char senal)
{
    switch (senal)
    {
    case SIGINT:
        return MotivoDeSalida::interrupcion;
    case SIGHUP:
        return MotivoDeSalida::colgado;
    default:
        return MotivoDeSalida::terminacion;
    }
}
} // namespace

AvisoDeSalida::AvisoDeSalida(std::function<void()> alPedirSalida)
    : AvisoDeSalida(std::function<void(MotivoDeSalida)>(
          [accion = std::move(alPedirSalida)](MotivoDeSalida)
          {
              // The wrapper is never empty, even around an empty function, so the check has to be
              // made in here.
              if (accion)
                  accion();
          }))
{
}

AvisoDeSalida::AvisoDeSalida(std::function<void(MotivoDeSalida)> alPedirSalida)
    : impl(std::make_unique<Impl>())
{
    impl->accion = std::move(alPedirSalida);
    // Non-blocking on both ends: the handler cannot hang on a full pipe, and the reading loop ends
    // once the pipe is empty. If this fails, no handler is installed and the destructor has
    // nothing to undo.
    if (::pipe2(impl->tuberia, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    tuberiaDeSenales = impl->tuberia[1];
    // The callback captures `this`, so it must be unregistered before the object goes.
    juce::LinuxEventLoop::registerFdCallback(impl->tuberia[0],
                                             [this](int fd)
                                             {
                                                 char bloque[64];
                                                 char ultima = SIGTERM;
                                                 for (;;)
                                                 {
                                                     const auto n = ::read(fd, bloque, sizeof bloque);
                                                     if (n <= 0)
                                                         break;
                                                     // The last byte read wins: SIGTERM followed by
                                                     // SIGINT is reported as interrupcion.
                                                     ultima = bloque[n - 1];
                                                 }
                                                 if (impl->accion)
                                                     impl->accion(motivoDe(ultima));
                                             });
    struct sigaction accion
    {
    };
    accion.sa_handler = alRecibirSenal;
    sigemptyset(&accion.sa_mask);
    // Lets many interrupted system calls resume instead of failing with EINTR.
    accion.sa_flags = SA_RESTART;
    for (int s : senales)
        ::sigaction(s, &accion, nullptr);
}

AvisoDeSalida::~AvisoDeSalida()
{
    if (impl->tuberia[0] < 0)
        return;
    // After ignorarLasQueLleguen the signals stay ignored beyond this object's life; otherwise
    // they get back their default action.
    for (int s : senales)
        std::signal(s, impl->ignorar ? SIG_IGN : SIG_DFL);
    // The handlers are replaced and the global cleared before the pipe closes, so that no signal
    // writes to a closed descriptor.
    tuberiaDeSenales = -1;
    juce::LinuxEventLoop::unregisterFdCallback(impl->tuberia[0]);
    ::close(impl->tuberia[0]);
    ::close(impl->tuberia[1]);
}

void AvisoDeSalida::ignorarLasQueLleguen()
{
    // Remembered so that the destructor does not restore the default action.
    impl->ignorar = true;
    for (int s : senales)
        std::signal(s, SIG_IGN);
}

} // namespace center::plataforma
