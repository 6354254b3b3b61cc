#include "Plataforma/Arboles.h"
#include "Plataforma/DescriptorLinux.h"

#include "Plataforma/Elevacion.h"
#include "Plataforma/Listado.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace center::plataforma
{

namespace
{
// Deeper than any bundle; a tree deeper than this is not walked.
constexpr int profundidadMaxima = 256;

bool permitido(const struct stat& info, const Duenos& duenos)
{
    return duenos.empty() ||
           std::find(duenos.begin(), duenos.end(), static_cast<juce::int64>(info.st_uid)) != duenos.end();
}

// The path of an entry, for the test call only: the walks themselves go by
// descriptor and raw name. A name that is not UTF-8 cannot become a String
// without reading past its end, so such an entry is named by its folder.
juce::File hija(const juce::File& carpeta, const std::string& nombre)
{
    if (!esUtf8Valido(nombre.c_str(), nombre.size()))
        return carpeta;
    return juce::File(carpeta.getFullPathName() + "/" + juce::String::fromUTF8(nombre.c_str()));
}

// The names in an open folder, "." and ".." left out. False when the folder
// could not be read to its end.
bool nombresDe(int carpeta, const juce::File& ruta, std::vector<std::string>& nombres)
{
    const int otro = ::openat(carpeta, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (otro < 0)
        return false;
    DIR* dir = ::fdopendir(otro);
    if (dir == nullptr)
    {
        ::close(otro);
        return false;
    }
    bool bien = true;
    for (;;)
    {
        errno = 0;
        const auto* de = ::readdir(dir);
        if (de == nullptr)
        {
            bien = errno == 0;
            break;
        }
        const char* n = de->d_name;
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')))
            continue;
        nombres.emplace_back(n);
    }
    ::closedir(dir);
    carpetaListada(ruta);
    return bien;
}

// Opens a folder by its full path, the last step never through a link.
int abrirCarpeta(const juce::File& ruta)
{
    return ::open(ruta.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int abrirPadre(const juce::File& ruta)
{
    return ::open(ruta.getParentDirectory().getFullPathName().toRawUTF8(),
                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

std::string nombreDe(const juce::File& ruta)
{
    return ruta.getFileName().toStdString();
}

bool borrarEn(int carpeta, const std::string& nombre, const juce::File& ruta, const Duenos& duenos,
              int profundidad);

bool vaciar(int carpeta, const juce::File& ruta, const Duenos& duenos, int profundidad)
{
    std::vector<std::string> nombres;
    bool bien = nombresDe(carpeta, ruta, nombres);
    for (const auto& n : nombres)
        bien = borrarEn(carpeta, n, hija(ruta, n), duenos, profundidad + 1) && bien;
    return bien;
}

// One entry of an open folder: examined without following it, and removed
// as what it is at that moment.
bool borrarEn(int carpeta, const std::string& nombre, const juce::File& ruta, const Duenos& duenos,
              int profundidad)
{
    struct stat info
    {
    };
    if (::fstatat(carpeta, nombre.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!permitido(info, duenos))
        return false;
    if (!S_ISDIR(info.st_mode))
        return ::unlinkat(carpeta, nombre.c_str(), 0) == 0 || errno == ENOENT;
    if (profundidad > profundidadMaxima)
        return false;

    Descriptor dentro(::openat(carpeta, nombre.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dentro.fd < 0)
    {
        // Swapped for something else since it was examined: judge that anew.
        if (errno == ELOOP || errno == ENOTDIR)
            return borrarEn(carpeta, nombre, ruta, duenos, profundidadMaxima + 1);
        return false;
    }
    struct stat abierta
    {
    };
    if (::fstat(dentro.fd, &abierta) != 0 || !permitido(abierta, duenos))
        return false;
    const bool bien = vaciar(dentro.fd, ruta, duenos, profundidad);
    return ::unlinkat(carpeta, nombre.c_str(), AT_REMOVEDIR) == 0 && bien;
}

// ---- copying ----

struct Copia
{
    Duenos duenosDelOrigen;
    bool comoRoot = false;
    // As the administrator on someone's behalf: no links, a bound, holes kept.
    bool paraOtro = false;
    // What is left of the bytes that copy may take (sizes as the files claim them).
    juce::int64 quedan = tamanoMaximoDeCopia;
};

mode_t modoDeArchivo(const Copia& copia, mode_t origen)
{
    if (copia.comoRoot)
        return (origen & 0111) != 0 ? 0755 : 0644;
    return origen & 0777;
}

bool copiarTramo(int entrada, int salida, off_t desde, off_t hasta)
{
    auto de = desde;
    auto a = desde;
    while (de < hasta)
    {
        const auto n = ::copy_file_range(entrada, &de, salida, &a, static_cast<size_t>(hasta - de), 0);
        if (n > 0)
            continue;
        if (n == 0)
            return false; // shorter than it said
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL)
            return false;
        std::vector<char> bufer(1 << 20);
        while (de < hasta)
        {
            const auto leidos = ::pread(entrada, bufer.data(),
                                        std::min<size_t>(bufer.size(), static_cast<size_t>(hasta - de)), de);
            if (leidos < 0 && errno == EINTR)
                continue;
            if (leidos <= 0)
                return false;
            ssize_t hecho = 0;
            while (hecho < leidos)
            {
                const auto escritos =
                    ::pwrite(salida, bufer.data() + hecho, static_cast<size_t>(leidos - hecho), de + hecho);
                if (escritos < 0 && errno == EINTR)
                    continue;
                if (escritos <= 0)
                    return false;
                hecho += escritos;
            }
            de += leidos;
        }
        return true;
    }
    return true;
}

// Only the data of a file with holes, its holes kept, and never past the
// size it had when opened (a file that grows meanwhile is cut there).
bool copiarConHuecos(int entrada, int salida, off_t tamano)
{
    off_t posicion = 0;
    while (posicion < tamano)
    {
        const auto datos = ::lseek(entrada, posicion, SEEK_DATA);
        if (datos < 0)
        {
            if (errno == ENXIO)
                break; // only a hole is left
            if (errno != EINVAL && errno != EOPNOTSUPP)
                return false;
            // No hole support here: the whole file as data.
            if (!copiarTramo(entrada, salida, 0, tamano))
                return false;
            posicion = tamano;
            break;
        }
        if (datos >= tamano)
            break;
        auto hueco = ::lseek(entrada, datos, SEEK_HOLE);
        if (hueco < 0 || hueco > tamano)
            hueco = tamano;
        if (!copiarTramo(entrada, salida, datos, hueco))
            return false;
        posicion = hueco;
    }
    return ::ftruncate(salida, tamano) == 0;
}

bool copiarContenido(int entrada, int salida)
{
    // The kernel copies without passing the data through us; fall back to
    // reading and writing where it cannot.
    for (;;)
    {
        const auto n = ::copy_file_range(entrada, nullptr, salida, nullptr, 1 << 30, 0);
        if (n > 0)
            continue;
        if (n == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)
            break;
        return false;
    }
    std::vector<char> bufer(1 << 20);
    for (;;)
    {
        const auto leidos = ::read(entrada, bufer.data(), bufer.size());
        if (leidos == 0)
            return true;
        if (leidos < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        ssize_t hecho = 0;
        while (hecho < leidos)
        {
            const auto escritos = ::write(salida, bufer.data() + hecho, static_cast<size_t>(leidos - hecho));
            if (escritos < 0)
            {
                if (errno == EINTR)
                    continue;
                return false;
            }
            hecho += escritos;
        }
    }
}

bool copiarArchivoEn(Copia& copia, int de, int a, const std::string& nombre)
{
    Descriptor entrada(::openat(de, nombre.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (entrada.fd < 0)
        return false;
    struct stat info
    {
    };
    if (::fstat(entrada.fd, &info) != 0 || !S_ISREG(info.st_mode) || !permitido(info, copia.duenosDelOrigen))
        return false;
    const mode_t modo = modoDeArchivo(copia, info.st_mode);
    // For another user, the copy has a bound and keeps a sparse file's holes: a huge
    // empty file costs the computer-wide folder no space and cannot fill it.
    if (copia.paraOtro)
    {
        if (info.st_size > copia.quedan)
            return false;
        copia.quedan -= info.st_size;
    }
    Descriptor salida(
        ::openat(a, nombre.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (salida.fd < 0)
        return false;
    // The mode is set on the open file, whatever the umask, before any data.
    bool bien = ::fchmod(salida.fd, modo) == 0 &&
                (copia.paraOtro ? copiarConHuecos(entrada.fd, salida.fd, info.st_size)
                                : copiarContenido(entrada.fd, salida.fd));
    const int cerrado = ::close(salida.fd);
    salida.fd = -1;
    bien = bien && cerrado == 0;
    if (!bien)
        ::unlinkat(a, nombre.c_str(), 0);
    return bien;
}

bool copiarEnlaceEn(const Copia& copia, int de, int a, const std::string& nombre)
{
    struct stat info
    {
    };
    if (::fstatat(de, nombre.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(info.st_mode) ||
        !permitido(info, copia.duenosDelOrigen))
        return false;
    std::vector<char> objetivo(4096);
    for (;;)
    {
        const auto n = ::readlinkat(de, nombre.c_str(), objetivo.data(), objetivo.size());
        if (n < 0)
            return false;
        if (static_cast<size_t>(n) < objetivo.size())
        {
            objetivo[static_cast<size_t>(n)] = '\0';
            break;
        }
        objetivo.resize(objetivo.size() * 2);
    }
    return ::symlinkat(objetivo.data(), a, nombre.c_str()) == 0;
}

// Creates the folder `nombre` in `a` and gives it its owner and mode; the open
// new folder, or -1.
int crearCarpetaEn(int a, const std::string& nombre, mode_t modo)
{
    if (::mkdirat(a, nombre.c_str(), 0700) != 0)
        return -1;
    const int fd = ::openat(a, nombre.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::fchmod(fd, modo) != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Root's folders are 0755; anyone else's are made as any new folder of theirs.
mode_t modoDeCarpeta(const Copia& copia)
{
    if (copia.comoRoot)
        return 0755;
    const mode_t mascara = ::umask(0);
    ::umask(mascara);
    return 0777 & ~mascara;
}

// Files and links first, then folders; every entry of `de` is examined when
// its turn comes, never through a link.
bool copiarDentro(Copia& copia, int de, const juce::File& rutaDe, int a, int profundidad)
{
    if (profundidad > profundidadMaxima)
        return false;
    std::vector<std::string> nombres;
    if (!nombresDe(de, rutaDe, nombres))
        return false;
    std::vector<std::string> carpetas;
    for (const auto& nombre : nombres)
    {
        // Names that are not text cannot be shown or compared: such a tree is
        // not a bundle the program copies.
        if (!esUtf8Valido(nombre.c_str(), nombre.size()))
            return false;
        struct stat info
        {
        };
        if (::fstatat(de, nombre.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        if (S_ISDIR(info.st_mode))
            carpetas.push_back(nombre);
        else if (S_ISREG(info.st_mode))
        {
            if (!copiarArchivoEn(copia, de, a, nombre))
                return false;
        }
        else if (S_ISLNK(info.st_mode))
        {
            // Root's copies hold no links: one into a user's folder would let
            // that user change computer-wide code after one consent.
            if (copia.paraOtro || !copiarEnlaceEn(copia, de, a, nombre))
                return false;
        }
        else
        {
            // Devices and pipes have no place in a bundle; opening a pipe
            // would wait for a writer forever.
            return false;
        }
    }
    for (const auto& nombre : carpetas)
    {
        Descriptor origen(::openat(de, nombre.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat info
        {
        };
        if (origen.fd < 0 || ::fstat(origen.fd, &info) != 0 || !permitido(info, copia.duenosDelOrigen))
            return false;
        Descriptor nueva(crearCarpetaEn(a, nombre, modoDeCarpeta(copia)));
        if (nueva.fd < 0 || !copiarDentro(copia, origen.fd, hija(rutaDe, nombre), nueva.fd, profundidad + 1))
            return false;
    }
    return true;
}

} // namespace

Duenos duenosPropios()
{
    Duenos duenos{static_cast<juce::int64>(::geteuid())};
    if (const auto usuario = usuarioPorQuienActua())
        duenos.push_back(*usuario);
    return duenos;
}

std::optional<juce::int64> duenoDe(const juce::File& ruta)
{
    struct stat info
    {
    };
    if (::lstat(ruta.getFullPathName().toRawUTF8(), &info) != 0)
        return std::nullopt;
    return static_cast<juce::int64>(info.st_uid);
}

bool borrarArbol(const juce::File& ruta, const Duenos& duenos)
{
    Descriptor padre(abrirPadre(ruta));
    if (padre.fd < 0)
        return errno == ENOENT;
    return borrarEn(padre.fd, nombreDe(ruta), ruta, duenos, 0);
}

bool copiarArbol(const juce::File& origen, const juce::File& destino, const Duenos& duenosDelOrigen)
{
    Descriptor de(abrirCarpeta(origen));
    struct stat info
    {
    };
    if (de.fd < 0 || ::fstat(de.fd, &info) != 0 || !permitido(info, duenosDelOrigen))
        return false;
    Descriptor padre(abrirPadre(destino));
    if (padre.fd < 0)
        return false;

    Copia copia;
    copia.duenosDelOrigen = duenosDelOrigen;
    copia.comoRoot = ::geteuid() == 0;
    copia.paraOtro = usuarioPorQuienActua().has_value();
    Descriptor a(crearCarpetaEn(padre.fd, nombreDe(destino), modoDeCarpeta(copia)));
    return a.fd >= 0 && copiarDentro(copia, de.fd, origen, a.fd, 0);
}

bool crearCarpetas(const juce::File& carpeta)
{
    // The missing steps, from the nearest existing folder down.
    juce::Array<juce::File> faltan;
    auto actual = carpeta;
    while (!actual.isDirectory())
    {
        faltan.insert(0, actual);
        const auto padre = actual.getParentDirectory();
        if (padre == actual)
            return false;
        actual = padre;
    }
    Descriptor dir(abrirCarpeta(actual));
    if (dir.fd < 0)
        dir.fd = ::open(actual.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir.fd < 0)
        return false;
    for (const auto& paso : faltan)
    {
        const auto nombre = nombreDe(paso);
        int nueva = -1;
        if (::geteuid() == 0)
            nueva = crearCarpetaEn(dir.fd, nombre, 0755);
        else if (::mkdirat(dir.fd, nombre.c_str(), 0777) == 0 || errno == EEXIST)
            nueva = ::openat(dir.fd, nombre.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (nueva < 0)
            return false;
        ::close(dir.fd);
        dir.fd = nueva;
    }
    return true;
}

} // namespace center::plataforma
