/*
 * Starts `xdg-open` as a separate process for addresses and folders, and works on the main window
 * through X11 hints, properties and client messages. The window functions share JUCE's own display
 * connection, got through `pantalla`, and give up early with a neutral answer when there is no X11
 * display or the handle is null. Xlib is called through JUCE's symbol table, under its lock when
 * hints or properties are touched. The start-up id makes a round trip: `tomarIdDeArranque` takes
 * it out of the environment, and `terminarArranque` later needs that same text to end the
 * launcher's notification.
 */
#include "Plataforma/Escritorio.h"

#include "Plataforma/ProcesoHijoLinux.h"

// Must come before the JUCE include: it makes JUCE bring in the X11 headers and its
// `XWindowSystem` and `X11Symbols` classes, which the code below uses.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program. The child gets the environment as it stands at the
// spawn, so a variable removed earlier is not passed on.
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
    // From here on the file actions are initialised, so each way out has to destroy them.
    if (posix_spawnattr_init(&atributos) != 0)
    {
        posix_spawn_file_actions_destroy(&acciones);
        return false;
    }
    // The browser or file manager must not inherit our descriptors (the web
    // view's pipes among them), our blocked signals or our ignored SIGPIPE, and
    // it lives on in a session of its own.
    comoHijoLimpio(acciones, atributos, POSIX_SPAWN_SETSID);

    // The argument array wants writable `char*`, so both texts live in local strings that outlast
    // the spawn call.
    std::string programa = "xdg-open";
    std::string texto = direccionORuta.toStdString();
    char* argumentos[] = {programa.data(), texto.data(), nullptr};
    pid_t hijo = 0;
    // Looks the program up in PATH and returns the error number itself instead of setting `errno`.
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
            // A signal can interrupt the wait with EINTR; without the repeat the child would stay
            // unreaped. The exit status is dropped, so a failure inside `xdg-open` is not
            // reported.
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
    // Asking must not itself open a connection to the X server, so only an existing instance is
    // used.
    auto* sistema = juce::XWindowSystem::getInstanceWithoutCreating();
    return sistema != nullptr && sistema->isX11Available() ? sistema->getDisplay() : nullptr;
}

// Reads the window's hints, changes the urgency bit alone and writes them back, so that the other
// hints kept in the same structure survive.
void cambiarUrgencia(void* ventana, bool urgente)
{
    auto* display = pantalla();
    if (ventana == nullptr || display == nullptr)
        return;
    const auto id = static_cast<::Window>(reinterpret_cast<juce::pointer_sized_uint>(ventana));
    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock bloqueo;
    // Null when the window has no hints yet; the allocated structure then starts with all its
    // fields zero.
    XWMHints* pistas = x->xGetWMHints(display, id);
    if (pistas == nullptr)
        pistas = x->xAllocWMHints();
    if (pistas == nullptr)
        return;
    const bool antes = (pistas->flags & XUrgencyHint) != 0;
    // An unchanged state is not written, which spares the window manager a needless property
    // change.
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
    // `sistema` can be used here because `pantalla` returns a display only when the instance
    // exists.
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

namespace
{
// A property of format 32 (windows, cardinals) as a list; empty when absent.
std::vector<unsigned long> propiedad32(::Display* display, ::Window ventana, ::Atom nombre, ::Atom tipo)
{
    // Takes no lock of its own: the callers hold it. A property of another type yields no items,
    // hence an empty list too.
    auto* x = juce::X11Symbols::getInstance();
    ::Atom tipoReal = 0;
    int formato = 0;
    unsigned long cuantos = 0, quedan = 0;
    unsigned char* datos = nullptr;
    std::vector<unsigned long> valores;
    if (x->xGetWindowProperty(display, ventana, nombre, 0, 65536, False, tipo, &tipoReal, &formato, &cuantos,
                              &quedan, &datos) == Success &&
        datos != nullptr && formato == 32)
    {
        // Xlib hands over format 32 items as C longs, 8 bytes each on 64-bit Linux, so reading
        // them as 32-bit integers would give wrong values.
        const auto* largos = reinterpret_cast<const unsigned long*>(datos);
        valores.assign(largos, largos + cuantos);
    }
    if (datos != nullptr)
        x->xFree(datos);
    return valores;
}
} // namespace

bool atarDialogoAVentana(void* ventana, int proceso)
{
    auto* display = pantalla();
    if (ventana == nullptr || display == nullptr)
        return true;
    const auto padre = static_cast<::Window>(reinterpret_cast<juce::pointer_sized_uint>(ventana));
    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock bloqueo;
    const auto raiz = x->xDefaultRootWindow(display);
    // With True the atom is looked up, not created; None means that no program has used the name
    // on this server, so there is no list to search.
    const auto lista = x->xInternAtom(display, "_NET_CLIENT_LIST", True);
    const auto pid = x->xInternAtom(display, "_NET_WM_PID", True);
    if (lista == None || pid == None)
        return true;
    // The windows the manager shows, kept up to date on the root window.
    const auto clientes = propiedad32(display, raiz, lista, XA_WINDOW);
    bool atada = false;
    for (const auto cliente : clientes)
    {
        const auto suyo = propiedad32(display, cliente, pid, XA_CARDINAL);
        // A window without a process id gives an empty list and is passed over. The loop goes on
        // after a match, since one process may show several windows.
        if (suyo.size() != 1 || static_cast<long>(suyo[0]) != proceso)
            continue;
        unsigned long valor = padre;
        x->xChangeProperty(display, cliente, XA_WM_TRANSIENT_FOR, XA_WINDOW, 32, PropModeReplace,
                           reinterpret_cast<const unsigned char*>(&valor), 1);
        atada = true;
    }
    if (atada)
        x->xFlush(display);
    return atada;
}

void ponerIconos(void* ventana, const std::vector<IconoArgb>& iconos)
{
    auto* display = pantalla();
    if (ventana == nullptr || display == nullptr || iconos.empty())
        return;
    // Width, height, then the pixels, for each size in turn; the format 32
    // property carries them as longs.
    std::vector<unsigned long> datos;
    for (const auto& icono : iconos)
    {
        // Readers find the next icon by skipping width times height values, so one wrong count
        // would shift all that follow. Icons of 16x16 and 32x32 take 2 + 256 + 2 + 1024 = 1284
        // items.
        if (icono.pixeles.size() != static_cast<size_t>(icono.ancho) * static_cast<size_t>(icono.alto))
            continue;
        datos.push_back(static_cast<unsigned long>(icono.ancho));
        datos.push_back(static_cast<unsigned long>(icono.alto));
        datos.insert(datos.end(), icono.pixeles.begin(), icono.pixeles.end());
    }
    const auto id = static_cast<::Window>(reinterpret_cast<juce::pointer_sized_uint>(ventana));
    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock bloqueo;
    const auto atomo = x->xInternAtom(display, "_NET_WM_ICON", False);
    x->xChangeProperty(display, id, atomo, XA_CARDINAL, 32, PropModeReplace,
                       reinterpret_cast<const unsigned char*>(datos.data()), static_cast<int>(datos.size()));
    x->xFlush(display);
}

juce::String tomarIdDeArranque()
{
    const char* valor = std::getenv("DESKTOP_STARTUP_ID");
    // Copied before the variable is removed, as the pointer from `getenv` may not outlive that. A
    // second call returns empty text.
    juce::String id = valor != nullptr ? juce::String::fromUTF8(valor) : juce::String();
    ::unsetenv("DESKTOP_STARTUP_ID");
    return id;
}

namespace
{
// A value of a start-up message, quoted, with its quotes and backslashes escaped.
std::string valorCitado(const juce::String& texto)
{
    std::string citado = "\"";
    // Going byte by byte is fine for UTF-8: the bytes of a multi-byte character are never equal to
    // a quote or a backslash. The text a"b becomes "a\"b".
    for (const char c : texto.toStdString())
    {
        if (c == '"' || c == '\\')
            citado.push_back('\\');
        citado.push_back(c);
    }
    citado.push_back('"');
    return citado;
}
} // namespace

void terminarArranque(void* ventana, const juce::String& id)
{
    auto* display = pantalla();
    if (ventana == nullptr || display == nullptr || id.isEmpty())
        return;
    const auto propia = static_cast<::Window>(reinterpret_cast<juce::pointer_sized_uint>(ventana));
    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock bloqueo;

    const auto texto = id.toStdString();
    const auto utf8 = x->xInternAtom(display, "UTF8_STRING", False);
    x->xChangeProperty(display, propia, x->xInternAtom(display, "_NET_STARTUP_ID", False), utf8, 8,
                       PropModeReplace, reinterpret_cast<const unsigned char*>(texto.data()),
                       static_cast<int>(texto.size()));

    // The message goes to the root window in pieces of 20 bytes, the first
    // marked as the beginning, the last ending with its NUL.
    const std::string mensaje = "remove: ID=" + valorCitado(id);
    const auto raiz = x->xDefaultRootWindow(display);
    const auto inicio = x->xInternAtom(display, "_NET_STARTUP_INFO_BEGIN", False);
    const auto resto = x->xInternAtom(display, "_NET_STARTUP_INFO", False);
    // Counts the closing NUL. A plain id of 10 characters gives 11 + 12 + 1 = 24 bytes, sent as
    // one piece of 20 and one of 4.
    const size_t total = mensaje.size() + 1;
    for (size_t desde = 0; desde < total; desde += 20)
    {
        // Zeroed for each piece, so the unused bytes of the last one are NUL.
        XEvent evento{};
        evento.xclient.type = ClientMessage;
        evento.xclient.display = display;
        // The same window in each piece lets the receiver join those that belong together.
        evento.xclient.window = propia;
        evento.xclient.message_type = desde == 0 ? inicio : resto;
        evento.xclient.format = 8;
        for (size_t i = 0; i < 20 && desde + i < total; ++i)
            evento.xclient.data.b[i] = mensaje.c_str()[desde + i];
        x->xSendEvent(display, raiz, False, PropertyChangeMask, &evento);
    }
    x->xFlush(display);
}

bool estaMaximizada(void* ventana)
{
    auto* display = pantalla();
    if (ventana == nullptr || display == nullptr)
        return false;
    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock bloqueo;
    const auto estado = x->xInternAtom(display, "_NET_WM_STATE", True);
    const auto vertical = x->xInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", True);
    const auto horizontal = x->xInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", True);
    if (estado == None || vertical == None || horizontal == None)
        return false;
    const auto valores = propiedad32(
        display, static_cast<::Window>(reinterpret_cast<juce::pointer_sized_uint>(ventana)), estado, XA_ATOM);
    const auto tiene = [&valores](::Atom a)
    { return std::find(valores.begin(), valores.end(), a) != valores.end(); };
    // Both directions are required: a window stretched only in height or only in width does not
    // count.
    return tiene(vertical) && tiene(horizontal);
}

} // namespace center::plataforma
