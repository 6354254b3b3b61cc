#include "Plataforma/Elevacion.h"
#include "Plataforma/DescriptorLinux.h"

#include "Plataforma/Entorno.h"
#include "Plataforma/Listado.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace center::plataforma
{

namespace
{
constexpr int pkexecDescartado = 126;
constexpr int pkexecNoAutorizado = 127;
constexpr off_t planMaximo = 16 * 1024 * 1024;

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
    return ::getuid();
}

// Nobody but the owner may write the entry. With `grupoPrivado`, a group
// that is the user's own private group (as umask 002 leaves files) counts as
// the owner.
bool soloElDuenoEscribe(const struct stat& info, bool grupoPrivado)
{
    if ((info.st_mode & S_IWOTH) != 0)
        return false;
    if ((info.st_mode & S_IWGRP) == 0)
        return true;
    if (!grupoPrivado)
        return false;
    const auto* pw = ::getpwuid(info.st_uid);
    const auto* gr = ::getgrgid(info.st_gid);
    return pw != nullptr && gr != nullptr && pw->pw_gid == info.st_gid && gr->gr_mem != nullptr &&
           gr->gr_mem[0] == nullptr && std::strcmp(gr->gr_name, pw->pw_name) == 0;
}

// The whole text of an open regular file of `usuario` that nobody else may
// write, when it is valid UTF-8 without NUL bytes.
std::optional<juce::String> leerSiEsDe(int fd, uid_t usuario, bool grupoPrivado = false)
{
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != usuario ||
        !soloElDuenoEscribe(info, grupoPrivado) || info.st_size > planMaximo)
        return std::nullopt;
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
} // namespace

Lanzamiento ejecutarElevado(const juce::File& programa, const juce::StringArray& parametros, void*)
{
    std::vector<std::string> textos{"pkexec", programa.getFullPathName().toStdString()};
    for (const auto& p : parametros)
        textos.push_back(p.toStdString());
    std::vector<char*> argumentos;
    for (auto& t : textos)
        argumentos.push_back(t.data());
    argumentos.push_back(nullptr);

    // No shell: the plan's path is one argument whatever it holds. pkexec
    // shows the program's own action (its message in Spanish) when the policy
    // of the installed program names this executable, its generic one
    // otherwise.
    // pkexec's standard error passes through a pipe, to tell "nobody could
    // ask" from a refusal, and on to ours (a terminal's prompt is on the tty).
    int tubo[2] = {-1, -1};
    if (::pipe2(tubo, O_CLOEXEC) != 0)
        return {ResultadoDeLanzamiento::sinArrancar, errno};
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_adddup2(&acciones, tubo[1], STDERR_FILENO);
    pid_t hijo = 0;
    const int error = ::posix_spawnp(&hijo, "pkexec", &acciones, nullptr, argumentos.data(), environ);
    posix_spawn_file_actions_destroy(&acciones);
    ::close(tubo[1]);
    if (error != 0)
    {
        ::close(tubo[0]);
        return {ResultadoDeLanzamiento::sinArrancar, error};
    }
    std::string errores;
    char bufer[4096];
    for (;;)
    {
        const auto leidos = ::read(tubo[0], bufer, sizeof(bufer));
        if (leidos < 0 && errno == EINTR)
            continue;
        if (leidos <= 0)
            break;
        [[maybe_unused]] const auto escritos = ::write(STDERR_FILENO, bufer, static_cast<size_t>(leidos));
        errores.append(bufer, static_cast<size_t>(leidos));
        if (errores.size() > 8192)
            errores.erase(0, errores.size() - 8192);
    }
    ::close(tubo[0]);

    int estado = 0;
    while (::waitpid(hijo, &estado, 0) < 0)
        if (errno != EINTR)
            return {ResultadoDeLanzamiento::sinArrancar, errno};
    if (WIFEXITED(estado))
    {
        const int salida = WEXITSTATUS(estado);
        const bool nadiePregunto = errores.find("No authentication agent") != std::string::npos ||
                                   errores.find("Error getting authority") != std::string::npos;
        if (salida == pkexecNoAutorizado && nadiePregunto)
            return {ResultadoDeLanzamiento::sinAgente, 0};
        if (salida == pkexecDescartado || salida == pkexecNoAutorizado)
            return {ResultadoDeLanzamiento::rechazado, 0};
    }
    return {ResultadoDeLanzamiento::terminado, 0};
}

std::optional<juce::int64> usuarioPorQuienActua()
{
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
    return ::lstat(carpeta.getFullPathName().toRawUTF8(), &info) == 0 && S_ISDIR(info.st_mode) &&
           static_cast<juce::int64>(info.st_uid) == usuario;
}

CarpetaDelPlan::CarpetaDelPlan(const juce::File& archivo) : plan(archivo)
{
    descriptor = ::open(plan.getParentDirectory().getFullPathName().toRawUTF8(),
                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

CarpetaDelPlan::~CarpetaDelPlan()
{
    if (descriptor >= 0)
        ::close(descriptor);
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
    const int cerrado = ::close(fd.fd);
    fd.fd = -1;
    if (cerrado != 0 || ::renameat(descriptor, temporal.c_str(), descriptor, destino.c_str()) != 0)
        return fallar();
    ::fsync(descriptor);
    return true;
}

} // namespace center::plataforma
