#pragma once

#include "Plataforma/Resumen.h"

#include <juce_core/juce_core.h>

#include <string>

// A download body of a given size whose bytes are not all alike, so a lost or
// shifted slice changes its digest.
inline std::string cuerpoDePrueba(size_t tamano)
{
    std::string datos(tamano, '\0');
    for (size_t i = 0; i < tamano; ++i)
        datos[i] = static_cast<char>((i * 7919u) >> 3);
    return datos;
}

// The SHA-256 of bytes in memory, computed as the download computes it: from a file.
inline juce::String sha256De(const std::string& datos)
{
    juce::TemporaryFile temporal;
    temporal.getFile().replaceWithData(datos.data(), datos.size());
    return center::plataforma::resumenSha256(temporal.getFile());
}
