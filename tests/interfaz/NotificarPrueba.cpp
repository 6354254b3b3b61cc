// Drives the desktop notifier for notificaciones.py: shows one notification
// and, with "pulsar", waits until the service reports a click on it.
#include "Plataforma/Notificaciones.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <utility>

int main(int argc, char** argv)
{
    const bool pulsar = argc == 2 && std::strcmp(argv[1], "pulsar") == 0;
    std::promise<void> pulsada;
    auto futuro = pulsada.get_future();
    bool una = false;
    {
        center::plataforma::Notificador notificador(
            [&]
            {
                if (!std::exchange(una, true))
                    pulsada.set_value();
            });
        notificador.mostrar(juce::String::fromUTF8("Torvela 1.2.0 instalado"),
                            juce::String::fromUTF8("Ya lo puedes abrir desde tu DAW <R&D>."));
        if (pulsar && futuro.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
        {
            std::puts("no llegó el clic");
            return 1;
        }
    }
    std::puts(pulsar ? "clic recibido" : "sin servicio: nada");
    return 0;
}
