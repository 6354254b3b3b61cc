/*
 * Lets a test play the part of a download server that resumes, refuses ranges or breaks off. One
 * background thread accepts a connection, answers it with a single response and drops it before
 * taking the next. The test's thread sets body, tag and cuts, and the server thread reads them
 * under the same mutex while it notes down what the client asked for. iniciar has to succeed
 * before direccion gives a usable address, since the port is chosen there.
 */
#pragma once

// A loopback HTTP server made of JUCE's sockets (so the same cases run on both
// platforms) that serves one body with a validator, answers byte ranges or
// not, cuts answers at chosen bytes, and redirects "/saltos/N" N times.
#include <juce_core/juce_core.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ServidorDeTramos
{
public:
    // An empty rango or siRango means the client did not send that header.
    struct Pedido
    {
        std::string ruta, rango, siRango;
    };

    // The order matters: fin is set first, closing the listener then wakes the waiting thread, and
    // join lets an answer in progress end before the members go. Without a successful iniciar
    // there is no thread to join.
    ~ServidorDeTramos()
    {
        fin = true;
        escucha.close();
        if (hilo.joinable())
            hilo.join();
    }

    // Port 0 lets the system pick a free one, so tests running side by side do not collide. Call
    // it once: assigning over a running std::thread ends the program.
    bool iniciar()
    {
        if (!escucha.createListener(0, "127.0.0.1"))
            return false;
        hilo = std::thread(
            [this]
            {
                while (!fin)
                {
                    // Owning the socket here closes it at the end of the turn, which is how the
                    // client sees the end of a cut answer.
                    std::unique_ptr<juce::StreamingSocket> cliente(escucha.waitForNextConnection());
                    if (cliente == nullptr || fin)
                        return;
                    atender(*cliente);
                }
            });
        return true;
    }

    juce::String direccion(const juce::String& ruta = "/p") const
    {
        return "http://127.0.0.1:" + juce::String(escucha.getBoundPort()) + ruta;
    }

    // What the next answers serve; set before the request that should see it.
    void servir(std::string nuevoCuerpo, std::string nuevaEtiqueta)
    {
        // Body and tag change under one lock, so a request cannot see the new body with the old
        // tag.
        std::lock_guard<std::mutex> cierre(candado);
        cuerpo = std::move(nuevoCuerpo);
        etiqueta = std::move(nuevaEtiqueta);
    }

    // Answers to ranges with 206 (true) or with the whole body (false).
    std::atomic<bool> honrarRangos{true};
    // Status of redirects ("/saltos/N").
    std::atomic<int> estadoDeSalto{302};

    // The n-th answer with a body stops (the connection closes) when the byte
    // `cortes[n]` of the whole body would be next; answers past the list go whole.
    void cortarEn(std::vector<size_t> bytes)
    {
        // With {1000, 2500}, the first answer stops after byte 999; a client that resumes at 1000
        // gets up to byte 2499; the third answer is whole.
        std::lock_guard<std::mutex> cierre(candado);
        cortes.assign(bytes.begin(), bytes.end());
    }

    std::vector<Pedido> pedidos()
    {
        std::lock_guard<std::mutex> cierre(candado);
        return recibidos;
    }

private:
    juce::StreamingSocket escucha;
    std::thread hilo;
    std::atomic<bool> fin{false};
    std::mutex candado;
    std::string cuerpo, etiqueta;
    std::deque<size_t> cortes;
    std::vector<Pedido> recibidos;

    static std::string cabecera(const std::string& pedido, const std::string& nombre)
    {
        // The leading line break keeps a search for "Range" from matching inside "If-Range".
        const auto clave = "\r\n" + nombre + ":";
        const auto donde = juce::String(pedido).indexOfIgnoreCase(juce::String(clave));
        if (donde < 0)
            return {};
        const auto desde = static_cast<size_t>(donde) + clave.size();
        return juce::String(pedido.substr(desde, pedido.find("\r\n", desde) - desde)).trim().toStdString();
    }

    static bool enviar(juce::StreamingSocket& cliente, const char* datos, size_t cuantos)
    {
        // A write may take just part of the data, so it goes on from what was sent until done, a 5
        // s wait runs out or the peer is gone.
        for (size_t hecho = 0; hecho < cuantos;)
        {
            if (cliente.waitUntilReady(false, 5000) <= 0)
                return false;
            const int n = cliente.write(datos + hecho, static_cast<int>(cuantos - hecho));
            if (n <= 0)
                return false;
            hecho += static_cast<size_t>(n);
        }
        return true;
    }

    void atender(juce::StreamingSocket& cliente)
    {
        std::string pedido;
        char bufer[4096];
        while (pedido.find("\r\n\r\n") == std::string::npos)
        {
            if (cliente.waitUntilReady(true, 5000) <= 0)
                return;
            const int n = cliente.read(bufer, sizeof(bufer), false);
            if (n <= 0)
                return;
            pedido.append(bufer, static_cast<size_t>(n));
        }
        Pedido p;
        const auto espacio = pedido.find(' ');
        // In "GET /p HTTP/1.1" the spaces are at 3 and 6, so two characters from position 4 give
        // "/p".
        p.ruta = pedido.substr(espacio + 1, pedido.find(' ', espacio + 1) - espacio - 1);
        p.rango = cabecera(pedido, "Range");
        p.siRango = cabecera(pedido, "If-Range");

        std::string respuesta, datos, tag;
        size_t desde = 0, hasta = 0;
        {
            // The body is copied under the lock so that the long send below runs without it.
            std::lock_guard<std::mutex> cierre(candado);
            recibidos.push_back(p);
            datos = cuerpo;
            tag = etiqueta;
            hasta = datos.size();
            // "/saltos/2" leads to "/saltos/1" and then "/saltos/0", which falls through and
            // serves the body.
            if (p.ruta.rfind("/saltos/", 0) == 0 && std::stoi(p.ruta.substr(8)) > 0)
            {
                respuesta = "HTTP/1.1 " + std::to_string(estadoDeSalto.load()) +
                            " Movido\r\nLocation: /saltos/" +
                            std::to_string(std::stoi(p.ruta.substr(8)) - 1) +
                            "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
                enviar(cliente, respuesta.data(), respuesta.size());
                return;
            }
            // If-Range with another tag means the client holds part of a different body, so it
            // gets the whole one from byte 0.
            const bool valido = p.siRango.empty() || p.siRango == tag;
            if (honrarRangos && valido && p.rango.rfind("bytes=", 0) == 0)
                desde = std::stoul(p.rango.substr(6));
            // For 1000 bytes, "bytes=1000-" gets 416 and uses up no cut. The second test lets an
            // empty body asked for from 0 through.
            if (desde >= datos.size() && desde > 0)
            {
                respuesta =
                    "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
                enviar(cliente, respuesta.data(), respuesta.size());
                return;
            }
            if (!cortes.empty())
            {
                // Kept between desde and the end: from 400 of 1000 bytes, a cut at 700 sends 300
                // bytes and a cut at 200 sends none.
                hasta = std::max(desde, std::min(hasta, cortes.front()));
                cortes.pop_front();
            }
        }
        respuesta = desde > 0 ? "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " +
                                    std::to_string(desde) + "-" + std::to_string(datos.size() - 1) + "/" +
                                    std::to_string(datos.size()) + "\r\n"
                              : std::string("HTTP/1.1 200 OK\r\n");
        if (!tag.empty())
            respuesta += "ETag: " + tag + "\r\n";
        // The length announces everything up to the end even when the answer is cut, so the client
        // can tell that bytes are lacking.
        respuesta +=
            "Content-Length: " + std::to_string(datos.size() - desde) + "\r\nConnection: close\r\n\r\n";
        respuesta.append(datos, desde, hasta - desde);
        if (!enviar(cliente, respuesta.data(), respuesta.size()))
            return;
        // Closed only when the client has read everything and hung up, or at
        // once where the answer is cut.
        if (hasta == datos.size())
            while (cliente.waitUntilReady(true, 2000) > 0 && cliente.read(bufer, sizeof(bufer), false) > 0)
            {
            }
    }
};
