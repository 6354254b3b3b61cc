#pragma once

#include "Motor/Trabajos/Tareas.h"
#include "Plataforma/Candado.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <set>

namespace center
{

struct ResultadoDeDesempaquetado
{
    juce::String origen; // the bundle folder inside the unpack folder
    juce::String error;
    // Held for as long as the unpack folder may be needed (the job keeps it
    // while it waits for an elevated batch without the engine lock): the
    // cleanup of another copy leaves a folder whose lock is held.
    std::shared_ptr<plataforma::CandadoDeArchivo> candado;
};

// Unpacks the verified package into a fresh folder beside it in the work folder (its path
// goes into `carpetaTemporal` first, so that the job's end removes whatever was
// written; its lock is taken before it is made), deletes the package (unless
// `conservar`: the elevated copy is to unpack it again itself) and finds the
// bundle named by `ruta` or `bundle`.
// A `parar` that answers true ends the unpacking with "Cancelado." between
// entries and between reads.
// With `alLado` (a name that does not exist yet, beside the bundle's place on
// the same file system) only the bundle is unpacked, straight into it, with
// the free space checked there: placing it is then a rename, and each byte
// is written once. No lock: the engine lock covers it until it is placed.
ResultadoDeDesempaquetado desempaquetar(const Tarea& tarea, const juce::File& archivo,
                                        juce::String& carpetaTemporal,
                                        const std::function<bool()>& parar = {}, bool conservar = false,
                                        const juce::File& alLado = {});

// "nuevo-" + the sku's lower-case letters, digits, "-" and "_" + "-" + the time.
juce::String nombreDeCarpetaDeDesempaquetado(const juce::String& sku, juce::int64 milisegundos);

// The lock file of an unpack folder, or of a package downloaded ahead of its
// job: its name + ".candado", beside it.
juce::File candadoDeDesempaquetado(const juce::File& carpeta);

// What a copy of the program that died mid-job left in the work folder: unpack
// folders whose lock no one holds (and such locks' files), and downloaded
// packages older than two minutes (the mirror, which downloads without the
// engine lock, moves its own away at once). Partial downloads, the engine
// lock and anything else are left alone. Called with the engine lock held.
void limpiarRestosDeTrabajo(const juce::File& carpeta, const std::set<juce::String>& conservar = {});

// Free space where the folder is, or would be once created (its nearest
// existing ancestor's file system).
juce::int64 espacioLibreEn(juce::File carpeta);

// Before a download: the sentence that refuses a package whose bundle cannot
// fit in `carpeta` with `libre` bytes free, judged by the package's signed
// size less a tenth (what a ZIP's own headers may take at most for a bundle
// of real files); empty when it may fit. Unpacking checks the exact sizes.
juce::String faltaLugarPara(juce::int64 tamanoDelPaquete, const juce::File& carpeta, juce::int64 libre);

// A relative path inside an archive or package, with "/" or "\" separators and
// "." and ".." resolved; nothing when it is absolute, empty or climbs out.
std::optional<juce::StringArray> segmentosInternos(const juce::String& ruta);

// Extracts every entry of a ZIP archive into `destino`, which must not exist
// yet. Refuses (before writing anything) link entries, absolute names, names
// that climb out, names given twice, names and paths longer than a file system
// takes and nestings deeper than any bundle. Empty text on success, else the
// reason ("Cancelado." when `parar` answered true).
juce::String extraerZip(const juce::File& archivo, const juce::File& destino, bool& sinEntradas,
                        const std::function<bool()>& parar = {});

} // namespace center
