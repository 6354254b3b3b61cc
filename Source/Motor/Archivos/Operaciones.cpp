#include "Motor/Archivos/Operaciones.h"

#include "Motor/Confianza/ListaFirmada.h"
#include "Plataforma/Arboles.h"
#include "Plataforma/Archivos.h"
#include "Plataforma/Elevacion.h"
#include "Plataforma/Listado.h"
#include "Plataforma/Rutas.h"
#include "Motor/EstadoLocal/AlmacenDeVersiones.h"
#include "Motor/EstadoLocal/Ubicaciones.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace center
{

namespace
{
// Whose entries the operations may delete: as the administrator on someone's
// behalf, that user's and root's only; otherwise the file system decides.
plataforma::Duenos duenosAlBorrar()
{
    return plataforma::usuarioPorQuienActua() ? plataforma::duenosPropios() : plataforma::Duenos{};
}

// The new tree is copied beside the bundle under a name no host loads, so that
// the bundle's own name only ever holds a whole tree: the old one until the
// copy is complete, then, with one rename, the new one.
std::optional<juce::File> copiarAlLado(const juce::File& origen, const juce::File& bundle,
                                       const plataforma::Duenos& duenosDelOrigen)
{
    const auto ahora = juce::Time::currentTimeMillis();
    for (juce::int64 extra = 0; extra < 8; ++extra)
    {
        const auto nuevo = nombreAparte(bundle, "nuevo", ahora + extra);
        if (hayAlgo(nuevo))
            continue;
        if (plataforma::copiarArbol(origen, nuevo, duenosDelOrigen))
            return nuevo;
        borrarConTodo(nuevo);
        return std::nullopt;
    }
    return std::nullopt;
}

CodigoDeOperacion colocarAlLado(const juce::File& nuevo, const juce::File& bundle,
                                const juce::String& guardarEn);

// Where the file system does not tell letter case apart (Windows), the
// bundle's path can reach an entry listed under another spelling: "Foo.vst3"
// reaches "foo.vst3", which may be another plug-in's, or one put earlier in
// the same batch. Such an entry is never replaced.
bool ocupadoConOtroNombre(const juce::File& bundle)
{
    if (!hayAlgo(bundle))
        return false;
    std::vector<plataforma::Entrada> entradas;
    if (!plataforma::listarCarpeta(bundle.getParentDirectory(), entradas))
        return false;
    const auto nombre = bundle.getFileName();
    bool otro = false;
    for (const auto& entrada : entradas)
    {
        if (entrada.nombre == nombre)
            return false;
        otro = otro || entrada.nombre.equalsIgnoreCase(nombre);
    }
    return otro;
}

// `duenosDelOrigen`: whose files the copy may read (empty: anyone's).
CodigoDeOperacion poner(const juce::String& origenTexto, const juce::String& destinoTexto,
                        const plataforma::Duenos& duenosDelOrigen, const juce::String& guardarEn = {})
{
    const auto origen = plataforma::archivoDeRuta(origenTexto);
    if (!plataforma::esRutaAbsoluta(origenTexto) || !origen.isDirectory() ||
        !rutaDeBundleSegura(destinoTexto))
        return CodigoDeOperacion::inutilizable;

    const auto bundle = plataforma::archivoDeRuta(destinoTexto);
    const auto contenedor = bundle.getParentDirectory();
    if (!contenedor.isDirectory() && !plataforma::crearCarpetas(contenedor))
        return CodigoDeOperacion::sinCarpeta;
    if (ocupadoConOtroNombre(bundle))
        return CodigoDeOperacion::nombreOcupado;

    const auto nuevo = copiarAlLado(origen, bundle, duenosDelOrigen);
    if (!nuevo)
    {
        // A bundle that cannot be moved aside is in use, whatever else stood
        // in the way: try the move, and undo it at once.
        if (hayAlgo(bundle))
        {
            const auto prueba = apartarComo(bundle, bundle, "viejo");
            if (!prueba)
                return CodigoDeOperacion::enUso;
            plataforma::renombrar(*prueba, bundle);
        }
        return CodigoDeOperacion::copiaFallida;
    }
    return colocarAlLado(*nuevo, bundle, guardarEn);
}

// A whole new tree beside the bundle takes the bundle's name with one rename,
// the old tree set aside first and removed after (or kept in the version
// store `guardarEn`); `nuevo` goes when it fails.
CodigoDeOperacion colocarAlLado(const juce::File& nuevo, const juce::File& bundle,
                                const juce::String& guardarEn)
{
    std::optional<juce::File> viejo;
    if (hayAlgo(bundle))
    {
        viejo = apartarComo(bundle, bundle, "viejo");
        if (!viejo)
        {
            borrarConTodo(nuevo);
            return CodigoDeOperacion::enUso;
        }
    }
    if (!plataforma::renombrar(nuevo, bundle))
    {
        borrarConTodo(nuevo);
        if (viejo)
            plataforma::renombrar(*viejo, bundle);
        return CodigoDeOperacion::copiaFallida;
    }
    if (viejo && !(guardarEn.isNotEmpty() && guardarBundle(*viejo, plataforma::archivoDeRuta(guardarEn))))
        borrarConTodo(*viejo);
    return CodigoDeOperacion::hecha;
}

// "colocar": the tree was unpacked under a set-aside name of this very bundle
// ("X.vst3.nuevo-…", in its folder), so placing it is a rename.
CodigoDeOperacion colocar(const juce::String& origenTexto, const juce::String& destinoTexto,
                          const juce::String& guardarEn)
{
    if (!rutaDeBundleSegura(destinoTexto) || !plataforma::esRutaAbsoluta(origenTexto))
        return CodigoDeOperacion::inutilizable;
    const auto origen = plataforma::archivoDeRuta(origenTexto);
    const auto bundle = plataforma::archivoDeRuta(destinoTexto);
    if (!origen.getFileName().startsWith(bundle.getFileName() + ".nuevo-") || plataforma::esEnlace(origen) ||
        !origen.isDirectory() ||
        !plataforma::mismoArchivo(origen.getParentDirectory(), bundle.getParentDirectory()))
        return CodigoDeOperacion::inutilizable;
    if (ocupadoConOtroNombre(bundle))
        return CodigoDeOperacion::nombreOcupado;
    return colocarAlLado(origen, bundle, guardarEn);
}

CodigoDeOperacion quitar(const juce::String& destinoTexto)
{
    if (!rutaDeBundleSegura(destinoTexto))
        return CodigoDeOperacion::inutilizable;
    const auto bundle = plataforma::archivoDeRuta(destinoTexto);
    if (destinoTexto.isEmpty() || !hayAlgo(bundle))
        return CodigoDeOperacion::hecha;
    const auto aparte = apartarComo(bundle, bundle, "borrar");
    if (!aparte)
        return CodigoDeOperacion::enUso;
    // Out of the hosts' sight already; what could not be deleted stays under
    // the set-aside name, and the user is told.
    return borrarConTodo(*aparte) ? CodigoDeOperacion::hecha : CodigoDeOperacion::borradoIncompleto;
}

CodigoDeOperacion mover(const juce::String& origenTexto, const juce::String& destinoTexto,
                        const juce::String& guardarEn)
{
    if (!rutaDeBundleSegura(origenTexto) || !rutaDeBundleSegura(destinoTexto))
        return CodigoDeOperacion::inutilizable;
    const auto bundle = plataforma::archivoDeRuta(origenTexto);
    if (!bundle.isDirectory())
        return CodigoDeOperacion::inutilizable;
    if (plataforma::mismoArchivo(bundle, plataforma::archivoDeRuta(destinoTexto)))
        return CodigoDeOperacion::hecha;

    // As the administrator on someone's behalf the bundle is read only when it
    // is that user's or root's, and then only entries of that same owner.
    plataforma::Duenos duenosDelOrigen;
    if (plataforma::usuarioPorQuienActua())
    {
        const auto dueno = plataforma::duenoDe(bundle);
        const auto propios = plataforma::duenosPropios();
        if (!dueno || std::find(propios.begin(), propios.end(), *dueno) == propios.end())
            return CodigoDeOperacion::inutilizable;
        duenosDelOrigen = {*dueno};
    }

    const auto aparte = apartarComo(bundle, bundle, "moviendo");
    if (!aparte)
        return CodigoDeOperacion::enUso;
    const auto codigo = poner(aparte->getFullPathName(), destinoTexto, duenosDelOrigen, guardarEn);
    if (codigo == CodigoDeOperacion::hecha)
    {
        descartar(*aparte, bundle);
        return CodigoDeOperacion::hecha;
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
    return plataforma::formaLarga(ruta).exists() || plataforma::esEnlace(ruta);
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
    return plataforma::borrarArbol(ruta, duenosAlBorrar());
}

void descartar(const juce::File& aparte, const juce::File& bundle)
{
    if (const auto borrar = apartarComo(aparte, bundle, "borrar"))
        borrarConTodo(*borrar);
}

CodigoDeOperacion codigoDeNumero(juce::int64 numero)
{
    return numero >= static_cast<int>(CodigoDeOperacion::hecha) &&
                   numero <= static_cast<int>(CodigoDeOperacion::nombreOcupado)
               ? static_cast<CodigoDeOperacion>(numero)
               : CodigoDeOperacion::noVolvio;
}

std::vector<CodigoDeOperacion> ejecutarOperaciones(const std::vector<Operacion>& plan)
{
    std::vector<CodigoDeOperacion> codigos;
    codigos.reserve(plan.size());
    std::set<int> gruposFallidos;
    // What each job has put, by identity: another spelling of its path (a
    // linked folder) later in the same job must not remove or move it.
    std::map<int, std::vector<plataforma::Identidad>> puestos;
    const auto esPuesto = [&puestos](int grupo, const juce::String& ruta)
    {
        const auto identidad = plataforma::identidadDe(plataforma::archivoDeRuta(ruta));
        const auto& lista = puestos[grupo];
        return identidad && std::find(lista.begin(), lista.end(), *identidad) != lista.end();
    };
    // As the administrator on someone's behalf a new bundle is read only from
    // that user's own files.
    plataforma::Duenos duenosDelOrigen, duenosDeLoVerificado;
    if (const auto usuario = plataforma::usuarioPorQuienActua())
    {
        duenosDelOrigen = {*usuario};
        // What this copy unpacked itself from a verified package.
        duenosDeLoVerificado = {0};
    }
    for (const auto& operacion : plan)
    {
        // Paths as the file system reads them: "//X.vst3" is "/X.vst3".
        const auto origen = plataforma::normalizarRuta(operacion.origen);
        const auto destino = plataforma::normalizarRuta(operacion.destino);
        auto codigo = CodigoDeOperacion::saltada;
        if (gruposFallidos.count(operacion.grupo) == 0)
        {
            if (operacion.rechazo)
                codigo = *operacion.rechazo;
            else if (operacion.tipo == "poner")
                codigo = poner(origen, destino, duenosDelOrigen, operacion.guardarEn);
            else if (operacion.tipo == "colocar")
                codigo = colocar(origen, destino, operacion.guardarEn);
            else if (operacion.tipo == "ponerVerificado")
                codigo = poner(origen, destino, duenosDeLoVerificado, operacion.guardarEn);
            else if (operacion.tipo == "quitar")
                codigo = esPuesto(operacion.grupo, destino) ? CodigoDeOperacion::hecha : quitar(destino);
            else if (operacion.tipo == "mover")
                codigo = esPuesto(operacion.grupo, origen) ? CodigoDeOperacion::hecha
                                                           : mover(origen, destino, operacion.guardarEn);
            else
                codigo = CodigoDeOperacion::inutilizable;
            if (codigo != CodigoDeOperacion::hecha)
                gruposFallidos.insert(operacion.grupo);
            else if (operacion.tipo != "quitar")
                if (const auto identidad = plataforma::identidadDe(plataforma::archivoDeRuta(destino)))
                    puestos[operacion.grupo].push_back(*identidad);
        }
        codigos.push_back(codigo);
    }
    return codigos;
}

bool rutaDeBundleSegura(const juce::String& texto)
{
    // Judged as the file system reads it: "//X.vst3" is "/X.vst3".
    const auto ruta = plataforma::normalizarRuta(texto);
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

juce::String mensajeDeResultado(CodigoDeOperacion codigo, ClaseDeTarea clase, const juce::String& carpeta)
{
    const juce::String verbo = clase == claseMover         ? "mover"
                               : clase == claseDesinstalar ? "desinstalar"
                               : clase == claseRevertir    ? texto("volver a la versión anterior")
                               : clase == claseDesactivar  ? "desactivar"
                               : clase == claseActivar     ? "activar"
                                                           : "instalar";
    switch (codigo)
    {
    case CodigoDeOperacion::hecha:
        return {};
    case CodigoDeOperacion::inutilizable:
        return "Datos del plugin incompletos.";
    case CodigoDeOperacion::enUso:
        return "No se pudo " + verbo + texto(": cierra tu DAW (está usando el plugin) y prueba de nuevo.");
    case CodigoDeOperacion::copiaFallida:
        return "No se pudo copiar el plugin a " + carpeta +
               ". Revisa que haya lugar en el disco y prueba de nuevo.";
    case CodigoDeOperacion::sinCarpeta:
        return "No se pudo crear la carpeta " + carpeta +
               texto(". Revisa que el disco esté conectado o elige otra en Configuración.");
    case CodigoDeOperacion::borradoIncompleto:
        return "No se pudo " + verbo + " del todo: quedaron archivos que no se pudieron borrar.";
    case CodigoDeOperacion::paqueteDistinto:
        return texto("El paquete descargado no es el que firmó Velmorand, así que no se instaló. "
                     "Prueba de nuevo más tarde.");
    case CodigoDeOperacion::listaAntigua:
        return fraseDeConfianza(FalloDeConfianza::listaAntigua);
    case CodigoDeOperacion::nombreOcupado:
        return "No se pudo " + verbo + ": en " + carpeta +
               texto(
                   " ya hay un plugin con el mismo nombre escrito con otras mayúsculas, y la carpeta no los "
                   "distingue.");
    case CodigoDeOperacion::noVolvio:
        return texto("La copia con permiso de administrador no terminó. Prueba de nuevo.");
    case CodigoDeOperacion::saltada:
        break;
    }
    return "No se pudo " + verbo + " (" + juce::String(static_cast<int>(codigo)) + ").";
}

juce::String ejecutarYExplicar(const std::vector<Operacion>& plan, ClaseDeTarea clase,
                               const juce::String& carpeta)
{
    for (const auto codigo : ejecutarOperaciones(plan))
        if (codigo != CodigoDeOperacion::hecha)
            return mensajeDeResultado(codigo, clase, carpeta);
    return {};
}

} // namespace center
