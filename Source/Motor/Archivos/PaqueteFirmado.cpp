/*
 * Settles each "paquete" operation of a plan in place: it becomes "ponerVerificado" with a checked
 * folder as its source, or takes the name of its failure as its type. For each one a new folder is
 * made beside the bundle's place, and the list, signature and package are copied there and checked
 * as copies. The record in `registro` is shared by all the packages of a plan. The folders must
 * outlive the plan's run, since the new sources lie inside them; only then may they be discarded.
 */
#include "Motor/Archivos/PaqueteFirmado.h"

#include "Motor/Confianza/ListaFirmada.h"
#include "Motor/Trabajos/Paquete.h"
#include "Plataforma/Arboles.h"
#include "Plataforma/Archivos.h"
#include "Plataforma/Entorno.h"
#include "Plataforma/Rutas.h"

namespace center
{

namespace
{
std::optional<juce::MemoryBlock> leerDelUsuario(const plataforma::CarpetaDelPlan& carpeta,
                                                const juce::String& nombre, const juce::File& donde,
                                                juce::int64 maximo)
{
    // The copy may stop one byte past the bound, so its size is measured too: exactly `maximo`
    // bytes pass, `maximo` + 1 do not.
    if (!carpeta.copiarDelUsuario(nombre, donde, maximo) || donde.getSize() > maximo)
        return std::nullopt;
    // Read from the copy at `donde`, so that later changes to the user's file do not alter what is
    // verified.
    juce::MemoryBlock datos;
    if (!donde.loadFileAsData(datos))
        return std::nullopt;
    return datos;
}

const char* const registroDeLaLista = "lista-emitida";

// The list's issue time against root's record: the operation's failure, if any.
juce::String fechaAceptada(const ListaFirmada& lista, ConRegistro& registro)
{
    if (!registro.usar)
        return {};
    // Opened once and kept for the plan's later packages; after a failed opening the next package
    // tries again.
    if (registro.abierto == nullptr)
        registro.abierto = plataforma::abrirRegistroDelEquipo();
    if (registro.abierto == nullptr)
        return "sinRegistro";
    bool avanza = false;
    if (compararConLaAceptada(lista, registro.abierto->leer(registroDeLaLista).value_or(juce::String()),
                              avanza) != FalloDeConfianza::ninguno)
        return "listaAntigua";
    // The record advances before the package itself is checked, and stays advanced if that package
    // then fails.
    if (avanza && !registro.abierto->escribir(registroDeLaLista, lista.emitido))
        return "sinRegistro";
    return {};
}

// The bundle inside the unpacked package, or nothing, with the operation's
// kind of failure in `fallo`.
std::optional<juce::String> prepararUno(const Operacion& o, const plataforma::CarpetaDelPlan& carpeta,
                                        const juce::File& aparte, ConRegistro& registro, juce::String& fallo)
{
    const auto bundle = plataforma::archivoDeRuta(o.destino);
    // Leaving with `fallo` empty, as here, makes the caller write "paqueteDistinto", even when the
    // cause is a folder that could not be made.
    if (!plataforma::asegurarCarpetaPrivada(aparte))
        return std::nullopt;

    const auto lista = leerDelUsuario(carpeta, o.paquete.lista, aparte.getChildFile("paquetes"),
                                      static_cast<juce::int64>(listaMaxima));
    const auto firma = leerDelUsuario(carpeta, o.paquete.firma, aparte.getChildFile("paquetes.firma"),
                                      static_cast<juce::int64>(tamanoDeFirma));
    if (!lista || !firma)
        return std::nullopt;
    const auto verificada = verificarListaFirmada(*lista, *firma);
    if (verificada.fallo != FalloDeConfianza::ninguno)
        return std::nullopt;
    // The bundle's name is taken from the destination, so a package signed for one bundle cannot
    // be placed under another's name.
    const auto* entrada =
        verificada.lista.buscar(o.paquete.sku, bundle.getFileName(), o.paquete.version, o.paquete.sha256);
    if (entrada == nullptr)
        return std::nullopt;
    // Asked only once the list is verified and names this package, so a list that fails either
    // test never moves the record.
    fallo = fechaAceptada(verificada.lista, registro);
    if (fallo.isNotEmpty())
        return std::nullopt;

    // This copy's own copy of the package, never past the signed size, is
    // what gets checked and unpacked.
    const auto archivo = aparte.getChildFile("paquete.zip");
    // Only the file name of `origen` counts: the folder written in the plan is dropped and the
    // file is looked for in the plan's own folder.
    if (!carpeta.copiarDelUsuario(plataforma::archivoDeRuta(o.origen).getFileName(), archivo,
                                  entrada->tamano) ||
        comprobarArchivoFirmado(archivo, *entrada) != FalloDeConfianza::ninguno)
        return std::nullopt;

    const auto contenido = aparte.getChildFile("contenido");
    bool sinEntradas = false;
    if (extraerZip(archivo, contenido, sinEntradas).isNotEmpty() || sinEntradas)
        return std::nullopt;
    archivo.deleteFile();
    // Without a `ruta`, the bundle is expected at the top of the package under its own name.
    const auto segmentos =
        segmentosInternos(o.paquete.ruta.isNotEmpty() ? o.paquete.ruta : bundle.getFileName());
    if (!segmentos || segmentos->isEmpty())
        return std::nullopt;
    auto origen = contenido;
    for (const auto& s : *segmentos)
        origen = plataforma::rutaHija(origen, s);
    if (!origen.isDirectory() || plataforma::esEnlace(origen))
        return std::nullopt;
    return origen.getFullPathName();
}
} // namespace

void verificarPaquetes(std::vector<Operacion>& operaciones, const plataforma::CarpetaDelPlan& carpeta,
                       juce::Array<juce::File>& apartes, ConRegistro& registro)
{
    for (auto& o : operaciones)
    {
        if (o.tipo != "paquete")
            continue;
        std::optional<juce::String> origen;
        juce::String fallo;
        if (rutaDeBundleSegura(o.destino))
        {
            const auto bundle = plataforma::archivoDeRuta(o.destino);
            if (bundle.getParentDirectory().isDirectory() ||
                plataforma::crearCarpetas(bundle.getParentDirectory()))
            {
                auto aparte = nombreAparte(bundle, "nuevo", juce::Time::currentTimeMillis());
                // A taken name is retried with 1 to 7 milliseconds added to the clock, which the
                // repair still accepts as a time of the program's.
                for (int extra = 1; hayAlgo(aparte) && extra < 8; ++extra)
                    aparte = nombreAparte(bundle, "nuevo", juce::Time::currentTimeMillis() + extra);
                if (!hayAlgo(aparte))
                {
                    // Noted before the preparation starts, so that a folder left by a failed one
                    // is discarded too.
                    apartes.add(aparte);
                    origen = prepararUno(o, carpeta, aparte, registro, fallo);
                }
            }
        }
        o.tipo = origen ? "ponerVerificado" : fallo.isNotEmpty() ? fallo : "paqueteDistinto";
        o.origen = origen ? *origen : juce::String();
    }
}

void descartarApartes(const juce::Array<juce::File>& apartes)
{
    for (const auto& a : apartes)
        borrarConTodo(a);
}

} // namespace center
