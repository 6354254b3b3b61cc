#include "Plataforma/Archivos.h"

#include <windows.h>

#include <winioctl.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <random>
#include <vector>

namespace center::plataforma
{

namespace
{
// The Win32 form of a path: a drive root "D:" means the root "D:\", not the
// drive's current folder.
std::wstring nativa(const juce::File& ruta)
{
    auto texto = ruta.getFullPathName();
    if (texto.length() == 2 && texto[1] == ':')
        texto << '\\';
    return texto.toWideCharPointer();
}

DWORD atributos(const std::wstring& ruta)
{
    return GetFileAttributesW(ruta.c_str());
}

struct Manija
{
    HANDLE h;
    explicit Manija(HANDLE valor) : h(valor) {}
    ~Manija()
    {
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
    Manija(const Manija&) = delete;
    Manija& operator=(const Manija&) = delete;
};

// The reparse data of a link or junction, as the file system keeps it.
struct DatosDeEnlace
{
    ULONG etiqueta;
    USHORT largo;
    USHORT reservado;
    USHORT desplazamientoSustituto;
    USHORT largoSustituto;
    USHORT desplazamientoVisible;
    USHORT largoVisible;
};
constexpr DWORD tamanoMaximoDeEnlace = 16 * 1024;
} // namespace

bool renombrar(const juce::File& origen, const juce::File& destino)
{
    // Without MOVEFILE_REPLACE_EXISTING nothing at the target is replaced; an
    // open file inside a folder makes Windows refuse the rename.
    return MoveFileW(nativa(origen).c_str(), nativa(destino).c_str()) != 0;
}

bool copiarArchivo(const juce::File& origen, const juce::File& destino)
{
    const auto de = nativa(origen);
    const DWORD info = atributos(de);
    // A link would be followed by the copy; other reparse points (cloud
    // placeholders) are ordinary files and are copied.
    if (info == INVALID_FILE_ATTRIBUTES || (info & FILE_ATTRIBUTE_DIRECTORY) != 0 || esEnlace(origen))
        return false;
    // Fails when the target exists; the attributes travel with the copy.
    return CopyFileW(de.c_str(), nativa(destino).c_str(), TRUE) != 0;
}

bool esEnlace(const juce::File& ruta)
{
    // Symbolic links and junctions only: other reparse points (cloud
    // placeholders, deduplicated files) are ordinary files and folders.
    WIN32_FIND_DATAW datos{};
    const HANDLE busqueda =
        FindFirstFileExW(nativa(ruta).c_str(), FindExInfoBasic, &datos, FindExSearchNameMatch, nullptr, 0);
    if (busqueda == INVALID_HANDLE_VALUE)
        return false;
    FindClose(busqueda);
    return (datos.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
           (datos.dwReserved0 == IO_REPARSE_TAG_SYMLINK || datos.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}

std::optional<Identidad> identidadDe(const juce::File& ruta)
{
    if (ruta.getFullPathName().isEmpty())
        return std::nullopt;
    // No access asked: only the attributes are read, even of a folder in use.
    const HANDLE h =
        CreateFileW(nativa(ruta).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION datos{};
    const bool leida = GetFileInformationByHandle(h, &datos) != 0;
    CloseHandle(h);
    if (!leida)
        return std::nullopt;
    return Identidad{datos.dwVolumeSerialNumber,
                     (static_cast<juce::uint64>(datos.nFileIndexHigh) << 32) | datos.nFileIndexLow};
}

bool copiarEnlace(const juce::File& origen, const juce::File& destino)
{
    const auto de = nativa(origen);
    const auto a = nativa(destino);
    const DWORD info = atributos(de);
    if (info == INVALID_FILE_ATTRIBUTES || (info & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return false;
    const bool esCarpeta = (info & FILE_ATTRIBUTE_DIRECTORY) != 0;

    std::vector<std::byte> datos(tamanoMaximoDeEnlace);
    DWORD leidos = 0;
    {
        Manija enlace(CreateFileW(de.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (enlace.h == INVALID_HANDLE_VALUE)
            return false;
        if (!DeviceIoControl(enlace.h, FSCTL_GET_REPARSE_POINT, nullptr, 0, datos.data(),
                             static_cast<DWORD>(datos.size()), &leidos, nullptr))
            return false;
    }
    if (leidos < sizeof(DatosDeEnlace))
        return false;
    DatosDeEnlace cabecera{};
    std::memcpy(&cabecera, datos.data(), sizeof(cabecera));

    if (cabecera.etiqueta == IO_REPARSE_TAG_SYMLINK)
    {
        // Symbolic links carry a flags word before their names; the target is
        // recreated as written, so a relative link stays relative.
        const size_t nombres = sizeof(DatosDeEnlace) + sizeof(ULONG);
        auto nombre = [&](USHORT desplazamiento, USHORT largo)
        {
            const size_t inicio = nombres + desplazamiento;
            if (leidos < inicio + largo)
                return std::wstring();
            std::wstring texto(largo / sizeof(wchar_t), L'\0');
            std::memcpy(texto.data(), datos.data() + inicio, texto.size() * sizeof(wchar_t));
            return texto;
        };
        auto objetivo = nombre(cabecera.desplazamientoVisible, cabecera.largoVisible);
        if (objetivo.empty())
            objetivo = nombre(cabecera.desplazamientoSustituto, cabecera.largoSustituto);
        if (objetivo.empty())
            return false;
        DWORD tipo = esCarpeta ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
        // Developer mode allows links without elevation; older systems reject the flag.
        if (CreateSymbolicLinkW(a.c_str(), objetivo.c_str(), tipo | 0x2) != 0)
            return true;
        if (GetLastError() != ERROR_INVALID_PARAMETER)
            return false;
        return CreateSymbolicLinkW(a.c_str(), objetivo.c_str(), tipo) != 0;
    }

    if (cabecera.etiqueta == IO_REPARSE_TAG_MOUNT_POINT && esCarpeta)
    {
        // A junction: an empty folder given the same reparse data.
        if (!CreateDirectoryW(a.c_str(), nullptr))
            return false;
        bool hecho = false;
        {
            Manija nueva(CreateFileW(a.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
            DWORD devueltos = 0;
            hecho = nueva.h != INVALID_HANDLE_VALUE &&
                    DeviceIoControl(nueva.h, FSCTL_SET_REPARSE_POINT, datos.data(), leidos, nullptr, 0,
                                    &devueltos, nullptr) != 0;
        }
        if (!hecho)
            RemoveDirectoryW(a.c_str());
        return hecho;
    }
    return false;
}

bool borrarEntrada(const juce::File& ruta)
{
    const auto texto = nativa(ruta);
    const DWORD info = atributos(texto);
    if (info == INVALID_FILE_ATTRIBUTES)
    {
        const auto error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    // A read-only file is still removed, as on Linux, where the mode does not
    // protect an entry from its folder's owner.
    if ((info & FILE_ATTRIBUTE_READONLY) != 0)
        SetFileAttributesW(texto.c_str(), info & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    // A folder link or junction is removed as a folder, never followed.
    if ((info & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return RemoveDirectoryW(texto.c_str()) != 0;
    return DeleteFileW(texto.c_str()) != 0;
}

} // namespace center::plataforma

namespace center::plataforma
{

bool reemplazarArchivo(const juce::File& destino, const void* datos, size_t tamano, bool soloUsuario)
{
    // The user's profile folders are private to the user already; the file
    // inherits the folder's access rights either way.
    (void)soloUsuario;
    const auto carpeta = destino.getParentDirectory();
    thread_local std::mt19937_64 azar{std::random_device{}()};
    const auto temporal = carpeta.getChildFile("." + destino.getFileName() + ".tmp-" +
                                               juce::String::toHexString(static_cast<juce::int64>(azar())));
    const auto nombreTemporal = nativa(temporal);

    {
        Manija archivo(CreateFileW(nombreTemporal.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
        if (archivo.h == INVALID_HANDLE_VALUE)
            return false;
        const auto* p = static_cast<const char*>(datos);
        size_t hecho = 0;
        bool bien = true;
        while (bien && hecho < tamano)
        {
            const auto parte = static_cast<DWORD>(std::min<size_t>(tamano - hecho, 1u << 20));
            DWORD escritos = 0;
            bien = WriteFile(archivo.h, p + hecho, parte, &escritos, nullptr) != 0 && escritos == parte;
            hecho += escritos;
        }
        if (!bien || !FlushFileBuffers(archivo.h))
        {
            CloseHandle(archivo.h);
            archivo.h = INVALID_HANDLE_VALUE;
            DeleteFileW(nombreTemporal.c_str());
            return false;
        }
    }
    if (!MoveFileExW(nombreTemporal.c_str(), nativa(destino).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    {
        DeleteFileW(nombreTemporal.c_str());
        return false;
    }
    return true;
}

std::optional<juce::MemoryBlock> leerArchivoRegular(const juce::File& archivo, size_t maximo)
{
    // The reparse point itself, not what it leads to; a pipe or a device is
    // no disk file.
    Manija h(CreateFileW(nativa(archivo).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (h.h == INVALID_HANDLE_VALUE || GetFileType(h.h) != FILE_TYPE_DISK)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h.h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
        return std::nullopt;
    const auto tamano = (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (tamano > maximo)
        return std::nullopt;
    juce::MemoryBlock datos;
    std::vector<char> bufer(65536);
    for (;;)
    {
        DWORD leidos = 0;
        if (!ReadFile(h.h, bufer.data(), static_cast<DWORD>(bufer.size()), &leidos, nullptr))
            return std::nullopt;
        if (leidos == 0)
            break;
        if (datos.getSize() + leidos > maximo)
            return std::nullopt;
        datos.append(bufer.data(), leidos);
    }
    return datos;
}

} // namespace center::plataforma
