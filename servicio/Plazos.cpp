#include "Plazos.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// The socket cpp-httplib accepted last on this thread; it hands it to the
// task queue right after, on the same thread.
thread_local int ultimaAceptada = -1;
// The connection this server thread is serving, and who watches it.
thread_local std::uint64_t conexionActual = 0;
thread_local center::PlazoDePedidos* plazoActual = nullptr;
} // namespace

// cpp-httplib offers no hook between accepting a connection and queueing it,
// and says nothing of the socket to the task it queues: this definition stands
// in for the C library's accept for the calls the library makes from this
// program, and only notes the socket.
extern "C" int accept(int servidor, sockaddr* direccion, socklen_t* largo)
{
    const int conexion = ::accept4(servidor, direccion, largo, 0);
    ultimaAceptada = conexion;
    return conexion;
}

namespace center
{

class PlazoDePedidos::Cola : public httplib::TaskQueue
{
public:
    Cola(PlazoDePedidos& p, std::size_t cuantos) : plazo(p), hilos(cuantos) {}

    void enqueue(std::function<void()> tarea) override
    {
        const int socket = ultimaAceptada;
        ultimaAceptada = -1;
        hilos.enqueue(
            [this, socket, tarea = std::move(tarea)]
            {
                const auto id = plazo.empezar(socket);
                conexionActual = id;
                plazoActual = &plazo;
                tarea();
                conexionActual = 0;
                plazoActual = nullptr;
                plazo.terminar(id);
            });
    }

    void shutdown() override { hilos.shutdown(); }

private:
    PlazoDePedidos& plazo;
    httplib::ThreadPool hilos;
};

PlazoDePedidos::PlazoDePedidos(std::chrono::milliseconds p) : plazo(p), vigia([this] { vigilar(); }) {}

PlazoDePedidos::~PlazoDePedidos()
{
    {
        std::lock_guard<std::mutex> l(cerrojo);
        parar = true;
    }
    aviso.notify_all();
    vigia.join();
    for (auto& [id, c] : conexiones)
        ::close(c.copia);
}

httplib::TaskQueue* PlazoDePedidos::nuevaCola(std::size_t hilos)
{
    return new Cola(*this, hilos);
}

void PlazoDePedidos::pedidoCompleto()
{
    if (plazoActual != nullptr)
        plazoActual->completar(conexionActual);
}

std::uint64_t PlazoDePedidos::empezar(int socket)
{
    if (socket < 0)
        return 0;
    const int copia = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
    if (copia < 0)
        return 0;
    std::lock_guard<std::mutex> l(cerrojo);
    const auto id = siguiente++;
    conexiones[id] = {copia, std::chrono::steady_clock::now() + plazo};
    aviso.notify_all();
    return id;
}

void PlazoDePedidos::terminar(std::uint64_t id)
{
    std::lock_guard<std::mutex> l(cerrojo);
    const auto c = conexiones.find(id);
    if (c == conexiones.end())
        return;
    ::close(c->second.copia);
    conexiones.erase(c);
}

void PlazoDePedidos::completar(std::uint64_t id)
{
    std::lock_guard<std::mutex> l(cerrojo);
    const auto c = conexiones.find(id);
    if (c != conexiones.end())
        c->second.completa = true;
}

void PlazoDePedidos::vigilar()
{
    std::unique_lock<std::mutex> l(cerrojo);
    while (!parar)
    {
        const auto ahora = std::chrono::steady_clock::now();
        auto proximo = ahora + std::chrono::hours(1);
        for (auto& [id, c] : conexiones)
        {
            if (c.completa)
                continue;
            if (c.limite <= ahora)
            {
                // The server's thread sees the end of the stream and lets the connection go.
                ::shutdown(c.copia, SHUT_RDWR);
                c.completa = true;
            }
            else
                proximo = std::min(proximo, c.limite);
        }
        aviso.wait_until(l, proximo);
    }
}

} // namespace center
