/*
 * Reads, writes, lists and locks files beneath one root folder by working from open descriptors
 * instead of full paths. An operation checks its steps, walks down from the root's descriptor one
 * folder at a time, and then acts on the last name relative to the parent it reached, so a link
 * placed along the way makes it fail instead of leading elsewhere. Failures come back as a false,
 * empty or -1 result. The root's descriptor and the lock's are kept for the life of the object.
 */
#include "Plataforma/Recinto.h"

#include "Plataforma/DescriptorLinux.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

namespace center::plataforma
{

bool esPasoValido(const juce::String& paso)
{
    if (paso.isEmpty() || paso == "." || paso == "..")
        return false;
    // The backslash is refused too, although Linux would accept it inside a name.
    for (auto c : paso)
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\')
            return false;
    return true;
}

bool esTemporalDeRecinto(const juce::String& nombre)
{
    return nombre.startsWith(".velmorand-") && nombre.endsWith(".parcial");
}

namespace
{
// O_NOFOLLOW guards only the last component of a path, which is why folders are opened one step at
// a time and never as "a/b/c".
constexpr int abrirCarpeta = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool sonValidos(const juce::StringArray& pasos)
{
    // An empty list passes: it stands for the root itself.
    for (const auto& paso : pasos)
        if (!esPasoValido(paso))
            return false;
    return true;
}

// One step down from `fd`, never through a link; made first when asked.
int bajar(int fd, const juce::String& paso, bool crear)
{
    const auto* nombre = paso.toRawUTF8();
    int hijo = ::openat(fd, nombre, abrirCarpeta);
    // EEXIST counts as success because another process may make the folder between the two calls.
    // The second open still refuses whatever appeared there if it is a link or not a folder.
    if (hijo < 0 && errno == ENOENT && crear && (::mkdirat(fd, nombre, 0755) == 0 || errno == EEXIST))
        hijo = ::openat(fd, nombre, abrirCarpeta);
    return hijo;
}

// {"a", "b"} gives {"a"}, and {"a"} gives the empty list, which carpetaDe reads as the root.
// Callers rule out an empty list first.
juce::StringArray sinUltimo(const juce::StringArray& pasos)
{
    juce::StringArray r(pasos);
    r.remove(r.size() - 1);
    return r;
}

// Sets apart the temporary names made within one process; the process id in the name sets apart
// those of different processes.
std::atomic<unsigned> temporales{0};
} // namespace

struct Recinto::Impl
{
    juce::File carpeta;
    Descriptor raiz;
    Descriptor candado;

    // The folder at `pasos` beneath the root (the root itself for none).
    int carpetaDe(const juce::StringArray& pasos, bool crear) const
    {
        if (!sonValidos(pasos))
            return -1;
        // Starts from a duplicate so that the loop can close each level as it leaves it without
        // closing raiz. The descriptor returned belongs to the caller.
        int actual = ::fcntl(raiz.fd, F_DUPFD_CLOEXEC, 0);
        for (const auto& paso : pasos)
        {
            if (actual < 0)
                return -1;
            const int hijo = bajar(actual, paso, crear);
            ::close(actual);
            actual = hijo;
        }
        return actual;
    }

    // The regular file at `pasos`, opened for reading without following a link.
    int abrirArchivo(const juce::StringArray& pasos) const
    {
        // Only the last step is checked here; carpetaDe checks the ones before it.
        if (pasos.isEmpty() || !esPasoValido(pasos[pasos.size() - 1]))
            return -1;
        const Descriptor padre(carpetaDe(sinUltimo(pasos), false));
        if (padre.fd < 0)
            return -1;
        // O_NONBLOCK keeps the open from waiting when the name is a pipe with no writer. The type
        // is then asked of the open descriptor, not of the name, so the file checked is the very
        // one that will be read.
        const int fd = ::openat(padre.fd, pasos[pasos.size() - 1].toRawUTF8(),
                                O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        struct stat s;
        if (fd >= 0 && (::fstat(fd, &s) != 0 || !S_ISREG(s.st_mode)))
        {
            ::close(fd);
            return -1;
        }
        return fd;
    }
};

Recinto::Recinto(std::unique_ptr<Impl> i) : impl(std::move(i)) {}
Recinto::~Recinto() = default;

std::unique_ptr<Recinto> Recinto::abrir(const juce::File& carpeta)
{
    // The folder itself is the user's own choice, links and all.
    if (!carpeta.createDirectory())
        return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->carpeta = carpeta;
    impl->raiz.fd = ::open(carpeta.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (impl->raiz.fd < 0)
        return nullptr;
    return std::unique_ptr<Recinto>(new Recinto(std::move(impl)));
}

juce::File Recinto::carpeta() const
{
    return impl->carpeta;
}

Recinto::Candado Recinto::tomarCandado(const juce::StringArray& pasos)
{
    // An object holds one lock at most: once it has it, later calls answer at once without looking
    // at `pasos`.
    if (impl->candado.fd >= 0)
        return Candado::tomado;
    if (pasos.isEmpty() || !esPasoValido(pasos[pasos.size() - 1]))
        return Candado::imposible;
    const Descriptor padre(impl->carpetaDe(sinUltimo(pasos), true));
    if (padre.fd < 0)
        return Candado::imposible;
    const int fd = ::openat(padre.fd, pasos[pasos.size() - 1].toRawUTF8(),
                            O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0)
        return Candado::imposible;
    // flock belongs to this particular opening of the file, so a second Recinto is refused even
    // within the same process. LOCK_NB makes it fail at once instead of waiting.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        // Read before close, which may change errno.
        const bool ocupado = errno == EWOULDBLOCK;
        ::close(fd);
        return ocupado ? Candado::ocupado : Candado::imposible;
    }
    // The lock lasts as long as this descriptor stays open, so it is kept in the object and not
    // closed here.
    impl->candado.fd = fd;
    return Candado::tomado;
}

std::optional<EstadoDeArchivo> Recinto::estado(const juce::StringArray& pasos) const
{
    const Descriptor fd(impl->abrirArchivo(pasos));
    struct stat s;
    if (fd.fd < 0 || ::fstat(fd.fd, &s) != 0)
        return std::nullopt;
    // Seconds and nanoseconds joined in one number: 2 s and 5 ns give 2000000005.
    return EstadoDeArchivo{static_cast<juce::int64>(s.st_size),
                           static_cast<juce::int64>(s.st_mtim.tv_sec) * 1000000000 + s.st_mtim.tv_nsec};
}

bool Recinto::crearCarpetas(const juce::StringArray& pasos)
{
    const Descriptor fd(impl->carpetaDe(pasos, true));
    return fd.fd >= 0;
}

bool Recinto::mover(const juce::StringArray& origen, const juce::StringArray& destino)
{
    if (origen.isEmpty() || destino.isEmpty() || !esPasoValido(origen[origen.size() - 1]) ||
        !esPasoValido(destino[destino.size() - 1]))
        return false;
    // Only the destination's folders may be made; a missing folder on the origin's side makes the
    // move fail. renameat does not work across file systems, so both ends must be on the same one.
    const Descriptor desde(impl->carpetaDe(sinUltimo(origen), false));
    const Descriptor hacia(impl->carpetaDe(sinUltimo(destino), true));
    return desde.fd >= 0 && hacia.fd >= 0 &&
           ::renameat(desde.fd, origen[origen.size() - 1].toRawUTF8(), hacia.fd,
                      destino[destino.size() - 1].toRawUTF8()) == 0;
}

bool Recinto::escribir(const juce::StringArray& pasos, const void* datos, size_t tamano)
{
    if (pasos.isEmpty() || !esPasoValido(pasos[pasos.size() - 1]))
        return false;
    const Descriptor padre(impl->carpetaDe(sinUltimo(pasos), true));
    if (padre.fd < 0)
        return false;
    // The third write of process 4321 uses ".velmorand-4321-3.parcial", the shape
    // esTemporalDeRecinto recognises: change both together.
    const auto temporal =
        ".velmorand-" + juce::String(::getpid()) + "-" + juce::String(++temporales) + ".parcial";
    // O_EXCL refuses a name that already exists, so a leftover is never written over. The file is
    // made beside its target so that the rename stays within one folder.
    const Descriptor fd(
        ::openat(padre.fd, temporal.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd.fd < 0)
        return false;
    auto* p = static_cast<const char*>(datos);
    bool bien = true;
    // One write may take fewer bytes than asked: with 10 to go and 4 taken, p moves on 4 and 6
    // remain. With a size of zero the loop is skipped and an empty file results.
    while (bien && tamano > 0)
    {
        const auto n = ::write(fd.fd, p, tamano);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero bytes written also counts as failure; otherwise the loop could turn forever.
        bien = n > 0;
        if (bien)
        {
            p += n;
            tamano -= static_cast<size_t>(n);
        }
    }
    // The flush must come before the rename: in the other order, a crash could leave the final
    // name on contents that never reached the disk.
    bien = bien && ::fsync(fd.fd) == 0 &&
           ::renameat(padre.fd, temporal.toRawUTF8(), padre.fd, pasos[pasos.size() - 1].toRawUTF8()) == 0;
    // The target has not been touched on this path, so removing the temporary leaves things as
    // they were.
    if (!bien)
        ::unlinkat(padre.fd, temporal.toRawUTF8(), 0);
    return bien;
}

std::optional<juce::MemoryBlock> Recinto::leer(const juce::StringArray& pasos, size_t maximo) const
{
    const Descriptor fd(impl->abrirArchivo(pasos));
    if (fd.fd < 0)
        return std::nullopt;
    return leerHastaElFinal(fd.fd, maximo);
}

bool Recinto::recorrer(const juce::StringArray& pasos,
                       const std::function<void(const char*, size_t)>& trozo) const
{
    const Descriptor fd(impl->abrirArchivo(pasos));
    if (fd.fd < 0)
        return false;
    // Pieces of up to 1 MiB, on the heap because that is large for a stack.
    std::vector<char> bufer(1 << 20);
    for (;;)
    {
        const auto n = ::read(fd.fd, bufer.data(), bufer.size());
        // An empty file ends here on the first read: true, with `trozo` never called.
        if (n == 0)
            return true;
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        // Pieces are handed over as they arrive, so when a later read fails the caller has already
        // seen some and must discard them.
        trozo(bufer.data(), static_cast<size_t>(n));
    }
}

bool Recinto::borrar(const juce::StringArray& pasos)
{
    if (pasos.isEmpty() || !esPasoValido(pasos[pasos.size() - 1]))
        return false;
    const Descriptor padre(impl->carpetaDe(sinUltimo(pasos), false));
    // unlinkat removes a link itself, not what it points to, and with no flags it refuses folders.
    return padre.fd >= 0 && ::unlinkat(padre.fd, pasos[pasos.size() - 1].toRawUTF8(), 0) == 0;
}

namespace
{
// The entries of the folder `fd` (consumed), "." and ".." left out.
std::vector<std::pair<juce::String, unsigned char>> entradas(int fd)
{
    std::vector<std::pair<juce::String, unsigned char>> r;
    // From here the stream owns `fd` and closedir closes it; only when fdopendir fails must it be
    // closed by hand.
    DIR* d = ::fdopendir(fd);
    if (d == nullptr)
    {
        ::close(fd);
        return r;
    }
    while (auto* e = ::readdir(d))
    {
        const auto nombre = juce::String::fromUTF8(e->d_name);
        if (nombre == "." || nombre == "..")
            continue;
        auto tipo = e->d_type;
        struct stat s;
        // Some file systems do not report the type, so it is asked for here without following
        // links. A link ends up neither folder nor file, and both callers pass over it.
        if (tipo == DT_UNKNOWN && ::fstatat(::dirfd(d), e->d_name, &s, AT_SYMLINK_NOFOLLOW) == 0)
            tipo = S_ISDIR(s.st_mode) ? DT_DIR : S_ISREG(s.st_mode) ? DT_REG : DT_UNKNOWN;
        r.emplace_back(nombre, tipo);
    }
    ::closedir(d);
    return r;
}
} // namespace

std::vector<juce::StringArray> Recinto::archivos(const juce::StringArray& pasos) const
{
    std::vector<juce::StringArray> r;
    const int fd = impl->carpetaDe(pasos, false);
    if (fd < 0)
        return r;
    // entradas returns the full list with its descriptor closed, so going deeper does not pile up
    // open folders.
    for (const auto& [nombre, tipo] : entradas(fd))
    {
        juce::StringArray hijo(pasos);
        hijo.add(nombre);
        if (tipo == DT_DIR)
        {
            for (auto debajo : archivos(hijo))
            {
                // Results are relative to `pasos`: for "b" holding "c", the inner call gives {"c"}
                // and this makes it {"b", "c"}.
                debajo.insert(0, nombre);
                r.push_back(debajo);
            }
        }
        else if (tipo == DT_REG)
            r.push_back(juce::StringArray(nombre));
    }
    return r;
}

void Recinto::quitarVacias(const juce::StringArray& pasos)
{
    const int fd = impl->carpetaDe(pasos, false);
    if (fd < 0)
        return;
    for (const auto& [nombre, tipo] : entradas(fd))
    {
        if (tipo != DT_DIR)
            continue;
        juce::StringArray hijo(pasos);
        hijo.add(nombre);
        // Children go first, so a chain of empty folders disappears in one pass: with "a/b" empty,
        // "b" is removed and then "a" can be.
        quitarVacias(hijo);
        // entradas consumed the first descriptor, so the parent is opened again.
        const Descriptor padre(impl->carpetaDe(pasos, false));
        if (padre.fd >= 0)
            ::unlinkat(padre.fd, nombre.toRawUTF8(), AT_REMOVEDIR); // fails while not empty
    }
}

} // namespace center::plataforma
