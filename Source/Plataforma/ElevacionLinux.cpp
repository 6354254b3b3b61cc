/*
 * Starts a program as root through pkexec and gives a process acting for another user the checks
 * it needs before it trusts a folder or file. Folders are walked from an open descriptor without
 * following links, and owner and write bits are read from the descriptor itself, so what was
 * judged is what gets used. anclarCarpeta applies this to the admitted folders,
 * abrirRegistroDelEquipo to a locked state folder of root's, and CarpetaDelPlan to the files
 * beside the plan. The invoking user is taken from PKEXEC_UID. Several callers tell a missing
 * folder from a refused one by errno, so the helpers keep it intact.
 */
#include "Plataforma/Elevacion.h"
#include "Plataforma/DescriptorLinux.h"

#include "Plataforma/Entorno.h"
#include "Plataforma/Listado.h"
#include "Plataforma/Rutas.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#ifndef VELMORAND_VST3_SISTEMA
#error "VELMORAND_VST3_SISTEMA comes from the build"
#endif
#ifndef VELMORAND_CARPETAS_DEL_EQUIPO
#error "VELMORAND_CARPETAS_DEL_EQUIPO comes from the build"
#endif
#ifndef VELMORAND_ESTADO_DEL_EQUIPO
#error "VELMORAND_ESTADO_DEL_EQUIPO comes from the build"
#endif

extern char** environ;

namespace center::plataforma
{

namespace
{
// pkexec ends with these codes on its own account, so a program started through ejecutarElevado
// must not use 126 or 127 as its own exit status: it would be read as a refusal.
constexpr int pkexecDescartado = 126;
constexpr int pkexecNoAutorizado = 127;
constexpr off_t planMaximo = 16 * 1024 * 1024;

// Digits only and at most nine of them, so the largest value is 999999999. That fits uid_t and
// stays clear of its highest value, which calls such as fchown take as "leave unchanged". An empty
// text, "-1" or "+5" gives nothing.
std::optional<juce::int64> numeroDeUsuario(const juce::String& texto)
{
    const auto limpio = texto.trim();
    if (limpio.isNotEmpty() && limpio.containsOnly("0123456789") && limpio.length() < 10)
        return limpio.getLargeIntValue();
    return std::nullopt;
}

// The user on whose behalf we run: pkexec tells the program in PKEXEC_UID.
uid_t usuarioQueInvoca()
{
    if (const auto numero = numeroDeUsuario(variable("PKEXEC_UID")))
        return static_cast<uid_t>(*numero);
    // Without a usable PKEXEC_UID the real user answers, so unlike usuarioPorQuienActua this
    // yields somebody even when the program is not elevated.
    return ::getuid();
}

// Nobody but the owner may write the entry. With `grupoPrivado`, a group
// that is the user's own private group (as umask 002 leaves files) counts as
// the owner.
bool soloElDuenoEscribe(const struct stat& info, bool grupoPrivado)
{
    // Write permission for others is refused whatever `grupoPrivado` says; the exception below
    // concerns the group alone.
    if ((info.st_mode & S_IWOTH) != 0)
        return false;
    if ((info.st_mode & S_IWGRP) == 0)
        return true;
    if (!grupoPrivado)
        return false;
    // The group passes when it is the owner's primary group, lists no further members and bears
    // the owner's name. A 0664 file of ana:ana passes if nobody was added to ana; the same file in
    // a shared group such as users does not. An owner or group absent from the databases is
    // refused.
    const auto* pw = ::getpwuid(info.st_uid);
    const auto* gr = ::getgrgid(info.st_gid);
    return pw != nullptr && gr != nullptr && pw->pw_gid == info.st_gid && gr->gr_mem != nullptr &&
           gr->gr_mem[0] == nullptr && std::strcmp(gr->gr_name, pw->pw_name) == 0;
}

// The whole text of an open regular file of `usuario` that nobody else may
// write, when it is valid UTF-8 without NUL bytes.
std::optional<juce::String> leerSiEsDe(int fd, uid_t usuario, bool grupoPrivado = false)
{
    // The word struct is needed because stat is also a function, and the empty braces set every
    // field to zero.
    struct stat info
    {
    };
    // Judged on the open descriptor, not on the path, so replacing the file by name after this
    // test cannot change which file is read. A size of exactly planMaximo still passes.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != usuario ||
        !soloElDuenoEscribe(info, grupoPrivado) || info.st_size > planMaximo)
        return std::nullopt;
    // The limit goes along again because the file may grow between fstat and the read.
    const auto leidos = leerHastaElFinal(fd, static_cast<size_t>(planMaximo));
    if (!leidos)
        return std::nullopt;
    const auto& datos = *leidos;
    // The program writes these files in UTF-8; anything else is refused
    // unread, as stepping through malformed text reads past its end.
    const auto* bytes = static_cast<const char*>(datos.getData());
    const auto tamano = static_cast<int>(datos.getSize());
    if (!esUtf8Valido(bytes, datos.getSize()))
        return std::nullopt;
    return juce::String::createStringFromData(bytes, tamano); // skips a leading byte-order mark
}
// ---- folders opened without following links ----

// The steps of a relative path; nothing when one is empty, "." or "..".
std::optional<std::vector<std::string>> pasosRelativos(const juce::String& relativa)
{
    // "a/b" gives two steps, while "/a", "a//b" and "a/" hold an empty one and give nothing. An
    // empty text has no tokens at all and gives an empty list, not a refusal, so callers that need
    // at least one step must test for that themselves.
    juce::StringArray partes;
    partes.addTokens(relativa, "/", {});
    std::vector<std::string> pasos;
    for (const auto& p : partes)
    {
        if (p.isEmpty() || p == "." || p == "..")
            return std::nullopt;
        pasos.push_back(p.toStdString());
    }
    return pasos;
}

// Opens `relativa` beneath the open folder `base`, no step a link: openat2
// where the kernel has it (glibc 2.36 has no wrapper), else one step at a time
// with O_NOFOLLOW.
int abrirDebajo(int base, const juce::String& relativa, int banderas)
{
    // Remembered for the life of the process: once the kernel has answered ENOSYS, later calls go
    // straight to the walk by steps.
    static bool sinOpenat2 = false;
    if (!sinOpenat2)
    {
        // It must start zeroed, since openat2 rejects values it does not expect in the fields left
        // alone here, among them a mode without O_CREAT.
        struct open_how como
        {
        };
        como.flags = static_cast<__u64>(banderas | O_CLOEXEC | O_NOFOLLOW);
        // RESOLVE_BENEATH also refuses absolute paths and any ".." that would climb out of `base`;
        // the other two refuse links at every step, where O_NOFOLLOW looks at the last one only.
        como.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const auto fd = ::syscall(SYS_openat2, base, relativa.toRawUTF8(), &como, sizeof(como));
        // Any error but ENOSYS is the final answer. Falling through on the others would retry a
        // path the kernel has just refused, and would hide the ENOENT that abrirOCrear waits for.
        if (fd >= 0 || errno != ENOSYS)
            return static_cast<int>(fd);
        sinOpenat2 = true;
    }
    // openat has no rule against climbing out, so here the text itself must be free of "..".
    const auto pasos = pasosRelativos(relativa);
    if (!pasos || pasos->empty())
    {
        errno = EINVAL;
        return -1;
    }
    // The loop closes each folder once the next is open; starting from a duplicate keeps the
    // caller's `base` out of that.
    int actual = ::fcntl(base, F_DUPFD_CLOEXEC, 0);
    for (size_t i = 0; i < pasos->size() && actual >= 0; ++i)
    {
        const bool ultimo = i + 1 == pasos->size();
        // For "a/b/c", a and b are opened as plain folders and only c gets the caller's flags.
        const int siguiente = ::openat(actual, (*pasos)[i].c_str(),
                                       (ultimo ? banderas : O_RDONLY | O_DIRECTORY) | O_NOFOLLOW | O_CLOEXEC);
        // close may overwrite errno, and callers read it to tell missing from refused.
        const int error = errno;
        ::close(actual);
        actual = siguiente;
        errno = error;
    }
    return actual;
}

// Root's, and nobody else may write it: what root may write inside.
bool esDeRootCerrada(int fd)
{
    struct stat info
    {
    };
    // Stricter than soloElDuenoEscribe, with no exception for private groups: a root folder with
    // mode 0775 is refused even when its group is root.
    return ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == 0 &&
           (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Owns the descriptor and offers it as a path under /proc/self/fd, so code that works with paths
// reaches the open folder even after it is renamed. The path means something only in this process
// and while the object lives.
class AncladaLinux : public CarpetaAnclada
{
public:
    explicit AncladaLinux(int d) : fd(d) {}
    ~AncladaLinux() override { ::close(fd); }
    juce::File ruta() const override { return juce::File("/proc/self/fd/" + juce::String(fd)); }

private:
    int fd;
};

// The open folder, when /proc shows it (the walks below it go by that path);
// the descriptor is closed otherwise.
std::unique_ptr<CarpetaAnclada> anclada(int fd)
{
    if (fd < 0)
        return nullptr;
    // From here the object owns the descriptor, so each early return below closes it too.
    auto resultado = std::make_unique<AncladaLinux>(fd);
    struct stat porRuta
    {
    }, abierta{};
    // Device and inode must agree between the path and the descriptor. Without a working /proc the
    // path would fail or name something else.
    if (::stat(resultado->ruta().getFullPathName().toRawUTF8(), &porRuta) != 0 ||
        ::fstat(fd, &abierta) != 0 || porRuta.st_dev != abierta.st_dev || porRuta.st_ino != abierta.st_ino)
        return nullptr;
    return resultado;
}

// The folder `nombre` in `dentro`, made (0755, root's) when missing and
// `crear`; -1 with errno ENOENT when missing otherwise.
int abrirOCrear(int dentro, const std::string& nombre, bool crear)
{
    int fd = abrirDebajo(dentro, juce::String::fromUTF8(nombre.c_str()), O_RDONLY | O_DIRECTORY);
    if (fd >= 0 || errno != ENOENT || !crear)
        return fd;
    // Made with 0700 so that nobody else can enter before it has been opened and looked at. EEXIST
    // is no failure: someone made it in between, and the second opening applies the same rules to
    // that folder.
    if (::mkdirat(dentro, nombre.c_str(), 0700) != 0 && errno != EEXIST)
        return -1;
    fd = abrirDebajo(dentro, juce::String::fromUTF8(nombre.c_str()), O_RDONLY | O_DIRECTORY);
    // Only a folder of root's with exactly 0700 is widened; any other mode stays as found. fchmod
    // sets 0755 whatever the umask, which would have cut the mode given to mkdirat.
    struct stat info
    {
    };
    // Made by this copy (a folder someone else raced in is judged below).
    if (fd >= 0 && ::fstat(fd, &info) == 0 && info.st_uid == 0 && (info.st_mode & 07777) == 0700)
        ::fchmod(fd, 0755);
    return fd;
}
} // namespace

juce::Array<juce::File> carpetasDelEquipo()
{
    // The folder set by the build comes first and is returned even when the list is missing or
    // refused; the list can only add to it.
    juce::Array<juce::File> carpetas{juce::File(VELMORAND_VST3_SISTEMA)};
    const juce::String lista(VELMORAND_CARPETAS_DEL_EQUIPO);
    if (!lista.startsWithChar('/'))
        return carpetas;
    Descriptor raiz(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // O_NONBLOCK keeps the opening from hanging if the name turns out to be a FIFO, which S_ISREG
    // then refuses.
    Descriptor fd(abrirDebajo(raiz.fd, lista.substring(1), O_RDONLY | O_NONBLOCK));
    struct stat info
    {
    };
    // A list that anyone but root could have written is ignored whole, not line by line.
    if (fd.fd < 0 || ::fstat(fd.fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != 0 ||
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 || info.st_size > planMaximo)
        return carpetas;
    const auto datos = leerHastaElFinal(fd.fd, static_cast<size_t>(planMaximo));
    if (!datos || !esUtf8Valido(static_cast<const char*>(datos->getData()), datos->getSize()))
        return carpetas;
    juce::StringArray lineas;
    lineas.addLines(datos->toString());
    for (const auto& linea : lineas)
    {
        // "/opt/vst3" is kept. "opt/vst3", "/", "/opt/../etc" and "/opt/vst3/" are skipped, the
        // last because its closing slash leaves an empty step.
        const auto ruta = linea.trim();
        // Absolute paths only, and never the root itself.
        if (ruta.startsWithChar('/') && ruta.length() > 1 && pasosRelativos(ruta.substring(1)))
            carpetas.addIfNotAlreadyThere(juce::File(ruta));
    }
    return carpetas;
}

juce::String dondeSeAdmitenCarpetas()
{
    return juce::String(VELMORAND_CARPETAS_DEL_EQUIPO);
}

namespace
{
// The same limit in bytes holds for reading and writing, so a text that escribir accepts is never
// too long for leer.
constexpr off_t registroMaximo = 4096;

// Small text files in one folder of root's that stays open. The lock taken by
// abrirRegistroDelEquipo hangs on this very descriptor, so it lasts as long as the object does,
// and one opener at a time can read a record and then write it.
class RegistroLinux : public RegistroDelEquipo
{
public:
    explicit RegistroLinux(int d) : carpeta(d) {}

    std::optional<juce::String> leer(const juce::String& nombre) const override
    {
        if (!pasoValido(nombre))
            return std::nullopt;
        Descriptor fd(
            ::openat(carpeta.fd, nombre.toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat info
        {
        };
        if (fd.fd < 0 || ::fstat(fd.fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != 0 ||
            (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 || info.st_size > registroMaximo)
            return std::nullopt;
        const auto datos = leerHastaElFinal(fd.fd, static_cast<size_t>(registroMaximo));
        if (!datos || !esUtf8Valido(static_cast<const char*>(datos->getData()), datos->getSize()))
            return std::nullopt;
        return juce::String::fromUTF8(static_cast<const char*>(datos->getData()),
                                      static_cast<int>(datos->getSize()));
    }

    // Readers find either the old text or the new one, never a part: the text goes to a temporary
    // name, reaches the disk and then takes the place of the old file.
    bool escribir(const juce::String& nombre, const juce::String& texto) override
    {
        const auto bytes = texto.toStdString();
        if (!pasoValido(nombre) || bytes.size() > static_cast<size_t>(registroMaximo))
            return false;
        // "estado" is written as ".estado.nuevo". A leftover from an interrupted run would make
        // O_EXCL fail, so it is removed first; the lock keeps other holders of the register from
        // using that name now.
        const auto temporal = "." + nombre.toStdString() + ".nuevo";
        ::unlinkat(carpeta.fd, temporal.c_str(), 0);
        bool bien = false;
        {
            Descriptor fd(::openat(carpeta.fd, temporal.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            // A short write counts as a failure. The fsync must come before the rename, or a power
            // cut could leave the final name on a file without its contents.
            bien = fd.fd >= 0 &&
                   ::write(fd.fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                   ::fsync(fd.fd) == 0;
        }
        bien = bien && ::renameat(carpeta.fd, temporal.c_str(), carpeta.fd, nombre.toRawUTF8()) == 0;
        if (!bien)
            ::unlinkat(carpeta.fd, temporal.c_str(), 0);
        // Syncing the folder makes the rename itself lasting. A false from this step comes with
        // the new text already in place.
        return bien && ::fsync(carpeta.fd) == 0;
    }

private:
    // Refusing a leading dot covers ".", ".." and the temporary names of escribir at once; without
    // a slash the name cannot leave the folder.
    static bool pasoValido(const juce::String& nombre)
    {
        return nombre.isNotEmpty() && !nombre.startsWithChar('.') && !nombre.containsChar('/');
    }

    Descriptor carpeta;
};
} // namespace

std::unique_ptr<RegistroDelEquipo> abrirRegistroDelEquipo()
{
    const juce::File carpeta{juce::String(VELMORAND_ESTADO_DEL_EQUIPO)};
    const auto padre = carpeta.getParentDirectory().getFullPathName();
    Descriptor actual(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // When the parent is "/" the descriptor already open serves. Otherwise the swap leaves the old
    // one in the local object, which closes it at the end of the block.
    if (padre != "/")
    {
        Descriptor p(abrirDebajo(actual.fd, padre.substring(1), O_RDONLY | O_DIRECTORY));
        std::swap(actual.fd, p.fd);
    }
    // Whoever may write the parent could put a folder of theirs in its place.
    if (actual.fd < 0 || !esDeRootCerrada(actual.fd))
        return nullptr;
    const auto nombre = carpeta.getFileName().toStdString();
    Descriptor fd(abrirDebajo(actual.fd, juce::String(nombre), O_RDONLY | O_DIRECTORY));
    // Creation is tried for ENOENT alone, so a link or an unreadable folder is never worked
    // around. This folder keeps its 0700, unlike those made by abrirOCrear.
    if (fd.fd < 0 && errno == ENOENT && (::mkdirat(actual.fd, nombre.c_str(), 0700) == 0 || errno == EEXIST))
    {
        Descriptor nueva(abrirDebajo(actual.fd, juce::String(nombre), O_RDONLY | O_DIRECTORY));
        std::swap(fd.fd, nueva.fd);
    }
    // Waits without limit while another process holds the register. Owner and mode are judged
    // first, so no lock is taken on a folder that would be refused.
    if (fd.fd < 0 || !esDeRootCerrada(fd.fd) || ::flock(fd.fd, LOCK_EX) != 0)
        return nullptr;
    auto registro = std::make_unique<RegistroLinux>(fd.fd);
    // The register owns the descriptor now; -1 keeps the local object from closing it, which would
    // drop the lock.
    fd.fd = -1;
    return registro;
}

juce::String dondeGuardaElEquipo()
{
    return juce::String(VELMORAND_ESTADO_DEL_EQUIPO);
}

juce::File almacenDelEquipo()
{
    return juce::File(VELMORAND_ALMACEN_DEL_EQUIPO);
}

// The first admitted folder that contains `carpeta` decides, and a failure there is not retried
// with the next one. `falta` means a step does not exist, and `resultado` stays null unless the
// answer is `anclada`.
Anclaje anclarCarpeta(const juce::File& carpeta, const juce::Array<juce::File>& admitidas, bool crear,
                      std::unique_ptr<CarpetaAnclada>& resultado)
{
    resultado.reset();
    const auto ruta = carpeta.getFullPathName();
    for (const auto& admitida : admitidas)
    {
        const auto base = admitida.getFullPathName();
        if (!mismaOMasAdentro(ruta, base))
            continue;
        // With "/usr/lib/vst3" admitted and "/usr/lib/vst3/A/B" asked for, `debajo` is A, B and
        // `arriba` is usr, lib, vst3. Asking for the admitted folder itself leaves `debajo` empty,
        // which is valid; admitting "/" leaves `arriba` empty, which is refused.
        const auto debajo = pasosRelativos(ruta.substring(base.length()).trimCharactersAtStart("/"));
        const auto arriba = pasosRelativos(base.substring(1));
        if (!debajo || !arriba || arriba->empty())
            return Anclaje::rechazada;

        // The admitted folder: its parent reached from the root without links,
        // the folder itself made when missing.
        Descriptor actual(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // The parent must already exist: creation starts at the admitted folder.
        const auto padre = admitida.getParentDirectory().getFullPathName();
        if (padre != "/")
        {
            Descriptor p(abrirDebajo(actual.fd, padre.substring(1), O_RDONLY | O_DIRECTORY));
            std::swap(actual.fd, p.fd);
        }
        if (actual.fd < 0)
            return errno == ENOENT ? Anclaje::falta : Anclaje::rechazada;
        {
            // Swapping before testing hands the previous folder to the local object, so it is
            // closed on failure as well as on success.
            Descriptor siguiente(abrirOCrear(actual.fd, arriba->back(), crear));
            std::swap(actual.fd, siguiente.fd);
            if (actual.fd < 0)
                return errno == ENOENT ? Anclaje::falta : Anclaje::rechazada;
            if (!esDeRootCerrada(actual.fd))
                return Anclaje::rechazada;
        }
        // Every step below it: root's, closed to others, never a link.
        for (const auto& paso : *debajo)
        {
            Descriptor siguiente(abrirOCrear(actual.fd, paso, crear));
            std::swap(actual.fd, siguiente.fd);
            if (actual.fd < 0)
                return errno == ENOENT ? Anclaje::falta : Anclaje::rechazada;
            // Each level is judged before the next is opened inside it, since whoever can write a
            // folder can replace what it holds.
            if (!esDeRootCerrada(actual.fd))
                return Anclaje::rechazada;
        }
        resultado = anclada(actual.fd);
        // anclada has taken the descriptor and closes it itself when it refuses, so it must be let
        // go in both cases or it would be closed twice.
        actual.fd = -1;
        return resultado ? Anclaje::anclada : Anclaje::rechazada;
    }
    return Anclaje::rechazada;
}

// Starts pkexec, looks in on it at intervals and turns its end into a result. `terminado` says
// that it ended without one of the refusals below, not that the program succeeded. The window
// pointer has no use here.
Lanzamiento ejecutarElevado(const juce::File& programa, const juce::StringArray& parametros, void*,
                            const std::function<bool()>& dejarDeEsperar)
{
    std::vector<std::string> textos{"pkexec", programa.getFullPathName().toStdString()};
    for (const auto& p : parametros)
        textos.push_back(p.toStdString());
    // These point into the strings of `textos`, which therefore must not grow or change from here
    // until the process is started.
    std::vector<char*> argumentos;
    for (auto& t : textos)
        argumentos.push_back(t.data());
    argumentos.push_back(nullptr);

    // No shell: the plan's path is one argument whatever it holds. pkexec
    // shows the program's own action (its message in Spanish) when the policy
    // of the installed program names this executable, its generic one
    // otherwise.
    // pkexec's standard error goes to a file with no name, read once it ends,
    // to tell "nobody could ask" from a refusal, and then passed on to ours
    // (a terminal's prompt is on the tty). Not a pipe: when this program
    // stops waiting and ends, pkexec and the copy it starts may still write
    // there, and a pipe with no reader would kill them.
    const Descriptor errores(::memfd_create("velmorand-pkexec", MFD_CLOEXEC));
    if (errores.fd < 0)
        return {ResultadoDeLanzamiento::sinArrancar, errno};
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    // The copy on standard error loses the close-on-exec mark, so pkexec inherits that one and not
    // the original.
    posix_spawn_file_actions_adddup2(&acciones, errores.fd, STDERR_FILENO);
    pid_t hijo = 0;
    // posix_spawnp returns the error number itself and does not report it through errno.
    const int error = ::posix_spawnp(&hijo, "pkexec", &acciones, nullptr, argumentos.data(), environ);
    posix_spawn_file_actions_destroy(&acciones);
    if (error != 0)
        return {ResultadoDeLanzamiento::sinArrancar, error};

    int estado = 0;
    for (;;)
    {
        const auto fin = ::waitpid(hijo, &estado, WNOHANG);
        if (fin == hijo)
            break;
        if (fin < 0 && errno != EINTR)
            return {ResultadoDeLanzamiento::sinArrancar, errno};
        // Giving up stops the waiting only; pkexec goes on and may still run the program.
        if (dejarDeEsperar && dejarDeEsperar())
            return {ResultadoDeLanzamiento::abandonado, 0};
        ::usleep(msEntreVistazos * 1000);
    }

    std::string texto;
    char bufer[4096];
    for (off_t desde = 0;;)
    {
        // pkexec shares the file position with this descriptor, so after its writes a plain read
        // would start at the end and find nothing. pread keeps its own offset.
        const auto leidos = ::pread(errores.fd, bufer, sizeof(bufer), desde);
        if (leidos < 0 && errno == EINTR)
            continue;
        if (leidos <= 0)
            break;
        desde += leidos;
        [[maybe_unused]] const auto escritos = ::write(STDERR_FILENO, bufer, static_cast<size_t>(leidos));
        texto.append(bufer, static_cast<size_t>(leidos));
        // Only the last 8192 bytes are kept for the search below, though all of it is passed on.
        if (texto.size() > 8192)
            texto.erase(0, texto.size() - 8192);
    }
    if (WIFEXITED(estado))
    {
        const int salida = WEXITSTATUS(estado);
        // Code 127 covers both a refusal and pkexec's own failures, so its message decides whether
        // anybody could be asked.
        const bool nadiePregunto = texto.find("No authentication agent") != std::string::npos ||
                                   texto.find("Error getting authority") != std::string::npos;
        if (salida == pkexecNoAutorizado && nadiePregunto)
            return {ResultadoDeLanzamiento::sinAgente, 0};
        if (salida == pkexecDescartado || salida == pkexecNoAutorizado)
            return {ResultadoDeLanzamiento::rechazado, 0};
    }
    return {ResultadoDeLanzamiento::terminado, 0};
}

// True when a process has the full path as one whole argument; a longer argument that merely
// contains it does not count. No value means that it cannot be known, which callers must not take
// for false.
std::optional<bool> algunProcesoNombra(const juce::File& archivo)
{
    // With /proc mounted "hidepid", another user's processes (root's) are not
    // listed, the first one among them.
    if (::access("/proc/1/cmdline", R_OK) != 0)
        return std::nullopt;
    const auto buscado = archivo.getFullPathName().toStdString();
    std::vector<Entrada> entradas;
    listarCarpeta(juce::File("/proc"), entradas);
    for (const auto& entrada : entradas)
    {
        if (!entrada.nombre.containsOnly("0123456789"))
            continue;
        const Descriptor fd(
            ::open(("/proc/" + entrada.nombre.toStdString() + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC));
        // A process may end between the listing and this opening, so it is passed over.
        if (fd.fd < 0)
            continue;
        std::string argumentos;
        char bufer[4096];
        for (ssize_t leidos; (leidos = ::read(fd.fd, bufer, sizeof(bufer))) > 0 && argumentos.size() < 65536;)
            argumentos.append(bufer, static_cast<size_t>(leidos));
        for (size_t desde = 0; desde < argumentos.size();)
        {
            // Arguments are separated by NUL, and the last may lack one; then the end of the text
            // stands in. For "a", NUL, "bc", NUL the bounds are 0 to 1 and 2 to 4, and the next
            // start, 5, ends the loop.
            const auto fin = std::min(argumentos.find('\0', desde), argumentos.size());
            if (argumentos.compare(desde, fin - desde, buscado) == 0)
                return true;
            desde = fin + 1;
        }
    }
    return false;
}

std::optional<juce::int64> usuarioPorQuienActua()
{
    // Anyone can set PKEXEC_UID in their own environment, so it counts only when running as root.
    // A value of 0 means root acts for itself, which is nobody else.
    if (::geteuid() != 0)
        return std::nullopt;
    const auto numero = numeroDeUsuario(variable("PKEXEC_UID"));
    if (!numero || *numero == 0)
        return std::nullopt;
    return numero;
}

std::optional<juce::File> carpetaPersonalDe(juce::int64 usuario)
{
    const auto* pw = ::getpwuid(static_cast<uid_t>(usuario));
    if (pw == nullptr || pw->pw_dir == nullptr || pw->pw_dir[0] != '/')
        return std::nullopt;
    return juce::File(juce::String::fromUTF8(pw->pw_dir));
}

std::optional<juce::String> leerArchivoDe(juce::int64 usuario, const juce::StringArray& pasos)
{
    const auto casa = carpetaPersonalDe(usuario);
    if (!casa || pasos.isEmpty())
        return std::nullopt;
    const auto uid = static_cast<uid_t>(usuario);
    // The home folder as the user database names it; every step below it
    // is a real folder of the user's own.
    Descriptor dir(::open(casa->getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (int i = 0; i < pasos.size(); ++i)
    {
        struct stat info
        {
        };
        // Each turn judges the folder already open before opening the next step in it. With steps
        // "a" and "b", the home is judged and a opened, then a is judged and b opened; b itself is
        // left to leerSiEsDe. An opening that failed shows up here as a negative descriptor.
        if (dir.fd < 0 || ::fstat(dir.fd, &info) != 0 || info.st_uid != uid ||
            !soloElDuenoEscribe(info, true))
            return std::nullopt;
        const bool ultimo = i == pasos.size() - 1;
        const int siguiente =
            ::openat(dir.fd, pasos[i].toRawUTF8(),
                     O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (ultimo ? O_NONBLOCK : O_DIRECTORY));
        ::close(dir.fd);
        dir.fd = siguiente;
    }
    if (dir.fd < 0)
        return std::nullopt;
    return leerSiEsDe(dir.fd, uid, true);
}

bool esCarpetaDe(const juce::File& carpeta, juce::int64 usuario)
{
    struct stat info
    {
    };
    // lstat looks at the entry itself, so a link to a folder of that user's is not accepted.
    return ::lstat(carpeta.getFullPathName().toRawUTF8(), &info) == 0 && S_ISDIR(info.st_mode) &&
           static_cast<juce::int64>(info.st_uid) == usuario;
}

CarpetaDelPlan::CarpetaDelPlan(const juce::File& archivo) : plan(archivo)
{
    // Opened once and used by the methods below, so renaming the folder later does not change
    // where they read and write. O_NOFOLLOW refuses a folder that is itself a link; the descriptor
    // is then -1, which each method that uses it tests first.
    descriptor = ::open(plan.getParentDirectory().getFullPathName().toRawUTF8(),
                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

CarpetaDelPlan::~CarpetaDelPlan()
{
    if (descriptor >= 0)
        ::close(descriptor);
}

std::optional<juce::int64> CarpetaDelPlan::paraQuien(bool) const
{
    return usuarioPorQuienActua();
}

juce::File CarpetaDelPlan::ruta() const
{
    return plan.getParentDirectory();
}

bool CarpetaDelPlan::esPrivadaDelUsuario() const
{
    struct stat info
    {
    };
    // Reading by others is allowed, so 0755 passes; writing by a group is not, not even by the
    // user's private one.
    return descriptor >= 0 && ::fstat(descriptor, &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == usuarioQueInvoca() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::optional<juce::String> CarpetaDelPlan::leerPlan() const
{
    if (descriptor < 0)
        return std::nullopt;
    Descriptor fd(
        ::openat(descriptor, plan.getFileName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.fd < 0)
        return std::nullopt;
    // The private group exception is left off: a plan with mode 0664 is refused, while
    // copiarDelUsuario accepts such a file.
    return leerSiEsDe(fd.fd, usuarioQueInvoca());
}

bool CarpetaDelPlan::escribirParaElUsuario(const juce::String& nombre, const juce::String& texto) const
{
    if (descriptor < 0)
        return false;
    const auto destino = nombre.toStdString();
    std::string temporal;
    Descriptor fd;
    juce::Random azar;
    // Only a name already taken leads to another try. O_EXCL, not the random part, is what
    // prevents writing through an existing file or link.
    for (int intento = 0; intento < 16 && fd.fd < 0; ++intento)
    {
        temporal = "." + destino + ".tmp-" + juce::String::toHexString(azar.nextInt64()).toStdString();
        fd.fd = ::openat(descriptor, temporal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         0600);
        if (fd.fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd.fd < 0)
        return false;

    auto fallar = [&]
    {
        ::unlinkat(descriptor, temporal.c_str(), 0);
        return false;
    };
    const auto usuario = usuarioQueInvoca();
    // Only root can give a file away, and it happens before the rename so that the final name
    // never shows a file of root's. A user without an entry in the database leaves the group at
    // -1, which fchown keeps unchanged.
    if (::geteuid() == 0 && usuario != ::geteuid())
    {
        gid_t grupo = static_cast<gid_t>(-1);
        if (const auto* pw = ::getpwuid(usuario); pw != nullptr)
            grupo = pw->pw_gid;
        if (::fchown(fd.fd, usuario, grupo) != 0)
            return fallar();
    }
    const char* bytes = texto.toRawUTF8();
    size_t hecho = 0;
    const size_t tamano = texto.getNumBytesAsUTF8();
    // write may take fewer bytes than offered, so it goes on from `hecho`. An empty text skips the
    // loop and still produces an empty file.
    while (hecho < tamano)
    {
        const auto n = ::write(fd.fd, bytes + hecho, tamano - hecho);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return fallar();
        }
        hecho += static_cast<size_t>(n);
    }
    if (::fsync(fd.fd) != 0)
        return fallar();
    // Some file systems report a failed write only on closing. The descriptor is set to -1 first,
    // whatever the outcome, so that it is not closed again.
    const int cerrado = ::close(fd.fd);
    fd.fd = -1;
    if (cerrado != 0 || ::renameat(descriptor, temporal.c_str(), descriptor, destino.c_str()) != 0)
        return fallar();
    ::fsync(descriptor);
    return true;
}

bool CarpetaDelPlan::copiarDelUsuario(const juce::String& nombre, const juce::File& destino,
                                      juce::int64 maximo) const
{
    if (descriptor < 0 || nombre.containsChar('/') || nombre.isEmpty() || nombre == "." || nombre == "..")
        return false;
    Descriptor entrada(
        ::openat(descriptor, nombre.toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info
    {
    };
    if (entrada.fd < 0 || ::fstat(entrada.fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_uid != usuarioQueInvoca() || !soloElDuenoEscribe(info, true))
        return false;
    // `destino` must not exist yet. A failure after this point leaves a partial copy there for the
    // caller to remove.
    Descriptor salida(::open(destino.getFullPathName().toRawUTF8(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (salida.fd < 0)
        return false;
    // Read, never mapped or spliced: the file may change while it is read,
    // and only these bytes count.
    std::vector<char> bufer(1 << 20);
    juce::int64 copiados = 0;
    while (copiados <= maximo)
    {
        // Reads up to one byte beyond `maximo`, so that the size of the copy shows that the file
        // was too long. With a `maximo` of 10 and a file of 25 bytes, 11 are asked for and copied,
        // the loop ends and the result is still true: the caller must compare the size.
        const auto pedidos = static_cast<size_t>(
            std::min<juce::int64>(static_cast<juce::int64>(bufer.size()), maximo + 1 - copiados));
        const auto leidos = ::read(entrada.fd, bufer.data(), pedidos);
        if (leidos < 0 && errno == EINTR)
            continue;
        if (leidos < 0)
            return false;
        if (leidos == 0)
            break;
        for (ssize_t hecho = 0; hecho < leidos;)
        {
            const auto n = ::write(salida.fd, bufer.data() + hecho, static_cast<size_t>(leidos - hecho));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            hecho += n;
        }
        copiados += leidos;
    }
    return ::fsync(salida.fd) == 0;
}

std::unique_ptr<CarpetaAnclada> CarpetaDelPlan::anclar(const juce::String& relativa) const
{
    // The empty text needs its own test because pasosRelativos accepts it as a path with no steps.
    if (descriptor < 0 || !pasosRelativos(relativa) || relativa.isEmpty())
        return nullptr;
    return anclada(abrirDebajo(descriptor, relativa, O_RDONLY | O_DIRECTORY));
}

} // namespace center::plataforma
