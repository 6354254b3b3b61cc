#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// Running a copy of the program with administrator rights, and what that copy
// must check before it trusts its plan.
namespace center::plataforma
{

enum class ResultadoDeLanzamiento : int
{
    terminado = 0,   // the copy ran and ended
    rechazado = 1,   // the user refused the prompt
    sinArrancar = 2, // the copy could not be started
};

struct Lanzamiento
{
    ResultadoDeLanzamiento resultado = ResultadoDeLanzamiento::terminado;
    int codigo = 0; // the system's error number when it could not start
};

// Starts `programa` with `parametros` with administrator rights (on Linux
// through pkexec, on Windows through the consent prompt) and waits for it
// without a time limit once it runs. `ventanaPadre` is the native window the
// prompt belongs to, or null. On Windows a prompt nobody answers within
// `minutosParaElPermiso` (it may be behind other windows) counts as not
// started, with the code `sinRespuestaAlPermiso`.
Lanzamiento ejecutarElevado(const juce::File& programa, const juce::StringArray& parametros,
                            void* ventanaPadre);
inline constexpr int minutosParaElPermiso = 5;
inline constexpr int sinRespuestaAlPermiso = 1460; // the system's ERROR_TIMEOUT

// The user this process acts for: on Linux, when it runs as root started by
// pkexec for another user, that user's number (PKEXEC_UID). Nothing when it
// runs for itself (root's own tool, any ordinary process, Windows).
std::optional<juce::int64> usuarioPorQuienActua();

// The home folder the system's user database gives that user; nothing when
// there is none.
std::optional<juce::File> carpetaPersonalDe(juce::int64 usuario);

// A file below the user's home folder (the steps after it, each one a real
// folder of that user, never a link), when it is a regular file of that user
// that nobody else may write. Nothing otherwise, or on Windows.
std::optional<juce::String> leerArchivoDe(juce::int64 usuario, const juce::StringArray& pasos);

// The path is a real folder (not a link) owned by that user.
bool esCarpetaDe(const juce::File& carpeta, juce::int64 usuario);

// The folder that holds a plan, opened once: the plan is read and the result
// written through it, so a folder swapped for a link meanwhile is never
// followed.
class CarpetaDelPlan
{
public:
    explicit CarpetaDelPlan(const juce::File& plan);
    ~CarpetaDelPlan();
    CarpetaDelPlan(const CarpetaDelPlan&) = delete;
    CarpetaDelPlan& operator=(const CarpetaDelPlan&) = delete;

    // The folder's path as it was opened.
    juce::File ruta() const;

    // A real folder (not a link) of the user who asked for the elevation, that
    // nobody else may write.
    bool esPrivadaDelUsuario() const;

    // The plan's text, when it may be trusted: a regular file (not a link),
    // owned by the user who asked for the elevation and writable by nobody
    // else. Nothing otherwise.
    std::optional<juce::String> leerPlan() const;

    // Replaces the file `nombre` in the folder with `texto` (through a
    // temporary file), handed to the user who asked for the elevation so that
    // the unprivileged side can read and delete it.
    bool escribirParaElUsuario(const juce::String& nombre, const juce::String& texto) const;

private:
    juce::File plan;
    int descriptor = -1;
};

} // namespace center::plataforma
