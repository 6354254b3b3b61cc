#include "Motor/Trabajos/Descarga.h"

#include "Motor/EstadoLocal/Ubicaciones.h"
#include "Motor/Trabajos/DescargaConReintentos.h"
#include "Motor/Trabajos/DireccionesDeDescarga.h"
#include "Motor/Trabajos/ErroresDeDescarga.h"
#include "Plataforma/Entorno.h"

namespace center
{

namespace
{
ResultadoDeDescarga fallo(const char* mensaje)
{
    return {{}, juce::String::fromUTF8(mensaje)};
}
} // namespace

juce::String nombreDePaquete(const DatosPlugin& datos)
{
    const auto nombre = datos.archivo.isNotEmpty() ? datos.archivo : datos.sku + ".zip";
    return nombre.retainCharacters("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_. ");
}

ResultadoDeDescarga descargar(const Tarea& tarea, const Seguimiento& seguimiento,
                              const EntradaFirmada& firmada)
{
    const auto& datos = tarea.datos;
    if (datos.url.isEmpty())
        return fallo(errorDeDatos);
    if (!esDireccionDeDescarga(datos.url))
        return fallo(errorDeDireccion);
    // Never a package without its digest and size: an empty digest would
    // mean "compare nothing" further down.
    if (!esDigestoSha256(firmada.sha256))
        return {{}, fraseDeConfianza(FalloDeConfianza::digestoNoValido)};

    // A failure here shows up when the package file cannot be written.
    const auto preparada = plataforma::prepararCarpetaDeTrabajo();
    const bool carpetaLista = preparada.has_value();
    const auto carpeta = preparada.value_or(carpetaDeTrabajo());

    // "", "." and ".." would name the work folder or its parent: never write or
    // delete there.
    const auto nombre = nombreDePaquete(datos);
    if (nombre.isEmpty() || nombre.containsOnly("."))
        return fallo(errorDeEscritura);

    seguimiento.aviso(tarea, "descargando", 0.0);

    EncargoDeDescarga encargo;
    encargo.direccion = datos.url;
    encargo.destino = carpeta.getChildFile(nombre);
    encargo.sha256 = firmada.sha256;
    encargo.tamano = firmada.tamano;
    encargo.carpetaDeParciales = carpeta;
    encargo.alAvanzar = [&](const juce::String& fase, double avance)
    { seguimiento.aviso(tarea, fase, avance); };
    encargo.debeParar = [&seguimiento, &tarea] { return seguimiento.pararSolicitado() || tarea.cancelada(); };
    const auto error = carpetaLista ? descargarArchivo(encargo) : juce::String::fromUTF8(errorDeEscritura);
    if (error.isNotEmpty())
        return {{}, error};

    seguimiento.aviso(tarea, "instalando", 1.0);
    return {encargo.destino.getFullPathName(), {}};
}

} // namespace center
