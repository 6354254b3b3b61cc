#include "Motor/Trabajos/Preparacion.h"

#include "Motor/EstadoLocal/Configuracion.h"
#include "Motor/EstadoLocal/DatosDeInicio.h"
#include "Motor/Trabajos/Descarga.h"
#include "Motor/EstadoLocal/Estado.h"
#include "Motor/Trabajos/Paquete.h"
#include "Plataforma/Arboles.h"
#include "Plataforma/Archivos.h"
#include "Plataforma/Rutas.h"
#include "Motor/Archivos/Operaciones.h"
#include "Motor/Archivos/Reparacion.h"
#include "Motor/EstadoLocal/Ubicaciones.h"

namespace center
{

namespace
{
const char* const errorPluginInvalido = "Plugin inválido.";
const char* const errorDeArchivosParaRoot = "No se pudo preparar la instalación en la carpeta temporal.";
const char* const errorCarpetaQueFalta[] = {
    "La carpeta de instalación ",
    " no está: si es un disco externo, quizá no está conectado. Conéctalo, o elige otra carpeta en "
    "Configuración.",
};

Operacion operacion(const juce::String& tipo, const juce::String& origen, const juce::File& destino)
{
    return {tipo, origen, destino.getFullPathName(), 0};
}

// For a job that needs rights the elevated copy installs the package itself,
// from the signed list's own bytes kept beside it in the work folder: `o` (a
// "poner" from this process's unpack tree, or a "mover" from the user's
// folder) becomes a "paquete". False when the files cannot be written.
bool entregarPaquete(TareaPreparada& p, Operacion& o, const juce::File& paquete, const ListaAceptada& lista)
{
    if (lista.original == nullptr || lista.firma == nullptr)
        return false;
    const auto archivoLista = paquete.getSiblingFile(paquete.getFileName() + ".paquetes");
    const auto archivoFirma = paquete.getSiblingFile(paquete.getFileName() + ".paquetes.firma");
    p.archivosParaRoot.add(archivoLista.getFullPathName());
    p.archivosParaRoot.add(archivoFirma.getFullPathName());
    if (!archivoLista.replaceWithData(lista.original->getData(), lista.original->getSize()) ||
        !archivoFirma.replaceWithData(lista.firma->getData(), lista.firma->getSize()))
        return false;
    o.tipo = "paquete";
    o.origen = paquete.getFullPathName();
    o.paquete = {archivoLista.getFileName(),
                 archivoFirma.getFileName(),
                 p.datos.sku,
                 p.datos.version,
                 p.datos.sha256,
                 p.datos.ruta.isNotEmpty() ? p.datos.ruta : p.datos.bundle};
    return true;
}

juce::String servicioDe(const DatosPlugin& d)
{
    return d.servicio.isNotEmpty() ? d.servicio : direccionDelServicio();
}

// Into a folder that needs rights the elevated copy never copies the user's
// tree: it gets the signed package of the version the user has, downloaded
// again here through the same check as an install, and the user's copy is
// removed by this process once root has placed it. The error's text, empty
// when every such move became a "paquete".
juce::String moverDesdePaquetes(TareaPreparada& p, const Seguimiento& seguimiento,
                                const PruebaDeAdmin& requiereAdminEn)
{
    const auto cerrada = [&](const juce::String& ruta)
    { return requiereAdminEn(plataforma::padreDeTexto(plataforma::normalizarRuta(ruta))); };
    std::vector<Operacion> despues;
    for (auto& o : p.operaciones)
    {
        if (o.tipo != "mover" || cerrada(o.origen) || !cerrada(o.destino))
            continue;
        const auto origen = o.origen;
        const auto version = leerVersion(plataforma::archivoDeRuta(origen));
        const auto lista = seguimiento.lista(servicioDe(p.datos));
        if (lista.fallo != FalloDeConfianza::ninguno || lista.lista == nullptr)
            return seguimiento.pararSolicitado() ? juce::String("Cancelado.")
                                                 : fraseDeConfianza(lista.fallo == FalloDeConfianza::ninguno
                                                                        ? FalloDeConfianza::listaNoDisponible
                                                                        : lista.fallo);
        const auto sku = p.datos.sku.isNotEmpty() ? p.datos.sku : p.etiqueta;
        const auto* firmada = lista.lista->buscarVersion(sku, p.bundle, version);
        // Without a version nothing signed can stand for the bundle on disk.
        if (version.isEmpty())
            return juce::String::fromUTF8("No se puede leer la versión instalada de este plugin, así que no "
                                          "se puede pasar a la carpeta del equipo. Actualízalo y vuelve a "
                                          "intentarlo.");
        if (firmada == nullptr)
            return juce::String::fromUTF8("La versión instalada de este plugin (") + version +
                   juce::String::fromUTF8(") ya no está en la lista firmada de Velmorand, así que no se "
                                          "puede pasar a la carpeta del equipo. Actualízalo y vuelve a "
                                          "intentarlo.");
        // Only the catalogue says where a package is; it offers one version.
        if (p.datos.url.isEmpty() || p.datos.version != version || p.datos.sha256 != firmada->sha256)
            return juce::String::fromUTF8("Velmorand ya no ofrece para descargar la versión ") + version +
                   juce::String::fromUTF8(" de este plugin, así que no se puede pasar a la carpeta del "
                                          "equipo. Actualízalo y vuelve a intentarlo.");
        p.datos.sku = sku;
        p.datos.bundle = p.bundle;
        const auto descarga = descargar(p, seguimiento, *firmada);
        if (descarga.error.isNotEmpty())
            return descarga.error;
        p.archivosParaRoot.add(descarga.archivo);
        if (!entregarPaquete(p, o, plataforma::archivoDeRuta(descarga.archivo), lista))
            return juce::String::fromUTF8(errorDeArchivosParaRoot);
        despues.push_back(operacion("quitar", {}, plataforma::archivoDeRuta(origen)));
        despues.back().grupo = o.grupo;
    }
    p.operaciones.insert(p.operaciones.end(), despues.begin(), despues.end());
    return {};
}

// The version asked for (or a newer one) under the bundle's own name in the
// install folder, and no former name left anywhere.
bool yaEstaInstalado(const Tarea& tarea, const juce::String& destino, const juce::Array<juce::File>& carpetas)
{
    const auto bundle = plataforma::rutaHija(plataforma::archivoDeRuta(destino), tarea.bundle);
    if (tarea.datos.version.isEmpty() || !bundle.isDirectory() ||
        compararVersiones(tarea.datos.version, leerVersion(bundle)) > 0)
        return false;
    for (const auto& anterior : tarea.datos.anteriores)
        for (const auto& carpeta : carpetas)
            if (esNombreDeBundle(anterior) && plataforma::rutaHija(carpeta, anterior).isDirectory() &&
                !plataforma::mismoArchivo(plataforma::rutaHija(carpeta, anterior), bundle))
                return false;
    return true;
}

// A name beside the bundle's place in the install folder (made when missing)
// that nothing holds: the job unpacks there and renames it into place. None
// when the folder cannot be made: the job unpacks in the work folder.
juce::File nombreAlLado(const TareaPreparada& p)
{
    const auto carpeta = plataforma::archivoDeRuta(p.carpetaDestino);
    if (!carpeta.isDirectory() && !plataforma::crearCarpetas(carpeta))
        return {};
    const auto bundle = plataforma::rutaHija(carpeta, p.bundle);
    const auto ahora = juce::Time::currentTimeMillis();
    for (juce::int64 extra = 0; extra < 8; ++extra)
        if (const auto nombre = nombreAparte(bundle, "nuevo", ahora + extra); !hayAlgo(nombre))
            return nombre;
    return {};
}

// The install folder first, then the other search folders in their order.
juce::Array<juce::File> enOrden(const juce::File& destino, const juce::Array<juce::File>& carpetas)
{
    juce::Array<juce::File> resultado{destino};
    for (const auto& f : carpetas)
    {
        bool repetida = false;
        for (const auto& ya : resultado)
            repetida = repetida || plataforma::mismoArchivo(f, ya);
        if (!repetida)
            resultado.add(f);
    }
    return resultado;
}
} // namespace

void planearInstalacion(TareaPreparada& tarea, const juce::String& origen,
                        const juce::Array<juce::File>& carpetas, const PruebaDeAdmin& requiereAdminEn)
{
    const auto destino = plataforma::archivoDeRuta(tarea.carpetaDestino);
    const auto nuevo = plataforma::rutaHija(destino, tarea.bundle);
    const auto todas = enOrden(destino, carpetas);

    tarea.requiereAdmin = requiereAdminEn(tarea.carpetaDestino);
    tarea.operaciones.push_back(operacion("poner", origen, nuevo));

    // Old copies elsewhere go only where no extra rights are needed, unless the
    // job asks for them anyway.
    for (int i = 1; i < todas.size(); ++i)
    {
        const auto copia = plataforma::rutaHija(todas[i], tarea.bundle);
        if (copia.isDirectory() && (tarea.requiereAdmin || !requiereAdminEn(todas[i].getFullPathName())))
            tarea.operaciones.push_back(operacion("quitar", {}, copia));
    }

    for (const auto& anterior : tarea.datos.anteriores)
    {
        for (int i = 0; i < todas.size(); ++i)
        {
            const auto copia = plataforma::rutaHija(todas[i], anterior);
            // A former name that reaches the new bundle's own path (another
            // spelling of case where case does not count, a linked folder)
            // must not remove what was put.
            if (plataforma::mismoArchivo(copia, nuevo) || !copia.isDirectory())
                continue;
            if (i == 0 || tarea.requiereAdmin || !requiereAdminEn(todas[i].getFullPathName()))
                tarea.operaciones.push_back(operacion("quitar", {}, copia));
        }
    }
}

void planearDesinstalacion(TareaPreparada& tarea, const juce::Array<juce::File>& carpetas,
                           const PruebaDeAdmin& requiereAdminEn)
{
    // Every name of the plug-in in every folder, in one job with one outcome.
    juce::StringArray nombres{tarea.bundle};
    for (const auto& anterior : tarea.datos.anteriores)
        if (esNombreDeBundle(anterior))
            nombres.addIfNotAlreadyThere(anterior);
    for (const auto& nombre : nombres)
        for (const auto& f : enOrden(plataforma::archivoDeRuta(tarea.carpetaDestino), carpetas))
        {
            const auto copia = plataforma::rutaHija(f, nombre);
            if (!copia.isDirectory())
                continue;
            tarea.operaciones.push_back(operacion("quitar", {}, copia));
            if (!tarea.requiereAdmin)
                tarea.requiereAdmin = requiereAdminEn(f.getFullPathName());
        }
}

void planearMovimiento(TareaPreparada& tarea, const juce::Array<juce::File>& carpetas,
                       const PruebaDeAdmin& requiereAdminEn)
{
    const auto destino = plataforma::archivoDeRuta(tarea.carpetaDestino);
    const auto objetivo = plataforma::rutaHija(destino, tarea.bundle);
    const auto todas = enOrden(destino, carpetas);

    // Parallel lists: `carpetasDeCopias[i]` is the folder that holds `copias[i]`, kept for the
    // rights test at the end.
    juce::Array<juce::File> copias, carpetasDeCopias;
    for (int i = 1; i < todas.size(); ++i)
    {
        const auto copia = plataforma::rutaHija(todas[i], tarea.bundle);
        if (copia.isDirectory())
        {
            copias.add(copia);
            carpetasDeCopias.add(todas[i]);
        }
    }
    // Nothing to move: the plan stays empty and `requiereAdmin` keeps its value. `copias[0]` below
    // relies on this return.
    if (copias.isEmpty())
        return;

    // The newest copy wins; of equal versions the earlier one.
    int mejor = 0;
    auto versionMejor = leerVersion(copias[0]);
    for (int i = 1; i < copias.size(); ++i)
    {
        const auto version = leerVersion(copias[i]);
        // Only a strictly newer version replaces the best. Copies at 1.2, 1.4 and 1.4 leave
        // `mejor` at 1: that one is moved and the other two are removed. With 1.4 already in
        // place, all three are removed.
        if (compararVersiones(version, versionMejor) == 1)
        {
            mejor = i;
            versionMejor = version;
        }
    }

    // Never downgrade: an equal or newer bundle already in place stays.
    const bool yaEsta = objetivo.isDirectory() && compararVersiones(leerVersion(objetivo), versionMejor) >= 0;
    if (!yaEsta)
        tarea.operaciones.push_back(operacion("mover", copias[mejor].getFullPathName(), objetivo));
    for (int i = 0; i < copias.size(); ++i)
        if (yaEsta || i != mejor)
            tarea.operaciones.push_back(operacion("quitar", {}, copias[i]));

    tarea.requiereAdmin = requiereAdminEn(tarea.carpetaDestino);
    // Both moving and removing take a copy out of its folder, so each source folder counts until
    // one needs rights.
    for (int i = 0; i < carpetasDeCopias.size() && !tarea.requiereAdmin; ++i)
        tarea.requiereAdmin = requiereAdminEn(carpetasDeCopias[i].getFullPathName());
}

TareaPreparada preparar(const Tarea& tarea, const Seguimiento& seguimiento, const PruebaDeAdmin& prueba)
{
    TareaPreparada p;
    static_cast<Tarea&>(p) = tarea;
    p.carpetaDestino = carpetaDeInstalacion().getFullPathName();
    const auto carpetas = carpetasDondeBuscar();
    repararCarpetas(); // plans must see the folders as a whole, not as a change left half done
    limpiarRestos();

    if (!esNombreDeBundle(tarea.bundle))
    {
        p.error = juce::String::fromUTF8(errorPluginInvalido);
        return p;
    }

    // A folder the user chose that has gone (an external disk unplugged) is
    // never made again behind their back: its empty mount point would get the
    // plug-ins, on the system disk. The standard folders are made as needed.
    if ((tarea.clase == claseInstalar || tarea.clase == claseMover) && leerConfiguracion().modo == "otra" &&
        !plataforma::archivoDeRuta(p.carpetaDestino).isDirectory())
    {
        p.error = juce::String::fromUTF8(errorCarpetaQueFalta[0]) + p.carpetaDestino +
                  juce::String::fromUTF8(errorCarpetaQueFalta[1]);
        return p;
    }

    const PruebaDeAdmin requiereAdminEn =
        prueba ? prueba : PruebaDeAdmin([](const juce::String& carpeta) { return necesitaAdmin(carpeta); });
    switch (tarea.clase)
    {
    case claseInstalar:
    {
        // Decided afresh on the disk as it is now that this job holds the
        // lock: another copy may have just installed this very version.
        if (tarea.datos.siHaceFalta && yaEstaInstalado(tarea, p.carpetaDestino, carpetas))
        {
            p.yaEstaba = true;
            return p;
        }
        // Only what the maker signed, and nothing fetched before that is known.
        const auto& d = tarea.datos;
        EntradaFirmada firmada;
        const auto lista = seguimiento.lista(d.servicio.isNotEmpty() ? d.servicio : direccionDelServicio());
        const auto fallo = buscarPaqueteFirmado(lista, d.sku, d.bundle, d.version, d.sha256, firmada);
        if (fallo != FalloDeConfianza::ninguno)
        {
            p.error = seguimiento.pararSolicitado() ? juce::String("Cancelado.") : fraseDeConfianza(fallo);
            return p;
        }
        // Nothing is fetched for a folder that cannot hold the bundle.
        const auto destino = plataforma::archivoDeRuta(p.carpetaDestino);
        p.error = faltaLugarPara(firmada.tamano, destino, espacioLibreEn(destino));
        if (p.error.isNotEmpty())
            return p;
        ResultadoDeDescarga descarga;
        if (seguimiento.descargaHecha &&
            seguimiento.descargaHecha(tarea, firmada.sha256, descarga.archivo, descarga.error))
        {
            if (descarga.error.isEmpty())
                seguimiento.aviso(tarea, "instalando", 1.0);
        }
        else
            descarga = descargar(tarea, seguimiento, firmada);
        if (descarga.error.isNotEmpty())
        {
            p.error = descarga.error;
            return p;
        }
        // With rights, unpacked in the work folder too, for the same
        // sentences before any prompt as without them; the elevated copy then
        // unpacks its own copy. Without, straight beside the bundle's place.
        const auto archivo = plataforma::archivoDeRuta(descarga.archivo);
        const bool conPermiso = requiereAdminEn(p.carpetaDestino);
        if (conPermiso)
            p.archivosParaRoot.add(archivo.getFullPathName());
        const auto alLado = conPermiso ? juce::File() : nombreAlLado(p);
        const auto paquete = desempaquetar(
            tarea, archivo, p.carpetaTemporal,
            [&seguimiento, &tarea] { return seguimiento.pararSolicitado() || tarea.cancelada(); }, conPermiso,
            alLado);
        p.candadoTemporal = paquete.candado;
        if (paquete.error.isNotEmpty())
        {
            p.error = paquete.error;
            return p;
        }
        planearInstalacion(p, paquete.origen, carpetas, requiereAdminEn);
        if (alLado != juce::File())
            p.operaciones.front().tipo = "colocar";
        if (p.requiereAdmin && !entregarPaquete(p, p.operaciones.front(), archivo, lista))
            p.error = juce::String::fromUTF8(errorDeArchivosParaRoot);
        break;
    }
    case claseDesinstalar:
        planearDesinstalacion(p, carpetas, requiereAdminEn);
        break;
    case claseMover:
        planearMovimiento(p, carpetas, requiereAdminEn);
        if (p.requiereAdmin)
            p.error = moverDesdePaquetes(p, seguimiento, requiereAdminEn);
        break;
    default:
        p.error = juce::String::fromUTF8(errorPluginInvalido);
        break;
    }
    return p;
}

} // namespace center
