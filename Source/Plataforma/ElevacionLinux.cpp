#include "Plataforma/Elevacion.h"

#include "Plataforma/Entorno.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

// The user on whose behalf we run: pkexec tells the program in PKEXEC_UID.
uid_t usuarioQueInvoca()
{
    const auto texto = variable("PKEXEC_UID").trim();
    if (texto.isNotEmpty() && texto.containsOnly("0123456789") && texto.length() < 10)
        return static_cast<uid_t>(texto.getLargeIntValue());
    return ::getuid();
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

    // No shell: the plan's path is one argument whatever it holds.
    pid_t hijo = 0;
    const int error = ::posix_spawnp(&hijo, "pkexec", nullptr, nullptr, argumentos.data(), environ);
    if (error != 0)
        return {2, error};

    int estado = 0;
    while (::waitpid(hijo, &estado, 0) < 0)
        if (errno != EINTR)
            return {2, errno};
    if (WIFEXITED(estado))
    {
        const int salida = WEXITSTATUS(estado);
        if (salida == pkexecDescartado || salida == pkexecNoAutorizado)
            return {1, 0};
    }
    return {0, 0};
}

std::optional<juce::String> leerPlanConfiable(const juce::File& plan)
{
    const auto ruta = plan.getFullPathName();
    const int fd = ::open(ruta.toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat info
    {
    };
    std::optional<juce::String> texto;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == usuarioQueInvoca() &&
        (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 && info.st_size <= planMaximo)
    {
        juce::MemoryBlock datos;
        std::vector<char> bufer(65536);
        bool bien = true;
        for (;;)
        {
            const auto n = ::read(fd, bufer.data(), bufer.size());
            if (n == 0)
                break;
            if (n < 0)
            {
                if (errno == EINTR)
                    continue;
                bien = false;
                break;
            }
            datos.append(bufer.data(), static_cast<size_t>(n));
            if (datos.getSize() > static_cast<size_t>(planMaximo))
            {
                bien = false;
                break;
            }
        }
        // The program writes plans in UTF-8; anything else is refused unread,
        // as stepping through malformed text reads past its end.
        const auto* bytes = static_cast<const char*>(datos.getData());
        const auto tamano = static_cast<int>(datos.getSize());
        if (bien && juce::CharPointer_UTF8::isValidString(bytes, tamano) &&
            (tamano == 0 || std::memchr(bytes, 0, datos.getSize()) == nullptr))
            texto = juce::String::createStringFromData(bytes, tamano); // skips a leading byte-order mark
    }
    ::close(fd);
    return texto;
}

void entregarAlUsuario(const juce::File& archivo)
{
    const auto usuario = usuarioQueInvoca();
    if (::geteuid() != 0 || usuario == ::geteuid())
        return;
    gid_t grupo = static_cast<gid_t>(-1);
    if (const auto* pw = ::getpwuid(usuario); pw != nullptr)
        grupo = pw->pw_gid;
    // The link itself if someone put one there: never what it points to.
    ::lchown(archivo.getFullPathName().toRawUTF8(), usuario, grupo);
}

} // namespace center::plataforma
