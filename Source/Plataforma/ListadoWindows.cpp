/*
 * Reads one folder through the Win32 find calls and turns each record into a name and a kind.
 * Opening the search already yields the first record, so the loop handles a record before asking
 * for the next. The test hook runs after the handle is closed.
 */
#include "Plataforma/Listado.h"

#include "Plataforma/RutaWin32.h"

#include <windows.h>

namespace center::plataforma
{

bool listarCarpeta(const juce::File& carpeta, std::vector<Entrada>& entradas)
{
    entradas.clear();
    const auto patron = rutaWin32(carpeta) + L"\\*";
    WIN32_FIND_DATAW datos{};
    HANDLE busqueda = ::FindFirstFileExW(patron.c_str(), FindExInfoBasic, &datos, FindExSearchNameMatch,
                                         nullptr, FIND_FIRST_EX_LARGE_FETCH);
    // A search that matches nothing counts as a complete, empty listing; other failures give
    // false. The hook runs in neither case.
    if (busqueda == INVALID_HANDLE_VALUE)
        return ::GetLastError() == ERROR_FILE_NOT_FOUND;

    do
    {
        const wchar_t* n = datos.cFileName;
        if (n[0] == L'.' && (n[1] == L'\0' || (n[1] == L'.' && n[2] == L'\0')))
            continue;
        Entrada entrada;
        entrada.nombre = juce::String(n);
        // Symbolic links and junctions are never entered; other reparse points
        // (cloud placeholders, deduplicated files) are ordinary entries.
        const bool reparse = (datos.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if (reparse &&
            (datos.dwReserved0 == IO_REPARSE_TAG_SYMLINK || datos.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT))
            entrada.tipo = TipoDeEntrada::enlace;
        else if ((datos.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            entrada.tipo = TipoDeEntrada::carpeta;
        else
            entrada.tipo = TipoDeEntrada::archivo;
        entradas.push_back(std::move(entrada));
    } while (::FindNextFileW(busqueda, &datos));

    // Read before FindClose can change the last error. Another code means the loop stopped early,
    // with the entries so far kept.
    const bool completo = ::GetLastError() == ERROR_NO_MORE_FILES;
    ::FindClose(busqueda);
    carpetaListada(carpeta);
    return completo;
}

} // namespace center::plataforma
