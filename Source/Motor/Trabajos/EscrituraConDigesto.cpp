/*
 * Writes a body to disk while a second thread hashes it from the file itself. The calls go abrir,
 * anadir as often as needed, cerrar, then resumen: cerrar stores the gathered tail, which the
 * digest would otherwise lack. The two threads share only the count `escritos` and the flag
 * `sinMas`, both under `candado`; the bytes themselves pass through the file.
 */
#include "Motor/Trabajos/EscrituraConDigesto.h"

#include <algorithm>

namespace center
{
namespace
{
constexpr size_t tamanoDeBloque = 128 * 1024;
} // namespace

EscrituraConDigesto::EscrituraConDigesto(bool conResumen) : resumir(conResumen)
{
    reunidos.reserve(tamanoDeBloque);
}

EscrituraConDigesto::~EscrituraConDigesto()
{
    cerrar();
    terminarHilo();
}

bool EscrituraConDigesto::abrir(const juce::File& archivo, juce::int64 desde)
{
    // The stream below appends to an existing file, so starting from zero means deleting it first.
    if (desde == 0 && archivo.exists() && !archivo.deleteFile())
        return false;
    salida = std::make_unique<juce::FileOutputStream>(archivo, 0);
    // The stream opens at the file's end, so this refuses a file whose length is not exactly
    // `desde`.
    if (!salida->openedOk() || salida->getPosition() != desde)
    {
        salida.reset();
        return false;
    }
    // Set before the thread starts: with `desde` at 1000 it finds 1000 bytes waiting and hashes
    // the kept part first.
    escritos = desde;
    if (resumir)
    {
        entrada = std::make_unique<juce::FileInputStream>(archivo);
        if (!entrada->openedOk())
            return false;
        hilo = std::thread([this] { resumirLoEscrito(); });
    }
    return true;
}

bool EscrituraConDigesto::anadir(const char* datos, size_t cuantos)
{
    if (!bien)
        return false;
    // Large pieces go straight to the file; small ones are gathered first.
    if (reunidos.empty() && cuantos >= tamanoDeBloque / 2)
        return escribir(datos, cuantos);
    // With 100000 bytes gathered and 40000 arriving, 31072 complete the block of 131072, which is
    // written, and 8928 stay for the next.
    while (cuantos > 0)
    {
        const auto cabe = std::min(cuantos, tamanoDeBloque - reunidos.size());
        reunidos.insert(reunidos.end(), datos, datos + cabe);
        datos += cabe;
        cuantos -= cabe;
        if (reunidos.size() == tamanoDeBloque && !vaciar())
            return false;
    }
    return true;
}

bool EscrituraConDigesto::cerrar()
{
    if (salida != nullptr)
    {
        vaciar();
        salida.reset();
    }
    return bien;
}

juce::String EscrituraConDigesto::resumen()
{
    terminarHilo();
    return bien && leidoBien ? digesto.terminar() : juce::String();
}

bool EscrituraConDigesto::vaciar()
{
    const bool hecho = reunidos.empty() || escribir(reunidos.data(), reunidos.size());
    reunidos.clear();
    return hecho;
}

bool EscrituraConDigesto::escribir(const char* datos, size_t cuantos)
{
    if (salida == nullptr || !salida->write(datos, cuantos))
    {
        bien = false;
        return false;
    }
    {
        // Raised only after the write succeeded, as the reader takes this count as its limit.
        const std::lock_guard<std::mutex> cierre(candado);
        escritos += static_cast<juce::int64>(cuantos);
    }
    cambio.notify_one();
    return true;
}

void EscrituraConDigesto::resumirLoEscrito()
{
    std::vector<char> bufer(tamanoDeBloque);
    juce::int64 leidos = 0;
    for (;;)
    {
        juce::int64 hasta = 0;
        {
            std::unique_lock<std::mutex> cierre(candado);
            cambio.wait(cierre, [&] { return sinMas || escritos > leidos; });
            hasta = escritos;
            // `sinMas` alone does not end the thread: whatever was written before it is still
            // hashed.
            if (hasta == leidos)
                return;
        }
        // Read without the lock, so the writer is not held up by hashing.
        while (leidos < hasta)
        {
            const auto pedir = static_cast<int>(std::min<juce::int64>(hasta - leidos, tamanoDeBloque));
            const int n = entrada->read(bufer.data(), pedir);
            if (n <= 0)
            {
                leidoBien = false;
                return;
            }
            digesto.anadir(bufer.data(), static_cast<size_t>(n));
            leidos += n;
        }
    }
}

void EscrituraConDigesto::terminarHilo()
{
    // Not joinable without a digest or after an earlier call, so resumen and the destructor can
    // both come here.
    if (!hilo.joinable())
        return;
    {
        const std::lock_guard<std::mutex> cierre(candado);
        sinMas = true;
    }
    cambio.notify_one();
    hilo.join();
}

} // namespace center
