// Prepares two install jobs (download, unpacking, planning) and runs them as one
// elevated batch, as an unprivileged user, into a computer-wide folder that
// user cannot write. The stand-in for pkexec counts
// its calls and gains root through the sudo rule of scripts/probar.d/elevacion.sh,
// exporting PKEXEC_UID as pkexec does; this same program is the elevated copy.
#include "Ataques.h"
#include "ListaDePrueba.h"
#include "PaqueteDePrueba.h"

#include "Motor/Archivos/LoteElevado.h"
#include "Plataforma/Elevacion.h"
#include "Plataforma/Resumen.h"
#include "Motor/Trabajos/Preparacion.h"
#include "Motor/EstadoLocal/Ubicaciones.h"

#include <httplib.h>
#include <juce_core/juce_core.h>

#include <chrono>
#include <thread>

#include <cstdio>
#include <cstdlib>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace center;

namespace
{
// Exit status for a run that could test nothing: not root, no test user, no sudo rule for this
// binary, or `admitir` saying no. It differs from the 0 of a pass and the 1 that `fallar` gives.
constexpr int codigoSaltada = 77;
const char* const usuario = "velmorand-prueba";

// Returns 1 so that a caller can either return it as the exit status or add it to a count of
// failures.
int fallar(const juce::String& motivo)
{
    std::fprintf(stderr, "FALLO: %s\n", motivo.toRawUTF8());
    return 1;
}

// The `&&` skips the write when the folder cannot be made. Line ends are forced to "\n" because
// one of the files written is a shell script, whose first line would not work with a carriage
// return.
bool escribir(const juce::File& archivo, const juce::String& texto)
{
    return archivo.getParentDirectory().createDirectory() &&
           archivo.replaceWithText(texto, false, false, "\n");
}

// What the unprivileged user does: two jobs, one batch, one prompt.
int comoUsuario(const juce::File& raiz)
{
    // The variables are set in the forked child only, before any call into the program, so that
    // every folder it looks up lies under `raiz`.
    const auto sistema = raiz.getChildFile("sistema");
    ::setenv("HOME", raiz.getChildFile("casa").getFullPathName().toRawUTF8(), 1);
    ::setenv("XDG_RUNTIME_DIR", raiz.getChildFile("runtime").getFullPathName().toRawUTF8(), 1);
    ::setenv("VELMORAND_VST3_SISTEMA", sistema.getFullPathName().toRawUTF8(), 1);
    ::setenv("VELMORAND_CUENTA", raiz.getChildFile("casa/cuenta").getFullPathName().toRawUTF8(), 1);
    const auto path = raiz.getChildFile("bin").getFullPathName() + ":/usr/sbin:/usr/bin:/sbin:/bin";
    ::setenv("PATH", path.toRawUTF8(), 1);
    ::unsetenv("VELMORAND_PRUEBA_UAC");
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("TMPDIR");

    // If this user could write the folder, the jobs would need no permission and the count of
    // prompts below would prove nothing.
    if (!necesitaAdmin(sistema.getFullPathName()))
        return fallar("el usuario de prueba puede escribir en " + sistema.getFullPathName());

    // The computer-wide folder is the chosen install folder.
    if (!escribir(raiz.getChildFile("casa/.config/Velmorand/Center/config.json"), "{\"modo\": \"sistema\"}"))
        return fallar("no se pudo escribir la configuración");

    // The package on a loopback server: a bundle one level down.
    const auto zip = paqueteDePrueba::zipDelBundle();
    // The handler captures this string by reference and runs on the server's thread, so it is
    // declared before the server and outlives it.
    const std::string paquete(static_cast<const char*>(zip.getData()), zip.getSize());
    httplib::Server servidor;
    servidor.Get("/paquete.zip", [&](const httplib::Request&, httplib::Response& r)
                 { r.set_content(paquete, "application/zip"); });
    // The maker's list vouches for both, as the service's does.
    lista_de_prueba::Publicacion publicacion;
    plataforma::ResumenSha256 resumen;
    resumen.anadir(zip.getData(), zip.getSize());
    const auto huella = resumen.terminar();
    for (const auto* nombre : {"Alfa.vst3", "Beta.vst3"})
    {
        // "Alfa.vst3" gives the sku "alfa". The jobs below derive theirs in the same way, and the
        // two must agree for the list to vouch for the job.
        const auto sku = juce::String(nombre).upToFirstOccurrenceOf(".", false, false).toLowerCase();
        publicacion.anadir(
            {sku, juce::String(nombre), "1.0.0", huella, static_cast<juce::int64>(zip.getSize())});
    }
    publicacion.servirEn(servidor);
    // The port is known as soon as the bind returns, before the thread starts to listen, so the
    // jobs' addresses can be built from it.
    const int puerto = servidor.bind_to_any_port("127.0.0.1");
    std::thread hilo([&] { servidor.listen_after_bind(); });
    while (!servidor.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // Both jobs are prepared as the worker would: downloaded, unpacked, planned
    // for a folder the probe finds closed to this user.
    std::vector<TareaPreparada> pendientes;
    for (const auto* nombre : {"Alfa.vst3", "Beta.vst3"})
    {
        Tarea t;
        t.clase = claseInstalar;
        t.etiqueta = t.datos.sku =
            juce::String(nombre).upToFirstOccurrenceOf(".", false, false).toLowerCase();
        // Both jobs name the same Plug.vst3 inside the same package, yet each must arrive under
        // its own bundle name, which the checks after the batch look for.
        t.bundle = t.datos.bundle = nombre;
        t.datos.ruta = "Plug.vst3";
        t.datos.servicio = "http://127.0.0.1:" + juce::String(puerto);
        t.datos.url = t.datos.servicio + "/paquete.zip";
        t.datos.version = "1.0.0";
        t.datos.sha256 = huella;
        auto p = preparar(t, Seguimiento{});
        // Root is handed the package and the signed list, never the unpacked tree.
        if (p.error.isNotEmpty() || !p.requiereAdmin || p.carpetaDestino != sistema.getFullPathName() ||
            p.operaciones.empty() || p.operaciones.front().tipo != "paquete")
        {
            // The thread has to be joined on this early way out too: destroying a joinable
            // std::thread ends the process.
            servidor.stop();
            hilo.join();
            return fallar(juce::String(nombre) + ": preparado con error «" + p.error + "» en " +
                          p.carpetaDestino);
        }
        pendientes.push_back(p);
    }
    // The server stops before the batch runs, so the batch has to manage with what `preparar` left
    // on disk.
    servidor.stop();
    hilo.join();

    // One message comes back for each job, in the order of `pendientes`, and an empty one means
    // success.
    const auto mensajes = ejecutarLote(pendientes, Seguimiento{}, nullptr);
    // The temporary folders, their locks and the files meant for root go first, since the check of
    // the work folder below accepts no entry at all.
    for (auto& p : pendientes)
    {
        juce::File(p.carpetaTemporal).deleteRecursively(false);
        p.candadoTemporal.reset();
        for (const auto& a : p.archivosParaRoot)
            juce::File(a).deleteFile();
    }
    // Failures are added up instead of returned at once, so one run reports every bundle and
    // leftover that is wrong.
    int fallos = 0;
    for (size_t i = 0; i < mensajes.size(); ++i)
        if (mensajes[i].isNotEmpty())
            fallos += fallar(pendientes[i].bundle + ": " + mensajes[i]);
    for (const auto* nombre : {"Alfa.vst3", "Beta.vst3"})
        if (!sistema.getChildFile(nombre).getChildFile("Contents/Resources/moduleinfo.json").existsAsFile())
            fallos += fallar(juce::String(nombre) + " no llegó a " + sistema.getFullPathName());
    const auto trabajo = carpetaDeTrabajo();
    if (trabajo.getNumberOfChildFiles(juce::File::findFilesAndDirectories) != 0)
        fallos += fallar("quedaron archivos en " + trabajo.getFullPathName());
    const auto llamadas = juce::File(juce::String(std::getenv("VELMORAND_CUENTA"))).loadFileAsString();
    if (llamadas != "1\n")
        fallos += fallar("el permiso se pidió " + juce::String(llamadas.length() / 2) + " veces, no una");
    return fallos == 0 ? 0 : 1;
}
} // namespace

int main(int argc, char** argv)
{
    // The elevated copy enters here, so this branch stands before the checks for the user and the
    // sudo rule. Its exit status is the result of the plan.
    if (argc == 3 && esOpcionDeOperaciones(juce::String(argv[1])))
    {
        const juce::File plan(juce::String::fromUTF8(argv[2]));
        armarCambios(plan);
        return ejecutarPlan(plan);
    }
    const bool soloAtaques = argc == 2 && juce::String(argv[1]) == "ataques";

    if (::geteuid() != 0)
    {
        std::printf("SALTADA: hace falta root para cambiar al usuario %s\n", usuario);
        return codigoSaltada;
    }
    const auto* pw = ::getpwnam(usuario);
    const auto yo = juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName();
    bool hayRegla = false;
    // The rule must hold this program's full path followed by the option; one written for a binary
    // in another build folder does not count.
    for (const auto& f :
         juce::File("/etc/sudoers.d").findChildFiles(juce::File::findFiles, false, "velmorand-prueba*"))
        hayRegla = hayRegla || f.loadFileAsString().contains(yo + " --velmorand-operaciones");
    if (pw == nullptr || !hayRegla)
    {
        std::printf("SALTADA: falta el usuario %s o su regla de sudo para %s; "
                    "ejecuta scripts/probar.d/elevacion.sh con la carpeta de compilación\n",
                    usuario, yo.toRawUTF8());
        return codigoSaltada;
    }
    const uid_t uid = pw->pw_uid;
    const gid_t gid = pw->pw_gid;
    if (soloAtaques)
        return ataques(juce::File(yo), uid, gid);
    // The empty list only asks whether this build reads the test list, before any folder exists.
    // The real folder is admitted further down, once its path is known.
    if (!admitir({}))
        return codigoSaltada;
    olvidarListasAceptadas();

    // mkdtemp writes the final name over the X's, so this must be a writable array. It creates the
    // folder with mode 0700, and the chmod below lets the test user pass through it.
    char plantilla[] = "/tmp/velmorand-elevacion-XXXXXX";
    if (::mkdtemp(plantilla) == nullptr)
        return fallar("mkdtemp");
    const juce::File raiz(plantilla);
    ::chmod(plantilla, 0755);
    const auto sistema = raiz.getChildFile("sistema");
    const auto casa = raiz.getChildFile("casa");
    const auto runtime = raiz.getChildFile("runtime");
    const auto bin = raiz.getChildFile("bin");
    // All four start out owned by root. Only `casa` and `runtime` are handed to the user below;
    // `sistema` must stay closed to that user.
    for (const auto& f : {sistema, casa, runtime, bin})
        f.createDirectory();
    // The administrator admits the test's computer-wide folder.
    admitir({sistema});
    ::chown(casa.getFullPathName().toRawUTF8(), uid, gid);
    ::chown(runtime.getFullPathName().toRawUTF8(), uid, gid);
    ::chmod(runtime.getFullPathName().toRawUTF8(), 0700);

    // `id -u` runs before sudo, so it yields the calling user and not root. With -n, sudo fails
    // instead of waiting for a password.
    const auto pkexec = bin.getChildFile("pkexec");
    escribir(pkexec, "#!/bin/sh\n"
                     "# Stands in for pkexec: counts the prompt, then gains root through sudo.\n"
                     "echo 1 >> \"$VELMORAND_CUENTA\"\n"
                     "PKEXEC_UID=$(id -u)\n"
                     "export PKEXEC_UID\n"
                     "exec sudo -n \"$@\"\n");
    ::chmod(pkexec.getFullPathName().toRawUTF8(), 0755);

    // Dropping root cannot be undone within a process, so a child does it while the parent keeps
    // the rights needed to clean up.
    const pid_t hijo = ::fork();
    if (hijo == 0)
    {
        // The groups go first: after setuid the process no longer has the right to change them.
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(fallar("no se pudo cambiar de usuario"));
        ::_exit(comoUsuario(raiz));
    }
    int estado = 0;
    ::waitpid(hijo, &estado, 0);
    // Everything is removed before the child's status is looked at, so a failed run leaves no
    // folder, list or record behind either.
    raiz.deleteRecursively(false);
    juce::File(plataforma::dondeSeAdmitenCarpetas()).deleteFile();
    olvidarListasAceptadas();
    if (!WIFEXITED(estado))
        return fallar("el proceso del usuario no terminó bien");
    if (WEXITSTATUS(estado) == 0)
        std::printf("Dos trabajos, un permiso: los bundles están en la carpeta del sistema.\n");
    return WEXITSTATUS(estado);
}
