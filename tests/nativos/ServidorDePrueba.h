#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A real HTTP server on the loopback interface for the download tests. Routes
// are set on `http` before `iniciar`; the server stops with the object.
class ServidorDePrueba
{
public:
    httplib::Server http;

    ~ServidorDePrueba() { detener(); }

    // `conservarConexiones`: a client's connection stays open a second for its
    // next request; otherwise it closes after each answer.
    void iniciar(bool conservarConexiones = false)
    {
        // Before the handler runs: the client cannot have its answer yet.
        http.set_pre_routing_handler(
            [this](const httplib::Request& peticion, httplib::Response&)
            {
                std::lock_guard<std::mutex> cierre(candado);
                agentes += std::to_string(peticion.get_header_value_count("User-Agent")) + ":" +
                           peticion.get_header_value("User-Agent") + "\n";
                puertos.push_back(peticion.remote_port);
                return httplib::Server::HandlerResponse::Unhandled;
            });
        // cpp-httplib waits for a new connection's first request only as long
        // as it would for the next one on a kept connection, and then closes
        // it unanswered: a client that a loaded machine holds back between
        // connecting and asking must still get its answer. Without keeping,
        // the server closes after each answer and the first request has ten
        // seconds; a kept connection that stays idle holds the stop for its
        // wait, so that wait stays at one second.
        if (conservarConexiones)
            http.set_keep_alive_timeout(1);
        else
        {
            http.set_keep_alive_max_count(1);
            http.set_keep_alive_timeout(10);
        }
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

    // The client's port of each request: one port, one connection.
    std::vector<int> puertosDeCliente()
    {
        std::lock_guard<std::mutex> cierre(candado);
        return puertos;
    }

private:
    int puerto = 0;
    std::vector<int> puertos;
    std::thread hilo;
    std::mutex candado;
    std::string agentes;
};
