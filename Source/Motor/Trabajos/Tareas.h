#pragma once

#include "Motor/Archivos/Operaciones.h"
#include "Plataforma/Vigencia.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// The installer's job records and the channel through which jobs report
// their progress to the page.
namespace center
{

struct DatosPlugin
{
    juce::String sku, nombre, url, sha256, bundle, ruta, archivo;
    // The service whose signed package list vouches for the package (its base
    // address); empty: the program's service (`direccionDelServicio`).
    juce::String servicio;
    juce::StringArray anteriores;
    // The catalogue's version (what the signed list must name); with `siHaceFalta` (the command line's
    // "instalar" and "actualizar") a job that finds it in place, decided on
    // the disk as it is once the engine lock is held, does nothing.
    juce::String version;
    bool siHaceFalta = false;
};

struct Tarea
{
    ClaseDeTarea clase = claseInstalar;
    DatosPlugin datos;
    juce::String etiqueta; // busy-list key and the sku of its events
    juce::String bundle;
    std::function<void(const juce::String&)> alTerminar; // desinstalar only
    // Raised by the installer's `cancelar`, from the message thread; every copy
    // of the job (queued, being prepared, waiting for rights) shares it.
    std::shared_ptr<std::atomic<bool>> cancelacion = std::make_shared<std::atomic<bool>>(false);

    bool cancelada() const { return cancelacion != nullptr && cancelacion->load(); }
};

struct TareaPreparada : Tarea
{
    std::vector<Operacion> operaciones;
    juce::String carpetaTemporal;
    std::shared_ptr<void> candadoTemporal; // held while `carpetaTemporal` may be needed
    juce::String carpetaDestino;
    bool requiereAdmin = false;
    bool yaEstaba = false; // nothing to do: the version asked for was in place
    juce::String error;
    // In a job that needs rights, what this process does in the user's own
    // folders once the elevated copy has done its part, or failed to.
    std::vector<Operacion> despues, siFalla;
    // Files in the work folder that the elevated copy reads (a package, a
    // signed list and its signature), deleted when the job ends.
    juce::StringArray archivosParaRoot;
};

// Delivers one `progreso` event to the page: sku, fase, avance, mensaje, tarea.
using Emisor = std::function<void(const juce::String&, const juce::String&, double, const juce::String&,
                                  const juce::String&)>;

// Posts deliveries to the message thread in order. Each delivery is guarded
// by the channel's `Vigencia` and does nothing once the owner has begun to go
// away.
class CanalDeProgreso
{
public:
    explicit CanalDeProgreso(Emisor emisor);
    ~CanalDeProgreso();

    CanalDeProgreso(const CanalDeProgreso&) = delete;
    CanalDeProgreso& operator=(const CanalDeProgreso&) = delete;

    // Callable from any thread.
    void avisarProgreso(const Tarea& tarea, const juce::String& fase, double avance,
                        const juce::String& mensaje = {}) const;

    // Runs `entrega` on the message thread unless the channel has been shut by then.
    void publicar(std::function<void()> entrega) const;

    // Drops every delivery from now on, including those already posted.
    void cerrar();

    bool abierto() const { return vigencia.sigue(); }

private:
    Vigencia vigencia;
    Emisor emisor;
};

// The `progreso` payload as the page receives it.
juce::var documentoDeProgreso(const juce::String& sku, const juce::String& fase, double avance,
                              const juce::String& mensaje, const juce::String& tarea);

} // namespace center
