#pragma once

#include "Motor/Trabajos/Descarga.h"
#include "Plataforma/Candado.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace center
{

// The most transfers the installer runs at once, and how many when the
// configuration says nothing.
inline constexpr int maximoDeDescargasALaVez = 4;

// Downloads the packages of install jobs while earlier jobs are still being
// downloaded, unpacked or placed, a few at a time, each on a thread of its
// own. Unpacking and placing stay on the installer's worker, one job at a
// time: this only hands it a package that is already here. The package's
// file stays locked (`<package>.candado`) until it is claimed, so that the
// work folder's cleanup spares it however long it waits for its turn
// (`candadoDeDesempaquetado`).
class DescargasALaVez
{
public:
    // What the thread runs for one job: the signed-list check and the
    // download, which gives up when `abandonada` answers true. `sha256` is the
    // digest the package was checked against.
    struct Hecha
    {
        ResultadoDeDescarga resultado;
        juce::String sha256;
        bool cortada = false; // stopped by a stop, a cancel or being abandoned, not by a fault
    };
    using Traer = std::function<Hecha(const std::function<bool()>& abandonada)>;

    // `alTerminarUna` runs on the finished download's thread, with no lock of
    // this object held: the owner may start the next one from it.
    DescargasALaVez(int maximo, std::function<void()> alTerminarUna);
    // Waits for every transfer (the owner has asked them to stop first) and
    // removes the packages nobody claimed.
    ~DescargasALaVez();

    DescargasALaVez(const DescargasALaVez&) = delete;
    DescargasALaVez& operator=(const DescargasALaVez&) = delete;

    // Starts the download of the job `etiqueta` when fewer than the maximum
    // are under way; true when it is started. Not when it was started already,
    // nor while an unclaimed one has the same `paquete` (its digest: two
    // transfers of one package would share one partial file).
    bool empezar(const juce::String& etiqueta, const juce::String& paquete, Traer traer);

    bool llena() const;

    // True while some download is started and not yet claimed.
    bool alguna() const;

    // True when the job's download was started and not claimed yet.
    bool empezada(const juce::String& etiqueta) const;

    // Waits for the job's download and hands it over; nothing when it was
    // never started. The package's lock is let go: the caller unpacks it at once.
    std::optional<Hecha> recoger(const juce::String& etiqueta);

    // For a job that ended without claiming its download: the transfer is
    // told to give up, waited for, and its package removed.
    void descartar(const juce::String& etiqueta);

private:
    struct Una
    {
        std::thread hilo;
        juce::String paquete;
        std::atomic<bool> abandonada{false};
        bool terminada = false;
        Hecha hecha;
        std::unique_ptr<plataforma::CandadoDeArchivo> candado;
    };

    const int maximo;
    std::function<void()> alTerminarUna;
    mutable std::mutex cerrojo;
    std::condition_variable cambio;
    std::map<juce::String, std::unique_ptr<Una>> descargas;
    int corriendo = 0;
    bool cerrando = false;
};

} // namespace center
