#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

// A deadline for each connection to deliver its request, headers and body.
// cpp-httplib limits each single read only, so a client that sends a byte now
// and then keeps one of the server's threads for as long as it likes, and a
// few dozen such clients leave nothing for anyone else. The deadline runs from
// the moment a thread takes the connection until a handler starts; when it
// passes first, the connection is shut and the thread is free again.
namespace center
{

class PlazoDePedidos
{
public:
    explicit PlazoDePedidos(std::chrono::milliseconds plazo);
    ~PlazoDePedidos();

    // The server's task queue: `hilos` threads that watch each connection.
    httplib::TaskQueue* nuevaCola(std::size_t hilos);

    // Called by every handler: this thread's request arrived whole in time.
    static void pedidoCompleto();

private:
    class Cola;
    struct Conexion
    {
        int copia; // our own descriptor of the socket: shutting it down never hits a reused number
        std::chrono::steady_clock::time_point limite;
        bool completa = false;
    };

    std::uint64_t empezar(int socket);
    void terminar(std::uint64_t id);
    void completar(std::uint64_t id);
    void vigilar();

    const std::chrono::milliseconds plazo;
    std::mutex cerrojo;
    std::condition_variable aviso;
    std::map<std::uint64_t, Conexion> conexiones;
    std::uint64_t siguiente = 1;
    bool parar = false;
    std::thread vigia;
};

} // namespace center
