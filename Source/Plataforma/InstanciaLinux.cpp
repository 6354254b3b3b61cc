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
#include <sys/un.h>
#include <unistd.h>

// The framework's lock lives in the shared /var/tmp, where another user can
// hold it or make it unusable, and its hand-over does nothing on Linux. Here
// the lock and the channel live in the user's private work folder: an flock'd
// file says who runs, and a Unix socket beside it takes the command line of
// each later copy, from the same user only (checked with SO_PEERCRED).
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
    juce::String nombre;
    juce::File carpeta;
    int carpetaFd = -1;
    int bloqueo = -1;
    int servidor = -1;
    std::map<int, std::string> conexiones;
    std::function<void(const juce::String&)> alLlegar;

    ~Impl()
    {
        for (auto& [fd, texto] : conexiones)
        {
            juce::LinuxEventLoop::unregisterFdCallback(fd);
            ::close(fd);
        }
        if (servidor >= 0)
        {
            juce::LinuxEventLoop::unregisterFdCallback(servidor);
            ::close(servidor);
            ::unlink(rutaDelEnchufe().toRawUTF8());
        }
        if (bloqueo >= 0)
            ::close(bloqueo); // releases the lock
        if (carpetaFd >= 0)
            ::close(carpetaFd);
    }

    juce::String rutaDelEnchufe() const
    {
        return carpeta.getChildFile(clave(nombre) + ".instancia").getFullPathName();
    }

    // The socket's address; through the folder's descriptor when the full
    // path does not fit in sun_path.
    bool direccion(sockaddr_un& dir) const
    {
        std::memset(&dir, 0, sizeof dir);
        dir.sun_family = AF_UNIX;
        auto ruta = rutaDelEnchufe().toStdString();
        if (ruta.size() >= sizeof dir.sun_path)
            ruta = "/proc/self/fd/" + std::to_string(carpetaFd) + "/" +
                   (clave(nombre) + ".instancia").toStdString();
        if (ruta.size() >= sizeof dir.sun_path)
            return false;
        std::memcpy(dir.sun_path, ruta.c_str(), ruta.size());
        return true;
    }

    bool tomarBloqueo()
    {
        if (bloqueo < 0)
        {
            auto ruta = carpeta.getChildFile(clave(nombre) + ".bloqueo").getFullPathName();
            bloqueo = ::open(ruta.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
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
        servidor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (servidor < 0)
            return false;
        ::unlink(rutaDelEnchufe().toRawUTF8()); // left by a copy that crashed; we hold the lock
        if (::bind(servidor, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0 ||
            ::listen(servidor, 8) != 0)
        {
            ::close(servidor);
            servidor = -1;
            return false;
        }
        juce::LinuxEventLoop::registerFdCallback(servidor, [this](int) { aceptar(); });
        return true;
    }

    void aceptar()
    {
        for (;;)
        {
            const int conexion = ::accept4(servidor, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (conexion < 0)
                return;
            if (!mismoUsuario(conexion))
            {
                ::close(conexion);
                continue;
            }
            conexiones[conexion];
            juce::LinuxEventLoop::registerFdCallback(conexion, [this, conexion](int) { leer(conexion); });
        }
    }

    void leer(int conexion)
    {
        auto& texto = conexiones[conexion];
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
    impl->carpeta = baseTemporal().getChildFile(nombreCarpetaDeTrabajo());
    if (!asegurarCarpetaPrivada(impl->carpeta))
        return Arranque::primera;
    impl->carpetaFd = ::open(impl->carpeta.getFullPathName().toRawUTF8(), O_PATH | O_DIRECTORY | O_CLOEXEC);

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
