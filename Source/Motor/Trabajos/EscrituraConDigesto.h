#pragma once

#include "Plataforma/Resumen.h"

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace center
{

// The body gathered into large writes, and its digest taken on a second
// thread that reads back what was written (from the page cache, moments
// later): the receiving callback only stores, hashing runs beside the
// transfer instead of after it, and the digest is of the bytes in the file.
class EscrituraConDigesto
{
public:
    explicit EscrituraConDigesto(bool conResumen);
    ~EscrituraConDigesto();

    // Starts the file again from zero, or keeps its first `desde` bytes (they
    // go into the digest first) and appends after them.
    bool abrir(const juce::File& archivo, juce::int64 desde);

    bool anadir(const char* datos, size_t cuantos);

    // Stores what is gathered and closes the file; false when a write failed.
    bool cerrar();

    // After `cerrar`: the digest of every byte in the file.
    juce::String resumen();

private:
    const bool resumir;
    bool bien = true;
    std::unique_ptr<juce::FileOutputStream> salida;
    std::vector<char> reunidos;

    std::unique_ptr<juce::FileInputStream> entrada;
    plataforma::ResumenSha256 digesto;
    bool leidoBien = true; // the second thread's, read after it ends
    std::mutex candado;
    std::condition_variable cambio;
    juce::int64 escritos = 0; // guarded by `candado` once the thread runs
    bool sinMas = false;
    std::thread hilo;

    bool vaciar();
    bool escribir(const char* datos, size_t cuantos);
    void resumirLoEscrito();
    void terminarHilo();
};

} // namespace center
