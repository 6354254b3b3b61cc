/*
 * Runs the program without a window: the arguments become one Peticion, whose command is looked up
 * in the help table and sent to its function. Commands that change plug-ins share one path: fetch
 * the catalogue, resolve the skus, repair leftovers, read the disk, build a list of jobs, then run
 * or simulate them. Reading comes after repairing because the plan rests on what is on disk.
 * Mistakes in the arguments and a missing catalogue end the command before any job, through
 * helpers that also write the JSON summary. That summary depends on a flag shared by the whole
 * file, set before parsing.
 */
#include "LineaDeOrdenes/LineaDeOrdenes.h"

#include "LineaDeOrdenes/Catalogo.h"
#include "LineaDeOrdenes/Espejo.h"
#include "LineaDeOrdenes/Exportacion.h"
#include "LineaDeOrdenes/Historial.h"
#include "LineaDeOrdenes/Retencion.h"
#include "LineaDeOrdenes/Salida.h"
#include "LineaDeOrdenes/Simulacion.h"
#include "LineaDeOrdenes/Trabajos.h"
#include "Motor/Confianza/ListaFirmada.h"
#include "Motor/Archivos/Reparacion.h"
#include "Motor/EstadoLocal/Ajustes.h"
#include "Motor/EstadoLocal/AlmacenDeVersiones.h"
#include "Motor/Trabajos/CambioDeVersion.h"
#include "Motor/EstadoLocal/Anotados.h"
#include "Motor/EstadoLocal/CandadoDelMotor.h"
#include "Motor/EstadoLocal/Configuracion.h"
#include "Motor/EstadoLocal/DatosDeInicio.h"
#include "Motor/EstadoLocal/Retenidos.h"
#include "Motor/EstadoLocal/Ubicaciones.h"
#include "Plataforma/Archivos.h"
#include "Plataforma/Rutas.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <map>
#include <unordered_set>

namespace center
{

using namespace ordenes;

namespace
{
// Each command with the lines of the help that describe it, in the help's order.
struct AyudaDeOrden
{
    // Compared with the first argument as typed, so this is also the name by which the command is
    // recognised.
    const char* orden;
    const char* lineas;
};

// Besides the help text, this table decides which commands exist: ejecutarLineaDeOrdenes refuses a
// name that ayudaDe does not find here before it reaches its branches. A new command therefore
// needs an entry here and a branch there. The list of names in the unknown command message comes
// from here too.
const AyudaDeOrden ayudas[] = {
    {"lista", R"(  lista                        los plugins del catálogo: nombre, sku, versión instalada,
                               versión del catálogo, estado y dónde están instalados)"},
    {"instalar", R"(  instalar SKU…                instala cada plugin en la carpeta de instalación, o lo
                               actualiza; el que ya está al día ahí no se toca
  instalar -                   lo mismo con los skus de la entrada estándar, uno por línea
  instalar --desde ARCHIVO     instala o actualiza los plugins que «exportar» escribió en
                               ARCHIVO, retiene los que estaban retenidos y dice cuáles
                               tienen en el catálogo otra versión que la del archivo)"},
    {"actualizar", R"(  actualizar [SKU…]            actualiza los nombrados, o todos los que tienen una
                               versión nueva, menos los retenidos)"},
    {"desinstalar",
     R"(  desinstalar SKU…             quita cada plugin, también con sus nombres anteriores)"},
    {"carpeta", R"(  carpeta                      muestra la carpeta de instalación
  carpeta usuario|sistema|RUTA [--mover]
                               cambia la carpeta de instalación; con --mover pasa ahí
                               los plugins instalados en otras)"},
    {"espejo", R"(  espejo CARPETA [--podar] [--verificar]
                               copia el catálogo, los paquetes y sus imágenes y videos
                               en CARPETA, para servirla con un servidor web; --podar
                               quita lo que el catálogo ya no nombra, --verificar
                               vuelve a comprobar todos los paquetes)"},
    {"revertir", R"(  revertir SKU [VERSIÓN]       vuelve a la versión anterior que se guardó al actualizar
                               (o a VERSIÓN, si está guardada); la que deja queda guardada)"},
    {"desactivar", R"(  desactivar SKU…              aparta el plugin de las carpetas de plugins sin
                               desinstalarlo: ningún DAW lo carga hasta activarlo)"},
    {"activar", R"(  activar SKU…                 devuelve a su carpeta un plugin desactivado)"},
    {"historial", R"(  historial                    lo que hizo cada trabajo, de la ventana o de aquí: cuándo,
                               qué plugin, de qué versión a cuál, dónde y cómo terminó)"},
    {"retener", R"(  retener SKU…                 mantiene cada plugin en la versión que tiene: «actualizar»
                               sin nombres y «Actualizar todo» lo dejan así)"},
    {"soltar", R"(  soltar SKU…                  deja de retener cada plugin)"},
    {"exportar", R"(  exportar [ARCHIVO]           escribe en ARCHIVO (o en la salida) los plugins instalados:
                               sku, bundle, versión, clase de carpeta y si está retenido)"},
    {"ayuda", R"(  ayuda, --help                esta ayuda)"},
    {"--version",
     R"(  --version                    la versión del programa y las claves de firma en las que confía)"},
};

const char* const cabeceraDeAyuda = R"(Uso: velmorand-center ORDEN [OPCIONES]

Sin orden abre la ventana. Las órdenes trabajan sin ventana y sin pantalla:
)";

const char* const opcionesDeAyuda = R"(
Opciones:
  --json                       salida para programas: lista da un documento JSON; las
                               demás órdenes, un objeto JSON por línea para cada paso
                               y un resumen al final
  --api URL                    el servicio (o un espejo); si no, VELMORAND_API o el de
                               siempre
  --simular                    con instalar, actualizar, desinstalar, revertir, desactivar,
                               activar y carpeta … --mover:
                               dice qué haría (cada trabajo, lo que descargaría, las
                               carpetas que tocaría, si pediría permiso de administrador)
                               sin cambiar nada
  --help                       tras una orden, la ayuda de esa orden)";

const char* const codigosDeAyuda = R"(
Códigos de salida:
  0    todo hecho (o nada que hacer)
  1    uso incorrecto o un sku que no está en el catálogo (no se hizo nada)
  2    falló al menos un trabajo (cada error se explica)
  3    no se pudo traer el catálogo, o lo que llegó no es un catálogo
  130  interrumpido con Ctrl+C (143 con SIGTERM); lo que estaba a medias queda como antes)";

// The literals here hold accents, dashes and quotation marks in UTF-8, while a juce::String built
// straight from a const char* expects plain ASCII. Text with such characters has to pass through
// here or fromUTF8.
juce::String utf8(const char* texto)
{
    return juce::String::fromUTF8(texto);
}

juce::String textoDeAyuda()
{
    auto texto = utf8(cabeceraDeAyuda);
    for (const auto& a : ayudas)
        texto << "\n" << utf8(a.lineas);
    return texto + utf8(opcionesDeAyuda) + "\n" + utf8(codigosDeAyuda);
}

// Finds the entry of a command, with "--help" as a second name for "ayuda". The pointer is into
// the static table, so it stays valid for the whole run; null means that there is no such command.
const AyudaDeOrden* ayudaDe(const juce::String& orden)
{
    for (const auto& a : ayudas)
        if (orden == a.orden || (orden == "--help" && juce::String(a.orden) == "ayuda"))
            return &a;
    return nullptr;
}

juce::String listaDeOrdenes()
{
    juce::StringArray nombres;
    for (const auto& a : ayudas)
        nombres.add(a.orden);
    return nombres.joinIntoString(", ");
}

// The arguments once parsed. When `error` is not empty the other fields may be only partly filled,
// because parsing stops at the first mistake, so it has to be looked at before they are used.
struct Peticion
{
    juce::String orden;
    juce::StringArray argumentos;
    bool json = false;
    bool mover = false;
    bool simular = false;
    juce::String desde; // instalar --desde ARCHIVO
    OpcionesDeEspejo espejo;
    bool ayuda = false;
    juce::String api;
    juce::String error;
};

// The commands that take --simular.
bool ordenSimulable(const juce::String& orden)
{
    // "carpeta" is accepted with or without --mover: without it, the dry run only checks the
    // folder that was asked for.
    return orden == "instalar" || orden == "actualizar" || orden == "desinstalar" || orden == "carpeta" ||
           orden == "revertir" || orden == "desactivar" || orden == "activar";
}

// Reads the options in any order after the command. An option that belongs to one command is
// tested together with the command's name, so elsewhere it falls through to the unknown option
// branch: "lista --mover" gives "Opción desconocida: --mover.". That branch must stay behind the
// known options. A lone "-" does not start with "--" and is kept as an argument, which is how
// "instalar -" reaches listaPedida.
Peticion leerPeticion(const juce::StringArray& todos)
{
    Peticion p;
    p.orden = todos[0];
    // The starting value; a later --api replaces it, and the last one given wins.
    p.api = direccionDelServicio();
    for (int i = 1; i < todos.size(); ++i)
    {
        const auto& a = todos[i];
        if (a == "--json")
            p.json = true;
        else if (a == "--help")
            p.ayuda = true;
        else if (a == "--mover" && p.orden == "carpeta")
            p.mover = true;
        else if (a == "--simular" && ordenSimulable(p.orden))
            p.simular = true;
        else if (a == "--desde" && p.orden == "instalar")
        {
            // Checked before moving the index, since a StringArray gives an empty string past its
            // end, and an empty `desde` means elsewhere that the option was not given.
            if (i + 1 >= todos.size())
            {
                p.error = utf8("Falta el archivo después de --desde.");
                return p;
            }
            p.desde = todos[++i];
        }
        else if (a == "--podar" && p.orden == "espejo")
            p.espejo.podar = true;
        else if (a == "--verificar" && p.orden == "espejo")
            p.espejo.verificar = true;
        else if (a == "--api" || a.startsWith("--api="))
        {
            if (a == "--api" && i + 1 >= todos.size())
            {
                p.error = utf8("Falta la dirección después de --api.");
                return p;
            }
            // Both spellings are taken. With "--api=" the text after the first "=" is kept whole,
            // so further equals signs in the address survive.
            p.api = a == "--api" ? todos[++i] : a.fromFirstOccurrenceOf("=", false, false);
        }
        else if (a.startsWith("--"))
        {
            p.error = juce::String::fromUTF8("Opción desconocida: ") + a + ".";
            return p;
        }
        else
            p.argumentos.add(a);
    }
    while (p.api.endsWith("/"))
        p.api = p.api.dropLastCharacters(1);
    return p;
}

// With --json anywhere among the arguments every run ends with a summary
// line, also one that fails before any job.
bool conJson = false;

// The common end of runs that stop before any job. It hands the exit code back unchanged, so
// callers can return its result directly; without --json it writes nothing, and the caller has to
// have told the user already.
int terminarSinTrabajos(int codigo, const juce::String& frase)
{
    if (conJson)
        escribirLineaJson(resumenSinTrabajos(codigo, frase));
    return codigo;
}

// Reports a mistake in the request, both as text and, with --json, as the summary. Callers use it
// before running any job.
int usoIncorrecto(const juce::String& frase)
{
    escribirError(frase);
    escribirError(juce::String::fromUTF8("Escribe «velmorand-center ayuda» para ver las órdenes."));
    return terminarSinTrabajos(salidaUsoIncorrecto, frase);
}

int sinCatalogo(const CatalogoTraido& c)
{
    escribirError(c.error);
    return terminarSinTrabajos(salidaSinCatalogo, c.error);
}

// Plug-ins this user installed that the catalogue no longer names (by sku
// or by any bundle name, as the window decides), as entries of their own
// (sku, nombre, bundle, the version installed), marked "retirado".
std::vector<juce::var> retirados(const CatalogoTraido& c)
{
    // Former bundle names count as known too. Without them, a plug-in that was renamed in the
    // catalogue but noted here under its old name could be listed as withdrawn.
    juce::StringArray skus, nombres;
    for (const auto& p : c.plugins)
    {
        skus.add(texto(p, "sku"));
        nombres.add(texto(p, "bundle"));
        // getArray gives null when the entry has no such list, and then there are just no former
        // names to add.
        if (const auto* anteriores = p.getProperty("anteriores", {}).getArray())
            for (const auto& anterior : *anteriores)
                nombres.add(anterior.toString());
    }
    std::vector<juce::var> lista;
    for (const auto& anotado : anotadosFueraDe(skus, nombres))
    {
        // The juce::var made at the end of the loop takes shared ownership of the object. The
        // entry has no "tamano", so trabajoDe gives its jobs a size of 0.
        auto* o = new juce::DynamicObject();
        o->setProperty("sku", anotado.sku);
        o->setProperty("nombre", anotado.nombre);
        o->setProperty("bundle", anotado.bundle);
        o->setProperty("version", anotado.version);
        o->setProperty("retirado", true);
        lista.push_back(juce::var(o));
    }
    return lista;
}

// The named plug-ins in the catalogue's entries (or, with `tambienRetirados`,
// among those it withdrew), each once; the unknown ones end the command
// before anything is done.
bool elegidos(const CatalogoTraido& c, const juce::StringArray& skus, std::vector<juce::var>& plugins,
              juce::String& error, bool tambienRetirados = false)
{
    // Empty unless asked for, and then a withdrawn sku counts as unknown. This is how instalar and
    // actualizar refuse plug-ins that the catalogue no longer offers, while the commands that go
    // through elegirDelCatalogo accept them.
    const auto fuera = tambienRetirados ? retirados(c) : std::vector<juce::var>{};
    juce::StringArray desconocidos;
    std::unordered_set<juce::String> vistos;
    for (const auto& sku : skus)
    {
        // A repeated sku is skipped before it is looked up: "a b a" gives two entries in the order
        // first named, and a repeated unknown sku is reported once.
        if (!vistos.insert(sku).second)
            continue;
        if (const auto* p = c.buscar(sku))
        {
            plugins.push_back(*p);
            continue;
        }
        const auto retirado = std::find_if(fuera.begin(), fuera.end(),
                                           [&sku](const juce::var& p) { return texto(p, "sku") == sku; });
        if (retirado != fuera.end())
            plugins.push_back(*retirado);
        else
            desconocidos.add(sku);
    }
    // One unknown sku makes the whole choice fail, even though `plugins` may already hold the
    // known ones. Callers must not use that list after false.
    if (desconocidos.isEmpty())
        return true;
    error = (desconocidos.size() == 1 ? juce::String::fromUTF8("No está en el catálogo: ")
                                      : juce::String::fromUTF8("No están en el catálogo: ")) +
            desconocidos.joinIntoString(", ") + ". No se hizo nada.";
    return false;
}

// The catalogue's entries for those skus, withdrawn ones too; when the
// catalogue cannot be had or a sku is not in it, the exit code to end with.
std::optional<int> elegirDelCatalogo(const Peticion& peticion, const juce::StringArray& skus,
                                     std::vector<juce::var>& plugins)
{
    // An empty optional means go on, with `plugins` filled. Any value is an exit code whose
    // message has already been written, so the caller only returns it.
    const auto c = traerCatalogo(peticion.api);
    if (c.error.isNotEmpty())
        return sinCatalogo(c);
    juce::String error;
    if (!elegidos(c, skus, plugins, error, true))
        return usoIncorrecto(error);
    return std::nullopt;
}

// Fills in what every kind of job takes from a catalogue entry. The callers add the folders,
// bundles and versions that their own kind needs. An entry without a name is shown by its sku, and
// a missing size counts as 0.
Trabajo trabajoDe(const juce::var& p, ClaseDeTrabajo clase)
{
    Trabajo t;
    t.clase = clase;
    t.sku = texto(p, "sku");
    t.nombre = texto(p, "nombre").isNotEmpty() ? texto(p, "nombre") : t.sku;
    t.version = texto(p, "version");
    t.tamano = static_cast<juce::int64>(p.getProperty("tamano", 0));
    return t;
}

juce::String carpetaActual()
{
    return carpetaDeInstalacion().getFullPathName();
}

// The jobs run, or with --simular only told.
int correr(std::vector<Trabajo>& trabajos, const Peticion& peticion, const juce::String& carpeta)
{
    return peticion.simular ? simularTrabajos(trabajos, peticion.json, carpeta)
                            : ejecutarTrabajos(trabajos, peticion.json, carpeta);
}

// What a command killed earlier left half done is put right, under the engine
// lock, before the folders are read: the plan must see whole bundles.
void repararAntesDeLeer()
{
    repararEsperando([] { escribirError(utf8(mensajeDeEspera)); });
}

// lista changes nothing: it only says what the next command will repair.
// While another copy holds the engine lock its set-aside bundles are work in
// progress, not leftovers: nothing is said then.
void contarLoQueFaltaReparar()
{
    CandadoDelMotor candado;
    if (!candado.intentar())
        return;
    // The list is read while the lock is held, so no other copy can be halfway through a job, and
    // the lock is let go before anything is written.
    const auto arreglos = arreglosPendientes();
    candado.soltar();
    if (arreglos.empty())
        return;
    escribirError(utf8("Quedó a medias un trabajo interrumpido; la próxima orden que instale, actualice, "
                       "desinstale o mueva plugins lo va a reparar:"));
    for (const auto& arreglo : arreglos)
        escribirError("  " + fraseDeArreglo(arreglo));
}

std::map<juce::String, juce::String> retenidosPorSku()
{
    // emplace keeps the first entry if a sku appears twice.
    std::map<juce::String, juce::String> mapa;
    for (const auto& r : leerRetenidos())
        mapa.emplace(r.sku, r.version);
    return mapa;
}

// The set `instalar` is given another way than by arguments: a file
// `exportar` wrote, or standard input ("-"). Empty error and no plug-ins
// when neither.
ListaImportada listaPedida(const Peticion& peticion)
{
    // --desde is looked at first. The dash counts only as the sole argument; next to others it is
    // taken for a sku like the rest.
    if (peticion.desde.isNotEmpty())
        return leerExportado(archivoPedido(peticion.desde));
    if (peticion.argumentos.size() == 1 && peticion.argumentos[0] == "-")
    {
        // No value means that the input was too long, which is a different case from empty text.
        const auto entrada = leerEntrada();
        if (!entrada)
            return {{}, utf8("La entrada es demasiado larga para una lista de skus.")};
        return skusDeTexto(*entrada);
    }
    return {};
}

// Each plug-in of the file whose version in the catalogue is another, or
// that the catalogue no longer has (another machine may hold one it
// withdrew): those are left out. The skus that can be installed.
juce::StringArray avisarDiferencias(const std::vector<PluginExportado>& pedidos, const CatalogoTraido& c,
                                    bool json)
{
    // Sorts each entry of the file into one of three cases. Same version, or none written in the
    // file: nothing is said. Another version, such as 1.2.0 in the file and 1.3.0 in the
    // catalogue: the difference is told and 1.3.0 is still installed. Not in the catalogue: it is
    // told and the sku is left out of the result. In JSON the last case is the one where
    // "catalogo" is null.
    juce::StringArray enElCatalogo;
    for (const auto& pedido : pedidos)
    {
        const auto* p = c.buscar(pedido.sku);
        if (p != nullptr)
            enElCatalogo.add(pedido.sku);
        if (p != nullptr && (pedido.version.isEmpty() || texto(*p, "version") == pedido.version))
            continue;
        if (json)
        {
            auto* o = new juce::DynamicObject();
            const juce::var linea(o);
            o->setProperty("sku", pedido.sku);
            o->setProperty("diferencia", true);
            o->setProperty("archivo", pedido.version);
            o->setProperty("catalogo", p != nullptr ? juce::var(texto(*p, "version")) : juce::var());
            escribirLineaJson(linea);
        }
        else if (p == nullptr)
            escribirError(
                (pedido.nombre.isNotEmpty() ? pedido.nombre + " (" + pedido.sku + ")" : pedido.sku) +
                utf8(": no está en el catálogo; no se instala."));
        else
            escribirLinea(texto(*p, "nombre") + utf8(": el archivo tiene la versión ") + pedido.version +
                          utf8("; el catálogo ofrece la ") + texto(*p, "version") +
                          utf8(", que es la que se instala."));
    }
    return enElCatalogo;
}

// What the file marks held is held at the version now installed.
int retenerLoPedido(const std::vector<PluginExportado>& pedidos, const CatalogoTraido& c, bool json,
                    int codigo)
{
    // Entries that are not marked, or that the catalogue does not have, are passed over. When none
    // remain, as after a plain install or an update, the code of the jobs goes back untouched.
    std::vector<juce::var> aRetener;
    for (const auto& pedido : pedidos)
        if (pedido.retenido)
            if (const auto* p = c.buscar(pedido.sku))
                aRetener.push_back(*p);
    if (aRetener.empty())
        return codigo;
    // Read afresh after the jobs: the state from which the plan was made still has the versions
    // from before them.
    const auto enDisco = estadoDelCatalogo(aRetener);
    std::vector<juce::var> instalados;
    // A plug-in whose installation failed may not be on disk at all, and then there is no version
    // to hold.
    for (const auto& p : aRetener)
        if (estadoDePlugin(p, enDisco).instalado)
            instalados.push_back(p);
    for (const auto& p : instalados)
    {
        const auto error = retenerVersion(texto(p, "sku"), estadoDePlugin(p, enDisco).versionInstalada);
        // The first hold that cannot be saved ends the loop and turns the result into a failed
        // job, even when all the jobs went well.
        if (error.isNotEmpty())
        {
            escribirError(error);
            return salidaTrabajoFallido;
        }
        if (!json)
            escribirLinea(utf8("Retenido: ") + texto(p, "nombre") + " " +
                          estadoDePlugin(p, enDisco).versionInstalada + ".");
    }
    return codigo;
}

// A dry run repairs nothing: it says what the real run would repair first.
void prepararLectura(const Peticion& peticion)
{
    // Has to be called before estadoDelCatalogo in every command that plans jobs, so that
    // leftovers of an interrupted run are put right before the folders are read.
    if (peticion.simular)
        contarLoQueFaltaReparar();
    else
        repararAntesDeLeer();
}

// ---------------------------------------------------------------------------

int lista(const Peticion& peticion)
{
    const auto c = traerCatalogo(peticion.api);
    if (c.error.isNotEmpty())
        return sinCatalogo(c);
    contarLoQueFaltaReparar();
    // The catalogue's plug-ins, then those it withdrew that are still on disk.
    auto plugins = c.plugins;
    // Moving out of the entries is fine because the list is a temporary that lives only for this
    // loop.
    for (auto& p : retirados(c))
        plugins.push_back(std::move(p));
    const auto enDisco = estadoDelCatalogo(plugins);
    const auto retenidos = retenidosPorSku();

    juce::Array<juce::var> documento;
    std::vector<juce::StringArray> filas;
    for (const auto& p : plugins)
    {
        const bool retirado = static_cast<bool>(p.getProperty("retirado", false));
        // A copy that can be changed, since `actualizable` is corrected below.
        auto e = estadoDePlugin(p, enDisco);
        // Turned off: out of the plug-in folders, kept in the version store.
        const bool desactivado = !e.instalado && estaDesactivado(texto(p, "bundle"));
        // What the catalogue withdrew is of interest only while it is still here, installed or
        // turned off.
        if (retirado && !e.instalado && !desactivado)
            continue;
        // A withdrawn entry carries the installed version as its own, so there is no newer one to
        // offer.
        e.actualizable = e.actualizable && !retirado;
        const auto r = retenidos.find(texto(p, "sku"));
        // A hold left on record for a plug-in that is not installed is not shown.
        const auto retenida = e.instalado && r != retenidos.end() ? std::optional(r->second) : std::nullopt;
        // The first condition that holds gives the word, so the order is a ranking. A held plug-in
        // with a newer version in the catalogue reads "retenido", while "actualizable" in the JSON
        // remains true; one both withdrawn and turned off reads "desactivado".
        const juce::String estadoTexto = desactivado      ? "desactivado"
                                         : retirado       ? "retirado"
                                         : !e.instalado   ? "sin instalar"
                                         : retenida       ? "retenido"
                                         : e.actualizable ? "actualizable"
                                                          : "instalado";
        if (peticion.json)
        {
            auto* o = new juce::DynamicObject();
            o->setProperty("sku", texto(p, "sku"));
            o->setProperty("nombre", texto(p, "nombre"));
            // For a withdrawn plug-in "version" in its entry is the installed one and not an
            // offer, so null is written here and a dash in the table.
            o->setProperty("version", retirado ? juce::var() : juce::var(texto(p, "version")));
            o->setProperty("instalada", e.instalado ? juce::var(e.versionInstalada) : juce::var());
            o->setProperty("actualizable", e.actualizable);
            o->setProperty("retenida", retenida ? juce::var(*retenida) : juce::var());
            o->setProperty("estado", estadoTexto);
            o->setProperty("desactivado", desactivado);
            // The name found on disk may be a former one, so it is preferred to the catalogue's
            // while the plug-in is installed.
            o->setProperty("bundle", e.instalado ? e.bundleEnDisco : texto(p, "bundle"));
            juce::Array<juce::var> carpetas;
            for (const auto& carpeta : e.carpetas)
                carpetas.add(carpeta);
            o->setProperty("carpetas", carpetas);
            documento.add(juce::var(o));
        }
        else
        {
            filas.push_back({texto(p, "nombre"), texto(p, "sku"),
                             e.instalado ? e.versionInstalada : juce::String::fromUTF8("—"),
                             retirado ? juce::String::fromUTF8("—") : texto(p, "version"), estadoTexto,
                             e.carpetas.joinIntoString(", ")});
        }
    }
    if (peticion.json)
    {
        escribirLineaJson(documento);
        return salidaBien;
    }
    // Only the first five columns are measured and padded. With names of 3 and 9 characters both
    // are padded to 9, and two spaces follow. The folders come last and unpadded, and trimEnd
    // drops the spaces left when there are none.
    std::vector<int> anchos(6, 0);
    for (const auto& f : filas)
        for (int i = 0; i < 5; ++i)
            anchos[static_cast<size_t>(i)] = juce::jmax(anchos[static_cast<size_t>(i)], f[i].length());
    for (const auto& f : filas)
    {
        juce::String linea;
        for (int i = 0; i < 5; ++i)
            linea << f[i].paddedRight(' ', anchos[static_cast<size_t>(i)]) << "  ";
        escribirLinea((linea + f[5]).trimEnd());
    }
    return salidaBien;
}

// Serves both commands. An empty `skus` means every plug-in of the catalogue and may occur only
// for actualizar; the checks on the way down keep it from happening to instalar.
int instalarOActualizar(const Peticion& peticion, bool soloActualizar)
{
    // actualizar takes no list from a file or from standard input, so there a "-" is looked up as
    // a sku.
    const auto pedida = soloActualizar ? ListaImportada{} : listaPedida(peticion);
    if (pedida.error.isNotEmpty())
        return usoIncorrecto(pedida.error);
    auto skus = peticion.argumentos;
    if (!pedida.plugins.empty())
    {
        // The file already says which plug-ins to install, so skus named beside it are refused
        // rather than merged.
        if (peticion.desde.isNotEmpty() && !peticion.argumentos.isEmpty())
            return usoIncorrecto(
                utf8("Con --desde no se nombran skus: velmorand-center instalar --desde ARCHIVO"));
        skus.clear();
        for (const auto& p : pedida.plugins)
            skus.add(p.sku);
    }
    else if (peticion.desde.isNotEmpty())
    {
        if (!peticion.json)
            escribirLinea(utf8("El archivo no nombra ningún plugin; no hay nada que instalar."));
        // A file that names nothing is a success with nothing to do, and the catalogue is not
        // fetched for it.
        return terminarSinTrabajos(salidaBien, {});
    }
    // Without this stop, "instalar" with no skus would go on to the branch that takes the whole
    // catalogue.
    if (!soloActualizar && skus.isEmpty())
        return usoIncorrecto(utf8("Falta el sku del plugin: velmorand-center instalar SKU…"));
    const auto c = traerCatalogo(peticion.api);
    if (c.error.isNotEmpty())
        return sinCatalogo(c);
    bool faltan = false;
    if (peticion.desde.isNotEmpty())
    {
        skus = avisarDiferencias(pedida.plugins, c, peticion.json);
        // The file's list has each sku once, so the sizes differ exactly when the catalogue lacks
        // some: 5 in the file and 4 found sets this.
        faltan = skus.size() != static_cast<int>(pedida.plugins.size());
        // Has to end here: an empty list would be read further down as a request for everything.
        if (skus.isEmpty())
            return terminarSinTrabajos(
                salidaTrabajoFallido,
                utf8("Ningún plugin del archivo está en el catálogo; no se hizo nada."));
    }

    std::vector<juce::var> plugins;
    juce::String error;
    if (skus.isEmpty())
        plugins = c.plugins;
    else if (!elegidos(c, skus, plugins, error))
        return usoIncorrecto(error);

    // Done only once the request is known to be good, so a mistyped sku does not set off repairs.
    prepararLectura(peticion);
    const auto enDisco = estadoDelCatalogo(plugins);
    const auto retenidos = retenidosPorSku();
    const auto carpeta = carpetaActual();
    std::vector<Trabajo> trabajos;
    juce::StringArray sinInstalar;
    for (const auto& p : plugins)
    {
        const auto e = estadoDePlugin(p, enDisco);
        const auto retenido = retenidos.find(texto(p, "sku"));
        if (soloActualizar)
        {
            // Without names, what is not installed is simply not a candidate. With names it is a
            // mistake by the user, gathered here and told after the loop, before any job runs.
            if (!e.instalado)
            {
                if (!skus.isEmpty())
                    sinInstalar.add(texto(p, "sku"));
                continue;
            }
            // Without names, what has no newer version gets no job at all. A named one goes on and
            // becomes a skipped job, so the user gets an answer about it.
            if (!e.actualizable && skus.isEmpty())
                continue;
        }
        auto t = trabajoDe(p, e.instalado ? ClaseDeTrabajo::actualizar : ClaseDeTrabajo::instalar);
        t.peticion = peticionDeInstalacion(peticion.api, p);
        t.versionAntes = e.versionInstalada;
        // The installation folder goes first and the other places that hold the plug-in follow. If
        // it is installed in A and B and A is the installation folder, the list is A, B. The
        // comparison is made by mismoArchivo and not on the text of the paths.
        t.carpetas.add(carpeta);
        for (const auto& otra : e.carpetas)
            if (!plataforma::mismoArchivo(plataforma::archivoDeRuta(otra),
                                          plataforma::archivoDeRuta(carpeta)))
                t.carpetas.add(otra);
        // Decided again by the job once it holds the engine lock.
        t.peticion.siHaceFalta = true;
        // The two commands ask different things: actualizar whether there is a newer version,
        // instalar whether the plug-in is up to date in the installation folder itself. A copy in
        // another folder is not enough to skip an instalar.
        if (soloActualizar ? !e.actualizable : e.alDiaEnLaCarpeta)
        {
            t.omitido = true;
            t.error = juce::String::fromUTF8("ya está al día (") + e.versionInstalada + ").";
        }
        else if (soloActualizar && skus.isEmpty() && retenido != retenidos.end())
        {
            // Named, it is updated: the user asked for it.
            t.omitido = t.retenido = true;
            // The hold matters only to an update of everything. The job stays in the list, marked
            // as skipped and held, so that the reason is reported instead of the plug-in silently
            // missing.
            t.error = fraseDeRetenido(t.sku, e.versionInstalada);
        }
        trabajos.push_back(std::move(t));
    }
    // All the names that are not installed are told in one message.
    if (!sinInstalar.isEmpty())
        return usoIncorrecto(utf8(sinInstalar.size() == 1 ? "No está instalado: " : "No están instalados: ") +
                             sinInstalar.joinIntoString(", ") + ". No se hizo nada.");
    if (trabajos.empty() && !peticion.json)
        escribirLinea(juce::String::fromUTF8("No hay actualizaciones."));
    if (peticion.simular && !peticion.json)
        for (const auto& pedido : pedida.plugins)
            if (pedido.retenido && c.buscar(pedido.sku) != nullptr)
                escribirLinea(utf8("Retendría ") + texto(*c.buscar(pedido.sku), "nombre") +
                              utf8(" en la versión que quede instalada."));
    auto codigo = correr(trabajos, peticion, carpeta);
    // Entries of the file that were left out make a run incomplete even if every job went well, so
    // success becomes the failed job code. A code that already tells of a failure or an
    // interruption is kept.
    if (faltan && codigo == salidaBien && !peticion.simular)
        codigo = salidaTrabajoFallido;
    // Holds are written after a finished run, including one where some jobs failed, since the
    // others may be installed. Any other code, such as an interruption's, ends here, and a dry run
    // must not write holds.
    if (peticion.simular || (codigo != salidaBien && codigo != salidaTrabajoFallido))
        return codigo;
    return retenerLoPedido(pedida.plugins, c, peticion.json, codigo);
}

int desinstalar(const Peticion& peticion)
{
    if (peticion.argumentos.isEmpty())
        return usoIncorrecto(utf8("Falta el sku del plugin: velmorand-center desinstalar SKU…"));
    std::vector<juce::var> plugins;
    if (const auto fin = elegirDelCatalogo(peticion, peticion.argumentos, plugins))
        return *fin;

    prepararLectura(peticion);
    const auto enDisco = estadoDelCatalogo(plugins);
    std::vector<Trabajo> trabajos;
    for (const auto& p : plugins)
    {
        auto t = trabajoDe(p, ClaseDeTrabajo::desinstalar);
        // As the window does: the current name always, a former one when it is there.
        const auto bundle = texto(p, "bundle");
        // The catalogue's name is added even when it is not on disk; a former name is added only
        // if it was found, and never twice.
        t.bundles.add(bundle);
        for (const auto& n : anterioresDe(p))
            if (n != bundle && enDisco.buscar(n) != nullptr)
                t.bundles.addIfNotAlreadyThere(n);
        const auto e = estadoDePlugin(p, enDisco);
        t.versionAntes = e.versionInstalada;
        t.carpetas = e.carpetas;
        // Kept as a skipped job, not a usage mistake, so the other plug-ins named are still
        // removed.
        if (!e.instalado)
        {
            t.omitido = true;
            t.error = juce::String::fromUTF8("no está instalado.");
        }
        trabajos.push_back(std::move(t));
    }
    return correr(trabajos, peticion, carpetaActual());
}

// revertir, desactivar and activar: jobs of the version store, on the plug-ins
// the catalogue names or withdrew.
int trabajosDelAlmacen(const Peticion& peticion, ClaseDeTrabajo clase)
{
    // One function for three commands, since they differ only in the checks and in the version.
    // revertir takes one sku and perhaps a version, so its second argument must not be looked up
    // as a plug-in; the other two take any number of skus.
    const bool revertir = clase == ClaseDeTrabajo::revertir;
    if (peticion.argumentos.isEmpty() || (revertir && peticion.argumentos.size() > 2))
        return usoIncorrecto(revertir ? utf8("Uso: velmorand-center revertir SKU [VERSIÓN]")
                                      : utf8("Falta el sku del plugin: velmorand-center ") + peticion.orden +
                                            " SKU…");
    const auto skus = revertir ? juce::StringArray{peticion.argumentos[0]} : peticion.argumentos;
    std::vector<juce::var> plugins;
    if (const auto fin = elegirDelCatalogo(peticion, skus, plugins))
        return *fin;

    prepararLectura(peticion);
    const auto enDisco = estadoDelCatalogo(plugins);
    std::vector<Trabajo> trabajos;
    for (const auto& p : plugins)
    {
        auto t = trabajoDe(p, clase);
        // trabajoDe put the catalogue's version here, which is not where these jobs lead. It stays
        // empty unless a dry run of revertir finds the kept version below.
        t.version = {};
        const auto e = estadoDePlugin(p, enDisco);
        // The name on disk is used when there is one, because it may be a former name; the checks
        // with estaDesactivado just below ask about this same name.
        t.bundle = e.instalado ? e.bundleEnDisco : texto(p, "bundle");
        t.versionAntes = e.instalado ? e.versionInstalada : juce::String();
        t.carpetas = e.carpetas;
        if (clase == ClaseDeTrabajo::activar && !estaDesactivado(t.bundle))
        {
            t.omitido = true;
            t.error = utf8("no está desactivado.");
        }
        else if (clase == ClaseDeTrabajo::desactivar && estaDesactivado(t.bundle))
        {
            t.omitido = true;
            t.error = utf8("ya está desactivado.");
        }
        if (revertir)
        {
            // Without a second argument this is an empty string, since a StringArray gives one
            // past its end.
            t.versionPedida = peticion.argumentos[1];
            // What a dry run names: the kept version it would put back, or
            // why there is none (root's store is root's to read).
            if (peticion.simular && !t.omitido &&
                std::none_of(t.carpetas.begin(), t.carpetas.end(),
                             [](const juce::String& donde) { return necesitaAdmin(donde); }))
            {
                juce::String porQue;
                // `porQue` is filled for the case without a version and becomes the reason for
                // skipping the job. With no folders at all the condition above is true as well, so
                // a plug-in that is not installed is also looked up.
                if (const auto v = versionParaVolver(tareaDelAlmacen(t), porQue))
                    t.version = v->version;
                else
                {
                    t.omitido = true;
                    t.error = porQue;
                }
            }
        }
        trabajos.push_back(std::move(t));
    }
    return correr(trabajos, peticion, carpetaActual());
}

int carpeta(const Peticion& peticion)
{
    if (peticion.argumentos.size() > 1)
        return usoIncorrecto("Una sola carpeta: velmorand-center carpeta [usuario|sistema|RUTA] [--mover]");
    // With neither a folder nor --mover the command only shows the present setting.
    if (peticion.argumentos.isEmpty() && !peticion.mover)
    {
        if (peticion.json)
            escribirLineaJson(ajustes());
        else
            escribirLinea(carpetaActual());
        return salidaBien;
    }

    // The move acts on the catalogue's plug-ins, as the settings dialog does:
    // without a catalogue nothing is changed.
    CatalogoTraido c;
    // The catalogue is fetched before the setting is saved, so that a failed download leaves the
    // folder setting as it was.
    if (peticion.mover)
    {
        c = traerCatalogo(peticion.api);
        if (c.error.isNotEmpty())
            return sinCatalogo(c);
    }

    auto destino = carpetaDeInstalacion();
    if (!peticion.argumentos.isEmpty())
    {
        const auto eleccion = peticion.argumentos[0];
        // The two known words are passed on as the mode with an empty path. Anything else is a
        // path, and a relative one is completed from the working folder: "plugins" asked for in
        // /home/ana becomes /home/ana/plugins.
        juce::String modo = "otra", ruta;
        if (eleccion == "usuario" || eleccion == "sistema")
            modo = eleccion;
        else
            ruta = plataforma::esRutaAbsoluta(eleccion)
                       ? eleccion
                       : juce::File::getCurrentWorkingDirectory().getChildFile(eleccion).getFullPathName();
        auto* o = new juce::DynamicObject();
        o->setProperty("modo", modo);
        o->setProperty("carpeta", ruta);
        // Both calls take the same object and are read alike below, so a dry run reports the same
        // kind of refusal without saving.
        const auto respuesta =
            peticion.simular ? comprobarAjustes({juce::var(o)}) : guardarAjustes({juce::var(o)});
        if (!static_cast<bool>(respuesta["ok"]))
        {
            if (peticion.json)
                escribirLineaJson(respuesta);
            escribirError(respuesta["error"].toString());
            return terminarSinTrabajos(salidaUsoIncorrecto, respuesta["error"].toString());
        }
        // Taken from the answer and not from the saved setting, because in a dry run that setting
        // still names the old folder and the simulated moves have to aim at the new one.
        destino = plataforma::archivoDeRuta(respuesta["carpeta"].toString());
        // With --mover the answer is not written as JSON; the output of the jobs takes its place.
        if (peticion.json && !peticion.mover)
            escribirLineaJson(respuesta);
        else if (!peticion.json)
            escribirLinea((peticion.simular ? utf8("Los plugins se instalarían en ")
                                            : utf8("Los plugins se instalan en ")) +
                          respuesta["carpeta"].toString() + ".");
    }
    if (!peticion.mover)
        return salidaBien;

    prepararLectura(peticion);
    const auto enDisco = estadoDelCatalogo(c.plugins);
    std::vector<Trabajo> trabajos;
    for (const auto& p : c.plugins)
    {
        const auto bundle = texto(p, "bundle");
        // One copy outside the destination is enough. For a plug-in in both the destination and
        // another folder the first comparison leaves this false and the second makes it true, so
        // it gets a job. Only the current bundle name is looked up here.
        bool fuera = false;
        if (const auto* instalado = enDisco.buscar(bundle))
            for (const auto& d : instalado->carpetas)
                fuera = fuera || !plataforma::mismoArchivo(plataforma::archivoDeRuta(d), destino);
        if (!fuera)
            continue;
        auto t = trabajoDe(p, ClaseDeTrabajo::mover);
        t.bundle = bundle;
        // The lookup cannot be null here: `fuera` becomes true only when the bundle was found.
        t.versionAntes = enDisco.buscar(bundle)->version;
        t.carpetas = enDisco.buscar(bundle)->carpetas;
        // The destination joins the list even if no copy is there yet, so that the job's folders
        // include the one it will write to.
        t.carpetas.addIfNotAlreadyThere(destino.getFullPathName());
        t.peticion = peticionDeInstalacion(peticion.api, p);
        trabajos.push_back(std::move(t));
    }
    if (trabajos.empty() && !peticion.json)
        escribirLinea("No hay plugins en otras carpetas.");
    return correr(trabajos, peticion, destino.getFullPathName());
}

int retenerOSoltar(const Peticion& peticion, bool retenerlos)
{
    if (peticion.argumentos.isEmpty())
        return usoIncorrecto(utf8("Falta el sku del plugin: velmorand-center ") + peticion.orden +
                             utf8(" SKU…"));
    // Letting go works from the skus alone, so it needs no catalogue and also serves when the
    // service cannot be reached.
    if (!retenerlos)
        return soltar(peticion.argumentos, peticion.json);
    std::vector<juce::var> plugins;
    if (const auto fin = elegirDelCatalogo(peticion, peticion.argumentos, plugins))
        return *fin;
    return retener(plugins, estadoDelCatalogo(plugins), peticion.json);
}

int exportarInstalados(const Peticion& peticion)
{
    const auto c = traerCatalogo(peticion.api);
    if (c.error.isNotEmpty())
        return sinCatalogo(c);
    // Withdrawn plug-ins are added so that the file tells of everything installed, also what the
    // catalogue stopped naming.
    auto plugins = c.plugins;
    for (auto& p : retirados(c))
        plugins.push_back(std::move(p));
    // Without an argument the first element is an empty string, which exportar takes as standard
    // output.
    return exportar(documentoExportado(plugins, estadoDelCatalogo(plugins)), peticion.argumentos[0],
                    peticion.json);
}

OpcionesDeEspejo opcionesDeEspejo(const Peticion& peticion)
{
    // --json is a general option and is parsed into the request itself, so it has to be copied
    // into the options of the mirror.
    auto o = peticion.espejo;
    o.json = peticion.json;
    return o;
}
} // namespace

bool esOrdenDeLaLinea(const juce::String& primerArgumento)
{
    // The window takes options only: any word is a command, known or not,
    // so that a mistyped one is told so with or without a display.
    return ayudaDe(primerArgumento) != nullptr || !primerArgumento.startsWith("-");
}

int ejecutarLineaDeOrdenes(const juce::StringArray& argumentos)
{
    // The message loop the installer reports on; no window and no display.
    const juce::ScopedJuceInitialiser_GUI bucleDeMensajes;
    // Looked up in the raw arguments because leerPeticion stops at the first mistake. In "lista
    // --mal --json" it returns before it sees --json, and the summary line still has to be
    // written.
    conJson = argumentos.contains("--json");
    const auto peticion = leerPeticion(argumentos);
    const auto& orden = peticion.orden;
    const auto* ayuda = ayudaDe(orden);
    // Tested before the parsing error, so a mistyped command is reported as such and not as a
    // wrong option. From here on `ayuda` is not null.
    if (ayuda == nullptr)
        return usoIncorrecto(utf8("Orden desconocida: ") + orden + utf8(". Las órdenes son: ") +
                             listaDeOrdenes() + ".");
    if (peticion.error.isNotEmpty())
        return usoIncorrecto(peticion.error);

    if (orden == "ayuda" || orden == "--help")
    {
        escribirLinea(textoDeAyuda());
        return salidaBien;
    }
    // Answered before any command runs, so "desinstalar eco --help" removes nothing.
    if (peticion.ayuda)
    {
        escribirLinea(utf8("Uso: velmorand-center ") + utf8(ayuda->orden) + utf8(" [OPCIONES]\n\n") +
                      utf8(ayuda->lineas) + utf8(opcionesDeAyuda));
        return salidaBien;
    }
    if (orden == "--version")
    {
        // The version alone on the first line; then whose signature on the
        // package list this build accepts.
        escribirLinea(VELMORAND_VERSION);
        escribirLinea(juce::String::fromUTF8("Claves de firma de la lista de paquetes en las que confía:"));
        for (const auto& clave : descripcionDeClaves())
            escribirLinea("  " + clave);
        if (esCompilacionDeDesarrollo())
            escribirLinea(juce::String::fromUTF8("Compilación de desarrollo: acepta la clave de desarrollo "
                                                 "del repositorio, que cualquiera puede "
                                                 "usar para firmar. No es para distribuir."));
        return salidaBien;
    }
    if (orden == "lista")
        return peticion.argumentos.isEmpty() ? lista(peticion) : usoIncorrecto("lista no lleva argumentos.");
    if (orden == "instalar")
        return instalarOActualizar(peticion, false);
    if (orden == "actualizar")
        return instalarOActualizar(peticion, true);
    if (orden == "desinstalar")
        return desinstalar(peticion);
    if (orden == "carpeta")
        return carpeta(peticion);
    if (orden == "retener" || orden == "soltar")
        return retenerOSoltar(peticion, orden == "retener");
    if (orden == "exportar")
        return peticion.argumentos.size() <= 1
                   ? exportarInstalados(peticion)
                   : usoIncorrecto("Un solo archivo: velmorand-center exportar [ARCHIVO]");
    if (orden == "revertir")
        return trabajosDelAlmacen(peticion, ClaseDeTrabajo::revertir);
    if (orden == "desactivar")
        return trabajosDelAlmacen(peticion, ClaseDeTrabajo::desactivar);
    if (orden == "activar")
        return trabajosDelAlmacen(peticion, ClaseDeTrabajo::activar);
    if (orden == "historial")
        return peticion.argumentos.isEmpty() ? historial(peticion.json)
                                             : usoIncorrecto("historial no lleva argumentos.");
    // Exactly one folder is needed; none and several are both refused before anything is copied.
    if (orden == "espejo")
        return peticion.argumentos.size() == 1
                   ? espejo(peticion.api, peticion.argumentos[0], opcionesDeEspejo(peticion))
                   : usoIncorrecto("Falta la carpeta: velmorand-center espejo CARPETA");
    // Reached only by a name that is in the help table but has no branch above.
    return usoIncorrecto(utf8("Orden desconocida: ") + orden + ".");
}

} // namespace center
