#pragma once

#include "Motor/Trabajos/Seguimiento.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>
#include <vector>

// Records the phases a job reports, with the time each one was sent.
struct RegistroDeAvisos
{
    struct Aviso
    {
        juce::String fase;
        double avance = 0;
        juce::uint32 instante = 0;
    };

    std::atomic<bool> parar{false};
    // A receiver that takes this long to take every other event in.
    int demoraAlternaMs = 0;

    center::Seguimiento seguimiento()
    {
        center::Seguimiento s;
        s.alAvanzar = [this](const center::Tarea&, const juce::String& fase, double avance)
        {
            if (demoraAlternaMs > 0 && recibidos++ % 2 == 0)
                juce::Thread::sleep(demoraAlternaMs);
            std::lock_guard<std::mutex> cierre(candado);
            avisos.push_back({fase, avance, juce::Time::getMillisecondCounter()});
        };
        s.debeParar = [this] { return parar.load(); };
        return s;
    }

    std::vector<Aviso> copia()
    {
        std::lock_guard<std::mutex> cierre(candado);
        return avisos;
    }

    juce::StringArray fases()
    {
        juce::StringArray resultado;
        for (const auto& a : copia())
            resultado.add(a.fase);
        return resultado;
    }

private:
    std::mutex candado;
    std::vector<Aviso> avisos;
    std::atomic<int> recibidos{0};
};
