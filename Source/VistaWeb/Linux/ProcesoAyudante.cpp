/*
 * Starts the helper process over two pipes, one for each direction, and reaps it at the end. The
 * launch moves the child's pipe ends to descriptors 3 and 4, gives it fresh signal settings and an
 * adjusted environment, and keeps the other ends for the caller, who owns them and must close
 * them. Ending only waits and, if needed, kills, so the caller has to tell the helper to quit
 * beforehand.
 */
#include "VistaWeb/Linux/ProcesoAyudante.h"

#include "Plataforma/Entorno.h"
#include "Plataforma/Rutas.h"

#include <juce_core/juce_core.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace center
{
namespace
{
// How long the helper may take to quit when told, before it is killed.
constexpr int esperaDeSalidaMs = 3000;
constexpr int pasoDeEsperaMs = 10;

juce::File rutaDelAyudante()
{
    // Only an absolute path replaces the default, which is relative to the executable:
    // /opt/x/bin/app leads to /opt/x/libexec/velmorand-center/velmorand-vista.
    auto otra = plataforma::variable("VELMORAND_VISTA");
    if (plataforma::esRutaAbsoluta(otra))
        return plataforma::archivoDeRuta(otra);
    return plataforma::ejecutableActual()
        .getParentDirectory()
        .getSiblingFile("libexec")
        .getChildFile("velmorand-center")
        .getChildFile("velmorand-vista");
}
} // namespace

std::optional<ProcesoDelAyudante> lanzarAyudante()
{
    int a[2], b[2];
    if (::pipe2(a, O_CLOEXEC) != 0)
        return std::nullopt;
    if (::pipe2(b, O_CLOEXEC) != 0)
    {
        ::close(a[0]);
        ::close(a[1]);
        return std::nullopt;
    }
    // The child's ends go above 3 and 4 first, so the moves below never
    // overwrite one another.
    const int leeHijo = ::fcntl(a[0], F_DUPFD_CLOEXEC, 10);
    const int escribeHijo = ::fcntl(b[1], F_DUPFD_CLOEXEC, 10);
    ::close(a[0]);
    ::close(b[1]);

    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_addopen(&acciones, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&acciones, 2, 1);
    // The copies made by dup2 lack close-on-exec, so 3 and 4 stay open in the helper while the
    // originals close.
    posix_spawn_file_actions_adddup2(&acciones, leeHijo, 3);
    posix_spawn_file_actions_adddup2(&acciones, escribeHijo, 4);

    posix_spawnattr_t atributos;
    posix_spawnattr_init(&atributos);
    sigset_t ninguna, porDefecto;
    sigemptyset(&ninguna);
    sigemptyset(&porDefecto);
    // Ignored signals and the signal mask survive exec; without this reset the helper would
    // inherit ours.
    for (int s : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD})
        sigaddset(&porDefecto, s);
    posix_spawnattr_setsigmask(&atributos, &ninguna);
    posix_spawnattr_setsigdefault(&atributos, &porDefecto);
    posix_spawnattr_setflags(&atributos, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> entorno;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e)
        if (std::strncmp(*e, "GDK_BACKEND=", 12) != 0)
            entorno.emplace_back(*e);
    entorno.emplace_back("GDK_BACKEND=x11");
    // These point into the strings of `entorno`, which must not grow from here on.
    std::vector<char*> punteros;
    for (auto& e : entorno)
        punteros.push_back(e.data());
    punteros.push_back(nullptr);

    std::string ruta = rutaDelAyudante().getFullPathName().toStdString();
    char* argumentos[] = {ruta.data(), nullptr};
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, ruta.c_str(), &acciones, &atributos, argumentos, punteros.data());
    posix_spawn_file_actions_destroy(&acciones);
    posix_spawnattr_destroy(&atributos);
    ::close(leeHijo);
    ::close(escribeHijo);
    if (error != 0)
    {
        ::close(a[1]);
        ::close(b[0]);
        return std::nullopt;
    }
    // Our copies of the child's ends are closed by now, so the helper's exit can show as end of
    // file on `desde`.
    return ProcesoDelAyudante{pid, a[1], b[0]};
}

void esperarAyudante(pid_t pid)
{
    int estado = 0;
    for (int esperado = 0; esperado < esperaDeSalidaMs; esperado += pasoDeEsperaMs)
    {
        // Zero means still running; a reaped child or an error ends the wait. At 10 ms a step,
        // 3000 ms allows 300 tries.
        if (::waitpid(pid, &estado, WNOHANG) != 0)
            return;
        juce::Thread::sleep(pasoDeEsperaMs);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &estado, 0);
}

} // namespace center
