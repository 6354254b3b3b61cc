#include "Plataforma/Escritorio.h"

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace center::plataforma
{

bool abrirEnElEscritorio(const juce::String& direccionORuta)
{
    // Never let the text pass for an option of xdg-open.
    if (direccionORuta.isEmpty() || direccionORuta.startsWithChar('-'))
        return false;

    posix_spawn_file_actions_t acciones;
    posix_spawnattr_t atributos;
    if (posix_spawn_file_actions_init(&acciones) != 0)
        return false;
    if (posix_spawnattr_init(&atributos) != 0)
    {
        posix_spawn_file_actions_destroy(&acciones);
        return false;
    }
    // The browser or file manager must not inherit our descriptors (the web
    // view's pipes among them), our blocked signals or our ignored SIGPIPE, and
    // it lives on in a session of its own.
    posix_spawn_file_actions_addclosefrom_np(&acciones, 3);
    sigset_t vacio, porDefecto;
    sigemptyset(&vacio);
    sigemptyset(&porDefecto);
    sigaddset(&porDefecto, SIGPIPE);
    posix_spawnattr_setsigmask(&atributos, &vacio);
    posix_spawnattr_setsigdefault(&atributos, &porDefecto);
    posix_spawnattr_setflags(&atributos, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

    std::string programa = "xdg-open";
    std::string texto = direccionORuta.toStdString();
    char* argumentos[] = {programa.data(), texto.data(), nullptr};
    pid_t hijo = 0;
    const int error = posix_spawnp(&hijo, programa.c_str(), &acciones, &atributos, argumentos, environ);
    posix_spawnattr_destroy(&atributos);
    posix_spawn_file_actions_destroy(&acciones);
    if (error != 0)
        return false;

    // xdg-open may wait for the program it starts: reap it away from the
    // message thread so that no zombie is left.
    std::thread(
        [hijo]
        {
            int estado = 0;
            while (::waitpid(hijo, &estado, 0) < 0 && errno == EINTR)
            {
            }
        })
        .detach();
    return true;
}

namespace
{
::Display* pantalla()
{
    auto* sistema = juce::XWindowSystem::getInstanceWithoutCreating();
    return sistema != nullptr && sistema->isX11Available() ? sistema->getDisplay() : nullptr;
}

void cambiarUrgencia(void* ventana, bool urgente)
{
    auto* display = pantalla();
    if (ventana == nullptr || display == nullptr)
        return;
    const auto id = static_cast<::Window>(reinterpret_cast<juce::pointer_sized_uint>(ventana));
    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock bloqueo;
    XWMHints* pistas = x->xGetWMHints(display, id);
    if (pistas == nullptr)
        pistas = x->xAllocWMHints();
    if (pistas == nullptr)
        return;
    const bool antes = (pistas->flags & XUrgencyHint) != 0;
    if (antes != urgente)
    {
        if (urgente)
            pistas->flags |= XUrgencyHint;
        else
            pistas->flags &= ~XUrgencyHint;
        x->xSetWMHints(display, id, pistas);
        x->xFlush(display);
    }
    x->xFree(pistas);
}
} // namespace

bool tieneElFoco(void* ventana)
{
    auto* sistema = juce::XWindowSystem::getInstanceWithoutCreating();
    if (ventana == nullptr || pantalla() == nullptr)
        return false;
    return sistema->isFocused(static_cast<::Window>(reinterpret_cast<juce::pointer_sized_uint>(ventana)));
}

void pedirAtencion(void* ventana)
{
    cambiarUrgencia(ventana, true);
}

void dejarDePedirAtencion(void* ventana)
{
    cambiarUrgencia(ventana, false);
}

} // namespace center::plataforma
