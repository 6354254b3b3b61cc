/*
 * Carries file operations that need administrator rights from the user's process to an elevated
 * copy of the program, and brings the outcome back. On the user's side, repartirTrabajo splits a
 * job into root's operations, those the user can do afterwards and an undo list. ejecutarLote then
 * joins root's part of the pending jobs into one JSON plan, so one prompt covers the batch. The
 * elevated side, ejecutarPlan, admits, repairs, verifies and runs that plan, and writes one code
 * per operation. Codes are matched to jobs by position alone, so both sides must keep the plan's
 * order and length.
 */
#include "Motor/Archivos/LoteElevado.h"

#include "Motor/Archivos/AlmacenDelEquipo.h"
#include "Motor/Archivos/Admision.h"
#include "Json/Json.h"
#include "Motor/EstadoLocal/ArchivoJson.h"
#include "Motor/Archivos/Operaciones.h"
#include "Motor/Archivos/PaqueteFirmado.h"
#include "Plataforma/Entorno.h"
#include "Plataforma/Rutas.h"
#include "Motor/Archivos/Reparacion.h"
#include "Motor/EstadoLocal/Ubicaciones.h"
#include "Motor/Trabajos/Paquete.h"
#include "Plataforma/Arboles.h"

namespace center
{

namespace
{
// These texts hold accented letters in UTF-8, so they are passed through juce::String::fromUTF8
// where they are used; juce::String's constructor from a plain char pointer expects ASCII.
const char* const errorDePlan = "No se pudo preparar la instalación en la carpeta temporal.";
const char* const errorMoverSinPaquete =
    "No se encontró el paquete firmado de este plugin, así que no se puede pasar a la carpeta del equipo.";
// The code of an operation whose code never came back from the elevated copy.
constexpr int codigoQueNoVolvio = -1;
const char* const errorSinResultado = "La copia con permiso de administrador no terminó. Prueba de nuevo.";
// Starts with a space because it is appended directly to a finished sentence.
const char* const pista =
    " Para no tener que dar permiso, elige «Solo para mi usuario» en Configuración (menú de la izquierda).";

// Any class other than uninstalling or moving gets the wording for an install.
juce::String mensajeDeRechazo(ClaseDeTarea clase)
{
    auto texto = plataforma::nombrePlataforma() + " no dio el permiso de administrador";
    if (clase == claseDesinstalar)
        return texto + juce::String::fromUTF8(", así que el plugin no se desinstaló.");
    if (clase == claseMover)
        return texto + juce::String::fromUTF8(", así que el plugin no se movió.") +
               juce::String::fromUTF8(pista);
    return texto + juce::String::fromUTF8(", así que el plugin no se instaló.") +
           juce::String::fromUTF8(pista);
}

// No agent (or no polkit daemon) to ask for the password: said as such, with
// what to install, never as a refusal.
juce::String mensajeSinAgente(ClaseDeTarea clase)
{
    auto texto = juce::String::fromUTF8(
        "Este escritorio no tiene un programa que pida la contraseña de administrador (un agente de polkit), "
        "así que nadie la pidió. Instala el de tu escritorio (por ejemplo polkit-kde-agent-1, "
        "mate-polkit o lxpolkit) y prueba de nuevo; desde una terminal, la orden la pide ahí.");
    return clase == claseDesinstalar ? texto : texto + juce::String::fromUTF8(pista);
}

// Gives an empty string for a relative path, which would otherwise depend on the working directory
// of the elevated process. ejecutarPlan turns an empty destination into an invalid operation; an
// empty origin is let through, because a "quitar" has none.
juce::String comoRutaAbsoluta(const juce::var& valor)
{
    const auto texto = valor.toString();
    return plataforma::esRutaAbsoluta(texto) ? texto : juce::String();
}
} // namespace

// Leaves in tarea.operaciones only what root must do and moves the rest to tarea.despues. An empty
// result means the job can go on to the prompt; otherwise it is the sentence for the user.
// Example: a move from closed folder A to open folder B copies the bundle to B at once, plans a
// "quitar" in A for root, and notes a "quitar" in B in case root's part fails.
juce::String repartirTrabajo(TareaPreparada& tarea,
                             const std::function<bool(const juce::String&)>& requiereAdminEn,
                             const juce::Array<juce::File>& admitidas)
{
    // The parent folder is what counts: placing or removing a bundle changes the folder that holds
    // it.
    const auto enCarpetaCerrada = [&](const juce::String& ruta)
    { return requiereAdminEn(plataforma::padreDeTexto(plataforma::normalizarRuta(ruta))); };
    std::vector<Operacion> paraRoot;
    for (auto o : tarea.operaciones)
    {
        // Only a move with one closed end is split. With both ends closed it goes to root whole,
        // and with both open it waits in tarea.despues.
        if (o.tipo == "mover" && enCarpetaCerrada(o.origen) != enCarpetaCerrada(o.destino))
        {
            if (enCarpetaCerrada(o.origen))
            {
                // Out of it: copied here, then only removed there.
                const auto codigo = ejecutarOperaciones({{"poner", o.origen, o.destino, o.grupo}}).front();
                if (codigo != hecha)
                    return mensajeDeResultado(codigo, tarea.clase, tarea.carpetaDestino);
                // The copy already stands at the destination when permission is asked for. If
                // root's part then fails, ejecutarLote runs this list, so the plug-in does not
                // stay in both places.
                tarea.siFalla.push_back({"quitar", {}, o.destino, o.grupo});
                paraRoot.push_back({"quitar", {}, o.origen, o.grupo});
            }
            else
            {
                // Into it: only the signed package goes there (planned as a
                // "paquete"), never a copy of the user's tree.
                return juce::String::fromUTF8(errorMoverSinPaquete);
            }
        }
        else if (enCarpetaCerrada(o.destino) || (o.tipo == "mover" && enCarpetaCerrada(o.origen)))
            paraRoot.push_back(o);
        else
            tarea.despues.push_back(o);
    }
    tarea.operaciones = paraRoot;
    // Checked before any prompt and on root's operations only, so a folder the elevated copy would
    // refuse is explained without asking for the password.
    return carpetaSinAdmitir(tarea.operaciones, requiereAdminEn, admitidas);
}

// The field names are the contract with ejecutarPlan, which reads them back; change both together.
// "guardar" and "entrada" are written only when set, and the reader takes their absence as false
// and empty. guardarEn is not written, since the plan does not choose where a replaced bundle is
// kept.
juce::var documentoDePlan(const std::vector<Operacion>& operaciones)
{
    juce::Array<juce::var> lista;
    for (const auto& o : operaciones)
    {
        // Not leaked: juce::DynamicObject is reference counted, and the juce::var built from it
        // below takes ownership.
        auto* objeto = new juce::DynamicObject();
        objeto->setProperty("tipo", o.tipo);
        objeto->setProperty("origen", o.origen);
        objeto->setProperty("destino", o.destino);
        objeto->setProperty("grupo", o.grupo);
        if (o.tipo == "paquete")
        {
            auto* paquete = new juce::DynamicObject();
            paquete->setProperty("lista", o.paquete.lista);
            paquete->setProperty("firma", o.paquete.firma);
            paquete->setProperty("sku", o.paquete.sku);
            paquete->setProperty("version", o.paquete.version);
            paquete->setProperty("sha256", o.paquete.sha256);
            paquete->setProperty("ruta", o.paquete.ruta);
            objeto->setProperty("paquete", juce::var(paquete));
        }
        if (o.guardar)
            objeto->setProperty("guardar", true);
        if (o.entrada.isNotEmpty())
            objeto->setProperty("entrada", o.entrada);
        lista.add(juce::var(objeto));
    }
    auto* documento = new juce::DynamicObject();
    documento->setProperty("operaciones", lista);
    return juce::var(documento);
}

// Both sides derive the name from the plan's, so it need not be passed along: plan-17.json gives
// plan-17.resultado.json in the same folder.
juce::File archivoDeResultado(const juce::File& plan)
{
    auto nombre = plan.getFileName();
    if (nombre.endsWith(".json"))
        nombre = nombre.dropLastCharacters(5);
    return plan.getSiblingFile(nombre + ".resultado.json");
}

// Nothing is returned when there is no list at all. An unreadable entry keeps its place as -1
// instead of being skipped, so later codes still line up with their operations: [0, "x", 2.9]
// gives 0, -1, -1.
std::optional<std::vector<int>> leerCodigos(const juce::File& resultado)
{
    const auto documento = leerJson(resultado);
    const auto* lista = documento.getProperty("codigos", {}).getArray();
    if (lista == nullptr)
        return std::nullopt;
    // Only whole numbers the executor writes; anything else (null, text, a
    // truth value, 2.9, an object) never came back, and is never "done".
    std::vector<int> codigos;
    for (const auto& c : *lista)
    {
        const bool entero = c.isInt() || c.isInt64();
        const auto valor = entero ? static_cast<juce::int64>(c) : juce::int64{codigoQueNoVolvio};
        // The range is checked on the 64-bit value, before narrowing. Cast first, 4294967296 would
        // become 0 and read as done.
        codigos.push_back(valor >= hecha && valor <= codigoMaximo ? static_cast<int>(valor)
                                                                  : codigoQueNoVolvio);
    }
    return codigos;
}

// One message per job, in the order of pendientes; ejecutarLote takes an empty one as success. A
// refusal or a missing agent comes before the batch's message, and the codes are looked at only
// when none of these applies, since without a finished launch they mean nothing.
std::vector<juce::String> mensajesDelLote(const std::vector<TareaPreparada>& pendientes,
                                          plataforma::ResultadoDeLanzamiento resultado,
                                          const juce::String& mensajeDelLote,
                                          const std::optional<std::vector<int>>& codigos)
{
    std::vector<juce::String> mensajes;
    // Where the current job's codes start. With jobs of 2, 1 and 3 operations the slices are 0 to
    // 1, 2, and 3 to 5. A job without operations has an empty slice and counts as done here, even
    // if no codes came back.
    size_t inicio = 0;
    for (const auto& tarea : pendientes)
    {
        const auto cuantas = tarea.operaciones.size();
        if (resultado == plataforma::ResultadoDeLanzamiento::rechazado)
            mensajes.push_back(mensajeDeRechazo(tarea.clase));
        else if (resultado == plataforma::ResultadoDeLanzamiento::sinAgente)
            mensajes.push_back(mensajeSinAgente(tarea.clase));
        else if (mensajeDelLote.isNotEmpty())
            mensajes.push_back(mensajeDelLote);
        else
        {
            // The first code of the job's slice that is missing or unreadable (-1) or not 0.
            int codigo = hecha;
            for (size_t i = inicio; i < inicio + cuantas && codigo == hecha; ++i)
                codigo = (codigos && i < codigos->size()) ? (*codigos)[i] : codigoQueNoVolvio;
            mensajes.push_back(codigo == codigoQueNoVolvio
                                   ? juce::String::fromUTF8(errorSinResultado)
                                   : mensajeDeResultado(codigo, tarea.clase, tarea.carpetaDestino));
        }
        inicio += cuantas;
    }
    return mensajes;
}

// Must accept each option that opcionDelLote can return, so a new one has to be added in both
// places.
bool esOpcionDeOperaciones(const juce::String& argumento)
{
    for (const auto* opcion : {opcionDeOperaciones, opcionDeOperacionesMover, opcionDeOperacionesDesinstalar,
                               opcionDeOperacionesVarias})
        if (argumento == opcion)
            return true;
    return false;
}

// The option names the kind of job when the whole batch shares it, and the mixed one as soon as a
// single job differs.
const char* opcionDelLote(const std::vector<TareaPreparada>& pendientes)
{
    // front() below is undefined on an empty vector.
    if (pendientes.empty())
        return opcionDeOperaciones;
    const auto clase = pendientes.front().clase;
    for (const auto& tarea : pendientes)
        if (tarea.clase != clase)
            return opcionDeOperacionesVarias;
    switch (clase)
    {
    case claseMover:
        return opcionDeOperacionesMover;
    case claseDesinstalar:
        return opcionDeOperacionesDesinstalar;
    case claseInstalar:
    default: // the version store's jobs never reach the elevated copy yet
        break;
    }
    return opcionDeOperaciones;
}

namespace
{
const char* const errorAbandonado =
    "Se cerró el programa mientras esperaba el permiso de administrador: si se da, el cambio se hace igual, "
    "y el programa lo verá al abrirse.";

// plan-17.json gives plan-17.restos.json, which also fits the "plan-*" pattern; esPlan has to tell
// them apart.
juce::File archivoDeRestos(const juce::File& plan)
{
    return plan.getSiblingFile(plan.getFileNameWithoutExtension() + ".restos.json");
}

// What the elevated copy reads besides its plan, named beside it for the
// start that removes them once the copy has ended.
void dejarParaLaCopia(const juce::File& plan, const std::vector<TareaPreparada>& pendientes)
{
    // Only file names are stored, and limpiarPlanesDejados looks them up in the folder it is
    // given, so these files have to lie directly in the work folder.
    juce::Array<juce::var> archivos;
    for (const auto& tarea : pendientes)
    {
        for (const auto& archivo : tarea.archivosParaRoot)
            archivos.add(juce::File(archivo).getFileName());
        if (tarea.carpetaTemporal.isNotEmpty())
            archivos.add(juce::File(tarea.carpetaTemporal).getFileName());
    }
    auto* documento = new juce::DynamicObject();
    documento->setProperty("restos", archivos);
    escribirJson(archivoDeRestos(plan), juce::var(documento), true);
}

// The result and leftover files share the prefix and the .json ending. Taken for plans, they could
// be deleted on their own while the real plan is still waiting.
bool esPlan(const juce::String& nombre)
{
    return nombre.startsWith("plan-") && nombre.endsWith(".json") && !nombre.endsWith(".resultado.json") &&
           !nombre.endsWith(".restos.json");
}

// Names of the work folder's own entries only: a "restos" file never
// reaches outside it.
juce::StringArray restosDe(const juce::File& plan)
{
    juce::StringArray nombres;
    const auto documento = leerJson(archivoDeRestos(plan));
    const auto restos = documento.getProperty("restos", {});
    if (const auto* lista = restos.getArray())
        for (const auto& elemento : *lista)
        {
            const auto nombre = elemento.toString();
            if (nombre.isNotEmpty() && nombre != "." && nombre != ".." && !nombre.containsAnyOf("/\\") &&
                !nombre.startsWith("("))
                nombres.add(nombre);
        }
    return nombres;
}
} // namespace

// Handles plans that outlived their ejecutarLote, such as those of an abandoned prompt. For a plan
// still in use, the names of its leftovers are added to enUso so that the caller can spare them;
// for any other, the leftovers and the plan's files are deleted.
void limpiarPlanesDejados(const juce::File& carpeta, std::set<juce::String>& enUso)
{
    const auto ahora = juce::Time::getCurrentTime();
    for (const auto& entrada : juce::RangedDirectoryIterator(carpeta, false, "plan-*", juce::File::findFiles))
    {
        const auto plan = entrada.getFile();
        if (!esPlan(plan.getFileName()))
            continue;
        const auto restos = restosDe(plan);
        // Three answers are possible: yes, no, or an empty optional when the system cannot tell.
        // In the last case age decides: if the prompt's wait were 5 minutes, a plan would count as
        // in use for 60.
        const auto nombrado = plataforma::algunProcesoNombra(plan);
        // Where the system does not say, only by age: past any prompt's wait.
        const bool vivo = nombrado ? *nombrado
                                   : (ahora - plan.getLastModificationTime()).inMinutes() <
                                         plataforma::minutosParaElPermiso * 12;
        if (vivo)
        {
            for (const auto& nombre : restos)
                enUso.insert(nombre);
            continue;
        }
        // The plan goes last. If this pass is cut short, the plan is still there for the next one
        // to find, and its list of leftovers is deleted only after they have been gone through.
        for (const auto& nombre : restos)
        {
            const auto resto = carpeta.getChildFile(nombre);
            // deleteFile does not remove a folder that still has contents.
            if (resto.isDirectory())
                plataforma::borrarArbol(resto, {});
            else
                resto.deleteFile();
        }
        archivoDeResultado(plan).deleteFile();
        archivoDeRestos(plan).deleteFile();
        plan.deleteFile();
    }
}

// Blocks until the elevated copy ends, the start fails or the wait is abandoned, then returns one
// message per job, empty for success. abandonado may be null; it is set to true only when the
// prompt was left open, in which case the elevated copy may still come to read the jobs' files.
std::vector<juce::String> ejecutarLote(const std::vector<TareaPreparada>& pendientes,
                                       const Seguimiento& seguimiento, void* ventanaPadre,
                                       const Lanzador& lanzador, bool* abandonado)
{
    std::vector<Operacion> plan;
    for (size_t i = 0; i < pendientes.size(); ++i)
    {
        seguimiento.aviso(pendientes[i], "permiso", 1.0);
        for (auto o : pendientes[i].operaciones)
        {
            // Replaced by the job's index, because the groups that separate jobs came with could
            // coincide once they share a plan. The loop works on a copy, so the job's own
            // operations stay as they were.
            o.grupo = static_cast<int>(i);
            plan.push_back(o);
        }
    }

    const auto carpeta = carpetaDeTrabajo();
    const auto archivoPlan =
        carpeta.getChildFile("plan-" + juce::String(juce::Time::currentTimeMillis()) + ".json");
    const auto archivoResultado = archivoDeResultado(archivoPlan);
    // A stale result must never be read as this batch's.
    archivoResultado.deleteFile();

    // Stays "terminado" when the plan could not be written, so that mensajesDelLote falls through
    // to mensajeDelLote.
    auto resultado = plataforma::ResultadoDeLanzamiento::terminado;
    juce::String mensajeDelLote;
    // Private to the user: the elevated copy trusts no plan anyone else could write.
    if (!plataforma::asegurarCarpetaPrivada(carpeta) ||
        !escribirJson(archivoPlan, documentoDePlan(plan), true))
    {
        mensajeDelLote = juce::String::fromUTF8(errorDePlan);
    }
    else
    {
        // Lets a test simulate a refused or failed prompt: with either value nothing is launched,
        // but the messages and the undo below run as usual.
        const auto prueba = plataforma::variable("VELMORAND_PRUEBA_UAC");
        plataforma::Lanzamiento lanzamiento;
        if (prueba == "cancelar")
            lanzamiento = {plataforma::ResultadoDeLanzamiento::rechazado, 0};
        else if (prueba == "error")
            lanzamiento = {plataforma::ResultadoDeLanzamiento::sinArrancar, 5};
        else
        {
            const juce::StringArray parametros{opcionDelLote(pendientes), archivoPlan.getFullPathName()};
            const auto programa = plataforma::ejecutableActual();
            // A given launcher replaces the platform's. Only the platform's polls pararSolicitado,
            // which lets the wait end before the prompt is answered.
            lanzamiento = lanzador ? lanzador(programa, parametros, ventanaPadre)
                                   : plataforma::ejecutarElevado(programa, parametros, ventanaPadre,
                                                                 [&seguimiento]
                                                                 { return seguimiento.pararSolicitado(); });
        }
        resultado = lanzamiento.resultado;
        if (resultado == plataforma::ResultadoDeLanzamiento::abandonado)
        {
            // Permission may still be granted, so the plan has to stay on disk for the copy to
            // read. The early return skips the deletions below, and also siFalla and despues,
            // because root's outcome is not yet known.
            dejarParaLaCopia(archivoPlan, pendientes);
            if (abandonado != nullptr)
                *abandonado = true;
            return std::vector<juce::String>(pendientes.size(), juce::String::fromUTF8(errorAbandonado));
        }
        // A prompt nobody answered is told apart from a start that failed, as the user can simply
        // try again; the other case shows the system's error number.
        if (resultado == plataforma::ResultadoDeLanzamiento::sinArrancar)
            mensajeDelLote =
                lanzamiento.codigo == plataforma::sinRespuestaAlPermiso
                    ? juce::String::fromUTF8("Nadie respondió al aviso de permiso de administrador en ") +
                          juce::String(plataforma::minutosParaElPermiso) +
                          juce::String::fromUTF8(" minutos, así que no se hizo nada. Vuelve a "
                                                 "intentarlo y acepta el aviso (puede haber quedado "
                                                 "detrás de otras ventanas).")
                    : "No se pudo pedir el permiso de administrador (error " +
                          juce::String(lanzamiento.codigo) + ").";
    }

    // Read before the files are deleted. If nothing was launched there is no result file, and the
    // messages come from resultado or mensajeDelLote instead.
    const auto codigos = leerCodigos(archivoResultado);
    archivoPlan.deleteFile();
    archivoResultado.deleteFile();
    auto mensajes = mensajesDelLote(pendientes, resultado, mensajeDelLote, codigos);
    // The user's own part of each job, now that root's is done or not.
    for (size_t i = 0; i < pendientes.size(); ++i)
    {
        // Each job is settled on its own, so one that failed does not hold back the others. The
        // result of the undo is not reported: the message that caused it stands.
        if (mensajes[i].isNotEmpty())
            ejecutarOperaciones(pendientes[i].siFalla);
        else
            mensajes[i] =
                ejecutarYExplicar(pendientes[i].despues, pendientes[i].clase, pendientes[i].carpetaDestino);
    }
    return mensajes;
}

// The elevated side. A plan that cannot be read, is empty or is too long returns inutilizable
// before anything is touched and without a result file; the waiting side then says that the copy
// did not finish.
int ejecutarPlan(const juce::File& plan, bool copiaElevada)
{
    // The plan's folder is opened once; the plan is read and the result
    // written through it.
    const plataforma::CarpetaDelPlan carpetaDelPlan(plan);
    const auto texto = carpetaDelPlan.leerPlan();
    if (!texto)
        return inutilizable;
    const auto documento = analizarJson(*texto);
    const auto* lista = documento.getProperty("operaciones", {}).getArray();
    if (lista == nullptr || lista->isEmpty() || lista->size() > operacionesMaximasPorPlan)
        return inutilizable;

    std::vector<Operacion> operaciones;
    for (const auto& elemento : *lista)
    {
        Operacion o;
        o.tipo = elemento.getProperty("tipo", {}).toString();
        o.origen = comoRutaAbsoluta(elemento.getProperty("origen", {}));
        o.destino = comoRutaAbsoluta(elemento.getProperty("destino", {}));
        // Marked instead of dropped: a missing entry would shift the later codes onto the wrong
        // operations, and so perhaps onto the wrong job.
        if (o.destino.isEmpty())
            o.tipo = "invalida";
        o.grupo = static_cast<int>(elemento.getProperty("grupo", 0));
        const auto paquete = elemento.getProperty("paquete", {});
        // Pairs each member with its JSON name. Operations without a "paquete" object get empty
        // strings.
        for (auto [campo, nombre] : {std::pair{&o.paquete.lista, "lista"},
                                     {&o.paquete.firma, "firma"},
                                     {&o.paquete.sku, "sku"},
                                     {&o.paquete.version, "version"},
                                     {&o.paquete.sha256, "sha256"},
                                     {&o.paquete.ruta, "ruta"}})
            *campo = paquete.getProperty(nombre, {}).toString();
        // Only a JSON true counts. The cast alone would also accept a number such as 1.
        o.guardar = elemento.getProperty("guardar", false).isBool() && static_cast<bool>(elemento["guardar"]);
        o.entrada = elemento.getProperty("entrada", {}).toString();
        operaciones.push_back(o);
    }

    // Started on another user's behalf, the copy does only what the prompt
    // promised: plug-ins from that user's unpack folders into the folders the
    // administrator chose, each reached through folders opened once.
    Anclas anclas;
    // The folders held in anclas stay open until this function returns, because the paths
    // admitirPlan writes into the operations lead through them.
    const auto usuario = carpetaDelPlan.paraQuien(copiaElevada);
    if (usuario)
        admitirPlan(operaciones, carpetaDelPlan, *usuario, plataforma::carpetasDelEquipo(), anclas);

    // The folders this copy may write and the interactive side may not: what
    // an earlier copy cut short there is put right first.
    juce::Array<juce::File> carpetas;
    // Comes after the admission, so refused operations add no folder to repair. Three bundles in
    // one folder lead to a single repair.
    for (const auto& o : operaciones)
        for (const auto& ruta : {o.origen, o.destino})
            if (o.tipo != "invalida" && rutaDeBundleSegura(ruta))
                carpetas.addIfNotAlreadyThere(
                    plataforma::archivoDeRuta(plataforma::normalizarRuta(ruta)).getParentDirectory());
    for (const auto& carpeta : carpetas)
        repararCarpeta(carpeta);

    // Packages are checked against the signed list and unpacked by this copy
    // itself before anything is placed (after the repair, which would take
    // their folders for leftovers).
    juce::Array<juce::File> apartes;
    ConRegistro registro;
    registro.usar = usuario.has_value();
    verificarPaquetes(operaciones, carpetaDelPlan, apartes, registro);
    registro.abierto.reset(); // the other elevated copies wait no longer than the checks
    const auto codigos = ejecutarOperaciones(operaciones);
    // Waits until the operations have run, since the unpacked plug-ins are placed from these
    // folders.
    descartarApartes(apartes);
    juce::Array<juce::var> listaDeCodigos;
    for (const auto c : codigos)
        listaDeCodigos.add(c);
    auto* resultado = new juce::DynamicObject();
    resultado->setProperty("codigos", listaDeCodigos);
    // A failed write is not reported: the other side then finds no codes.
    carpetaDelPlan.escribirParaElUsuario(archivoDeResultado(plan).getFileName(),
                                         textoJson(juce::var(resultado)));

    // Follows the writing of the result, so the codes are already on disk when the store is
    // tidied. It relies on the operations as admitirPlan left them, and does nothing unless a
    // valid one has guardar set.
    despuesDelPlan(operaciones);
    // The exit code can carry only the first failure: codes 0, 3, 0, 4 return 3. The result file
    // holds them all.
    for (const auto c : codigos)
        if (c != hecha)
            return c;
    return hecha;
}

} // namespace center
