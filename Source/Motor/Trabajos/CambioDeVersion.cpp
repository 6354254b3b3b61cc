/*
 * Plans the store's jobs as file operations and makes ordinary installs keep the bundle they
 * replace. `prepararConAlmacen` is the way in: other kinds go through `preparar` and may have
 * their first operation amended, while the store's own go to `planearCambio`, which picks the
 * folders and leaves an operation or a sentence in `error`. Where the folder needs administrator
 * rights, `planearEnElEquipo` words the same change for the elevated copy. The bundles themselves
 * are not moved by this planning, but the folder a plug-in came from is noted during it.
 */
#include "Motor/Trabajos/CambioDeVersion.h"

#include "Motor/Archivos/Reparacion.h"
#include "Motor/EstadoLocal/AlmacenDeVersiones.h"
#include "Motor/EstadoLocal/Configuracion.h"
#include "Motor/EstadoLocal/Estado.h"
#include "Motor/EstadoLocal/Ubicaciones.h"
#include "Plataforma/Rutas.h"

#include <optional>

namespace center
{

namespace
{
juce::String texto(const char* utf8)
{
    return juce::String::fromUTF8(utf8);
}

// The bundle name stands in when the job carries no display name, so that the sentences shown
// still say which plug-in they mean.
juce::String nombreDe(const Tarea& t)
{
    return t.datos.nombre.isNotEmpty() ? t.datos.nombre : t.bundle;
}

// The copy hosts load: the first search folder that holds the bundle.
std::optional<juce::File> copiaInstalada(const juce::String& bundle)
{
    // The order of `carpetasDondeBuscar` decides: with the bundle in two folders, only the first
    // copy is read, moved or replaced by the jobs here.
    for (const auto& carpeta : carpetasDondeBuscar())
    {
        const auto copia = plataforma::rutaHija(carpeta, bundle);
        if (copia.isDirectory())
            return copia;
    }
    return std::nullopt;
}

// Describes a move without doing it. `guardarEn` is the place for a bundle already standing at
// `destino`; it stays empty when nothing is there to be kept.
Operacion mover(const juce::File& origen, const juce::File& destino, const juce::String& guardarEn = {})
{
    Operacion o;
    o.tipo = "mover";
    o.origen = origen.getFullPathName();
    o.destino = destino.getFullPathName();
    o.guardarEn = guardarEn;
    return o;
}

juce::String sinLugarEnElAlmacen()
{
    return texto("No se pudo preparar la carpeta de versiones guardadas en ") +
           carpetaDelAlmacen().getFullPathName() + ".";
}

juce::String enLaCarpetaDelEquipo(const juce::String& carpeta)
{
    return texto("Esto todavía no se puede hacer en la carpeta del equipo (") + carpeta +
           texto("): solo en una carpeta tuya.");
}

// The kept version a going back reaches: the one asked for, else the newest
// that differs from the installed one. Empty `error` when found.
std::optional<VersionGuardada> versionElegida(const Tarea& t, const juce::String& actual,
                                              const juce::File& base, juce::String& error)
{
    // An asked version must match as text, even if it is the installed one. Otherwise the first
    // that differs wins, so "newest" rests on the order of `versionesGuardadas`: with 1.2
    // installed and 1.2, 1.1, 1.0 kept, an empty request gives 1.1 and a request for 1.0 gives
    // 1.0.
    const auto guardadas = versionesGuardadas(t.bundle, base);
    for (const auto& v : guardadas)
        if (t.datos.version.isNotEmpty() ? v.version == t.datos.version : v.version != actual)
            return v;
    // Also reached when versions are kept but all equal the installed one and none was asked for:
    // there is nothing earlier to go back to.
    if (guardadas.empty() || t.datos.version.isEmpty())
    {
        error = texto("No hay ninguna versión anterior guardada de ") + nombreDe(t) + ".";
        return std::nullopt;
    }
    // A version was asked for and others are kept, so the sentence lists what can be chosen
    // instead.
    juce::StringArray versiones;
    for (const auto& v : guardadas)
        versiones.add(v.version);
    error = texto("No está guardada la versión ") + t.datos.version + " de " + nombreDe(t) +
            texto(". Guardadas: ") + versiones.joinIntoString(", ") + ".";
    return std::nullopt;
}

// One job for the elevated copy, which finds the store's side itself.
Operacion paraRoot(const char* tipo, const juce::File& destino, const juce::String& entrada = {})
{
    // `origen` stays unset; `entrada` is filled only for a going back, to say which kept version
    // is meant.
    Operacion o;
    o.tipo = tipo;
    o.destino = destino.getFullPathName();
    o.entrada = entrada;
    return o;
}

// In a folder that needs rights, with root's store: the plan for the elevated
// copy. False when there is no such store here.
bool planearEnElEquipo(TareaPreparada& p, const std::optional<juce::File>& instalada)
{
    // `instalada` may be empty only for `claseActivar`; the other two kinds dereference it, and
    // `planearCambio` has returned by then if no copy was found.
    const auto base = carpetaDelAlmacenDelEquipo();
    if (base == juce::File())
        return false;
    p.requiereAdmin = true;
    // Built from `carpetaDestino` because a plug-in being turned on may have no installed copy to
    // point at. For a going back, the elevated copy is given only the name of the folder around
    // the kept bundle, not its path.
    const auto destino = plataforma::rutaHija(plataforma::archivoDeRuta(p.carpetaDestino), p.bundle);
    if (p.clase == claseActivar)
        p.operaciones.push_back(paraRoot("activar", destino));
    else if (p.clase == claseDesactivar)
        p.operaciones.push_back(paraRoot("desactivar", *instalada));
    else if (const auto elegida = versionElegida(p, leerVersion(*instalada), base, p.error))
        p.operaciones.push_back(
            paraRoot("revertir", *instalada, elegida->ruta.getParentDirectory().getFileName()));
    // True means that the job was dealt with here, even if `versionElegida` left its sentence in
    // `p.error`; the caller must not replace that sentence with its own.
    return true;
}

// Turning on is settled first, since its bundle lies in a store and an installed copy is optional.
// The other kinds start from the installed copy and take their folder from it.
void planearCambio(TareaPreparada& p, const PruebaDeAdmin& requiereAdminEn)
{
    const auto instalada = copiaInstalada(p.bundle);
    if (p.clase == claseActivar)
    {
        const auto almacen = almacenDelDesactivado(p.bundle);
        if (!almacen)
        {
            p.error = nombreDe(p) + texto(" no está desactivado.");
            return;
        }
        // Turned off by root: back to the computer-wide folder.
        if (*almacen != carpetaDelAlmacen())
        {
            // A destination that already needs rights is kept; any other gives way to the system's
            // VST3 folder.
            if (!requiereAdminEn(p.carpetaDestino))
                p.carpetaDestino = carpetaVst3Sistema().getFullPathName();
            planearEnElEquipo(p, instalada);
            return;
        }
        // Back where it was, unless that folder is gone.
        const auto origen = carpetaDeOrigen(p.bundle);
        // When the noted folder is empty or gone, `carpetaDestino` keeps the install folder that
        // `prepararConAlmacen` put there.
        if (origen.isNotEmpty() && plataforma::archivoDeRuta(origen).isDirectory())
            p.carpetaDestino = origen;
        // Asked only now, because the line above may have changed the folder the rights are needed
        // for.
        if (requiereAdminEn(p.carpetaDestino))
        {
            p.error = enLaCarpetaDelEquipo(p.carpetaDestino);
            return;
        }
        const auto destino = plataforma::rutaHija(plataforma::archivoDeRuta(p.carpetaDestino), p.bundle);
        // A copy installed meanwhile is kept as any replaced version is.
        juce::String guardarEn;
        if (destino.isDirectory())
            if (const auto lugar = lugarParaGuardar(p.bundle))
                guardarEn = lugar->getFullPathName();
        p.operaciones.push_back(mover(lugarDesactivado(p.bundle), destino, guardarEn));
        return;
    }

    if (!instalada)
    {
        p.error = estaDesactivado(p.bundle) ? nombreDe(p) + texto(" está desactivado: actívalo primero.")
                                            : nombreDe(p) + texto(" no está instalado.");
        return;
    }
    // The change happens where the installed copy is, which may not be the install folder, so the
    // rights are tested on that folder.
    p.carpetaDestino = instalada->getParentDirectory().getFullPathName();
    // `lugarDesactivado` depends on the bundle name alone: a second copy turned off would be sent
    // to the place the first one holds.
    if (p.clase == claseDesactivar && estaDesactivado(p.bundle))
    {
        p.error = nombreDe(p) + texto(" ya está desactivado.");
        return;
    }
    if (requiereAdminEn(p.carpetaDestino))
    {
        if (!planearEnElEquipo(p, instalada))
            p.error = enLaCarpetaDelEquipo(p.carpetaDestino);
        return;
    }
    if (p.clase == claseDesactivar)
    {
        // Noted before the move is planned: `claseActivar` later reads this folder to put the
        // bundle back. If it cannot be noted, no move is planned.
        if (!anotarCarpetaDeOrigen(p.bundle, p.carpetaDestino))
            p.error = sinLugarEnElAlmacen();
        else
            p.operaciones.push_back(mover(*instalada, lugarDesactivado(p.bundle)));
        return;
    }

    const auto elegida = versionElegida(p, leerVersion(*instalada), carpetaDelAlmacen(), p.error);
    if (!elegida)
        return;
    // The installed bundle goes to `lugar` as the kept one takes its place, so the job ends with
    // an error when there is no such place.
    const auto lugar = lugarParaGuardar(p.bundle);
    if (!lugar)
    {
        p.error = sinLugarEnElAlmacen();
        return;
    }
    p.operaciones.push_back(mover(elegida->ruta, *instalada, lugar->getFullPathName()));
}
} // namespace

bool esCambioDeVersion(ClaseDeTarea clase)
{
    // A new kind of store job has to be added here too, or `prepararConAlmacen` hands it to
    // `preparar` and `tareaDeCambio` refuses it.
    return clase == claseRevertir || clase == claseDesactivar || clase == claseActivar;
}

TareaPreparada prepararConAlmacen(const Tarea& tarea, const Seguimiento& seguimiento,
                                  const PruebaDeAdmin& prueba)
{
    const PruebaDeAdmin requiereAdminEn =
        prueba ? prueba : PruebaDeAdmin([](const juce::String& carpeta) { return necesitaAdmin(carpeta); });
    if (!esCambioDeVersion(tarea.clase))
    {
        // A turned-off plug-in is updated once it is on again: nothing is
        // downloaded for it meanwhile.
        if ((tarea.clase == claseInstalar || tarea.clase == claseMover) && estaDesactivado(tarea.bundle))
        {
            // The assignment fills only the `Tarea` part; the plan keeps its defaults, with no
            // operations beside the error.
            TareaPreparada p;
            static_cast<Tarea&>(p) = tarea;
            p.error = nombreDe(tarea) + texto(" está desactivado: actívalo para instalarlo o actualizarlo.");
            return p;
        }
        auto p = preparar(tarea, seguimiento, prueba);
        // The bundle an install replaces in the install folder is kept: here
        // in the user's store, or by the elevated copy in root's.
        if (p.clase == claseInstalar && p.error.isEmpty() && !p.operaciones.empty())
        {
            // Only the first operation is amended, and only if a bundle stands at its destination
            // now. A "paquete" gets a flag, the other two a path in the user's store.
            auto& poner = p.operaciones.front();
            const bool reemplaza = plataforma::archivoDeRuta(poner.destino).isDirectory();
            if (reemplaza && poner.tipo == "paquete")
                poner.guardar = true;
            else if (reemplaza && (poner.tipo == "poner" || poner.tipo == "colocar") && !p.requiereAdmin)
                if (const auto lugar = lugarParaGuardar(p.bundle))
                    poner.guardarEn = lugar->getFullPathName();
        }
        return p;
    }

    TareaPreparada p;
    static_cast<Tarea&>(p) = tarea;
    // The starting value for turning on; the other kinds overwrite it with the installed copy's
    // folder.
    p.carpetaDestino = carpetaDeInstalacion().getFullPathName();
    // Checked before the name is joined to any folder path.
    if (!esNombreDeBundle(tarea.bundle))
    {
        p.error = texto("Plugin inválido.");
        return p;
    }
    // These run before `planearCambio` because its plan rests on which bundles it finds, and
    // where, at that moment.
    repararCarpetas();
    limpiarRestos();
    repararAlmacen();
    planearCambio(p, requiereAdminEn);
    // From here on a bundle is copied into a plug-in folder; turning one off
    // only takes it out, and its row goes on saying that it waits.
    if (p.error.isEmpty() && p.clase != claseDesactivar && !p.requiereAdmin)
        seguimiento.aviso(p, "instalando", 1.0);
    return p;
}

// Carries over only sku, name, bundle and version. The sku becomes the job's `etiqueta`, so a job
// without one is refused, as is a bundle name that `esNombreDeBundle` rejects.
std::optional<Tarea> tareaDeCambio(ClaseDeTarea clase, const DatosPlugin& datos)
{
    Tarea t;
    t.clase = clase;
    t.bundle = datos.bundle;
    t.etiqueta = datos.sku;
    if (!esCambioDeVersion(t.clase) || !esNombreDeBundle(t.bundle) || t.etiqueta.isEmpty())
        return std::nullopt;
    t.datos.sku = t.etiqueta;
    t.datos.nombre = datos.nombre;
    t.datos.bundle = t.bundle;
    t.datos.version = datos.version;
    return t;
}

void despuesDelTrabajo()
{
    podarAlmacen();
}

// Answers which version a going back would reach, with the same choice as the plan but looking
// only in the user's store.
std::optional<VersionGuardada> versionParaVolver(const Tarea& tarea, juce::String& error)
{
    const auto instalada = copiaInstalada(tarea.bundle);
    if (!instalada)
    {
        error = nombreDe(tarea) + texto(" no está instalado.");
        return std::nullopt;
    }
    return versionElegida(tarea, leerVersion(*instalada), carpetaDelAlmacen(), error);
}

} // namespace center
