#include "Motor/Archivos/Operaciones.h"

#include "Plataforma/Archivos.h"
#include "Plataforma/Listado.h"
#include "Plataforma/Rutas.h"
#include "Motor/EstadoLocal/Ubicaciones.h"

#include <optional>
#include <set>

namespace center
{

namespace
{
using plataforma::Entrada;
using plataforma::TipoDeEntrada;

// Removes a folder and everything in it, depth first. Links are removed as
// links, never followed. Goes on after an entry that resists.
bool vaciarYBorrar(const juce::File& carpeta)
{
    std::vector<Entrada> entradas;
    bool bien = plataforma::listarCarpeta(carpeta, entradas);
    for (const auto& entrada : entradas)
    {
        const auto hijo = plataforma::rutaHija(carpeta, entrada.nombre);
        if (entrada.tipo == TipoDeEntrada::carpeta)
            bien = vaciarYBorrar(hijo) && bien;
        else
            bien = plataforma::borrarEntrada(hijo) && bien;
    }
    return plataforma::borrarEntrada(carpeta) && bien;
}

// One file or link of a tree; whatever is already at the target goes first.
bool copiarEntrada(const Entrada& entrada, const juce::File& de, const juce::File& a)
{
    auto copiar = [&]
    {
        return entrada.tipo == TipoDeEntrada::enlace ? plataforma::copiarEnlace(de, a)
                                                     : plataforma::copiarArchivo(de, a);
    };
    if (copiar())
        return true;
    return hayAlgo(a) && plataforma::borrarEntrada(a) && copiar();
}

// Files first, then folders, hidden ones too; links inside are recreated as
// links. Stops at the first entry that cannot be copied.
bool copiarArbol(const juce::File& origen, const juce::File& destino)
{
    if (!destino.createDirectory().wasOk())
        return false;
    std::vector<Entrada> entradas;
    if (!plataforma::listarCarpeta(origen, entradas))
        return false;

    std::vector<juce::String> carpetas;
    for (const auto& entrada : entradas)
    {
        switch (entrada.tipo)
        {
        case TipoDeEntrada::archivo:
        case TipoDeEntrada::enlace:
            if (!copiarEntrada(entrada, plataforma::rutaHija(origen, entrada.nombre),
                               plataforma::rutaHija(destino, entrada.nombre)))
                return false;
            break;
        case TipoDeEntrada::carpeta:
            carpetas.push_back(entrada.nombre);
            break;
        case TipoDeEntrada::otro:
            // Devices and pipes have no place in a bundle; opening a pipe
            // would wait for a writer forever.
            return false;
        }
    }
    for (const auto& nombre : carpetas)
        if (!copiarArbol(plataforma::rutaHija(origen, nombre), plataforma::rutaHija(destino, nombre)))
            return false;
    return true;
}

// The new tree is copied beside the bundle under a name no host loads, so that
// the bundle's own name only ever holds a whole tree: the old one until the
// copy is complete, then, with one rename, the new one.
std::optional<juce::File> copiarAlLado(const juce::File& origen, const juce::File& bundle)
{
    const auto ahora = juce::Time::currentTimeMillis();
    for (juce::int64 extra = 0; extra < 8; ++extra)
    {
        const auto nuevo = nombreAparte(bundle, "nuevo", ahora + extra);
        if (hayAlgo(nuevo))
            continue;
        if (copiarArbol(origen, nuevo))
            return nuevo;
        borrarConTodo(nuevo);
        return std::nullopt;
    }
    return std::nullopt;
}

int poner(const juce::String& origenTexto, const juce::String& destinoTexto)
{
    const auto origen = plataforma::archivoDeRuta(origenTexto);
    if (!plataforma::esRutaAbsoluta(origenTexto) || !origen.isDirectory() ||
        !rutaDeBundleSegura(destinoTexto))
        return inutilizable;

    const auto bundle = plataforma::archivoDeRuta(destinoTexto);
    const auto contenedor = bundle.getParentDirectory();
    if (!contenedor.isDirectory() && !contenedor.createDirectory().wasOk())
        return sinCarpeta;

    const auto nuevo = copiarAlLado(origen, bundle);
    if (!nuevo)
    {
        // A bundle that cannot be moved aside is in use, whatever else stood
        // in the way: try the move, and undo it at once.
        if (hayAlgo(bundle))
        {
            const auto prueba = apartarComo(bundle, bundle, "viejo");
            if (!prueba)
                return enUso;
            plataforma::renombrar(*prueba, bundle);
        }
        return copiaFallida;
    }

    std::optional<juce::File> viejo;
    if (hayAlgo(bundle))
    {
        viejo = apartarComo(bundle, bundle, "viejo");
        if (!viejo)
        {
            borrarConTodo(*nuevo);
            return enUso;
        }
    }
    if (!plataforma::renombrar(*nuevo, bundle))
    {
        borrarConTodo(*nuevo);
        if (viejo)
            plataforma::renombrar(*viejo, bundle);
        return copiaFallida;
    }
    if (viejo)
        borrarConTodo(*viejo);
    return hecha;
}

int quitar(const juce::String& destinoTexto)
{
    if (!rutaDeBundleSegura(destinoTexto))
        return inutilizable;
    const auto bundle = plataforma::archivoDeRuta(destinoTexto);
    if (destinoTexto.isEmpty() || !hayAlgo(bundle))
        return hecha;
    const auto aparte = apartarComo(bundle, bundle, "borrar");
    if (!aparte)
        return enUso;
    borrarConTodo(*aparte);
    return hecha;
}

int mover(const juce::String& origenTexto, const juce::String& destinoTexto)
{
    if (!rutaDeBundleSegura(origenTexto) || !rutaDeBundleSegura(destinoTexto))
        return inutilizable;
    const auto bundle = plataforma::archivoDeRuta(origenTexto);
    if (!bundle.isDirectory())
        return inutilizable;
    if (plataforma::mismaRuta(bundle, plataforma::archivoDeRuta(destinoTexto)))
        return hecha;

    const auto aparte = apartarComo(bundle, bundle, "moviendo");
    if (!aparte)
        return enUso;
    const int codigo = poner(aparte->getFullPathName(), destinoTexto);
    if (codigo == hecha)
    {
        descartar(*aparte, bundle);
        return hecha;
    }
    plataforma::renombrar(*aparte, bundle);
    return codigo;
}

juce::String texto(const char* utf8)
{
    return juce::String::fromUTF8(utf8);
}
} // namespace

bool hayAlgo(const juce::File& ruta)
{
    return ruta.exists() || plataforma::esEnlace(ruta);
}

juce::File nombreAparte(const juce::File& bundle, const char* marca, juce::int64 milisegundos)
{
    return bundle.getSiblingFile(bundle.getFileName() + "." + marca + "-" + juce::String(milisegundos));
}

std::optional<juce::File> apartarComo(const juce::File& cosa, const juce::File& bundle, const char* marca)
{
    const auto ahora = juce::Time::currentTimeMillis();
    for (juce::int64 extra = 0; extra < 8; ++extra)
    {
        const auto aparte = nombreAparte(bundle, marca, ahora + extra);
        if (plataforma::renombrar(cosa, aparte))
            return aparte;
        // A leftover of an earlier operation in the same millisecond takes the
        // name; any other refusal means the bundle cannot be moved.
        if (!hayAlgo(aparte))
            return std::nullopt;
    }
    return std::nullopt;
}

bool borrarConTodo(const juce::File& ruta)
{
    if (plataforma::esEnlace(ruta) || !ruta.isDirectory())
        return plataforma::borrarEntrada(ruta);
    return vaciarYBorrar(ruta);
}

void descartar(const juce::File& aparte, const juce::File& bundle)
{
    if (const auto borrar = apartarComo(aparte, bundle, "borrar"))
        borrarConTodo(*borrar);
}

std::vector<int> ejecutarOperaciones(const std::vector<Operacion>& plan)
{
    std::vector<int> codigos;
    codigos.reserve(plan.size());
    std::set<int> gruposFallidos;
    for (const auto& operacion : plan)
    {
        int codigo = saltada;
        if (gruposFallidos.count(operacion.grupo) == 0)
        {
            if (operacion.tipo == "poner")
                codigo = poner(operacion.origen, operacion.destino);
            else if (operacion.tipo == "quitar")
                codigo = quitar(operacion.destino);
            else if (operacion.tipo == "mover")
                codigo = mover(operacion.origen, operacion.destino);
            else
                codigo = inutilizable;
            if (codigo != hecha)
                gruposFallidos.insert(operacion.grupo);
        }
        codigos.push_back(codigo);
    }
    return codigos;
}

bool rutaDeBundleSegura(const juce::String& ruta)
{
    const auto separador = juce::String::charToString(plataforma::separador());
    if (!esNombreDeBundle(ruta.fromLastOccurrenceOf(separador, false, false)))
        return false;

    // Only full paths, and no "." or ".." steps, so that the folder the text
    // names is the folder the file system reaches.
    if (!plataforma::esRutaAbsoluta(ruta))
        return false;
    juce::StringArray pasos;
    pasos.addTokens(ruta, separador, {});
    if (pasos.contains(".") || pasos.contains(".."))
        return false;

    // Never straight inside a drive or the root.
    const auto contenedor = plataforma::padreDeTexto(ruta);
    return !plataforma::mismaRuta(plataforma::padreDeTexto(contenedor), contenedor);
}

juce::String mensajeDeResultado(int codigo, ClaseDeTarea clase, const juce::String& carpeta)
{
    const juce::String verbo = clase == claseMover         ? "mover"
                               : clase == claseDesinstalar ? "desinstalar"
                                                           : "instalar";
    switch (codigo)
    {
    case hecha:
        return {};
    case inutilizable:
        return "Datos del plugin incompletos.";
    case enUso:
        return "No se pudo " + verbo + texto(": cierra tu DAW (está usando el plugin) y prueba de nuevo.");
    case copiaFallida:
        return "No se pudo copiar el plugin a " + carpeta +
               ". Revisa que haya lugar en el disco y prueba de nuevo.";
    case sinCarpeta:
        return "No se pudo crear la carpeta " + carpeta +
               texto(". Revisa que el disco esté conectado o elige otra en Configuración.");
    default:
        return "No se pudo " + verbo + " (" + juce::String(codigo) + ").";
    }
}

juce::String ejecutarYExplicar(const std::vector<Operacion>& plan, ClaseDeTarea clase,
                               const juce::String& carpeta)
{
    for (const int codigo : ejecutarOperaciones(plan))
        if (codigo != hecha)
            return mensajeDeResultado(codigo, clase, carpeta);
    return {};
}

} // namespace center
