#include "Plataforma/Entorno.h"
#include "Plataforma/Instancia.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <vector>
#include <unistd.h>

// The framework's lock lives in the shared /var/tmp, where another user can
// hold it or make it unusable, and its hand-over does nothing on Linux. Here
// the lock and the channel live in a folder of their own inside the user's
// private work folder, named with a character no package or unpack folder
// name can hold, so no download can replace them: an flock'd file says who
// runs, and a Unix socket beside it takes the command line of each later
// copy, from the same user only (checked with SO_PEERCRED). A few
// connections at a time, each for a short while; when descriptors run out
// the copy waits a moment instead of trying again at once.
namespace center::plataforma
{

bool bloqueoDelMarcoSirve()
{
    return false;
}

namespace
{
constexpr size_t maximoLinea = 64 * 1024;
constexpr int esperaTotalMs = 5000;
constexpr size_t maximoConexiones = 8;
constexpr juce::uint32 vidaDeConexionMs = 2000; // a later copy writes its line at once
constexpr juce::uint32 pausaSinDescriptoresMs = 200;
constexpr int intervaloDeRevisionMs = 250;
// Outside the characters package file names keep, and unlike any unpack folder.
constexpr const char* subcarpeta = "(instancia)";

// A name safe inside a file name, from the application's name.
juce::String clave(const juce::String& nombre)
{
    return juce::File::createLegalFileName(nombre).replaceCharacter(' ', '-');
}

bool mismoUsuario(int conexion)
{
    ucred credenciales{};
    socklen_t largo = sizeof credenciales;
    return ::getsockopt(conexion, SOL_SOCKET, SO_PEERCRED, &credenciales, &largo) == 0 &&
           credenciales.uid == ::geteuid();
}
} // namespace

struct Instancia::Impl
{
    struct Conexion
    {
        std::string texto;
        juce::uint32 desde = 0;
    };

    juce::String nombre;
    juce::File carpeta; // the channel's own folder
    int carpetaFd = -1;
    int bloqueo = -1;
    int servidor = -1;
    int reloj = -1; // a timerfd on the message loop: no thread, and made before descriptors can run out
    bool relojEnMarcha = false;
    bool escuchando = false;
    juce::uint32 reanudarEn = 0; // while descriptors ran out: when to listen again
    std::map<int, Conexion> conexiones;
    std::function<void(const juce::String&)> alLlegar;

    ~Impl()
    {
        if (reloj >= 0)
        {
            juce::LinuxEventLoop::unregisterFdCallback(reloj);
            ::close(reloj);
        }
        for (auto& [fd, c] : conexiones)
        {
            juce::LinuxEventLoop::unregisterFdCallback(fd);
            ::close(fd);
        }
        if (servidor >= 0)
        {
            if (escuchando)
                juce::LinuxEventLoop::unregisterFdCallback(servidor);
            ::close(servidor);
            ::unlinkat(carpetaFd, nombreDelEnchufe().toRawUTF8(), 0);
        }
        if (bloqueo >= 0)
            ::close(bloqueo); // releases the lock
        if (carpetaFd >= 0)
            ::close(carpetaFd);
    }

    juce::String nombreDelEnchufe() const { return clave(nombre) + ".instancia"; }

    // The channel's folder inside the work folder, opened once and checked
    // through its descriptor: a real folder of this user's, open to nobody else.
    bool abrirCarpeta(const juce::File& trabajo)
    {
        const int trabajoFd =
            ::open(trabajo.getFullPathName().toRawUTF8(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (trabajoFd < 0)
            return false;
        if (::mkdirat(trabajoFd, subcarpeta, 0700) != 0 && errno != EEXIST)
        {
            ::close(trabajoFd);
            return false;
        }
        carpetaFd = ::openat(trabajoFd, subcarpeta, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(trabajoFd);
        struct stat info
        {
        };
        if (carpetaFd < 0 || ::fstat(carpetaFd, &info) != 0 || info.st_uid != ::geteuid() ||
            ((info.st_mode & 0077) != 0 && ::fchmod(carpetaFd, 0700) != 0))
            return false;
        carpeta = trabajo.getChildFile(subcarpeta);
        return true;
    }

    // The socket's address; through the folder's descriptor when the full
    // path does not fit in sun_path.
    bool direccion(sockaddr_un& dir) const
    {
        std::memset(&dir, 0, sizeof dir);
        dir.sun_family = AF_UNIX;
        auto ruta = carpeta.getChildFile(nombreDelEnchufe()).getFullPathName().toStdString();
        if (ruta.size() >= sizeof dir.sun_path)
            ruta = "/proc/self/fd/" + std::to_string(carpetaFd) + "/" + nombreDelEnchufe().toStdString();
        if (ruta.size() >= sizeof dir.sun_path)
            return false;
        std::memcpy(dir.sun_path, ruta.c_str(), ruta.size());
        return true;
    }

    bool tomarBloqueo()
    {
        if (bloqueo < 0)
        {
            bloqueo = ::openat(carpetaFd, (clave(nombre) + ".bloqueo").toRawUTF8(),
                               O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (bloqueo < 0)
                return false;
        }
        return ::flock(bloqueo, LOCK_EX | LOCK_NB) == 0;
    }

    bool escuchar()
    {
        sockaddr_un dir;
        if (!direccion(dir))
            return false;
        reloj = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        servidor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (servidor < 0 || reloj < 0)
            return false;
        juce::LinuxEventLoop::registerFdCallback(reloj,
                                                 [this](int)
                                                 {
                                                     std::uint64_t vueltas = 0;
                                                     [[maybe_unused]] auto n =
                                                         ::read(reloj, &vueltas, sizeof vueltas);
                                                     revisar();
                                                 });
        // Left by a copy that crashed; we hold the lock.
        ::unlinkat(carpetaFd, nombreDelEnchufe().toRawUTF8(), 0);
        if (::bind(servidor, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0 ||
            ::listen(servidor, 8) != 0)
        {
            ::close(servidor);
            servidor = -1;
            return false;
        }
        vigilarServidor(true);
        return true;
    }

    void vigilarServidor(bool si)
    {
        if (si == escuchando)
            return;
        escuchando = si;
        if (si)
            juce::LinuxEventLoop::registerFdCallback(servidor, [this](int) { aceptar(); });
        else
            juce::LinuxEventLoop::unregisterFdCallback(servidor);
    }

    void cerrarLaMasVieja()
    {
        auto vieja = conexiones.begin();
        for (auto i = conexiones.begin(); i != conexiones.end(); ++i)
            if (static_cast<juce::int32>(i->second.desde - vieja->second.desde) < 0)
                vieja = i;
        if (vieja != conexiones.end())
            cerrar(vieja->first);
    }

    void aceptar()
    {
        for (;;)
        {
            const int conexion = ::accept4(servidor, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (conexion < 0)
            {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    return;
                // Out of descriptors (or memory): the waiting connection keeps
                // the listener readable, so a retry now would only spin. Give
                // up the oldest connection of ours, or stop listening a moment.
                if ((errno == EMFILE || errno == ENFILE) && !conexiones.empty())
                {
                    cerrarLaMasVieja();
                    continue;
                }
                vigilarServidor(false);
                reanudarEn = juce::Time::getMillisecondCounter() + pausaSinDescriptoresMs;
                revisarMasTarde();
                return;
            }
            if (!mismoUsuario(conexion))
            {
                ::close(conexion);
                continue;
            }
            // Room for the newest: an idle connection must not keep a later
            // copy out.
            if (conexiones.size() >= maximoConexiones)
                cerrarLaMasVieja();
            conexiones[conexion].desde = juce::Time::getMillisecondCounter();
            juce::LinuxEventLoop::registerFdCallback(conexion, [this, conexion](int) { leer(conexion); });
            revisarMasTarde();
        }
    }

    void revisarMasTarde() { ponerReloj(true); }

    void ponerReloj(bool enMarcha)
    {
        if (enMarcha == relojEnMarcha || reloj < 0)
            return;
        relojEnMarcha = enMarcha;
        itimerspec cuando{};
        if (enMarcha)
        {
            cuando.it_value.tv_nsec = intervaloDeRevisionMs * 1000000L;
            cuando.it_interval = cuando.it_value;
        }
        ::timerfd_settime(reloj, 0, &cuando, nullptr);
    }

    // Connections that took too long go; after a pause for descriptors, the
    // listener is watched again.
    void revisar()
    {
        const auto ahora = juce::Time::getMillisecondCounter();
        std::vector<int> vencidas;
        for (const auto& [fd, c] : conexiones)
            if (ahora - c.desde > vidaDeConexionMs)
                vencidas.push_back(fd);
        for (int fd : vencidas)
            cerrar(fd);
        if (!escuchando && servidor >= 0 && static_cast<juce::int32>(ahora - reanudarEn) >= 0)
        {
            vigilarServidor(true);
            aceptar();
        }
        if (conexiones.empty() && escuchando)
            ponerReloj(false);
    }

    void leer(int conexion)
    {
        auto& texto = conexiones[conexion].texto;
        char bloque[4096];
        for (;;)
        {
            const auto n = ::read(conexion, bloque, sizeof bloque);
            if (n > 0)
            {
                texto.append(bloque, static_cast<size_t>(n));
                if (texto.size() > maximoLinea)
                    break;
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                return;
            // The other copy finished writing: acknowledge, then act on it.
            const char listo = '1';
            [[maybe_unused]] auto escrito = ::send(conexion, &listo, 1, MSG_NOSIGNAL);
            auto linea = juce::String::fromUTF8(texto.data(), static_cast<int>(texto.size()));
            cerrar(conexion);
            if (alLlegar)
                alLlegar(linea);
            return;
        }
        cerrar(conexion);
    }

    void cerrar(int conexion)
    {
        juce::LinuxEventLoop::unregisterFdCallback(conexion);
        ::close(conexion);
        conexiones.erase(conexion);
    }

    // Hands the command line to the running copy; false when none answered.
    bool entregar(const juce::String& linea)
    {
        sockaddr_un dir;
        if (!direccion(dir))
            return false;
        const int conexion = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (conexion < 0)
            return false;
        bool hecho = false;
        if (::connect(conexion, reinterpret_cast<sockaddr*>(&dir), sizeof dir) == 0 && mismoUsuario(conexion))
        {
            const char* datos = linea.toRawUTF8();
            size_t falta = std::min(linea.getNumBytesAsUTF8(), maximoLinea);
            bool escrito = true;
            while (falta > 0)
            {
                const auto n = ::send(conexion, datos, falta, MSG_NOSIGNAL);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                {
                    escrito = false;
                    break;
                }
                datos += n;
                falta -= static_cast<size_t>(n);
            }
            ::shutdown(conexion, SHUT_WR);
            pollfd espera{conexion, POLLIN, 0};
            char listo = 0;
            hecho =
                escrito && ::poll(&espera, 1, 3000) == 1 && ::read(conexion, &listo, 1) == 1 && listo == '1';
        }
        ::close(conexion);
        return hecho;
    }
};

Instancia::Instancia(const juce::String& nombreDeAplicacion) : impl(std::make_unique<Impl>())
{
    impl->nombre = nombreDeAplicacion;
}

Instancia::~Instancia() = default;

Instancia::Arranque Instancia::reclamar(const juce::String& lineaDeOrdenes,
                                        std::function<void(const juce::String&)> alLlegarOtra)
{
    impl->alLlegar = std::move(alLlegarOtra);
    const auto trabajo = prepararCarpetaDeTrabajo();
    if (!trabajo || !impl->abrirCarpeta(*trabajo))
        return Arranque::primera;

    // The running copy may be starting (lock taken, socket not yet open) or
    // ending (socket closed, lock still held): try both for a while.
    const auto hasta = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(esperaTotalMs);
    for (;;)
    {
        if (impl->tomarBloqueo())
        {
            impl->escuchar();
            return Arranque::primera;
        }
        if (impl->bloqueo < 0)
            return Arranque::primera;
        if (impl->entregar(lineaDeOrdenes))
            return Arranque::entregada;
        if (juce::Time::getMillisecondCounter() > hasta)
            return Arranque::entregada; // a copy holds the lock and will not answer: still only one window
        juce::Thread::sleep(50);
    }
}

} // namespace center::plataforma
