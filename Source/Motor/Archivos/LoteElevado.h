#pragma once

#include "Plataforma/Elevacion.h"
#include "Motor/Trabajos/Seguimiento.h"
#include "Motor/Trabajos/Tareas.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <set>
#include <vector>

// Jobs that need administrator rights, run together as one plan by a second,
// elevated copy of the program behind a single prompt.
namespace center
{

// The command-line flag of the elevated copy, followed by the plan's path. It
// names the batch's kind, so that the administrator's prompt says what is
// asked: pkexec picks the program's polkit action by the executable and this
// first argument (com.velmorand.center.policy). Any of them runs the plan.
inline const char* const opcionDeOperaciones = "--velmorand-operaciones"; // installs and updates
inline const char* const opcionDeOperacionesMover = "--velmorand-operaciones-mover";
inline const char* const opcionDeOperacionesDesinstalar = "--velmorand-operaciones-desinstalar";
inline const char* const opcionDeOperacionesVarias =
    "--velmorand-operaciones-varias"; // jobs of several kinds

// One of the flags above, compared exactly.
bool esOpcionDeOperaciones(const juce::String& argumento);

// The flag for a batch of these jobs: their one kind, or "varias".
const char* opcionDelLote(const std::vector<TareaPreparada>& pendientes);

// The elevated copy refuses plans longer than this.
constexpr int operacionesMaximasPorPlan = 500;

// Starts the elevated copy and waits for it: the program, its parameters and
// the parent window. The real one is plataforma::ejecutarElevado.
using Lanzador =
    std::function<plataforma::Lanzamiento(const juce::File&, const juce::StringArray&, void* ventanaPadre)>;

// Runs the parked jobs as one batch: "permiso" for each, one plan file (each
// job's operations in the group of its position), the elevated copy, the
// result file read back and both files deleted. One final message per job,
// in order; empty text for success.
// When the thread is asked to stop while the real elevated copy is awaited
// (the program is closing), the wait ends at once and `abandonado` is set:
// the plan and the files the copy reads stay for it (named in the plan's
// "restos" file, beside it), this process does nothing more of the jobs, and
// the next start removes them all once no process names the plan.
std::vector<juce::String> ejecutarLote(const std::vector<TareaPreparada>& pendientes,
                                       const Seguimiento& seguimiento, void* ventanaPadre,
                                       const Lanzador& lanzador = {}, bool* abandonado = nullptr);

// Removes the plans of batches no process is running any more (an elevated
// copy this program stopped waiting for, once it has ended), with their
// result and "restos" files and what those name; adds to `enUso` what the
// plans still running keep. Called with the engine lock held, so a batch
// of a live copy is never between writing its plan and starting its copy.
void limpiarPlanesDejados(const juce::File& carpetaDeTrabajo, std::set<juce::String>& enUso);

// Splits a job that needs rights between the elevated copy and this process,
// which does everything in folders `requiereAdminEn` finds open to it: root
// never writes in a user's folder, and never copies from one. A move out of a
// folder that needs rights is copied here first and only removed by root; a
// move into one must already be a "paquete" (the signed package root places)
// followed by the removal of the user's copy, done here after; a plain "mover"
// into it fails. Then, before any prompt,
// a folder that needs rights and is not among `admitidas` fails the job with
// a sentence saying so and how an administrator admits it. The error's text,
// empty when the job may go to the batch.
juce::String repartirTrabajo(TareaPreparada& tarea,
                             const std::function<bool(const juce::String&)>& requiereAdminEn,
                             const juce::Array<juce::File>& admitidas);

// The elevated copy's whole work: reads the plan, carries it out and writes the
// result file beside it. The exit code: 0, 1 for a plan it refuses, or the
// first failing operation's code. `copiaElevada`: started by the prompt (the
// operations mode), which on Windows is what tells the copy it acts for the
// plan folder's owner; on Linux pkexec says so.
int ejecutarPlan(const juce::File& plan, bool copiaElevada = false);

// The plan file's document, and the result file's place for a plan.
juce::var documentoDePlan(const std::vector<Operacion>& operaciones);
juce::File archivoDeResultado(const juce::File& plan);

// The codes of a result file; nothing when it is missing or malformed.
std::optional<std::vector<int>> leerCodigos(const juce::File& resultado);

// The final message of each job for a launch outcome: `mensajeDelLote` when
// the batch itself failed, else the job's slice of `codigos`.
std::vector<juce::String> mensajesDelLote(const std::vector<TareaPreparada>& pendientes,
                                          plataforma::ResultadoDeLanzamiento resultado,
                                          const juce::String& mensajeDelLote,
                                          const std::optional<std::vector<int>>& codigos);

} // namespace center
