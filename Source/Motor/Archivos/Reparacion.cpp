#include "Motor/Archivos/Reparacion.h"

#include "Motor/EstadoLocal/Configuracion.h"
#include "Motor/Archivos/Operaciones.h"
#include "Plataforma/Archivos.h"
#include "Plataforma/Listado.h"
#include "Motor/EstadoLocal/Ubicaciones.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

namespace center
{

namespace
{
enum class Marca
{
    viejo,
    moviendo,
    borrar,
    nuevo,
};

struct Apartado
{
    juce::String nombre; // the entry's own name in the folder
    juce::String bundle; // the bundle name it was set aside from
    Marca marca = Marca::viejo;
    juce::String cifras; // the time in milliseconds, as written
};

// "<bundle>.<marca>-<digits>" exactly as the executor writes it, or nothing.
std::optional<Apartado> leerNombre(const juce::String& nombre)
{
    const int guion = nombre.lastIndexOfChar('-');
    if (guion < 0)
        return std::nullopt;
    const auto cifras = nombre.substring(guion + 1);
    if (cifras.isEmpty() || cifras.length() > 19 || !cifras.containsOnly("0123456789"))
        return std::nullopt;
    const auto resto = nombre.substring(0, guion);

    static const std::pair<const char*, Marca> marcas[] = {
        {".viejo", Marca::viejo},
        {".moviendo", Marca::moviendo},
        {".borrar", Marca::borrar},
        {".nuevo", Marca::nuevo},
    };
    for (const auto& [sufijo, marca] : marcas)
    {
        if (!resto.endsWith(sufijo))
            continue;
        const auto bundle = resto.dropLastCharacters(static_cast<int>(std::strlen(sufijo)));
        if (!esNombreDeBundle(bundle))
            return std::nullopt;
        return Apartado{nombre, bundle, marca, cifras};
    }
    return std::nullopt;
}

// Later times first; the executor writes no leading zeros.
bool masNuevo(const Apartado& a, const Apartado& b)
{
    if (a.cifras.length() != b.cifras.length())
        return a.cifras.length() > b.cifras.length();
    return a.cifras.compare(b.cifras) > 0;
}
} // namespace

void repararCarpeta(const juce::File& carpeta)
{
    // Whatever can be listed is repaired, even when some entry cannot.
    std::vector<plataforma::Entrada> entradas;
    plataforma::listarCarpeta(carpeta, entradas);

    std::map<juce::String, std::vector<Apartado>> porBundle;
    for (const auto& entrada : entradas)
    {
        const auto apartado = leerNombre(entrada.nombre);
        if (!apartado)
            continue;
        const auto ruta = carpeta.getChildFile(apartado->nombre);
        switch (apartado->marca)
        {
        case Marca::nuevo:
            // A copy that never reached its place; the bundle's own name still
            // holds what was there before.
        case Marca::borrar:
            // The removal was decided when the bundle took this name; what is
            // left may be half deleted and must never be put back.
            borrarConTodo(ruta);
            break;
        case Marca::viejo:
        case Marca::moviendo:
            porBundle[apartado->bundle].push_back(*apartado);
            break;
        }
    }

    for (auto& [nombre, apartados] : porBundle)
    {
        std::sort(apartados.begin(), apartados.end(), masNuevo);
        const auto bundle = carpeta.getChildFile(nombre);
        if (!hayAlgo(bundle))
            plataforma::renombrar(carpeta.getChildFile(apartados.front().nombre), bundle);
        if (!hayAlgo(bundle))
            continue;
        for (const auto& apartado : apartados)
        {
            const auto ruta = carpeta.getChildFile(apartado.nombre);
            // An old bundle beside its own name: the replacement had taken its
            // place. A bundle being moved stays: its copy may be elsewhere.
            if (apartado.marca == Marca::viejo && hayAlgo(ruta))
                descartar(ruta, bundle);
        }
    }
}

void repararCarpetas()
{
    for (const auto& carpeta : carpetasDondeBuscar())
        repararCarpeta(carpeta);
}

} // namespace center
