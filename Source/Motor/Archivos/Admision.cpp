#include "Motor/Archivos/Admision.h"

#include "Motor/Archivos/AlmacenDelEquipo.h"
#include "Motor/EstadoLocal/Ubicaciones.h"
#include "Plataforma/Arboles.h"
#include "Plataforma/Rutas.h"

#include <map>

namespace center
{

namespace
{
juce::String separador()
{
    return juce::String::charToString(plataforma::separador());
}

// Nothing there, or something of the user's own or root's (on Windows, where
// owners are not compared, the folder's permissions decide).
bool duenoAdmitido(const juce::File& ruta, juce::int64 usuario)
{
    if ((!ruta.exists() && !ruta.isSymbolicLink()) || plataforma::duenosPropios().empty())
        return true;
    const auto dueno = plataforma::duenoDe(ruta);
    return dueno && (*dueno == usuario || *dueno == 0);
}

struct Regla
{
    juce::int64 usuario = -1;
    juce::String trabajo; // the plan's folder, when it may hold packages
    juce::Array<juce::File> admitidas;
    Anclas* anclas = nullptr;
    std::map<juce::String, juce::File> abiertas; // folder as named -> as opened

    // The folder opened, or nothing; `falta` tells a missing one apart.
    std::optional<juce::File> abrir(const juce::String& carpeta, bool crear, bool& falta)
    {
        falta = false;
        if (const auto ya = abiertas.find(carpeta); ya != abiertas.end())
            return ya->second;
        std::unique_ptr<plataforma::CarpetaAnclada> anclada;
        const auto estado =
            plataforma::anclarCarpeta(plataforma::archivoDeRuta(carpeta), admitidas, crear, anclada);
        falta = estado == plataforma::Anclaje::falta;
        if (estado != plataforma::Anclaje::anclada)
            return std::nullopt;
        const auto ruta = anclada->ruta();
        anclas->push_back(std::move(anclada));
        abiertas[carpeta] = ruta;
        return ruta;
    }

    // A bundle in an admitted folder, as reached through that folder opened.
    std::optional<juce::String> bundle(const juce::String& texto, bool crear, bool& falta)
    {
        falta = false;
        const auto ruta = plataforma::normalizarRuta(texto);
        if (!rutaDeBundleSegura(ruta))
            return std::nullopt;
        const auto carpeta = abrir(plataforma::padreDeTexto(ruta), crear, falta);
        if (!carpeta)
            return std::nullopt;
        const auto dentro = carpeta->getChildFile(ruta.fromLastOccurrenceOf(separador(), false, false));
        if (!duenoAdmitido(dentro, usuario))
            return std::nullopt;
        return dentro.getFullPathName();
    }
};

void invalidar(Operacion& o)
{
    o.tipo = "invalida";
    o.origen.clear();
    o.destino.clear();
}
} // namespace

void admitirPlan(std::vector<Operacion>& operaciones, const plataforma::CarpetaDelPlan& carpeta,
                 juce::int64 usuario, const juce::Array<juce::File>& admitidas, Anclas& anclas)
{
    Regla regla;
    regla.usuario = usuario;
    regla.anclas = &anclas;
    for (const auto& a : admitidas)
        regla.admitidas.add(plataforma::archivoDeRuta(plataforma::normalizarRuta(a.getFullPathName())));
    if (carpeta.esPrivadaDelUsuario())
        regla.trabajo = plataforma::normalizarRuta(carpeta.ruta().getFullPathName());

    for (auto& o : operaciones)
    {
        bool falta = false;
        // Never "poner" on a user's behalf: root installs only what it
        // verified itself ("paquete"), never a tree the user prepared.
        if (o.tipo == "paquete")
        {
            // The package and the list's files straight in the plan's folder.
            const auto enElPlan = [&](const juce::String& ruta)
            {
                return regla.trabajo.isNotEmpty() &&
                       plataforma::mismaRuta(plataforma::padreDeTexto(plataforma::normalizarRuta(ruta)),
                                             regla.trabajo);
            };
            const auto sinSeparador = [](const juce::String& nombre) {
                return nombre.isNotEmpty() && !nombre.containsAnyOf("/\\") && nombre != "." && nombre != "..";
            };
            const auto destino =
                enElPlan(o.origen) && sinSeparador(o.paquete.lista) && sinSeparador(o.paquete.firma)
                    ? regla.bundle(o.destino, true, falta)
                    : std::nullopt;
            if (destino)
                o.destino = *destino;
            else
                invalidar(o);
            if (destino && o.guardar && !guardarAlReemplazar(o, anclas))
                o.guardarEn.clear();
        }
        else if (o.tipo == "quitar")
        {
            // A missing folder is made (empty, beneath the admitted one), so
            // that removing from it is done like any other.
            const auto destino = regla.bundle(o.destino, true, falta);
            if (destino)
                o.destino = *destino;
            else
                invalidar(o);
        }
        else if (esDelAlmacen(o))
        {
            // Root's store is named here, never by the plan: moves between
            // it and an admitted folder, of root's own bundles only.
            const auto destino = regla.bundle(o.destino, true, falta);
            if (!destino || !admitirDelAlmacen(o, *destino, anclas))
                invalidar(o);
        }
        else if (o.tipo == "mover")
        {
            bool faltaDestino = false;
            const auto origen = regla.bundle(o.origen, false, falta);
            const auto destino = origen ? regla.bundle(o.destino, true, faltaDestino) : std::nullopt;
            if (!destino)
                invalidar(o);
            else
            {
                o.origen = *origen;
                o.destino = *destino;
            }
        }
        else
            invalidar(o);
    }
}

juce::String carpetaSinAdmitir(const std::vector<Operacion>& operaciones,
                               const std::function<bool(const juce::String&)>& requiereAdminEn,
                               const juce::Array<juce::File>& admitidas)
{
    const auto admitida = [&](const juce::String& carpeta)
    {
        for (const auto& a : admitidas)
            if (plataforma::mismaOMasAdentro(carpeta, plataforma::normalizarRuta(a.getFullPathName())))
                return true;
        return false;
    };
    for (const auto& o : operaciones)
        for (const auto& ruta : {o.tipo == "mover" ? o.origen : juce::String(), o.destino})
        {
            if (ruta.isEmpty())
                continue;
            const auto carpeta = plataforma::padreDeTexto(plataforma::normalizarRuta(ruta));
            if (requiereAdminEn(carpeta) && !admitida(carpeta))
                return "La carpeta " + carpeta +
                       juce::String::fromUTF8(" necesita permiso de administrador y no es una carpeta de "
                                              "plugins del equipo, así que no se pidió el permiso. Un "
                                              "administrador puede admitirla agregando esa ruta, sola en "
                                              "una línea, a ") +
                       plataforma::dondeSeAdmitenCarpetas() +
                       juce::String::fromUTF8("; o elige otra carpeta en Configuración.");
        }
    return {};
}

} // namespace center
