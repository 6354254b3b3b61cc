#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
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
    sinAgente = 3,   // nobody could ask: no authentication agent, or no authority to ask
    abandonado = 4,  // this program stopped waiting (it is ending): the prompt, and the copy it
                     // starts if allowed, go on alone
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
// started, with the code `sinRespuestaAlPermiso`. Once `dejarDeEsperar`
// answers true (it is asked a few times a second) the wait ends with
// `abandonado` at once; nothing of the prompt or the copy is stopped.
Lanzamiento ejecutarElevado(const juce::File& programa, const juce::StringArray& parametros,
                            void* ventanaPadre, const std::function<bool()>& dejarDeEsperar = {});
inline constexpr int msEntreVistazos = 100;

// Whether a running process has this file among its arguments (the plan of
// an elevated copy, or of the pkexec that will start it); none when the
// system does not let this user see every process's arguments.
std::optional<bool> algunProcesoNombra(const juce::File& archivo);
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

// The folders an administrator chose for the elevated copy: on Linux the
// build's computer-wide VST3 folder and the lines of the build's list file
// (`/etc/velmorand-center/carpetas` by default), read only when that file is a
// regular file of root's that nobody else may write, reached without links;
// on Windows `Common Files\VST3` and the list in the registry value
// HKLM\SOFTWARE\Velmorand\Center\Carpetas, read only when only
// administrators may change that key. Never the user's configuration or
// environment.
juce::Array<juce::File> carpetasDelEquipo();

// Where an administrator adds a folder to that list, for the user's sentence.
juce::String dondeSeAdmitenCarpetas();

// Root's own record of small facts that no user may rewrite (the newest
// signed package list the elevated copy has accepted). On Linux: files in the
// build's state folder (`/var/lib/velmorand-center` by default), which is made
// 0700 when its parent exists and used only when it and its parent are root's
// and writable by nobody else, reached without links; it is held with an
// exclusive lock while open, so elevated copies take turns. On Windows: the
// values of HKLM\SOFTWARE\Velmorand\Center, used only while only
// administrators may change that key.
class RegistroDelEquipo
{
public:
    virtual ~RegistroDelEquipo() = default;
    // The text kept under `nombre` (at most 4 KiB of UTF-8); nothing when
    // there is none or it is not root's.
    virtual std::optional<juce::String> leer(const juce::String& nombre) const = 0;
    // Replaces it whole (a new file renamed over the old one); false on failure.
    virtual bool escribir(const juce::String& nombre, const juce::String& texto) = 0;
};

// Null when the record cannot be reached or made as described.
std::unique_ptr<RegistroDelEquipo> abrirRegistroDelEquipo();

// Where that record is, for documentation and tests.
juce::String dondeGuardaElEquipo();

// The elevated copy's store of the bundles it replaced or turned off in those
// folders (root's, outside every one of them): the build's folder on Linux
// (`/var/lib/velmorand-center` by default); none on Windows yet.
juce::File almacenDelEquipo();

// A folder opened once through descriptors (on Windows: handles that keep
// every step from being renamed), so that swapping a step for a link later
// changes nothing. `ruta()` names the opened folder itself (on Linux through
// /proc/self/fd), for the walks below it.
class CarpetaAnclada
{
public:
    virtual ~CarpetaAnclada() = default;
    virtual juce::File ruta() const = 0;
};

enum class Anclaje
{
    anclada,   // opened
    falta,     // a step is missing, and it was not to be created
    rechazada, // outside the admitted folders, a link, or a step a user owns or may write
};

// Opens `carpeta`, which must be one of `admitidas` or lie beneath one, every
// step reached without following links (openat2 with RESOLVE_BENEATH and
// RESOLVE_NO_SYMLINKS where the kernel has it, else an O_NOFOLLOW walk) and
// every step, the admitted folder included, root's and writable by nobody
// else. With `crear`, missing steps below the admitted folder (and the
// admitted folder itself, when its parent exists) are made, 0755.
Anclaje anclarCarpeta(const juce::File& carpeta, const juce::Array<juce::File>& admitidas, bool crear,
                      std::unique_ptr<CarpetaAnclada>& anclada);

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

    // The user the copy acts for: on Linux `usuarioPorQuienActua`; on
    // Windows, for the copy the prompt started (`copiaElevada`), the owner of
    // this folder (the relative identifier of its SID), as the elevated copy
    // runs under a token that need not be the asking user's and knows no other
    // sign of who asked. Nothing when the copy acts for itself.
    std::optional<juce::int64> paraQuien(bool copiaElevada) const;

    // The plan's text, when it may be trusted: a regular file (not a link),
    // owned by the user who asked for the elevation and writable by nobody
    // else. Nothing otherwise.
    std::optional<juce::String> leerPlan() const;

    // Replaces the file `nombre` in the folder with `texto` (through a
    // temporary file), handed to the user who asked for the elevation so that
    // the unprivileged side can read and delete it.
    bool escribirParaElUsuario(const juce::String& nombre, const juce::String& texto) const;

    // The file `nombre` of this folder (never through a link), when it is a
    // regular file of the user who asked that nobody else may write: its first
    // bytes, up to `maximo` + 1 (so that one past the bound shows), copied
    // into `destino`, a new file of this process's own with mode 0600. False
    // when the file may not be trusted or the copy fails.
    bool copiarDelUsuario(const juce::String& nombre, const juce::File& destino, juce::int64 maximo) const;

    // The folder `relativa` (steps below this folder, without "." or "..")
    // opened beneath it without following any link; null when that fails.
    std::unique_ptr<CarpetaAnclada> anclar(const juce::String& relativa) const;

private:
    juce::File plan;
    int descriptor = -1;
};

} // namespace center::plataforma
