/*
 * Runs a few downloads on threads of their own and holds each result until its job claims or
 * discards it. `empezar` registers an entry and starts its thread; the thread stores the result
 * and signals `cambio`, on which `recoger` and the destructor wait. `cerrojo` guards the map, the
 * running count and each entry's result, and is never held while a download runs.
 */
#include "Motor/Trabajos/DescargasALaVez.h"

#include "Motor/Trabajos/Paquete.h"

namespace center
{

// Values outside the range are clamped: 0 becomes 1 and 9 becomes 4.
DescargasALaVez::DescargasALaVez(int m, std::function<void()> alTerminar)
    : maximo(juce::jlimit(1, maximoDeDescargasALaVez, m)), alTerminarUna(std::move(alTerminar))
{
}

DescargasALaVez::~DescargasALaVez()
{
    std::map<juce::String, std::unique_ptr<Una>> todas;
    {
        // `cerrando` makes `empezar` refuse from here on. The joins below come after the lock is
        // let go: a thread that has lowered `corriendo` may still be in `alTerminarUna`, and if
        // that calls `empezar` it needs this lock.
        std::unique_lock<std::mutex> cierre(cerrojo);
        cerrando = true;
        cambio.wait(cierre, [this] { return corriendo == 0; });
        todas.swap(descargas);
    }
    for (auto& [etiqueta, una] : todas)
    {
        if (una->hilo.joinable())
            una->hilo.join();
        if (una->hecha.resultado.archivo.isNotEmpty())
            juce::File(una->hecha.resultado.archivo).deleteFile();
    }
}

bool DescargasALaVez::empezar(const juce::String& etiqueta, const juce::String& paquete, Traer traer)
{
    std::lock_guard<std::mutex> cierre(cerrojo);
    if (cerrando || corriendo >= maximo || descargas.count(etiqueta) > 0)
        return false;
    for (const auto& [otra, una] : descargas)
        if (una->paquete == paquete)
            return false;
    auto una = std::make_unique<Una>();
    una->paquete = paquete;
    // The entry lives on the heap, so the pointer stays good when its owner moves into the map,
    // and later out of it until the thread is joined.
    auto* puntero = una.get();
    ++corriendo;
    descargas.emplace(etiqueta, std::move(una));
    // Started under the lock: the thread needs it to set `terminada`, so nobody can see the entry
    // finished before `hilo` is assigned.
    puntero->hilo = std::thread(
        [this, puntero, traer = std::move(traer)]
        {
            auto hecha = traer([puntero] { return puntero->abandonada.load(); });
            std::unique_ptr<plataforma::CandadoDeArchivo> candado;
            if (hecha.resultado.archivo.isNotEmpty())
            {
                // Taken before `terminada` is set, so the package is not announced while its lock
                // is still to be tried.
                candado = std::make_unique<plataforma::CandadoDeArchivo>(
                    candadoDeDesempaquetado(juce::File(hecha.resultado.archivo)));
                candado->intentar();
            }
            {
                std::lock_guard<std::mutex> fin(cerrojo);
                puntero->hecha = std::move(hecha);
                puntero->candado = std::move(candado);
                puntero->terminada = true;
                --corriendo;
            }
            cambio.notify_all();
            if (alTerminarUna)
                alTerminarUna();
        });
    return true;
}

bool DescargasALaVez::empezada(const juce::String& etiqueta) const
{
    std::lock_guard<std::mutex> cierre(cerrojo);
    return descargas.count(etiqueta) > 0;
}

std::optional<DescargasALaVez::Hecha> DescargasALaVez::recoger(const juce::String& etiqueta)
{
    std::unique_ptr<Una> una;
    {
        std::unique_lock<std::mutex> cierre(cerrojo);
        const auto donde = descargas.find(etiqueta);
        if (donde == descargas.end())
            return std::nullopt;
        auto* puntero = donde->second.get();
        cambio.wait(cierre, [puntero] { return puntero->terminada; });
        una = std::move(donde->second);
        descargas.erase(donde);
    }
    // Joined outside the lock, as the thread may still be running `alTerminarUna`.
    if (una->hilo.joinable())
        una->hilo.join();
    return std::move(una->hecha);
}

void DescargasALaVez::descartar(const juce::String& etiqueta)
{
    {
        std::lock_guard<std::mutex> cierre(cerrojo);
        const auto donde = descargas.find(etiqueta);
        if (donde == descargas.end())
            return;
        // The flag is set under the lock, which is released before `recoger` takes it again: this
        // mutex cannot be locked twice by one thread.
        donde->second->abandonada = true;
    }
    if (const auto hecha = recoger(etiqueta); hecha && hecha->resultado.archivo.isNotEmpty())
        juce::File(hecha->resultado.archivo).deleteFile();
}

bool DescargasALaVez::alguna() const
{
    std::lock_guard<std::mutex> cierre(cerrojo);
    return !descargas.empty();
}

bool DescargasALaVez::llena() const
{
    std::lock_guard<std::mutex> cierre(cerrojo);
    return cerrando || corriendo >= maximo;
}

} // namespace center
