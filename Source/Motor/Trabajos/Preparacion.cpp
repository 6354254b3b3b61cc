#include "Motor/Trabajos/Preparacion.h"

#include "Motor/EstadoLocal/Configuracion.h"
#include "Motor/EstadoLocal/DatosDeInicio.h"
#include "Motor/Trabajos/Descarga.h"
#include "Motor/EstadoLocal/Estado.h"
#include "Motor/Trabajos/Paquete.h"
#include "Plataforma/Rutas.h"
#include "Motor/Archivos/Reparacion.h"
#include "Motor/EstadoLocal/Ubicaciones.h"

namespace center
{

namespace
{
const char* const errorPluginInvalido = "Plugin inválido.";

Operacion operacion(const juce::String& tipo, const juce::String& origen, const juce::File& destino)
{
    return {tipo, origen, destino.getFullPathName(), 0};
}

// The install folder first, then the other search folders in their order.
juce::Array<juce::File> enOrden(const juce::File& destino, const juce::Array<juce::File>& carpetas)
{
    juce::Array<juce::File> resultado{destino};
    for (const auto& f : carpetas)
        if (!plataforma::mismaRuta(f, destino))
            resultado.add(f);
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
            // A former name that is the new bundle's own path (another spelling
            // of case where case does not count) must not remove what was put.
            if (plataforma::mismaRuta(copia, nuevo) || !copia.isDirectory())
                continue;
            if (i == 0 || tarea.requiereAdmin || !requiereAdminEn(todas[i].getFullPathName()))
                tarea.operaciones.push_back(operacion("quitar", {}, copia));
        }
    }
}

void planearDesinstalacion(TareaPreparada& tarea, const juce::Array<juce::File>& carpetas,
                           const PruebaDeAdmin& requiereAdminEn)
{
    for (const auto& f : enOrden(plataforma::archivoDeRuta(tarea.carpetaDestino), carpetas))
    {
        const auto copia = plataforma::rutaHija(f, tarea.bundle);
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
    if (copias.isEmpty())
        return;

    // The newest copy wins; of equal versions the earlier one.
    int mejor = 0;
    auto versionMejor = leerVersion(copias[0]);
    for (int i = 1; i < copias.size(); ++i)
    {
        const auto version = leerVersion(copias[i]);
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

    if (!esNombreDeBundle(tarea.bundle))
    {
        p.error = juce::String::fromUTF8(errorPluginInvalido);
        return p;
    }

    const PruebaDeAdmin requiereAdminEn =
        prueba ? prueba : PruebaDeAdmin([](const juce::String& carpeta) { return necesitaAdmin(carpeta); });
    switch (tarea.clase)
    {
    case claseInstalar:
    {
        // Only what the maker signed, and nothing fetched before that is known.
        const auto& d = tarea.datos;
        EntradaFirmada firmada;
        const auto fallo = buscarPaqueteFirmado(
            seguimiento.lista(d.servicio.isNotEmpty() ? d.servicio : direccionDelServicio()), d.sku, d.bundle,
            d.version, d.sha256, firmada);
        if (fallo != FalloDeConfianza::ninguno)
        {
            p.error = seguimiento.pararSolicitado() ? juce::String("Cancelado.") : fraseDeConfianza(fallo);
            return p;
        }
        const auto descarga = descargar(tarea, seguimiento, firmada);
        if (descarga.error.isNotEmpty())
        {
            p.error = descarga.error;
            return p;
        }
        const auto paquete =
            desempaquetar(tarea, plataforma::archivoDeRuta(descarga.archivo), p.carpetaTemporal,
                          [&seguimiento] { return seguimiento.pararSolicitado(); });
        if (paquete.error.isNotEmpty())
        {
            p.error = paquete.error;
            return p;
        }
        planearInstalacion(p, paquete.origen, carpetas, requiereAdminEn);
        break;
    }
    case claseDesinstalar:
        planearDesinstalacion(p, carpetas, requiereAdminEn);
        break;
    case claseMover:
        planearMovimiento(p, carpetas, requiereAdminEn);
        break;
    default:
        p.error = juce::String::fromUTF8(errorPluginInvalido);
        break;
    }
    return p;
}

} // namespace center
