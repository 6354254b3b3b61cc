#include "Plataforma/Listado.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace center::plataforma
{

namespace
{
TipoDeEntrada tipoDeModo(mode_t modo)
{
    if (S_ISREG(modo))
        return TipoDeEntrada::archivo;
    if (S_ISDIR(modo))
        return TipoDeEntrada::carpeta;
    if (S_ISLNK(modo))
        return TipoDeEntrada::enlace;
    return TipoDeEntrada::otro;
}
} // namespace

bool listarCarpeta(const juce::File& carpeta, std::vector<Entrada>& entradas)
{
    entradas.clear();
    DIR* dir = ::opendir(carpeta.getFullPathName().toRawUTF8());
    if (dir == nullptr)
        return false;

    // The entry's type comes with its name on most file systems, which spares
    // one query per entry on large bundles.
    bool bien = true;
    for (;;)
    {
        errno = 0;
        const auto* de = ::readdir(dir);
        if (de == nullptr)
        {
            // The end, or a failure to read on; an entry left out before
            // still counts.
            bien = bien && errno == 0;
            break;
        }
        const char* n = de->d_name;
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')))
            continue;

        // A name that is not UTF-8 cannot be held in a String without reading
        // past its end later: such an entry is left out, and the listing
        // counts as incomplete.
        if (!esUtf8Valido(n, std::strlen(n)))
        {
            bien = false;
            continue;
        }

        Entrada entrada;
        entrada.nombre = juce::String::fromUTF8(n);
        switch (de->d_type)
        {
        case DT_REG:
            entrada.tipo = TipoDeEntrada::archivo;
            break;
        case DT_DIR:
            entrada.tipo = TipoDeEntrada::carpeta;
            break;
        case DT_LNK:
            entrada.tipo = TipoDeEntrada::enlace;
            break;
        case DT_UNKNOWN:
        {
            struct stat info
            {
            };
            if (::fstatat(::dirfd(dir), n, &info, AT_SYMLINK_NOFOLLOW) != 0)
            {
                bien = false;
                continue;
            }
            entrada.tipo = tipoDeModo(info.st_mode);
            break;
        }
        default:
            entrada.tipo = TipoDeEntrada::otro;
            break;
        }
        entradas.push_back(std::move(entrada));
    }
    ::closedir(dir);
    carpetaListada(carpeta);
    return bien;
}

} // namespace center::plataforma
