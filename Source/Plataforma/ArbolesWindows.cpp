/*
 * Deletes and copies whole folder trees, one entry at a time. The public functions turn their
 * paths into the long form once and hand them to recursive helpers, which list a folder and build
 * each child path from its parent's. Deletion goes on past a failure and reports it at the end,
 * while copying stops at the first one and leaves what it has already made. Owners play no part
 * here: the owner functions return empty values and the `Duenos` arguments are ignored.
 */
#include "Plataforma/Arboles.h"

#include "Plataforma/Archivos.h"
#include "Plataforma/Listado.h"
#include "Plataforma/Rutas.h"

// Windows walks by path: the elevated copy runs as the same user there, and
// links inside a bundle are removed and copied as links, never followed. The
// walks start from the \\?\ form, which every child path keeps, so a file
// deep inside a bundle is reached past 260 characters.
namespace center::plataforma
{

namespace
{
bool hayAlgo(const juce::File& ruta)
{
    return ruta.exists() || esEnlace(ruta);
}

bool vaciarYBorrar(const juce::File& carpeta)
{
    std::vector<Entrada> entradas;
    bool bien = listarCarpeta(carpeta, entradas);
    // The call stands before `&& bien` so that it still runs after an earlier failure. Links take
    // the second branch and are never entered.
    for (const auto& entrada : entradas)
    {
        const auto hijo = rutaHija(carpeta, entrada.nombre);
        if (entrada.tipo == TipoDeEntrada::carpeta)
            bien = vaciarYBorrar(hijo) && bien;
        else
            bien = borrarEntrada(hijo) && bien;
    }
    return borrarEntrada(carpeta) && bien;
}

bool copiarEntrada(const Entrada& entrada, const juce::File& de, const juce::File& a)
{
    auto copiar = [&]
    { return entrada.tipo == TipoDeEntrada::enlace ? copiarEnlace(de, a) : copiarArchivo(de, a); };
    if (copiar())
        return true;
    // Neither copy replaces an existing target, so whatever is at `a` is removed and the copy
    // tried once more. A folder with contents there cannot be removed, and the copy fails.
    return hayAlgo(a) && borrarEntrada(a) && copiar();
}

bool copiarDentro(const juce::File& origen, const juce::File& destino)
{
    std::vector<Entrada> entradas;
    if (!listarCarpeta(origen, entradas))
        return false;
    std::vector<juce::String> carpetas;
    for (const auto& entrada : entradas)
    {
        switch (entrada.tipo)
        {
        case TipoDeEntrada::archivo:
        case TipoDeEntrada::enlace:
            if (!copiarEntrada(entrada, rutaHija(origen, entrada.nombre), rutaHija(destino, entrada.nombre)))
                return false;
            break;
        case TipoDeEntrada::carpeta:
            carpetas.push_back(entrada.nombre);
            break;
        // An entry that is no file, link or folder fails the whole copy instead of being left out
        // silently.
        case TipoDeEntrada::otro:
            return false;
        }
    }
    for (const auto& nombre : carpetas)
    {
        const auto a = rutaHija(destino, nombre);
        if (!a.createDirectory().wasOk() || !copiarDentro(rutaHija(origen, nombre), a))
            return false;
    }
    return true;
}
} // namespace

Duenos duenosPropios()
{
    return {};
}

std::optional<juce::int64> duenoDe(const juce::File&)
{
    return std::nullopt;
}

bool borrarArbol(const juce::File& rutaDada, const Duenos&)
{
    const auto ruta = formaLarga(rutaDada);
    // The link test keeps a link to a folder from being emptied through. A path with nothing there
    // also goes to borrarEntrada, which counts it as removed.
    if (esEnlace(ruta) || !ruta.isDirectory())
        return borrarEntrada(ruta);
    return vaciarYBorrar(ruta);
}

bool copiarArbol(const juce::File& origenDado, const juce::File& destinoDado, const Duenos&)
{
    const auto origen = formaLarga(origenDado), destino = formaLarga(destinoDado);
    // The destination is created last, so a refused copy leaves nothing behind.
    if (!origen.isDirectory() || esEnlace(origen) || hayAlgo(destino) || !destino.createDirectory().wasOk())
        return false;
    return copiarDentro(origen, destino);
}

bool crearCarpetas(const juce::File& carpeta)
{
    return formaLarga(carpeta).createDirectory().wasOk();
}

} // namespace center::plataforma
