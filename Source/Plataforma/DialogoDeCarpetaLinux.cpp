#include "Plataforma/DialogoDeCarpeta.h"

#include "Plataforma/Escritorio.h"
#include "Plataforma/ProcesoHijoLinux.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace center::plataforma
{

namespace
{
// The dialog's own texts (buttons, places) in Spanish: gettext takes LANGUAGE
// over the locale, except under the plain "C" locale, which ignores it.
std::vector<std::string> entornoDelDialogo()
{
    std::vector<std::string> entorno;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "LANGUAGE=", 9) != 0 && std::strncmp(*e, "GTK_THEME=", 10) != 0)
            entorno.emplace_back(*e);
    entorno.emplace_back("LANGUAGE=es");
    // Dark, as the program around it: the user's own theme in its dark
    // variant, unless they chose a variant themselves; else GTK's own theme.
    const char* tema = std::getenv("GTK_THEME");
    if (tema == nullptr || *tema == '\0')
        entorno.emplace_back("GTK_THEME=Adwaita:dark");
    else if (std::strchr(tema, ':') != nullptr)
        entorno.emplace_back(std::string("GTK_THEME=") + tema);
    else
        entorno.emplace_back(std::string("GTK_THEME=") + tema + ":dark");
    const auto mensajes = [](const char* nombre)
    {
        const char* v = std::getenv(nombre);
        return v != nullptr && *v != '\0' ? juce::String(v) : juce::String();
    };
    auto efectivo = mensajes("LC_ALL");
    if (efectivo.isEmpty())
        efectivo = mensajes("LC_MESSAGES");
    if (efectivo.isEmpty())
        efectivo = mensajes("LANG");
    if ((efectivo.isEmpty() || efectivo == "C" || efectivo == "POSIX") && mensajes("LC_ALL").isEmpty())
        entorno.emplace_back("LC_MESSAGES=C.UTF-8");
    return entorno;
}
} // namespace

struct DialogoDeCarpeta::Impl : private juce::Timer
{
    Respuesta respuesta;
    void* ventana = nullptr;
    int intentos = 0;
    // Above zero from the spawn until the child is reaped; abierto() reads just this.
    pid_t hijo = -1;
    int salida = -1;
    std::string leido;
    // Gone with the dialog: an answer on its way is then dropped.
    std::shared_ptr<bool> vivo = std::make_shared<bool>(true);

    bool abrir(const juce::String& titulo, const juce::File& inicio, void* ventanaPrincipal)
    {
        ventana = ventanaPrincipal;
        std::vector<std::string> argumentos{"zenity", "--file-selection", "--directory", "--modal",
                                            ("--title=" + titulo).toStdString()};
        // A trailing separator opens the dialog inside the folder.
        if (inicio != juce::File())
            argumentos.push_back(("--filename=" + inicio.getFullPathName() + "/").toStdString());
        // The handle's value is passed in decimal: 0x2a becomes --attach=42.
        if (ventana != nullptr)
            argumentos.push_back("--attach=" + std::to_string(static_cast<unsigned long>(
                                                   reinterpret_cast<juce::pointer_sized_uint>(ventana))));
        auto entorno = entornoDelDialogo();

        int tubo[2];
        // Both ends close on exec; the copy that dup2 puts on descriptor 1 does not carry that
        // flag, so it is what zenity keeps.
        if (::pipe2(tubo, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t acciones;
        posix_spawnattr_t atributos;
        posix_spawn_file_actions_init(&acciones);
        posix_spawnattr_init(&atributos);
        posix_spawn_file_actions_addopen(&acciones, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&acciones, tubo[1], 1);
        // Nothing else of ours (the web view's pipes among them) reaches it.
        comoHijoLimpio(acciones, atributos);

        // These pointers lead into the strings above, which must stay unchanged until the spawn
        // returns.
        std::vector<char*> argv, envp;
        for (auto& a : argumentos)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : entorno)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const int error = posix_spawnp(&hijo, "zenity", &acciones, &atributos, argv.data(), envp.data());
        posix_spawnattr_destroy(&atributos);
        posix_spawn_file_actions_destroy(&acciones);
        ::close(tubo[1]);
        if (error != 0)
        {
            // A failed spawn leaves the number unspecified, and the destructor must not signal an
            // unrelated process.
            hijo = -1;
            ::close(tubo[0]);
            return false;
        }
        salida = tubo[0];
        juce::LinuxEventLoop::registerFdCallback(salida, [this](int) { leer(); });
        // zenity's folder dialog drops --attach: the window is tied from here
        // once the window manager shows it.
        if (ventana != nullptr)
            startTimer(50);
        return true;
    }

    void timerCallback() override
    {
        // At 50 ms a try, it gives up after about ten seconds. A reaped child is tested first, as
        // its number may be reused.
        if (hijo <= 0 || atarDialogoAVentana(ventana, static_cast<int>(hijo)) || ++intentos > 200)
            stopTimer();
    }

    void leer()
    {
        char bloque[4096];
        const auto n = ::read(salida, bloque, sizeof bloque);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        // Past the limit the bytes are still read and dropped, so that zenity never blocks on a
        // full pipe.
        if (n > 0)
        {
            // A path is short; anything much longer is no answer of the dialog.
            if (leido.size() < 65536)
                leido.append(bloque, static_cast<size_t>(n));
            return;
        }
        // End of file: zenity exits with 0 only when a folder was accepted.
        const bool elegido = esperarAlHijo() == 0;
        cerrarSalida();
        juce::String ruta = juce::String::fromUTF8(leido.data(), static_cast<int>(leido.size()));
        ruta = ruta.upToFirstOccurrenceOf("\n", false, false);
        const auto elegida = elegido && juce::File::isAbsolutePath(ruta) ? juce::File(ruta) : juce::File();
        // Answered later: the answer may replace this very dialog.
        avisar(elegida);
    }

    void avisar(const juce::File& elegida)
    {
        // The lambda holds its own copy of the callback, which stays valid even if the callback
        // destroys this dialog.
        juce::MessageManager::callAsync(
            [sigue = std::weak_ptr<bool>(vivo), r = respuesta, elegida]
            {
                if (!sigue.expired())
                    r(elegida);
            });
    }

    // Needs a live child: with -1, waitpid would take any child of the program. A child ended by a
    // signal gives -1.
    int esperarAlHijo()
    {
        int estado = 0;
        while (::waitpid(hijo, &estado, 0) < 0 && errno == EINTR)
        {
        }
        hijo = -1;
        return WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
    }

    void cerrarSalida()
    {
        if (salida < 0)
            return;
        // Unregistered before closing, so the loop never watches a number that another file may
        // get.
        juce::LinuxEventLoop::unregisterFdCallback(salida);
        ::close(salida);
        salida = -1;
    }

    ~Impl() override
    {
        stopTimer();
        cerrarSalida();
        if (hijo > 0)
        {
            ::kill(hijo, SIGTERM);
            // Reaped here too, or a zombie would remain.
            esperarAlHijo();
        }
    }
};

DialogoDeCarpeta::DialogoDeCarpeta(const juce::String& titulo, const juce::File& inicio, void* ventana,
                                   Respuesta respuesta)
    : impl(std::make_unique<Impl>())
{
    impl->respuesta = std::move(respuesta);
    // A failed start is also answered through the message queue, never from inside the
    // constructor.
    if (!impl->abrir(titulo, inicio, ventana))
        impl->avisar(juce::File());
}

DialogoDeCarpeta::~DialogoDeCarpeta() = default;

bool DialogoDeCarpeta::abierto() const
{
    return impl->hijo > 0;
}

} // namespace center::plataforma
