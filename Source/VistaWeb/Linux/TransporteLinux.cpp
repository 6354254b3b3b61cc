#include "Plataforma/Entorno.h"
#include "Plataforma/Rutas.h"
#include "VistaWeb/Transporte.h"

#include <juce_events/juce_events.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <optional>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

// The page lives in a helper process (velmorand-vista, GTK + WebKitGTK) whose
// window is embedded here through XEmbed. The frames both halves exchange are
// described in VistaWeb/Linux/PROTOCOLO.md.
namespace center
{

namespace
{
// The largest payload of one frame: a packed resource or a script, far above
// any the program sends, so a broken length cannot make us buffer without end.
constexpr size_t maximoCarga = 256u * 1024u * 1024u;
// A frame's header line is a word and two numbers: anything longer is broken.
constexpr size_t maximoCabecera = 256;
// A helper that keeps dying is started at most this often per minute; then
// the area says it is missing instead of spinning.
constexpr int arranquesPorMinuto = 5;
constexpr juce::uint32 unMinutoMs = 60000;
// A dead helper is started again after this pause, once its exit is reaped.
constexpr int pausaAntesDeArrancarMs = 300;
// How long the helper may take to quit when told, before it is killed.
constexpr int esperaDeSalidaMs = 3000;
constexpr int pasoDeEsperaMs = 10;
// One read from the helper's output.
constexpr size_t bloqueDeLectura = 65536;

// The framework moves the X input focus to an embedded window only in some
// orders of events; otherwise it stays on the framework's own key window and
// the page never gets a key. When the embedded page has the keyboard focus and
// our window holds the X focus, the focus is put on the page's window. Xlib is
// loaded at run time, as the framework does; errors go to the framework's
// handler, which ignores them.
class FocoDeX
{
public:
    static FocoDeX& instancia()
    {
        static FocoDeX foco;
        return foco;
    }

    void enfocar(unsigned long ventana)
    {
        if (pantalla == nullptr || ventana == 0)
            return;
        ponerFoco(pantalla, ventana, 1 /* RevertToParent */, 0 /* CurrentTime */);
        vaciar(pantalla);
    }

private:
    using Abrir = void* (*)(const char*);
    using PonerFoco = int (*)(void*, unsigned long, int, unsigned long);
    using Vaciar = int (*)(void*);
    void* xlib = nullptr;
    void* pantalla = nullptr;
    PonerFoco ponerFoco = nullptr;
    Vaciar vaciar = nullptr;

    FocoDeX()
    {
        xlib = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (xlib == nullptr)
            return;
        auto abrir = reinterpret_cast<Abrir>(::dlsym(xlib, "XOpenDisplay"));
        ponerFoco = reinterpret_cast<PonerFoco>(::dlsym(xlib, "XSetInputFocus"));
        vaciar = reinterpret_cast<Vaciar>(::dlsym(xlib, "XFlush"));
        if (abrir != nullptr && ponerFoco != nullptr && vaciar != nullptr)
            pantalla = abrir(nullptr);
    }
};

class Incrustado : public juce::XEmbedComponent
{
public:
    Incrustado(unsigned long ventana) : XEmbedComponent(ventana, true, false), plug(ventana) {}

    void focusGained(FocusChangeType causa) override
    {
        XEmbedComponent::focusGained(causa);
        darFocoDeX();
    }

    void darFocoDeX()
    {
        auto* peer = getPeer();
        if (peer != nullptr && peer->isFocused() && hasKeyboardFocus(false))
            FocoDeX::instancia().enfocar(plug);
    }

private:
    unsigned long plug;
};

// A helper's process and our ends of its two pipes.
struct Proceso
{
    pid_t pid = -1;
    int hacia = -1; // we write, it reads on 3
    int desde = -1; // it writes on 4, we read
};

// The helper started ahead of the first transport (adelantarTransporte), not
// yet taken over. When the program ends without taking it, the end of its
// input tells it to quit.
std::optional<Proceso> adelantado;

juce::File rutaDelAyudante()
{
    auto otra = plataforma::variable("VELMORAND_VISTA");
    if (plataforma::esRutaAbsoluta(otra))
        return plataforma::archivoDeRuta(otra);
    return plataforma::ejecutableActual()
        .getParentDirectory()
        .getSiblingFile("libexec")
        .getChildFile("velmorand-center")
        .getChildFile("velmorand-vista");
}
class TransporteLinux : public Transporte
{
public:
    explicit TransporteLinux(DatosDelTransporte d) : datos(std::move(d))
    {
        // A write to a helper that just died must not end the program.
        std::signal(SIGPIPE, SIG_IGN);
        arrancar();
    }

    ~TransporteLinux() override
    {
        *vivo = false;
        detener();
    }

    void irA(const juce::String& nueva) override
    {
        direccion = nueva;
        if (hijo < 0)
            arrancar();
        else
            enviar("navegar", 0, direccion);
    }

    void evaluar(juce::uint64 pagina, const juce::String& guion) override
    {
        if (hijo >= 0)
            enviar("evaluar", pagina, guion);
    }

    bool activo() const override { return hijo >= 0; }

    void ajustar() override
    {
        if (incrustado != nullptr)
            incrustado->setBounds(datos.duena.getLocalBounds());
    }

    void focoRecibido() override
    {
        if (incrustado != nullptr)
            incrustado->grabKeyboardFocus();
    }

    void enfocar() override
    {
        if (incrustado == nullptr)
        {
            datos.duena.grabKeyboardFocus();
            return;
        }
        incrustado->grabKeyboardFocus();
        incrustado->darFocoDeX();
    }

private:
    DatosDelTransporte datos;

    pid_t hijo = -1;
    int haciaAyudante = -1;
    int desdeAyudante = -1;
    std::string entrada;
    std::string salida;
    bool esperandoEscritura = false;

    juce::String direccion;
    int serie = 0; // which helper this is; frames of an older one are dropped
    std::deque<juce::uint32> arranques;
    std::unique_ptr<Incrustado> incrustado;
    std::shared_ptr<bool> vivo = std::make_shared<bool>(true);

    // ---------------------------------------------------------------------
    // The helper's process

    // Starts the helper; when it cannot start, the area says so.
    bool arrancar()
    {
        const bool bien = intentarArranque();
        datos.receptor.sinVista(!bien);
        return bien;
    }

    bool intentarArranque()
    {
        const auto ahora = juce::Time::getMillisecondCounter();
        while (!arranques.empty() && ahora - arranques.front() > unMinutoMs)
            arranques.pop_front();
        if (static_cast<int>(arranques.size()) >= arranquesPorMinuto)
            return false; // it keeps failing: leave the area empty rather than spin
        arranques.push_back(ahora);

        auto proceso = std::exchange(adelantado, std::nullopt);
        if (!proceso)
            proceso = lanzarAyudante();
        if (!proceso)
            return false;

        hijo = proceso->pid;
        haciaAyudante = proceso->hacia;
        desdeAyudante = proceso->desde;
        ::fcntl(haciaAyudante, F_SETFL, ::fcntl(haciaAyudante, F_GETFL) | O_NONBLOCK);
        ::fcntl(desdeAyudante, F_SETFL, ::fcntl(desdeAyudante, F_GETFL) | O_NONBLOCK);
        entrada.clear();
        salida.clear();
        esperandoEscritura = false;
        ++serie;
        datos.receptor.conexionNueva();
        juce::LinuxEventLoop::registerFdCallback(desdeAyudante, [this](int) { leer(); });

        enviar("datos", 0, juce::JSON::toString(datos.datosDeInicio, true));
        enviar("carpeta", 0, datos.carpetaDeUsuario.getFullPathName());
        enviar("fondo", 0, "#" + datos.colorDeFondo.toDisplayString(false));
        if (direccion.isNotEmpty())
            enviar("navegar", 0, direccion);
        return true;
    }

public:
    // Starts the helper with its two pipes; nothing when it cannot start.
    static std::optional<Proceso> lanzarAyudante()
    {
        int a[2], b[2];
        if (::pipe2(a, O_CLOEXEC) != 0)
            return std::nullopt;
        if (::pipe2(b, O_CLOEXEC) != 0)
        {
            ::close(a[0]);
            ::close(a[1]);
            return std::nullopt;
        }
        // The child's ends go above 3 and 4 first, so the moves below never
        // overwrite one another.
        const int leeHijo = ::fcntl(a[0], F_DUPFD_CLOEXEC, 10);
        const int escribeHijo = ::fcntl(b[1], F_DUPFD_CLOEXEC, 10);
        ::close(a[0]);
        ::close(b[1]);

        posix_spawn_file_actions_t acciones;
        posix_spawn_file_actions_init(&acciones);
        posix_spawn_file_actions_addopen(&acciones, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&acciones, 2, 1);
        posix_spawn_file_actions_adddup2(&acciones, leeHijo, 3);
        posix_spawn_file_actions_adddup2(&acciones, escribeHijo, 4);

        posix_spawnattr_t atributos;
        posix_spawnattr_init(&atributos);
        sigset_t ninguna, porDefecto;
        sigemptyset(&ninguna);
        sigemptyset(&porDefecto);
        for (int s : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD})
            sigaddset(&porDefecto, s);
        posix_spawnattr_setsigmask(&atributos, &ninguna);
        posix_spawnattr_setsigdefault(&atributos, &porDefecto);
        posix_spawnattr_setflags(&atributos, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        std::vector<std::string> entorno;
        for (char** e = environ; e != nullptr && *e != nullptr; ++e)
            if (std::strncmp(*e, "GDK_BACKEND=", 12) != 0)
                entorno.emplace_back(*e);
        entorno.emplace_back("GDK_BACKEND=x11");
        std::vector<char*> punteros;
        for (auto& e : entorno)
            punteros.push_back(e.data());
        punteros.push_back(nullptr);

        std::string ruta = rutaDelAyudante().getFullPathName().toStdString();
        char* argumentos[] = {ruta.data(), nullptr};
        pid_t pid = -1;
        const int error =
            ::posix_spawn(&pid, ruta.c_str(), &acciones, &atributos, argumentos, punteros.data());
        posix_spawn_file_actions_destroy(&acciones);
        posix_spawnattr_destroy(&atributos);
        ::close(leeHijo);
        ::close(escribeHijo);
        if (error != 0)
        {
            ::close(a[1]);
            ::close(b[0]);
            return std::nullopt;
        }
        return Proceso{pid, a[1], b[0]};
    }

private:
    // Removes the embedding, lets the helper end and reaps it.
    void detener()
    {
        quitarIncrustado();
        if (hijo < 0)
            return;
        if (desdeAyudante >= 0)
        {
            juce::LinuxEventLoop::unregisterFdCallback(desdeAyudante);
            ::close(desdeAyudante);
            desdeAyudante = -1;
        }
        if (haciaAyudante >= 0)
        {
            if (esperandoEscritura)
                juce::LinuxEventLoop::unregisterFdCallback(haciaAyudante);
            if (salida.empty())
            {
                static const char salir[] = "salir 0 0\n";
                [[maybe_unused]] auto n = ::write(haciaAyudante, salir, sizeof(salir) - 1);
            }
            // The end of its input also tells the helper to quit.
            ::close(haciaAyudante);
            haciaAyudante = -1;
        }
        esperandoEscritura = false;
        salida.clear();
        int estado = 0;
        for (int esperado = 0; esperado < esperaDeSalidaMs; esperado += pasoDeEsperaMs)
        {
            if (::waitpid(hijo, &estado, WNOHANG) != 0)
            {
                hijo = -1;
                break;
            }
            juce::Thread::sleep(pasoDeEsperaMs);
        }
        if (hijo >= 0)
        {
            ::kill(hijo, SIGKILL);
            ::waitpid(hijo, &estado, 0);
            hijo = -1;
        }
    }

    void quitarIncrustado()
    {
        if (incrustado != nullptr)
        {
            datos.duena.removeChildComponent(incrustado.get());
            incrustado.reset();
        }
    }

    // The helper went away while we still need it: start a new one.
    void caido()
    {
        detener();
        juce::Timer::callAfterDelay(pausaAntesDeArrancarMs,
                                    [this, seguir = std::weak_ptr<bool>(vivo)]
                                    {
                                        if (auto v = seguir.lock(); v && *v && hijo < 0)
                                            arrancar();
                                    });
    }

    // ---------------------------------------------------------------------
    // Frames

    void enviar(const char* tipo, juce::uint64 numero, const juce::String& texto)
    {
        enviar(tipo, numero, texto.toRawUTF8(), texto.getNumBytesAsUTF8());
    }

    void enviar(const char* tipo, juce::uint64 numero, const void* carga, size_t tamano)
    {
        if (haciaAyudante < 0)
            return;
        salida += tipo;
        salida += ' ';
        salida += std::to_string(numero);
        salida += ' ';
        salida += std::to_string(tamano);
        salida += '\n';
        salida.append(static_cast<const char*>(carga), tamano);
        escribir();
    }

    // Writes what the helper takes now; the rest when its pipe has room, so
    // the message thread never blocks on a busy helper.
    void escribir()
    {
        while (!salida.empty() && haciaAyudante >= 0)
        {
            const auto n = ::write(haciaAyudante, salida.data(), salida.size());
            if (n > 0)
            {
                salida.erase(0, static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN)
            {
                if (!esperandoEscritura)
                {
                    esperandoEscritura = true;
                    juce::LinuxEventLoop::registerFdCallback(
                        haciaAyudante, [this](int) { escribir(); }, POLLOUT);
                }
                return;
            }
            salida.clear(); // the helper is gone; its output's end tells us
            break;
        }
        if (esperandoEscritura && (salida.empty() || haciaAyudante < 0))
        {
            esperandoEscritura = false;
            if (haciaAyudante >= 0)
                juce::LinuxEventLoop::unregisterFdCallback(haciaAyudante);
        }
    }

    void leer()
    {
        char bloque[bloqueDeLectura];
        for (;;)
        {
            const auto n = ::read(desdeAyudante, bloque, sizeof bloque);
            if (n > 0)
            {
                entrada.append(bloque, static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN)
                break;
            caido();
            return;
        }
        const int esta = serie;
        if (!procesar() && esta == serie)
            caido();
    }

    // Handles every whole frame received; false on a malformed one.
    bool procesar()
    {
        const int esta = serie;
        while (esta == serie)
        {
            const auto fin = entrada.find('\n');
            if (fin == std::string::npos)
                return entrada.size() < maximoCabecera;
            const auto cabecera = juce::StringArray::fromTokens(juce::String(entrada.data(), fin), " ", "");
            if (cabecera.size() != 3 || !cabecera[1].containsOnly("0123456789") ||
                !cabecera[2].containsOnly("0123456789") || cabecera[1].isEmpty() || cabecera[2].isEmpty())
                return false;
            const auto numero = static_cast<juce::uint64>(cabecera[1].getLargeIntValue());
            const auto tamano = static_cast<size_t>(cabecera[2].getLargeIntValue());
            if (tamano > maximoCarga)
                return false;
            if (entrada.size() < fin + 1 + tamano)
                return true;
            const auto carga = juce::String::fromUTF8(entrada.data() + fin + 1, static_cast<int>(tamano));
            entrada.erase(0, fin + 1 + tamano);
            if (!atender(cabecera[0], numero, carga))
                return false;
        }
        return true;
    }

    bool atender(const juce::String& tipo, juce::uint64 numero, const juce::String& carga)
    {
        if (tipo == "plug")
            incrustar(static_cast<unsigned long>(numero));
        else if (tipo == "pedir")
            responderRecurso(numero, carga);
        else if (tipo == "pagina")
            datos.receptor.paginaCargada(numero);
        else if (tipo == "perdida")
            datos.receptor.paginaPerdida(numero);
        else if (tipo == "mensaje")
            datos.receptor.mensajeDeLaPagina(numero, carga);
        else if (tipo == "cerrar")
            pedirCierre();
        else
            return false;
        return true;
    }

    // As the window's close button: later, so that nothing of the transport
    // runs on while the program ends.
    static void pedirCierre()
    {
        juce::MessageManager::callAsync(
            []
            {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
    }

    void incrustar(unsigned long ventana)
    {
        quitarIncrustado();
        if (ventana == 0)
            return; // a helper without a window (no display)
        incrustado = std::make_unique<Incrustado>(ventana);
        datos.duena.addAndMakeVisible(*incrustado);
        incrustado->setBounds(datos.duena.getLocalBounds());
        if (datos.duena.hasKeyboardFocus(false))
            incrustado->grabKeyboardFocus();
    }

    void responderRecurso(juce::uint64 numero, const juce::String& ruta)
    {
        const auto recurso = datos.receptor.recurso(ruta);
        if (!recurso)
        {
            enviar("sinrecurso", numero, nullptr, 0);
            return;
        }
        std::string carga = recurso->tipoMime.toStdString();
        carga += '\n';
        carga.append(reinterpret_cast<const char*>(recurso->datos.data()), recurso->datos.size());
        enviar("recurso", numero, carga.data(), carga.size());
    }
};

} // namespace

std::unique_ptr<Transporte> crearTransporte(DatosDelTransporte datos)
{
    return std::make_unique<TransporteLinux>(std::move(datos));
}

void adelantarTransporte()
{
    // The helper's own start (loading GTK and WebKit, opening the display)
    // then overlaps the building of the window.
    if (!adelantado)
        adelantado = TransporteLinux::lanzarAyudante();
}

juce::String textoSinVista()
{
    return juce::String::fromUTF8("No se pudo mostrar la ventana de Velmorand Center: el visor de la "
                                  "página (velmorand-vista) falta o no arranca. Vuelve a instalar "
                                  "el programa.");
}

juce::String carpetaDelMotor()
{
    return "WebKitGTK";
}

std::optional<juce::String> motorAusente()
{
    // The helper ships with the program; when it is missing or will not
    // start, the window itself says so (sinVista).
    return std::nullopt;
}

} // namespace center
