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

void alRecibirSenal(int)
{
    // Only what is safe inside a signal handler: one byte into the pipe.
    const int guardado = errno;
    const char byte = 1;
    if (tuberiaDeSenales >= 0) [[maybe_unused]]
        auto n = ::write(tuberiaDeSenales, &byte, 1);
    errno = guardado;
}

constexpr int senales[] = {SIGTERM, SIGINT, SIGHUP};
} // namespace

struct AvisoDeSalida::Impl
{
    int tuberia[2] = {-1, -1};
    std::function<void()> accion;
};

AvisoDeSalida::AvisoDeSalida(std::function<void()> alPedirSalida) : impl(std::make_unique<Impl>())
{
    impl->accion = std::move(alPedirSalida);
    if (::pipe2(impl->tuberia, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    tuberiaDeSenales = impl->tuberia[1];
    juce::LinuxEventLoop::registerFdCallback(impl->tuberia[0],
                                             [this](int fd)
                                             {
                                                 char bloque[64];
                                                 while (::read(fd, bloque, sizeof bloque) > 0)
                                                 {
                                                 }
                                                 if (impl->accion)
                                                     impl->accion();
                                             });
    struct sigaction accion
    {
    };
    accion.sa_handler = alRecibirSenal;
    sigemptyset(&accion.sa_mask);
    accion.sa_flags = SA_RESTART;
    for (int s : senales)
        ::sigaction(s, &accion, nullptr);
}

AvisoDeSalida::~AvisoDeSalida()
{
    if (impl->tuberia[0] < 0)
        return;
    for (int s : senales)
        std::signal(s, SIG_DFL);
    tuberiaDeSenales = -1;
    juce::LinuxEventLoop::unregisterFdCallback(impl->tuberia[0]);
    ::close(impl->tuberia[0]);
    ::close(impl->tuberia[1]);
}

} // namespace center::plataforma
