/*
 * Runs a proxy inside the test process. iniciar opens the listening socket and starts a thread
 * that accepts connections, and each connection gets its own thread in atender. That thread reads
 * the request head, records its first line and then refuses, tunnels or forwards, with relevar
 * copying bytes both ways. The threads share the flag fin, the status in respuesta and the
 * recorded lines, which candado guards. Call iniciar and check its result before using direccion.
 */
#pragma once

// A small HTTP proxy on the loopback interface: it relays CONNECT tunnels and
// plain requests in absolute form, or answers every request with one status.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ProxyDePrueba
{
public:
    std::atomic<int> respuesta{0}; // 0: relays; else the status it answers with

    ~ProxyDePrueba()
    {
        // The order matters: the accepting thread is joined first because it adds to conexiones,
        // so the vector can be walked only once that thread has ended.
        fin = true;
        if (aceptador.joinable())
            aceptador.join();
        for (auto& h : conexiones)
            h.join();
        if (escucha >= 0)
            ::close(escucha);
    }

    bool iniciar()
    {
        escucha = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The zeroed address leaves the port at 0, which lets the kernel pick a free one.
        // getsockname then reads back which port it was, so tests running at once do not collide.
        sockaddr_in dir{};
        dir.sin_family = AF_INET;
        dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t largo = sizeof dir;
        if (escucha < 0 || ::bind(escucha, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0 ||
            ::listen(escucha, 8) != 0 ||
            ::getsockname(escucha, reinterpret_cast<sockaddr*>(&dir), &largo) != 0)
            return false;
        puerto = ntohs(dir.sin_port);
        aceptador = std::thread(
            [this]
            {
                while (!fin)
                {
                    pollfd p{escucha, POLLIN, 0};
                    // The 50 ms limit lets the loop look at fin regularly; a blocking accept would
                    // keep the destructor waiting for a connection.
                    if (::poll(&p, 1, 50) <= 0)
                        continue;
                    const int c = ::accept4(escucha, nullptr, nullptr, SOCK_CLOEXEC);
                    if (c >= 0)
                        conexiones.emplace_back([this, c] { atender(c); });
                }
            });
        return true;
    }

    std::string direccion() const { return "http://127.0.0.1:" + std::to_string(puerto); }

    // The first line of every request the proxy received.
    std::vector<std::string> pedidos()
    {
        std::lock_guard<std::mutex> cierre(candado);
        return lineas;
    }

private:
    int escucha = -1;
    int puerto = 0;
    std::atomic<bool> fin{false};
    std::thread aceptador;
    std::vector<std::thread> conexiones; // touched by the accepting thread only, until it ends
    std::mutex candado;
    std::vector<std::string> lineas;

    static bool enviar(int fd, const std::string& datos)
    {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; the default SIGPIPE
        // would end the whole test process. A partial send counts as failure too.
        return ::send(fd, datos.data(), datos.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(datos.size());
    }

    static int conectar(const std::string& anfitrion)
    {
        const auto dosPuntos = anfitrion.rfind(':');
        sockaddr_in dir{};
        dir.sin_family = AF_INET;
        dir.sin_port = htons(static_cast<uint16_t>(std::stoi(anfitrion.substr(dosPuntos + 1))));
        if (::inet_pton(AF_INET, anfitrion.substr(0, dosPuntos).c_str(), &dir.sin_addr) != 1)
            return -1;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0)
        {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    void relevar(int a, int b)
    {
        char bufer[65536];
        while (!fin)
        {
            pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
            if (::poll(p, 2, 50) <= 0)
                continue;
            for (int i = 0; i < 2; ++i)
                if (p[i].revents != 0)
                {
                    const auto n = ::recv(p[i].fd, bufer, sizeof bufer, 0);
                    if (n <= 0 || !enviar(p[1 - i].fd, std::string(bufer, static_cast<size_t>(n))))
                        return;
                }
        }
    }

    void atender(int cliente)
    {
        std::string pedido;
        char bufer[4096];
        while (pedido.find("\r\n\r\n") == std::string::npos)
        {
            const auto n = ::recv(cliente, bufer, sizeof bufer, 0);
            if (n <= 0)
                break;
            pedido.append(bufer, static_cast<size_t>(n));
        }
        const auto primera = pedido.substr(0, pedido.find("\r\n"));
        {
            std::lock_guard<std::mutex> cierre(candado);
            // Recorded before any answer is sent, so a client that has its answer will find its
            // request in pedidos().
            lineas.push_back(primera);
        }
        const auto espacio = primera.find(' ');
        const auto metodo = primera.substr(0, espacio);
        const auto destino = primera.substr(espacio + 1, primera.rfind(' ') - espacio - 1);
        if (respuesta != 0)
        {
            enviar(cliente, "HTTP/1.1 " + std::to_string(respuesta.load()) +
                                " No\r\nProxy-Authenticate: Basic realm=\"prueba\"\r\n"
                                "Content-Length: 0\r\nConnection: close\r\n\r\n");
        }
        else if (metodo == "CONNECT")
        {
            const int servidor = conectar(destino);
            if (servidor >= 0 && enviar(cliente, "HTTP/1.1 200 Connection established\r\n\r\n"))
                relevar(cliente, servidor);
            if (servidor >= 0)
                ::close(servidor);
        }
        else if (destino.rfind("http://", 0) == 0)
        {
            const auto barra = destino.find('/', 7);
            const int servidor = conectar(destino.substr(7, barra - 7));
            if (servidor >= 0 &&
                enviar(servidor, metodo + " " + destino.substr(barra) + pedido.substr(primera.rfind(' '))))
                relevar(cliente, servidor);
            if (servidor >= 0)
                ::close(servidor);
        }
        ::close(cliente);
    }
};
