#include "Plataforma/Candado.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace center::plataforma
{

struct CandadoDeArchivo::Impl
{
    juce::File archivo;
    int fd = -1;
};

CandadoDeArchivo::CandadoDeArchivo(const juce::File& archivo) : impl(std::make_unique<Impl>())
{
    impl->archivo = archivo;
}

CandadoDeArchivo::~CandadoDeArchivo()
{
    soltar();
}

bool CandadoDeArchivo::tomado() const
{
    return impl->fd >= 0;
}

bool CandadoDeArchivo::intentar()
{
    if (impl->fd >= 0)
        return true;
    const auto ruta = impl->archivo.getFullPathName().toRawUTF8();
    // The holder removes the file before it lets go: a lock won on a file that
    // is no longer the one at the path is worth nothing, and the next try makes
    // a fresh one. A few rounds cover a race with several processes.
    for (int vuelta = 0; vuelta < 8; ++vuelta)
    {
        const int fd = ::open(ruta, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        {
            ::close(fd);
            return false;
        }
        struct stat abierto
        {
        }, enLaRuta{};
        if (::fstat(fd, &abierto) == 0 && S_ISREG(abierto.st_mode) && abierto.st_uid == ::geteuid() &&
            ::lstat(ruta, &enLaRuta) == 0 && enLaRuta.st_dev == abierto.st_dev &&
            enLaRuta.st_ino == abierto.st_ino)
        {
            impl->fd = fd;
            return true;
        }
        ::close(fd);
        if (!S_ISREG(abierto.st_mode) || abierto.st_uid != ::geteuid())
            return false;
    }
    return false;
}

void CandadoDeArchivo::soltar()
{
    if (impl->fd < 0)
        return;
    ::unlink(impl->archivo.getFullPathName().toRawUTF8());
    ::close(impl->fd);
    impl->fd = -1;
}

} // namespace center::plataforma
