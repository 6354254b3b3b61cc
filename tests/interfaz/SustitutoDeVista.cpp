// Stands in for the web view's helper in the tests: instead of a page it
// connects descriptors 3 and 4 (the protocol's pipes) to the Unix socket named
// by VELMORAND_PRUEBA_ENCHUFE, where the test speaks the page's side of the
// protocol. It ends when either side closes, as the real helper does.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
bool pasar(int desde, int hacia)
{
    char bloque[65536];
    const auto n = ::read(desde, bloque, sizeof bloque);
    if (n < 0 && errno == EINTR)
        return true;
    if (n <= 0)
        return false;
    const char* p = bloque;
    auto falta = static_cast<size_t>(n);
    while (falta > 0)
    {
        const auto m = ::send(hacia, p, falta, MSG_NOSIGNAL);
        if (m < 0 && errno == EINTR)
            continue;
        if (m < 0 && errno == ENOTSOCK)
        {
            const auto w = ::write(hacia, p, falta);
            if (w <= 0)
                return false;
            p += w;
            falta -= static_cast<size_t>(w);
            continue;
        }
        if (m <= 0)
            return false;
        p += m;
        falta -= static_cast<size_t>(m);
    }
    return true;
}
} // namespace

int main()
{
    const char* ruta = std::getenv("VELMORAND_PRUEBA_ENCHUFE");
    if (ruta == nullptr || std::strlen(ruta) >= sizeof(sockaddr_un::sun_path))
    {
        std::fprintf(stderr, "sustituto: falta VELMORAND_PRUEBA_ENCHUFE\n");
        return 2;
    }
    const int enchufe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un dir{};
    dir.sun_family = AF_UNIX;
    std::strcpy(dir.sun_path, ruta);
    if (::connect(enchufe, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0)
    {
        std::perror("sustituto: connect");
        return 2;
    }
    pollfd fds[2] = {{3, POLLIN, 0}, {enchufe, POLLIN, 0}};
    for (;;)
    {
        if (::poll(fds, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            return 1;
        }
        if (fds[0].revents != 0 && !pasar(3, enchufe))
            return 0;
        if (fds[1].revents != 0 && !pasar(enchufe, 4))
            return 0;
    }
}
