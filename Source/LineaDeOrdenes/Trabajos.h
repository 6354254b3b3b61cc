#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The command line's jobs, run by the window's installer (its queue, worker,
// preparation, executor and elevated batch) on a message loop of their own.
namespace center::ordenes
{

enum class ClaseDeTrabajo
{
    instalar,
    actualizar,
    desinstalar,
    mover,
    revertir,
    desactivar,
    activar,
};

struct Trabajo
{
    ClaseDeTrabajo clase = ClaseDeTrabajo::instalar;
    juce::String sku, nombre, version;
    juce::int64 tamano = 0;
    juce::var peticion;         // instalar, actualizar, mover: the page's `instalar` argument
    juce::StringArray bundles;  // desinstalar: each name it is removed under, the current one first
    juce::String bundle;        // mover, revertir, desactivar, activar
    juce::String versionAntes;  // what is installed now, when something is
    juce::StringArray carpetas; // the folders the job writes in or removes from
    // revertir: the version asked for (empty: the newest kept one).
    juce::String versionPedida;

    // Left alone, with the reason (already current, not installed, held): no job runs.
    bool omitido = false;
    bool retenido = false; // left alone because the user holds its version
    // The outcome.
    bool terminado = false;
    bool yaEstaba = false; // the job found the version in place once it held the lock
    juce::String error;
};

// Exit codes of the command line.
enum CodigoDeSalida : int
{
    salidaBien = 0,
    salidaUsoIncorrecto = 1,
    salidaTrabajoFallido = 2,
    salidaSinCatalogo = 3,
    salidaColgado = 129,
    salidaInterrumpido = 130,
    salidaTerminado = 143,
};

// Runs every job that is not left alone, showing progress (bars on a
// terminal, one JSON line per event with `json`), then reports each outcome
// and, with `json`, a final summary. The exit code: 0, 2 when a job failed,
// or the signal's code when the system asked the program to end.
int ejecutarTrabajos(std::vector<Trabajo>& trabajos, bool json, const juce::String& carpeta);

// The command's verb for a kind of job: "instalar", "actualizar", "desinstalar", "mover".
juce::String verbo(ClaseDeTrabajo clase);

// The summary line of a run that ended before any job, with its sentence.
juce::var resumenSinTrabajos(int codigo, const juce::String& error);

// What happened to a job, in one word or two: "instalado", "actualizado",
// "desinstalado", "movido", "revertido", "desactivado", "activado", "al día",
// "retenido", "no estaba instalado", "error", "sin terminar".
juce::String resultadoDe(const Trabajo& trabajo);

} // namespace center::ordenes
