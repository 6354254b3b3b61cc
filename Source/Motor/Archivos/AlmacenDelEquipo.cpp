#include "Motor/Archivos/AlmacenDelEquipo.h"

#include "Motor/EstadoLocal/AlmacenDeVersiones.h"
#include "Motor/EstadoLocal/Ubicaciones.h"
#include "Plataforma/Arboles.h"
#include "Plataforma/Archivos.h"
#include "Plataforma/Elevacion.h"
#include "Plataforma/Rutas.h"

#include <optional>

namespace center
{

namespace
{
// A folder of root's store opened through descriptors; nothing when the store
// is not root's and closed, or (without `crear`) the folder is missing.
std::optional<juce::File> abrir(const juce::String& relativa, bool crear, Anclas& anclas)
{
    const auto base = plataforma::almacenDelEquipo();
    if (base == juce::File())
        return std::nullopt;
    std::unique_ptr<plataforma::CarpetaAnclada> anclada;
    const auto carpeta = relativa.isEmpty() ? base : base.getChildFile(relativa);
    if (plataforma::anclarCarpeta(carpeta, {base}, crear, anclada) != plataforma::Anclaje::anclada)
        return std::nullopt;
    auto ruta = anclada->ruta();
    anclas.push_back(std::move(anclada));
    return ruta;
}

bool esDeRoot(const juce::File& bundle)
{
    return bundle.isDirectory() && !plataforma::esEnlace(bundle) &&
           plataforma::duenoDe(bundle) == std::optional<juce::int64>(0);
}

// A new entry of root's store for `nombre`, opened, with the bundle's path in it.
std::optional<juce::String> entradaNueva(const juce::String& nombre, Anclas& anclas)
{
    const auto lugar = lugarParaGuardar(nombre, plataforma::almacenDelEquipo(), false);
    if (!lugar)
        return std::nullopt;
    const auto entrada = lugar->getParentDirectory();
    const auto abierta = abrir("guardadas/" + nombre + "/" + entrada.getFileName(), true, anclas);
    if (!abierta)
        return std::nullopt;
    return plataforma::rutaHija(*abierta, nombre).getFullPathName();
}
} // namespace

bool esDelAlmacen(const Operacion& o)
{
    return o.tipo == "revertir" || o.tipo == "desactivar" || o.tipo == "activar";
}

bool admitirDelAlmacen(Operacion& o, const juce::String& destino, Anclas& anclas)
{
    const auto enCarpeta = plataforma::archivoDeRuta(destino);
    const auto nombre = enCarpeta.getFileName();
    if (!esNombreDeBundle(nombre))
        return false;
    std::optional<juce::String> origen, hasta{destino};
    if (o.tipo == "desactivar")
    {
        const auto carpeta = abrir("desactivadas/" + nombre, true, anclas);
        if (!esDeRoot(enCarpeta) || !carpeta || hayAlgo(plataforma::rutaHija(*carpeta, nombre)))
            return false;
        origen = destino;
        hasta = plataforma::rutaHija(*carpeta, nombre).getFullPathName();
    }
    else
    {
        // The entry's number is a folder name of digits, as the store writes them.
        if (o.tipo == "revertir" && (o.entrada.isEmpty() || !o.entrada.containsOnly("0123456789")))
            return false;
        const auto carpeta =
            abrir(o.tipo == "revertir" ? "guardadas/" + nombre + "/" + o.entrada : "desactivadas/" + nombre,
                  false, anclas);
        if (!carpeta || !esDeRoot(plataforma::rutaHija(*carpeta, nombre)))
            return false;
        origen = plataforma::rutaHija(*carpeta, nombre).getFullPathName();
        // What it replaces is kept in turn.
        if (hayAlgo(enCarpeta))
        {
            const auto guardarEn = esDeRoot(enCarpeta) ? entradaNueva(nombre, anclas) : std::nullopt;
            if (guardarEn)
                o.guardarEn = *guardarEn;
        }
    }
    o.tipo = "mover";
    o.origen = *origen;
    o.destino = *hasta;
    o.guardar = true;
    return true;
}

bool guardarAlReemplazar(Operacion& o, Anclas& anclas)
{
    const auto bundle = plataforma::archivoDeRuta(o.destino);
    if (!esDeRoot(bundle))
        return true; // nothing of root's to keep
    const auto guardarEn = entradaNueva(bundle.getFileName(), anclas);
    if (!guardarEn)
        return false;
    o.guardarEn = *guardarEn;
    return true;
}

void despuesDelPlan(const std::vector<Operacion>& operaciones)
{
    bool alcanzado = false;
    for (const auto& o : operaciones)
        alcanzado = alcanzado || (o.guardar && o.tipo != "invalida");
    if (!alcanzado)
        return;
    // Walked through the store as opened, never by its path.
    Anclas anclas;
    if (const auto base = abrir({}, false, anclas))
        podarAlmacen(*base, limitePorDefecto);
}

} // namespace center
