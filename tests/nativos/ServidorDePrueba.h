#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

// A real HTTP server on the loopback interface for the download tests. Routes
// are set on `http` before `iniciar`; the server stops with the object.
class ServidorDePrueba
{
public:
    httplib::Server http;

    ~ServidorDePrueba() { detener(); }

    void iniciar()
    {
        // Before the handler runs: the client cannot have its answer yet.
        http.set_pre_routing_handler(
            [this](const httplib::Request& peticion, httplib::Response&)
            {
                std::lock_guard<std::mutex> cierre(candado);
                agentes += std::to_string(peticion.get_header_value_count("User-Agent")) + ":" +
                           peticion.get_header_value("User-Agent") + "\n";
                return httplib::Server::HandlerResponse::Unhandled;
            });
        // A client may keep its connection for the next request: the server
        // would wait for it that long when it stops.
        http.set_keep_alive_timeout(0);
        puerto = http.bind_to_any_port("127.0.0.1");
        hilo = std::thread([this] { http.listen_after_bind(); });
        // A stop before the accept loop runs would be lost.
        while (!http.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    void detener()
    {
        if (hilo.joinable())
        {
            http.stop();
            hilo.join();
        }
    }

    std::string direccion(const std::string& ruta) const
    {
        return "http://127.0.0.1:" + std::to_string(puerto) + ruta;
    }

    // One line per request: how many User-Agent lines came, and the value.
    std::string agentesRecibidos()
    {
        std::lock_guard<std::mutex> cierre(candado);
        return agentes;
    }

private:
    int puerto = 0;
    std::thread hilo;
    std::mutex candado;
    std::string agentes;
};
