/*
 * Implements the file calls with Linux system calls, reporting failure by return value. Types are
 * checked on the open descriptor or with lstat, so that a link is seen as a link; only identidadDe
 * follows one at the path's end. The two functions that write file contents create a new file
 * first and remove it if a later step before completion fails. Replacing a file also needs the
 * process's mode mask, which is read from the kernel or, failing that, from the value saved at
 * start.
 */
#include "Plataforma/Archivos.h"
#include "Plataforma/DescriptorLinux.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <cstdio>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <vector>

namespace center::plataforma
{

namespace
{
// Read while the process starts, before any thread of ours exists: for
// kernels without the "Umask:" line.
const mode_t mascaraAlArrancar = []
{
    // umask() returns the previous mask, so the second call puts it back.
    const mode_t m = ::umask(022);
    ::umask(m);
    return m;
}();

// The process's file mode mask. umask() can only read it by setting it, and
// for that moment every thread would create files with the other mask: the
// kernel tells it without changing it.
mode_t mascaraDelProceso()
{
    if (FILE* estado = std::fopen("/proc/self/status", "re"))
    {
        char linea[256];
        unsigned int valor = 0;
        bool hallada = false;
        // The number is octal: a line with 0022 gives 18, which is the mask 022. The space in the
        // format also matches the tab after the colon.
        while (!hallada && std::fgets(linea, sizeof linea, estado) != nullptr)
            hallada = std::sscanf(linea, "Umask: %o", &valor) == 1;
        std::fclose(estado);
        if (hallada)
            return static_cast<mode_t>(valor & 0777);
    }
    return mascaraAlArrancar;
}
} // namespace

bool renombrar(const juce::File& origen, const juce::File& destino)
{
    // Never replace what is at the target, as the Windows move does not.
    const auto de = origen.getFullPathName();
    const auto a = destino.getFullPathName();
    if (::syscall(SYS_renameat2, AT_FDCWD, de.toRawUTF8(), AT_FDCWD, a.toRawUTF8(), RENAME_NOREPLACE) == 0)
        return true;
    // ENOSYS means the kernel lacks the call, EINVAL that the file system refuses the flag. Other
    // errors, such as an existing target, are final.
    if (errno != ENOSYS && errno != EINVAL)
        return false;
    // File systems without the flag: check, then rename.
    struct stat info
    {
    };
    // lstat also finds a link whose target is missing, which rename() would replace.
    if (::lstat(a.toRawUTF8(), &info) == 0)
        return false;
    return ::rename(de.toRawUTF8(), a.toRawUTF8()) == 0;
}

bool copiarArchivo(const juce::File& origen, const juce::File& destino)
{
    const auto de = origen.getFullPathName();
    const auto a = destino.getFullPathName();
    Descriptor entrada(::open(de.toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (entrada.fd < 0)
        return false;
    struct stat info
    {
    };
    if (::fstat(entrada.fd, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    // Never set-ID or sticky bits; as root, the fixed modes of the tree copy.
    const mode_t modo = ::geteuid() == 0 ? ((info.st_mode & 0111) != 0 ? 0755 : 0644) : (info.st_mode & 0777);
    // O_EXCL makes an existing target an error. A source mode of 0640 asks for 0644 as root and
    // 0640 otherwise; 04755 asks for 0755 in both cases. The process's mask still applies to it.
    Descriptor salida(::open(a.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, modo));
    if (salida.fd < 0)
        return false;

    // Defined only once the target has been created here, so it never removes a file that was
    // there before.
    auto fallar = [&]
    {
        ::unlink(a.toRawUTF8());
        return false;
    };

    // The kernel copies without passing the data through us; fall back to
    // reading and writing where it cannot.
    off_t restante = info.st_size;
    // The null offsets make the kernel advance both descriptors' own positions, so if it gives up
    // partway the read and write loop continues from the same byte.
    bool porNucleo = true;
    while (restante > 0 && porNucleo)
    {
        const auto n =
            ::copy_file_range(entrada.fd, nullptr, salida.fd, nullptr, static_cast<size_t>(restante), 0);
        if (n > 0)
            restante -= n;
        else if (n == 0)
            break;
        else if (errno == EINTR)
            continue;
        else if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)
            porNucleo = false;
        else
            return fallar();
    }
    if (!porNucleo)
    {
        std::vector<char> bufer(1 << 20);
        for (;;)
        {
            const auto leidos = ::read(entrada.fd, bufer.data(), bufer.size());
            if (leidos == 0)
                break;
            if (leidos < 0)
            {
                if (errno == EINTR)
                    continue;
                return fallar();
            }
            ssize_t hecho = 0;
            // write() may take fewer bytes than asked; the rest of the block is sent before the
            // next read.
            while (hecho < leidos)
            {
                const auto escritos =
                    ::write(salida.fd, bufer.data() + hecho, static_cast<size_t>(leidos - hecho));
                if (escritos < 0)
                {
                    if (errno == EINTR)
                        continue;
                    return fallar();
                }
                hecho += escritos;
            }
        }
    }
    else if (restante != 0)
    {
        // The source ended before the size taken at the start, so the short copy is discarded.
        return fallar();
    }
    // Some file systems report a write error only on closing. The number is given up in either
    // case, because Linux releases it even when close() fails and it must not be closed again.
    if (::close(salida.fd) != 0)
    {
        salida.fd = -1;
        return fallar();
    }
    salida.fd = -1;
    return true;
}

bool esEnlace(const juce::File& ruta)
{
    const auto texto = ruta.getFullPathName();
    struct stat info
    {
    };
    return ::lstat(texto.toRawUTF8(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool copiarEnlace(const juce::File& origen, const juce::File& destino)
{
    std::vector<char> objetivo(4096);
    for (;;)
    {
        const auto n = ::readlink(origen.getFullPathName().toRawUTF8(), objetivo.data(), objetivo.size());
        if (n < 0)
            return false;
        // readlink() adds no terminator and cuts a long target without an error. A full buffer may
        // therefore hold a cut target and is doubled, 4096 to 8192 and so on; a shorter result
        // leaves room for the terminator.
        if (static_cast<size_t>(n) < objetivo.size())
        {
            objetivo[static_cast<size_t>(n)] = '\0';
            break;
        }
        objetivo.resize(objetivo.size() * 2);
    }
    return ::symlink(objetivo.data(), destino.getFullPathName().toRawUTF8()) == 0;
}

bool borrarEntrada(const juce::File& ruta)
{
    const auto texto = ruta.getFullPathName();
    struct stat info
    {
    };
    // An entry that is already gone counts as removed.
    if (::lstat(texto.toRawUTF8(), &info) != 0)
        return errno == ENOENT;
    // rmdir() refuses a folder that still has contents. A link to a folder is not a folder to
    // lstat and goes to unlink().
    if (S_ISDIR(info.st_mode))
        return ::rmdir(texto.toRawUTF8()) == 0;
    return ::unlink(texto.toRawUTF8()) == 0;
}

std::optional<juce::MemoryBlock> leerArchivoRegular(const juce::File& archivo, size_t maximo)
{
    // O_NONBLOCK: opening a pipe with no writer would wait for one.
    Descriptor fd(::open(archivo.getFullPathName().toRawUTF8(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.fd < 0)
        return std::nullopt;
    struct stat info
    {
    };
    // The size check refuses a large file before reading; the limit is passed on as well because
    // the file may grow meanwhile.
    if (::fstat(fd.fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<size_t>(info.st_size) > maximo)
        return std::nullopt;
    return leerHastaElFinal(fd.fd, maximo);
}

} // namespace center::plataforma

namespace center::plataforma
{

bool reemplazarArchivo(const juce::File& destino, const void* datos, size_t tamano, bool soloUsuario)
{
    const auto carpeta = destino.getParentDirectory().getFullPathName();
    auto plantilla = (carpeta + "/." + destino.getFileName() + ".tmp-XXXXXX").toStdString();
    // mkostemp() writes the final name over the X's, so it needs a writable, terminated buffer,
    // which then serves for the rename or the removal. Being in the target's folder keeps the
    // rename within one file system.
    std::vector<char> nombre(plantilla.begin(), plantilla.end());
    nombre.push_back('\0');

    const int fd = ::mkostemp(nombre.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    Descriptor archivo(fd);
    auto fallar = [&]
    {
        ::unlink(nombre.data());
        return false;
    };

    mode_t modo = 0600;
    if (!soloUsuario)
    {
        // fchmod() does not apply the mask, so it is taken out here: 0666 with mask 022 gives
        // 0644.
        modo = 0666 & ~mascaraDelProceso();
    }
    if (::fchmod(fd, modo) != 0)
        return fallar();

    const auto* p = static_cast<const char*>(datos);
    size_t hecho = 0;
    while (hecho < tamano)
    {
        const auto n = ::write(fd, p + hecho, tamano - hecho);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return fallar();
        }
        hecho += static_cast<size_t>(n);
    }
    // The data must be on the disk before the rename, or a crash could leave the target's name on
    // an incomplete file.
    if (::fsync(fd) != 0)
        return fallar();
    archivo.fd = -1;
    if (::close(fd) != 0)
        return fallar();
    if (::rename(nombre.data(), destino.getFullPathName().toRawUTF8()) != 0)
        return fallar();

    // The rename itself reaches the disk with the folder's entry.
    Descriptor dir(::open(carpeta.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The target is already replaced by now, so a failure here does not change the result.
    if (dir.fd >= 0)
        ::fsync(dir.fd);
    return true;
}

std::optional<Identidad> identidadDe(const juce::File& ruta)
{
    struct stat datos
    {
    };
    // stat() follows links, so a link yields its target's identity and a broken one yields
    // nothing.
    if (ruta.getFullPathName().isEmpty() || ::stat(ruta.getFullPathName().toRawUTF8(), &datos) != 0)
        return std::nullopt;
    return Identidad{static_cast<juce::uint64>(datos.st_dev), static_cast<juce::uint64>(datos.st_ino)};
}

} // namespace center::plataforma
