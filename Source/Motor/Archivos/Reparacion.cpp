#include "Motor/Archivos/Reparacion.h"

#include "Motor/EstadoLocal/Configuracion.h"
#include "Motor/Archivos/LoteElevado.h"
#include "Motor/Archivos/Operaciones.h"
#include "Motor/Trabajos/Paquete.h"
#include "Plataforma/Arboles.h"
#include "Plataforma/Entorno.h"
#include "Plataforma/Archivos.h"
#include "Plataforma/Rutas.h"
#include "Plataforma/Listado.h"
#include "Motor/EstadoLocal/Ubicaciones.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>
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

// The executor writes the time in milliseconds in full, without leading zeros:
// thirteen digits since 2001. A time from before that or from the future
// (more than a day ahead of this clock) is a name someone else chose.
bool esMomentoDelPrograma(const juce::String& cifras)
{
    constexpr juce::int64 desde2001 = 1000000000000;
    constexpr juce::int64 unDia = 24 * 60 * 60 * 1000;
    if (cifras.length() < 13 || cifras.length() > 18 || !cifras.containsOnly("0123456789") ||
        cifras[0] == '0')
        return false;
    const auto momento = cifras.getLargeIntValue();
    return momento >= desde2001 && momento <= juce::Time::currentTimeMillis() + unDia;
}

// "<bundle>.<marca>-<milliseconds>" exactly as the executor writes it, or
// nothing.
std::optional<Apartado> leerNombre(const juce::String& nombre)
{
    const int guion = nombre.lastIndexOfChar('-');
    if (guion < 0)
        return std::nullopt;
    const auto cifras = nombre.substring(guion + 1);
    if (!esMomentoDelPrograma(cifras))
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

// Only what this process may have left: entries of its own user (and, as the
// administrator on someone's behalf, of that user or root). Another user's
// folder under one of these names, in a folder many may write, is theirs.
bool esPropio(const juce::File& ruta)
{
    const auto propios = plataforma::duenosPropios();
    if (propios.empty())
        return true;
    const auto dueno = plataforma::duenoDe(ruta);
    return dueno && std::find(propios.begin(), propios.end(), *dueno) != propios.end();
}

bool borrarLoPropio(const juce::File& ruta)
{
    return plataforma::borrarArbol(ruta, plataforma::duenosPropios());
}
} // namespace

std::vector<Arreglo> arreglosDeCarpeta(const juce::File& carpeta)
{
    // Whatever can be listed is repaired, even when some entry cannot.
    std::vector<plataforma::Entrada> entradas;
    plataforma::listarCarpeta(carpeta, entradas);

    std::vector<Arreglo> arreglos;
    std::map<juce::String, std::vector<Apartado>> porBundle;
    for (const auto& entrada : entradas)
    {
        const auto apartado = leerNombre(entrada.nombre);
        if (!apartado)
            continue;
        const auto ruta = plataforma::rutaHija(carpeta, apartado->nombre);
        if (!esPropio(ruta))
            continue;
        const auto bundle = plataforma::rutaHija(carpeta, apartado->bundle);
        switch (apartado->marca)
        {
        case Marca::nuevo:
            // A copy that never reached its place; the bundle's own name still
            // holds what was there before. The executor makes it a folder:
            // anything else under that name is left alone.
            if (entrada.tipo == plataforma::TipoDeEntrada::carpeta)
                arreglos.push_back({Arreglo::borrarCopiaSinTerminar, ruta, bundle});
            break;
        case Marca::borrar:
            // The removal was decided when the bundle took this name; what is
            // left may be half deleted and must never be put back.
            arreglos.push_back({Arreglo::terminarDeBorrar, ruta, bundle});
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
        const auto bundle = plataforma::rutaHija(carpeta, nombre);
        size_t desde = 0;
        if (!hayAlgo(bundle))
        {
            arreglos.push_back(
                {Arreglo::devolver, plataforma::rutaHija(carpeta, apartados.front().nombre), bundle});
            desde = 1;
        }
        // An old bundle beside its own name: the replacement had taken its
        // place. A bundle being moved stays: its copy may be elsewhere.
        for (size_t i = desde; i < apartados.size(); ++i)
            if (apartados[i].marca == Marca::viejo)
                arreglos.push_back(
                    {Arreglo::borrarViejo, plataforma::rutaHija(carpeta, apartados[i].nombre), bundle});
    }
    return arreglos;
}

void repararCarpeta(const juce::File& carpeta)
{
    std::set<juce::String> sinDevolver; // bundles whose own name could not be given back
    for (const auto& arreglo : arreglosDeCarpeta(carpeta))
    {
        switch (arreglo.tipo)
        {
        case Arreglo::borrarCopiaSinTerminar:
        case Arreglo::terminarDeBorrar:
            borrarLoPropio(arreglo.ruta);
            break;
        case Arreglo::devolver:
            plataforma::renombrar(arreglo.ruta, arreglo.bundle);
            if (!hayAlgo(arreglo.bundle))
                sinDevolver.insert(arreglo.bundle.getFullPathName());
            break;
        case Arreglo::borrarViejo:
            // Renamed for removal first, so that a deletion cut short never
            // looks like a bundle waiting to be put back.
            if (sinDevolver.count(arreglo.bundle.getFullPathName()) == 0 && hayAlgo(arreglo.ruta))
                if (const auto borrar = apartarComo(arreglo.ruta, arreglo.bundle, "borrar"))
                    borrarLoPropio(*borrar);
            break;
        }
    }
}

void repararCarpetas()
{
    for (const auto& carpeta : carpetasDondeBuscar())
        repararCarpeta(carpeta);
}

void limpiarRestos()
{
    for (const auto& carpeta : carpetasDondeBuscar())
        limpiarPruebasDeEscritura(carpetaDeLaPrueba(carpeta.getFullPathName()));
    if (const auto trabajo = plataforma::prepararCarpetaDeTrabajo())
    {
        std::set<juce::String> enUso;
        limpiarPlanesDejados(*trabajo, enUso);
        limpiarRestosDeTrabajo(*trabajo, enUso);
    }
}

std::vector<Arreglo> arreglosPendientes()
{
    std::vector<Arreglo> todos;
    for (const auto& carpeta : carpetasDondeBuscar())
        for (auto& arreglo : arreglosDeCarpeta(carpeta))
            todos.push_back(std::move(arreglo));
    return todos;
}

juce::String fraseDeArreglo(const Arreglo& arreglo)
{
    const auto ruta = arreglo.ruta.getFullPathName();
    switch (arreglo.tipo)
    {
    case Arreglo::devolver:
        return ruta + juce::String::fromUTF8(": vuelve a llamarse ") + arreglo.bundle.getFileName() + ".";
    case Arreglo::borrarCopiaSinTerminar:
        return ruta + juce::String::fromUTF8(": copia sin terminar, se borra.");
    case Arreglo::terminarDeBorrar:
        return ruta + juce::String::fromUTF8(": se termina de borrar.");
    case Arreglo::borrarViejo:
        return ruta + juce::String::fromUTF8(": versión anterior ya reemplazada, se borra.");
    }
    return ruta;
}

} // namespace center
