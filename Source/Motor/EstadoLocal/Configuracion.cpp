/*
 * Reads, checks and saves the user's settings, and works out from them the install folder and the
 * list of folders to search. Readers get a copy of one record in memory, filled from the file on
 * first use; the functions that write start from the file's current document instead, so members
 * unknown here survive. One mutex guards both the record and the writes made through this code. It
 * is not recursive, so nothing that runs while it is held may call a function that takes it.
 */
#include "Motor/EstadoLocal/Configuracion.h"

#include "Json/Json.h"
#include "Motor/EstadoLocal/ArchivoJson.h"
#include "Plataforma/Archivos.h"
#include "Plataforma/Rutas.h"
#include "Motor/EstadoLocal/Ubicaciones.h"

#include <mutex>
#include <optional>
#include <unordered_set>

namespace center
{

namespace
{
constexpr int maximoDeAnteriores = 8;
// A list edited by hand may hold more than the program ever writes; beyond
// these every entry is skipped unread (each one is a folder searched at every
// scan and job).
constexpr int anterioresQueSeLeen = 64;
// The program writes a few hundred bytes; a larger file is not its own.
constexpr size_t configuracionMaxima = 1 << 20;
const char* const miembroDelLimite = "limiteDeVersionesMiB";

// The one copy of the record that every thread reads.
std::mutex cerrojo;
// Empty until the first read, after a reset, or while nothing has been saved; access it only with
// the mutex held.
std::optional<Configuracion> enMemoria;

// Compares the entries as files rather than as text, so two spellings of one folder can count as
// the same.
bool contieneRuta(const juce::StringArray& lista, const juce::String& ruta)
{
    for (const auto& entrada : lista)
        if (plataforma::mismoArchivo(plataforma::archivoDeRuta(entrada), plataforma::archivoDeRuta(ruta)))
            return true;
    return false;
}

// Each member is checked by itself, so a bad one keeps its default without spoiling the rest. A
// root that is not an object gives the default record.
Configuracion configuracionDe(const juce::var& raiz)
{
    Configuracion leida;
    if (!raiz.isObject())
        return leida;

    const auto modo = raiz.getProperty("modo", {}).toString();
    const auto carpeta = raiz.getProperty("carpeta", {}).toString();
    // Mode "otra" without an absolute path falls through both branches and stays "usuario", with
    // no folder recorded.
    if (modo == "sistema")
    {
        leida.modo = "sistema";
    }
    else if (modo == "otra" && plataforma::esRutaAbsoluta(carpeta))
    {
        leida.modo = "otra";
        leida.carpeta = carpeta;
    }

    // Numbers outside the range are clamped, not refused: 0 becomes 1 and 9 becomes 4. Text such
    // as "3" is ignored and the default stays.
    if (const auto descargas = raiz.getProperty("descargasALaVez", {});
        descargas.isInt() || descargas.isDouble())
        leida.descargasALaVez = juce::jlimit(1, 4, static_cast<int>(descargas));

    if (const auto* anteriores = raiz.getProperty("anteriores", {}).getArray())
    {
        std::unordered_set<juce::String> vistas;
        for (const auto& elemento : *anteriores)
        {
            if (leida.anteriores.size() >= anterioresQueSeLeen)
                break;
            const auto ruta = elemento.toString();
            // The path test comes first, so a relative path never enters the set. Repeats are
            // dropped and the first spelling is kept, which preserves the oldest-first order.
            if (plataforma::esRutaAbsoluta(ruta) && vistas.insert(plataforma::claveDeRuta(ruta)).second)
                leida.anteriores.add(ruta);
        }
    }
    // The ceiling is 2^30 MiB, which is 2^50 bytes, so turning the limit into bytes still fits in
    // 64 bits. Negative numbers become 0, the value for the program's own limit.
    const auto limite = raiz.getProperty(miembroDelLimite, {});
    if (limite.isInt() || limite.isInt64() || limite.isDouble())
        leida.limiteDeVersionesMiB =
            juce::jlimit<juce::int64>(0, juce::int64{1} << 30, static_cast<juce::int64>(limite));
    return leida;
}

juce::var documentoDelArchivo()
{
    return jsonDeTexto(leerTexto(archivoDeConfiguracion(), configuracionMaxima));
}

Configuracion cargarDelArchivo()
{
    return configuracionDe(documentoDelArchivo());
}

// The file's object, or a new one: members this copy does not know stay.
juce::var objetoDelArchivo()
{
    const auto leido = documentoDelArchivo();
    if (leido.getDynamicObject() != nullptr)
        return leido;
    return juce::var(new juce::DynamicObject());
}

juce::String errorAlGuardar()
{
    return juce::String::fromUTF8("No se pudo guardar la configuración en ") +
           archivoDeConfiguracion().getFullPathName();
}

bool escribirDocumento(const juce::var& documento)
{
    return carpetaDeDatos().createDirectory().wasOk() && escribirJson(archivoDeConfiguracion(), documento);
}

// An empty File stands for no folder and is skipped; otherwise the first of several equal folders
// keeps its place.
void anadirSinRepetir(juce::Array<juce::File>& lista, const juce::File& carpeta)
{
    if (carpeta == juce::File())
        return;
    for (const auto& otra : lista)
        if (plataforma::mismoArchivo(otra, carpeta))
            return;
    lista.add(carpeta);
}
} // namespace

juce::File archivoDeConfiguracion()
{
    return carpetaDeDatos().getChildFile("config.json");
}

Configuracion leerConfiguracion()
{
    // The first reader loads the file under the lock, so it is read once.
    std::lock_guard<std::mutex> guarda(cerrojo);
    if (!enMemoria)
        enMemoria = cargarDelArchivo();
    // The copy is made before the lock is released, so the caller can use it while another thread
    // saves.
    return *enMemoria;
}

void olvidarConfiguracionLeida()
{
    std::lock_guard<std::mutex> guarda(cerrojo);
    enMemoria.reset();
}

Configuracion configuracionDeTexto(const juce::String& texto)
{
    return configuracionDe(jsonDeTexto(texto));
}

juce::File carpetaDeInstalacion(const Configuracion& configuracion)
{
    return carpetaDeInstalacion(configuracion, carpetaVst3Usuario(), carpetaVst3Sistema());
}

juce::File carpetaDeInstalacion(const Configuracion& configuracion, const juce::File& usuario,
                                const juce::File& sistema)
{
    if (configuracion.modo == "sistema")
        return sistema;
    // The path is checked again because a record can also be built in code, as when saving,
    // without passing through the parser.
    if (configuracion.modo == "otra" && plataforma::esRutaAbsoluta(configuracion.carpeta))
        return plataforma::archivoDeRuta(configuracion.carpeta);
    return usuario;
}

juce::File carpetaDeInstalacion()
{
    return carpetaDeInstalacion(leerConfiguracion());
}

juce::Array<juce::File> carpetasDondeBuscar()
{
    return carpetasDondeBuscar(leerConfiguracion(), carpetaVst3Usuario(), carpetaVst3Sistema());
}

juce::Array<juce::File> carpetasDondeBuscar(const Configuracion& configuracion, const juce::File& usuario,
                                            const juce::File& sistema)
{
    juce::Array<juce::File> carpetas;
    // The install folder has to come first: the disk scan treats position 0 as the copy hosts
    // load. In mode "usuario" the next call then adds nothing, as that folder is already listed.
    anadirSinRepetir(carpetas, carpetaDeInstalacion(configuracion, usuario, sistema));
    anadirSinRepetir(carpetas, usuario);
    anadirSinRepetir(carpetas, sistema);
    for (const auto& anterior : configuracion.anteriores)
        anadirSinRepetir(carpetas, plataforma::archivoDeRuta(anterior));
    return carpetas;
}

juce::String guardarConfiguracion(const juce::String& modo, const juce::String& carpeta)
{
    // Read before the mutex is taken below, because this call locks it too and would otherwise
    // deadlock.
    const auto actual = leerConfiguracion();
    const auto carpetaVieja = carpetaDeInstalacion(actual);

    Configuracion nueva;
    nueva.modo = modo;
    nueva.carpeta = modo == "otra" ? carpeta : juce::String();
    // Values this function does not receive are carried over; left out, they would fall back to
    // defaults in the cached record.
    nueva.anteriores = actual.anteriores;
    nueva.descargasALaVez = actual.descargasALaVez;
    nueva.limiteDeVersionesMiB = actual.limiteDeVersionesMiB;
    const auto carpetaNueva = carpetaDeInstalacion(nueva);

    // The two standard folders are always searched, so they are never recorded.
    const auto vieja = carpetaVieja.getFullPathName();
    if (!plataforma::mismoArchivo(carpetaVieja, carpetaNueva) &&
        !plataforma::mismoArchivo(carpetaVieja, carpetaVst3Usuario()) &&
        !plataforma::mismoArchivo(carpetaVieja, carpetaVst3Sistema()) &&
        !contieneRuta(nueva.anteriores, vieja))
        nueva.anteriores.add(vieja);

    // The new install folder is no longer a former one. Going backwards keeps the indices still to
    // be visited valid after a removal.
    for (int i = nueva.anteriores.size(); --i >= 0;)
        if (plataforma::mismoArchivo(plataforma::archivoDeRuta(nueva.anteriores[i]), carpetaNueva))
            nueva.anteriores.remove(i);

    // The oldest are at the front, so they go first: with 9 entries and a maximum of 8, only entry
    // 0 is removed.
    while (nueva.anteriores.size() > maximoDeAnteriores)
        nueva.anteriores.remove(0);

    std::lock_guard<std::mutex> guarda(cerrojo);
    // Loaded again under the lock, so that members other code stored in the file are kept.
    auto documento = objetoDelArchivo();
    auto* objeto = documento.getDynamicObject();
    objeto->setProperty("version", 1);
    objeto->setProperty("modo", nueva.modo);
    // The resolved folder is written in every mode, but the parser takes it into account only for
    // "otra".
    objeto->setProperty("carpeta", carpetaNueva.getFullPathName());
    juce::Array<juce::var> lista;
    for (const auto& anterior : nueva.anteriores)
        lista.add(anterior);
    objeto->setProperty("anteriores", lista);
    // Written only when the user set another than the usual number.
    if (nueva.descargasALaVez != Configuracion().descargasALaVez)
        objeto->setProperty("descargasALaVez", nueva.descargasALaVez);
    if (nueva.limiteDeVersionesMiB > 0)
        objeto->setProperty(miembroDelLimite, nueva.limiteDeVersionesMiB);

    // The cached record changes only after a successful write, so a failure leaves readers with
    // the previous choice.
    if (!escribirDocumento(documento))
        return errorAlGuardar();
    enMemoria = nueva;
    return {};
}

// Comes from the disk, not from the cached record, and the caller may alter it without affecting
// that record.
juce::var documentoDeConfiguracion()
{
    std::lock_guard<std::mutex> guarda(cerrojo);
    return objetoDelArchivo();
}

// The callback runs with the mutex held, so it must not read or save the configuration through
// this code. A record already cached is not refreshed here; changes to its members show up after
// olvidarConfiguracionLeida.
juce::String cambiarConfiguracion(const std::function<bool(juce::DynamicObject&)>& cambio)
{
    std::lock_guard<std::mutex> guarda(cerrojo);
    auto documento = objetoDelArchivo();
    // The dereference relies on objetoDelArchivo giving an object even when the file is missing or
    // does not parse. A false result returns the same empty text as success.
    if (!cambio(*documento.getDynamicObject()))
        return {};
    return escribirDocumento(documento) ? juce::String() : errorAlGuardar();
}

} // namespace center
