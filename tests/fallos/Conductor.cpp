// Kills a child at every file-changing call of one bundle change, one settings
// or session save, or one repair, in turn (the library Fallos.c, preloaded),
// and checks after each kill, and again after the repair, that every bundle
// is whole: its old tree or its new tree, never missing a part.
//
//   velmorand-fallos ESCENARIO BIBLIOTECA
//   velmorand-fallos --hijo ESCENARIO RAIZ     (the run that is cut short)
//
// The scenario "descarga" kills a download at each call instead, and checks
// that the next attempt resumes or discards what was left, and never hands
// over a package with other bytes.
#include "CarpetasAparte.h"
#include "Motor/Trabajos/DescargaConReintentos.h"
#include "Motor/Trabajos/Parciales.h"
#include "Plataforma/Resumen.h"
#include "ServidorDeTramos.h"
#include "Motor/EstadoLocal/Configuracion.h"
#include "Motor/Archivos/Operaciones.h"
#include "Motor/Trabajos/Paquete.h"
#include "Motor/Archivos/Reparacion.h"
#include "Motor/EstadoLocal/Sesion.h"
#include "Motor/EstadoLocal/Ubicaciones.h"

#include <juce_core/juce_core.h>

#include <dlfcn.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// `lanzar` filters this list to build the child's environment. POSIX leaves its declaration to the
// program.
extern char** environ;

using namespace center;
namespace fs = std::filesystem;

namespace
{
using Arbol = std::map<std::string, std::string>;

// Every entry below a folder: kind, mode and content, or a link's target. An
// empty map when nothing is there; "archivo suelto" when a file stands there.
std::optional<Arbol> describir(const juce::File& carpeta)
{
    // The status is taken without following links, so a link standing at the bundle's place is not
    // mistaken for the folder it points to.
    const fs::path base(carpeta.getFullPathName().toStdString());
    std::error_code e;
    const auto estado = fs::symlink_status(base, e);
    // Nothing there gives nullopt, while an existing empty folder gives an empty map. `como`
    // relies on the difference to say "ausente".
    if (!fs::exists(estado))
        return std::nullopt;
    Arbol todo;
    if (!fs::is_directory(estado))
    {
        // The empty key cannot come from an entry below a folder, so this result never equals one
        // of the two reference trees.
        todo[""] = "no es una carpeta";
        return todo;
    }
    // The iterator does not descend into linked folders, so a link is listed once as a link,
    // without what lies behind it.
    for (auto it = fs::recursive_directory_iterator(base); it != fs::recursive_directory_iterator(); ++it)
    {
        // Paths are relative to the bundle, so trees built in different folders can be compared
        // with each other.
        const auto relativa = it->path().lexically_relative(base).generic_string();
        const auto s = fs::symlink_status(it->path());
        // The permissions are part of the description: a copy of Torvela.so that lost its 0755
        // counts as different even when its bytes are right.
        const auto modo = std::to_string(static_cast<int>(s.permissions()));
        if (fs::is_symlink(s))
            todo[relativa] = "enlace " + fs::read_symlink(it->path()).string();
        else if (fs::is_directory(s))
            todo[relativa] = "carpeta " + modo;
        else
            todo[relativa] =
                "archivo " + modo + " " + juce::File(it->path().string()).loadFileAsString().toStdString();
    }
    return todo;
}

void escribir(const juce::File& archivo, const juce::String& texto)
{
    archivo.getParentDirectory().createDirectory();
    // The null line ending leaves the text as given, so the byte counts in the trees below are
    // exact.
    archivo.replaceWithText(texto, false, false, nullptr);
}

void enlazar(const juce::File& donde, const char* objetivo)
{
    ::symlink(objetivo, donde.getFullPathName().toRawUTF8());
}

// Two versions of one bundle that share some names and differ in others.
void arbolViejo(const juce::File& b)
{
    // The tree holds one of each kind of entry that a copy or a removal could miss: an executable
    // file, a hidden file, an empty folder and a link. The big file has 3000 bytes here and 5000
    // in the new tree, so a partial or mixed copy matches neither.
    escribir(b.getChildFile("Contents/x86_64-linux/Torvela.so"), juce::String::repeatedString("v", 3000));
    ::chmod(b.getChildFile("Contents/x86_64-linux/Torvela.so").getFullPathName().toRawUTF8(), 0755);
    escribir(b.getChildFile("Contents/Resources/moduleinfo.json"), "{\"Version\": \"1.0\"}");
    escribir(b.getChildFile("Contents/Resources/solo-viejo.txt"), "v");
    escribir(b.getChildFile(".oculto"), "viejo");
    b.getChildFile("Contents/Vacia").createDirectory();
    enlazar(b.getChildFile("enlace"), "Contents/Resources/moduleinfo.json");
}

void arbolNuevo(const juce::File& b)
{
    escribir(b.getChildFile("Contents/x86_64-linux/Torvela.so"), juce::String::repeatedString("n", 5000));
    ::chmod(b.getChildFile("Contents/x86_64-linux/Torvela.so").getFullPathName().toRawUTF8(), 0755);
    escribir(b.getChildFile("Contents/Resources/moduleinfo.json"), "{\"Version\": \"2.0\"}");
    // This folder exists only in the new tree, as solo-viejo.txt and Vacia exist only in the old
    // one, so a merge of the two trees shows up as "a medias".
    escribir(b.getChildFile("Contents/Resources/solo-nuevo/a.txt"), "a");
    escribir(b.getChildFile("Contents/Resources/solo-nuevo/b.txt"), juce::String::repeatedString("b", 700));
    escribir(b.getChildFile(".oculto"), "nuevo");
    // The link has the same name as in the old tree but another target, so a link left over from
    // the old version is noticed.
    enlazar(b.getChildFile("enlace"), "Contents/x86_64-linux/Torvela.so");
}

struct Lugares
{
    juce::File raiz, usuario, sistema, fuente;
};

Lugares lugares(const juce::File& raiz)
{
    // Only paths are computed here and nothing is created. They must match the folders the program
    // itself uses after `apuntarCarpetasA(raiz)`, because `repararCarpetas` takes no path and the
    // checks look only here.
    return {raiz, raiz.getChildFile("casa/.vst3"), raiz.getChildFile("sistema"),
            raiz.getChildFile("trabajo/nuevo-trv-1/Torvela.vst3")};
}

// Names the program gives to bundles set aside or copied beside, left in a folder.
std::vector<std::string> temporales(const juce::File& carpeta)
{
    // Looks at the folder's direct entries only, since names are set aside beside the bundle and
    // not inside it. A new marker in the program's temporary names has to be added to this list,
    // or its leftovers go unnoticed.
    std::vector<std::string> nombres;
    for (const auto& e :
         juce::RangedDirectoryIterator(carpeta, false, "*", juce::File::findFilesAndDirectories))
        for (auto* marca : {".viejo-", ".moviendo-", ".borrar-", ".nuevo-"})
            if (e.getFile().getFileName().contains(marca))
                nombres.push_back(e.getFile().getFileName().toStdString());
    return nombres;
}

// `preparar` and `comprobar` run in the driver, `ejecutar` in the child that is cut short. The two
// processes share only the disk and the environment, so whatever a check needs must be written
// under the root.
struct Escenario
{
    std::function<void(const Lugares&)> preparar;
    std::function<int(const Lugares&)> ejecutar; // in the child; its exit code
    // Empty text when the state is one of those allowed; `reparado` after the repair.
    std::function<std::string(const Lugares&, bool reparado)> comprobar;
};

// The temporary folder as it was before any run pointed TMPDIR elsewhere.
juce::File carpetaBase()
{
    static const auto base = juce::File::getSpecialLocation(juce::File::tempDirectory);
    return base;
}

const Arbol& viejo()
{
    static const Arbol a = []
    {
        // The tree is really written and then read back, so its modes pass through the same umask
        // as the trees under test. `nuevo` uses the same folder name, which works because each
        // function deletes the folder before it returns.
        const auto t = carpetaBase().getChildFile("velmorand-arbol-" + juce::String(::getpid()));
        arbolViejo(t);
        auto d = *describir(t);
        t.deleteRecursively();
        return d;
    }();
    return a;
}

const Arbol& nuevo()
{
    static const Arbol a = []
    {
        const auto t = carpetaBase().getChildFile("velmorand-arbol-" + juce::String(::getpid()));
        arbolNuevo(t);
        auto d = *describir(t);
        t.deleteRecursively();
        return d;
    }();
    return a;
}

// "ausente", "viejo", "nuevo" or "a medias".
std::string como(const juce::File& bundle)
{
    // Everything that is neither missing nor equal to a reference tree ends as "a medias": a
    // missing file, a wrong mode, a changed byte, or a plain file in the bundle's place.
    const auto d = describir(bundle);
    if (!d)
        return "ausente";
    if (*d == viejo())
        return "viejo";
    if (*d == nuevo())
        return "nuevo";
    return "a medias";
}

std::string exigir(const juce::File& bundle, std::set<std::string> permitidos, bool reparado)
{
    // `permitidos` is a copy, so the extra state holds for this call only. With {"viejo",
    // "nuevo"}, a missing bundle passes right after the kill and fails once the repair has run.
    if (!reparado)
        permitidos.insert("ausente"); // between two renames, until the repair
    const auto visto = como(bundle);
    if (permitidos.count(visto) == 0)
        return bundle.getFullPathName().toStdString() + " quedó " + visto;
    return {};
}

std::string sinTemporales(const Lugares& l)
{
    // Reports the first leftover found in either folder; an empty text means there is none.
    for (const auto& carpeta : {l.usuario, l.sistema})
        for (const auto& nombre : temporales(carpeta))
            return "quedó " + nombre + " en " + carpeta.getFullPathName().toStdString();
    return {};
}

int codigo(const Operacion& operacion)
{
    // One operation goes in, so one result comes out, and its number becomes the child's exit
    // code. `cortes` accepts only 0 from a run that was not killed, and `discoLleno` expects 3
    // while the space runs out.
    return static_cast<int>(ejecutarOperaciones({operacion}).at(0));
}

juce::String ruta(const juce::File& f)
{
    return f.getFullPathName();
}

juce::String leerArchivo(const juce::File& f)
{
    // The marker keeps a missing file apart from an empty one in the comparison and in the
    // message.
    return f.existsAsFile() ? f.loadFileAsString() : juce::String("(no existe)");
}

EncargoDeDescarga encargoDePrueba(const Lugares& l)
{
    EncargoDeDescarga e;
    // Driver and child both build the order here, from the same variables, so they mean the same
    // download and the same partial file. `descargas` sets the variables before its first use.
    e.direccion = juce::String::fromUTF8(std::getenv("VELMORAND_PRUEBA_DIRECCION"));
    e.sha256 = juce::String::fromUTF8(std::getenv("VELMORAND_PRUEBA_SHA256"));
    e.destino = l.raiz.getChildFile("trabajo/paquete.zip");
    return e;
}

std::map<std::string, Escenario> escenarios()
{
    // The table is built anew at each call. Driver and child each build their own and find the
    // scenario by name. The functions capture `bundle` and `destino` by copy, so they stay valid
    // after this function returns.
    std::map<std::string, Escenario> todos;
    const auto bundle = [](const Lugares& l) { return l.usuario.getChildFile("Torvela.vst3"); };

    todos["poner"] = {[=](const Lugares& l)
                      {
                          arbolNuevo(l.fuente);
                          arbolViejo(bundle(l));
                      },
                      [=](const Lugares& l) {
                          return codigo({"poner", ruta(l.fuente), ruta(bundle(l)), 0});
                      },
                      [=](const Lugares& l, bool reparado)
                      {
                          // Leftovers under temporary names are normal right after a kill, so they
                          // are looked for only after the repair, and only when the bundle itself
                          // is right.
                          auto e = exigir(bundle(l), {"viejo", "nuevo"}, reparado);
                          return e.empty() && reparado ? sinTemporales(l) : e;
                      }};

    todos["instalar"] = {[=](const Lugares& l) { arbolNuevo(l.fuente); },
                         [=](const Lugares& l) {
                             return codigo({"poner", ruta(l.fuente), ruta(bundle(l)), 0});
                         },
                         [=](const Lugares& l, bool reparado)
                         {
                             // There was no earlier bundle, so "ausente" stays a valid end even
                             // after the repair: the installation may be undone or finished.
                             auto e = exigir(bundle(l), {"ausente", "nuevo"}, reparado);
                             return e.empty() && reparado ? sinTemporales(l) : e;
                         }};

    todos["quitar"] = {[=](const Lugares& l) { arbolViejo(bundle(l)); },
                       [=](const Lugares& l) {
                           return codigo({"quitar", {}, ruta(bundle(l)), 0});
                       },
                       [=](const Lugares& l, bool reparado)
                       {
                           // A removal cut short may be undone or completed, but a tree with some
                           // of its files gone is an error both before and after the repair.
                           auto e = exigir(bundle(l), {"viejo", "ausente"}, reparado);
                           return e.empty() && reparado ? sinTemporales(l) : e;
                       }};

    // From the user's folder onto an other copy in the computer-wide folder.
    const auto destino = [](const Lugares& l) { return l.sistema.getChildFile("Torvela.vst3"); };
    todos["mover"] = {[=](const Lugares& l)
                      {
                          arbolViejo(bundle(l));
                          // In this scenario "nuevo" means the other copy that already stood at
                          // the destination, and "viejo" the tree being moved.
                          arbolNuevo(destino(l));
                      },
                      [=](const Lugares& l) {
                          return codigo({"mover", ruta(bundle(l)), ruta(destino(l)), 0});
                      },
                      [=](const Lugares& l, bool reparado) -> std::string
                      {
                          const auto a = como(bundle(l));
                          const auto b = como(destino(l));
                          // The moved tree exists whole somewhere: at its old place, its new
                          // one or, when the kill came between the two, at both.
                          const bool antes = a == "viejo" && b == "nuevo";
                          // The move is complete: the destination's earlier copy has been replaced
                          // by the tree that came from the user's folder.
                          const bool hecho = a == "ausente" && b == "viejo";
                          const bool ambos = a == "viejo" && b == "viejo";
                          // Here the moved tree is at neither of its places and can only be under
                          // a temporary name. That is accepted before the repair alone:
                          // afterwards, "ausente" with "nuevo" would mean that the moved tree was
                          // lost.
                          const bool enCamino = !reparado && a == "ausente" &&
                                                (b == "ausente" || b == "nuevo"); // set aside, repaired later
                          if (!(antes || hecho || ambos || enCamino))
                              return "origen " + a + ", destino " + b;
                          return reparado ? sinTemporales(l) : std::string();
                      }};

    // What a kill can leave, repaired by a repair that is itself cut short.
    todos["reparar"] = {
        [=](const Lugares& l)
        {
            // Set-aside names as the executor writes them: the time in milliseconds.
            const auto ms = [ahora = juce::Time::currentTimeMillis()](int antes)
            { return juce::String(ahora - antes); };
            // The old tree is set aside and the new copy beside it lacks a file, so the repair
            // must bring back the old one.
            arbolViejo(l.usuario.getChildFile("Torvela.vst3.viejo-" + ms(100)));
            arbolNuevo(l.usuario.getChildFile("Torvela.vst3.nuevo-" + ms(99)));
            // The clock was read once, when the lambda was made, so `ms(99)` gives the same name
            // here as in the line above and the path hits that very copy.
            l.usuario.getChildFile("Torvela.vst3.nuevo-" + ms(99) + "/Contents/Resources/moduleinfo.json")
                .deleteFile();
            // The new version is already whole in its place, so the old tree set aside beside it
            // has to go.
            arbolNuevo(l.usuario.getChildFile("Otro.vst3"));
            arbolViejo(l.usuario.getChildFile("Otro.vst3.viejo-" + ms(195)));
            // A removal that had already lost a file cannot be undone, so the repair has to finish
            // it and must not put the bundle back.
            arbolViejo(l.usuario.getChildFile("Borrado.vst3.borrar-" + ms(191)));
            l.usuario.getChildFile("Borrado.vst3.borrar-" + ms(191) + "/.oculto").deleteFile();
            // The only copy of this bundle sits under its temporary name, so the repair has to
            // return it to Movido.vst3. Deleting it as a leftover would lose the bundle.
            arbolViejo(l.sistema.getChildFile("Movido.vst3.moviendo-" + ms(197)));
        },
        [=](const Lugares&)
        {
            // This repair is the one cut short. `cortes` then runs a second one in the driver,
            // which must finish from whatever state the first one left.
            repararCarpetas();
            return 0;
        },
        [=](const Lugares& l, bool reparado) -> std::string
        {
            // Otro.vst3 is checked as already repaired from the start, because it was whole before
            // the repair and may not vanish even for a moment. Torvela.vst3 and Movido.vst3 may
            // still be absent until a repair has finished.
            for (const auto& e : {exigir(l.usuario.getChildFile("Torvela.vst3"), {"viejo"}, reparado),
                                  exigir(l.usuario.getChildFile("Otro.vst3"), {"nuevo"}, true),
                                  exigir(l.usuario.getChildFile("Borrado.vst3"), {"ausente"}, true),
                                  exigir(l.sistema.getChildFile("Movido.vst3"), {"viejo"}, reparado)})
                if (!e.empty())
                    return e;
            return reparado ? sinTemporales(l) : std::string();
        }};

    // A download into the work folder (see descargas below); the address and
    // the digest come from the driver.
    todos["descargar"] = {[=](const Lugares&) {},
                          [=](const Lugares& l)
                          { return descargarArchivo(encargoDePrueba(l)).bien() ? 0 : 1; },
                          [=](const Lugares&, bool) { return std::string(); }};

    // Unpacking a package into the work folder, or straight beside the
    // bundle's place (see desempaquetado below).
    for (const bool alLado : {false, true})
        todos[alLado ? "desempaquetarAlLado" : "desempaquetar"] = {
            [=](const Lugares&) {},
            [=](const Lugares& l)
            {
                // The exit code tells the cases apart: 0 for unpacked, 3 for a failure with some
                // other reason, 4 for a message without the expected beginning, and 5 for too
                // little room with the right folder named.
                Tarea tarea;
                tarea.datos.sku = "trv";
                tarea.datos.bundle = tarea.bundle = "Torvela.vst3";
                juce::String temporal;
                l.usuario.createDirectory();
                const auto r =
                    desempaquetar(tarea, carpetaDeTrabajo().getChildFile("paquete.zip"), temporal, {}, false,
                                  alLado ? l.usuario.getChildFile("Torvela.vst3.nuevo-1") : juce::File());
                if (r.error.isEmpty())
                {
                    // The job's end removes what it unpacked.
                    juce::File(temporal).deleteRecursively();
                    return 0;
                }
                if (!r.error.startsWith("No se pudo descomprimir: "))
                    return 4;
                // The sentence names the folder that lacks the room.
                const auto carpeta = alLado ? l.usuario : carpetaDeTrabajo();
                return r.error.contains("espacio libre") && r.error.contains(carpeta.getFullPathName()) ? 5
                                                                                                        : 3;
            },
            [=](const Lugares&, bool) { return std::string(); }};

    // The settings file: the old text or the new one, never less.
    todos["config"] = {
        [=](const Lugares& l)
        {
            // The driver goes through many roots in one process, so settings remembered from an
            // earlier one must be dropped before the first save.
            olvidarConfiguracionLeida();
            guardarConfiguracion("otra", ruta(l.raiz.getChildFile("uno/VST3")));
            // The expected old text is copied from the file just saved, so the check does not
            // depend on how the settings are laid out.
            escribir(l.raiz.getChildFile("esperado-viejo"), leerArchivo(archivoDeConfiguracion()));
        },
        [=](const Lugares& l)
        { return guardarConfiguracion("otra", ruta(l.raiz.getChildFile("dos/VST3"))).isEmpty() ? 0 : 1; },
        [=](const Lugares& l, bool) -> std::string
        {
            const auto texto = leerArchivo(archivoDeConfiguracion());
            if (texto == l.raiz.getChildFile("esperado-viejo").loadFileAsString())
                return {};
            // The new text must be valid JSON with the chosen mode and must still hold the earlier
            // folder "uno" beside "dos", so a save that forgets the earlier folder fails too.
            if (texto.contains("dos/VST3") && texto.contains("uno/VST3") &&
                juce::JSON::parse(texto).getProperty("modo", {}) == "otra")
                return {};
            return "config.json quedó: " + texto.toStdString();
        }};

    // The session: the old record or the new one, never signed out.
    todos["sesion"] = {
        [=](const Lugares&) {
            escribirSesion({"token-viejo", "viejo@ejemplo.com"});
        },
        [=](const Lugares&) {
            return escribirSesion({"token-nuevo", "nuevo@ejemplo.com"}) == FalloDeSesion::ninguno ? 0 : 1;
        },
        [=](const Lugares&, bool) -> std::string
        {
            const auto s = leerSesion();
            // A missing or unreadable session gives an empty token, which matches neither of the
            // two and so counts as an error.
            const auto token = s ? s->token : juce::String();
            if (token == "token-viejo" || token == "token-nuevo")
                return {};
            return "sesion.bin no se puede leer (" +
                   (s ? "token " + token : juce::String("ninguna")).toStdString() + ")";
        }};
    return todos;
}

// Runs this program as the child, preloaded; the wait status.
int lanzar(const std::string& biblioteca, const std::string& escenario, const juce::File& raiz,
           const std::vector<std::string>& extras)
{
    std::vector<std::string> entorno;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string v(*e);
        // Settings for the fault library that were inherited from the driver's own environment are
        // dropped, so each child obeys only the ones in `extras`. The search at position 0 makes
        // this a test of the beginning of the name.
        if (v.rfind("LD_PRELOAD=", 0) != 0 && v.rfind("VELMORAND_FALLO_", 0) != 0)
            entorno.push_back(v);
    }
    entorno.push_back("LD_PRELOAD=" + biblioteca);
    for (const auto& x : extras)
        entorno.push_back(x);
    // These pointers lead into the strings of `entorno`, so that vector must not change from here
    // until the spawn.
    std::vector<char*> env;
    for (auto& v : entorno)
        env.push_back(v.data());
    env.push_back(nullptr);

    std::string yo =
        juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName().toStdString();
    // argv needs writable char pointers, so each argument is held in a local string that lives
    // through the call.
    std::string hijo = "--hijo", esc = escenario, r = raiz.getFullPathName().toStdString();
    char* argv[] = {yo.data(), hijo.data(), esc.data(), r.data(), nullptr};
    pid_t pid = 0;
    // On Linux, neither WIFEXITED nor WIFSIGNALED holds for -1, so the callers report a failed
    // spawn as an error and not as a kill.
    if (::posix_spawn(&pid, yo.c_str(), nullptr, nullptr, argv, env.data()) != 0)
        return -1;
    int estado = 0;
    ::waitpid(pid, &estado, 0);
    return estado;
}

int hijo(const std::string& nombre, const juce::File& raiz)
{
    auto todos = escenarios();
    // The function exists only in the preloaded library. A null pointer means the preload did not
    // work, and the status 99 stops such a run from passing for a normal one.
    const auto armar = reinterpret_cast<void (*)()>(::dlsym(RTLD_DEFAULT, "velmorand_fallos_armar"));
    if (armar == nullptr || todos.count(nombre) == 0)
        return 99;
    apuntarCarpetasA(raiz);
    const auto l = lugares(raiz);
    // The scenario table, the folders and the paths are ready before this call, so that counting
    // starts with the operation itself and not with the preparation.
    armar();
    const int c = todos[nombre].ejecutar(l);
    ::_exit(c); // nothing more may be counted
}

juce::File nuevaRaiz(const Escenario& escenario)
{
    static int siguiente = 0;
    // The process id keeps simultaneous drivers apart, and the counter gives each run a root of
    // its own, so nothing left by one kill can influence the next.
    const auto raiz = carpetaBase().getChildFile("velmorand-fallos-" + juce::String(::getpid()) + "-" +
                                                 juce::String(++siguiente));
    raiz.deleteRecursively();
    raiz.createDirectory();
    // This redirects the driver too, because preparation, repair and checks run in it. It holds
    // until the next call, so `carpetaDeTrabajo` and the like always refer to the newest root.
    apuntarCarpetasA(raiz);
    const auto l = lugares(raiz);
    for (const auto& f : {l.usuario, l.sistema})
        f.createDirectory();
    escenario.preparar(l);
    return raiz;
}

// One kill at each call in turn, until a run ends by itself.
int cortes(const std::string& nombre, const std::string& biblioteca)
{
    const auto escenario = escenarios().at(nombre);
    int puntos = 0, fallos = 0;
    // The number n says which call is fatal. If an operation makes 12 such calls, the runs 1 to 12
    // are killed and run 13 ends by itself, which closes the loop with 12 points.
    for (long n = 1;; ++n)
    {
        const auto raiz = nuevaRaiz(escenario);
        const auto l = lugares(raiz);
        const int estado = lanzar(biblioteca, nombre, raiz, {"VELMORAND_FALLO_EN=" + std::to_string(n)});
        const bool muerto = WIFSIGNALED(estado) && WTERMSIG(estado) == SIGKILL;
        // Any ending other than SIGKILL or status 0 means the experiment itself failed, so the
        // scenario stops at once instead of counting on.
        if (!muerto && !(WIFEXITED(estado) && WEXITSTATUS(estado) == 0))
        {
            std::cout << nombre << ": la ejecución " << n << " terminó con el estado " << estado << "\n";
            raiz.deleteRecursively();
            return 1;
        }
        // The state is checked twice: as the kill left it, where a bundle may be missing for a
        // moment, and after the repair, where it may not.
        auto error = escenario.comprobar(l, false);
        if (error.empty())
        {
            // The child may have replaced the settings file since this process last read it, so
            // the repair has to read it again.
            olvidarConfiguracionLeida();
            repararCarpetas();
            error = escenario.comprobar(l, true);
        }
        if (!error.empty())
        {
            ++fallos;
            std::cout << nombre << ": corte en la llamada " << n << ": " << error << "\n";
        }
        raiz.deleteRecursively();
        // The run that was not killed has passed through the same checks by now, but it is not
        // counted as a cutting point.
        if (!muerto)
            break;
        ++puntos;
    }
    std::cout << nombre << ": " << puntos << " puntos de corte, " << (puntos - fallos) << " bien, " << fallos
              << " mal; la ejecución completa también comprobada\n";
    // With no kill at all nothing was tested, so zero points count as a failure.
    return fallos == 0 && puntos > 0 ? 0 : 1;
}

// A disk that fills up at every point of the copy: code 3, the old bundle in
// place, nothing under a temporary name.
int discoLleno(const std::string& biblioteca)
{
    int casos = 0, fallos = 0;
    for (const std::string nombre : {"poner", "mover"})
    {
        const auto escenario = escenarios().at(nombre);
        // Budgets go up one byte at a time to 64 and then in steps of 97 (161, 258 and so on), so
        // the first bytes are covered closely without thousands of runs.
        for (long bytes = 0; bytes <= 9000; bytes += (bytes < 64 ? 1 : 97))
        {
            const auto raiz = nuevaRaiz(escenario);
            const auto l = lugares(raiz);
            const int estado =
                lanzar(biblioteca, nombre, raiz, {"VELMORAND_FALLO_BYTES=" + std::to_string(bytes)});
            const int c = WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
            const auto origen = l.usuario.getChildFile("Torvela.vst3");
            std::string error;
            if (c == 0)
            {
                raiz.deleteRecursively();
                break; // the budget now holds the whole copy
            }
            // Until the budget is big enough, the failed operation must have cleaned up after
            // itself: no repair runs here, so the trees have to be whole and the temporary names
            // gone already.
            if (c != 3)
                error = "código " + std::to_string(c);
            else if (como(origen) != "viejo")
                error = "el bundle quedó " + como(origen);
            else if (nombre == "mover" && como(l.sistema.getChildFile("Torvela.vst3")) != "nuevo")
                error = "el destino quedó " + como(l.sistema.getChildFile("Torvela.vst3"));
            else
                error = sinTemporales(l);
            ++casos;
            if (!error.empty())
            {
                ++fallos;
                std::cout << "disco lleno tras " << bytes << " bytes (" << nombre << "): " << error << "\n";
            }
            raiz.deleteRecursively();
        }
    }
    std::cout << "disco lleno: " << casos << " casos, " << (casos - fallos) << " bien, " << fallos
              << " mal\n";
    return fallos == 0 && casos > 0 ? 0 : 1;
}
// A package written for each run: a bundle whose files do not compress.
void escribirPaquete()
{
    juce::ZipFile::Builder zip;
    // The fixed seed gives the same bytes for each run, so the byte budgets always fall on the
    // same package. The six files grow from 2000 to 9500 bytes, 34500 in all.
    juce::Random azar(5);
    for (int i = 0; i < 6; ++i)
    {
        juce::MemoryBlock datos(static_cast<size_t>(2000 + 1500 * i));
        azar.fillBitsRandomly(datos.getData(), datos.getSize());
        // The stream keeps its own copy of the data, because `datos` is gone after each turn while
        // the builder reads the streams only in `writeToStream`. The builder deletes the stream.
        zip.addEntry(new juce::MemoryInputStream(datos, true), 6,
                     "Torvela.vst3/Contents/x86_64-linux/parte" + juce::String(i) + ".bin", juce::Time());
    }
    carpetaDeTrabajo().createDirectory();
    const auto archivo = carpetaDeTrabajo().getChildFile("paquete.zip");
    // A JUCE output stream appends to a file that already exists, so an old package has to go
    // first.
    archivo.deleteFile();
    juce::FileOutputStream salida(archivo);
    zip.writeToStream(salida, nullptr);
}

// Unpacking onto a disk that fills up at every point, or that has too little
// room from the start, in the work folder and beside the bundle's place: "No
// se pudo descomprimir: " and a reason, and nothing left in either folder.
int desempaquetado(const std::string& biblioteca)
{
    // Only `preparar` is filled in. `nuevaRaiz` calls nothing else, and the checks are made in
    // `probar`.
    const Escenario vacio{[](const Lugares&) { escribirPaquete(); }, {}, {}};
    int casos = 0, fallos = 0;
    std::string escenario;
    const auto probar = [&](const std::string& variable, long bytes, int esperado) -> bool
    {
        const auto raiz = nuevaRaiz(vacio);
        const int estado = lanzar(biblioteca, escenario, raiz, {variable + "=" + std::to_string(bytes)});
        const int c = WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
        // The package itself lies in the work folder, so a count of zero also requires that the
        // child removed it, whether or not the unpacking worked.
        const auto restos = carpetaDeTrabajo().getNumberOfChildFiles(juce::File::findFilesAndDirectories) +
                            lugares(raiz).usuario.getNumberOfChildFiles(juce::File::findFilesAndDirectories);
        raiz.deleteRecursively();
        // Only the search with growing budgets expects 3, so a success ends that search. In the
        // tests of free space, a success where 5 was expected goes on to be counted as a failure.
        if (c == 0 && esperado == 3)
            return false; // the budget now holds everything
        ++casos;
        if (c != esperado || restos != 0)
        {
            ++fallos;
            std::cout << variable << "=" << bytes << ": código " << c << ", " << restos
                      << " entradas quedaron en la carpeta de trabajo\n";
        }
        return true;
    };
    for (const char* nombre : {"desempaquetar", "desempaquetarAlLado"})
    {
        escenario = nombre;
        // The loop needs no body because `probar` does the work and ends the loop by returning
        // false. The budgets are 0 to 64 one by one, then 275, 486 and so on.
        for (long bytes = 0; probar("VELMORAND_FALLO_BYTES", bytes, 3); bytes += bytes < 64 ? 1 : 211)
        {
        }
        // All three amounts are below the 34500 bytes that the files take once unpacked, so the
        // lack of room must be reported with the right folder named.
        for (const long libre : {0L, 4096L, 16384L})
            probar("VELMORAND_FALLO_LIBRE", libre, 5);
        // A small folder (a RAM-backed one, say) takes a small package.
        probar("VELMORAND_FALLO_LIBRE", 32L << 20, 0);
    }
    std::cout << "desempaquetado con el disco lleno o sin lugar: " << casos << " casos, " << (casos - fallos)
              << " bien, " << fallos << " mal\n";
    return fallos == 0 && casos > 3 ? 0 : 1;
}
// A download killed at each file-changing call in turn: afterwards the
// package is absent or whole, and the next attempt (not cut) ends with exactly
// the served bytes, whether it resumed the partial file or started over.
int descargas(const std::string& biblioteca)
{
    // This makes 2109497 bytes, filled from a fixed seed so that each run of the test serves the
    // same content.
    std::string cuerpo(2 * 1024 * 1024 + 12345, '\0');
    juce::Random azar(7);
    azar.fillBitsRandomly(cuerpo.data(), cuerpo.size());
    const juce::MemoryBlock esperado(cuerpo.data(), cuerpo.size());
    plataforma::ResumenSha256 resumen;
    resumen.anadir(cuerpo.data(), cuerpo.size());
    const auto sha = resumen.terminar();
    ServidorDeTramos servidor;
    servidor.servir(cuerpo, "\"v1\"");
    if (!servidor.iniciar())
        return 1;
    const std::vector<std::string> extras = {"VELMORAND_PRUEBA_DIRECCION=" +
                                                 servidor.direccion().toStdString(),
                                             "VELMORAND_PRUEBA_SHA256=" + sha.toStdString()};
    // The driver needs the variables as well, since `encargoDePrueba` reads them in this process
    // for the second attempt and for the checks.
    setenv("VELMORAND_PRUEBA_DIRECCION", servidor.direccion().toRawUTF8(), 1);
    setenv("VELMORAND_PRUEBA_SHA256", sha.toRawUTF8(), 1);

    const Escenario vacio{[](const Lugares&) {}, {}, {}};
    int puntos = 0, fallos = 0, reanudadas = 0;
    for (long n = 1;; ++n)
    {
        const auto raiz = nuevaRaiz(vacio);
        const auto l = lugares(raiz);
        auto encargo = encargoDePrueba(l);
        auto copia = extras;
        copia.push_back("VELMORAND_FALLO_EN=" + std::to_string(n));
        const int estado = lanzar(biblioteca, "descargar", raiz, copia);
        const bool muerto = WIFSIGNALED(estado) && WTERMSIG(estado) == SIGKILL;
        std::string error;
        const auto entero = [&]
        {
            juce::MemoryBlock visto; // loading appends
            return encargo.destino.loadFileAsData(visto) && visto == esperado;
        };
        // The cases are ordered: first an unexpected ending, then a package with wrong bytes. The
        // second attempt is made only when the package is absent or whole.
        if (!muerto && !(WIFEXITED(estado) && WEXITSTATUS(estado) == 0))
            error = "terminó con el estado " + std::to_string(estado);
        else if (encargo.destino.exists() && !entero())
            error = "quedó un paquete con otros bytes";
        else
        {
            // The list already holds the child's requests, so its length now marks where those of
            // the second attempt begin. A range in the first of them shows that the partial file
            // was resumed. There may be no request at all when the package was already whole.
            const auto antes = servidor.pedidos().size();
            const auto otra = descargarArchivo(encargo);
            const auto pedidos = servidor.pedidos();
            if (pedidos.size() > antes && !pedidos[antes].rango.empty())
                ++reanudadas;
            if (!otra.bien())
                error = "el intento siguiente dijo: " + otra.frase().toStdString();
            else if (!entero())
                error = "el intento siguiente dejó otros bytes";
            else if (archivoParcial(encargo).exists())
                error = "quedó el archivo parcial";
        }
        if (!error.empty())
        {
            ++fallos;
            std::cout << "descarga: corte en la llamada " << n << ": " << error << "\n";
        }
        raiz.deleteRecursively();
        if (!muerto)
            break;
        ++puntos;
    }
    // A disk that fills up on the way: an error, and no package at all.
    for (const long bytes : {0L, 1000L, 300000L, 1500000L})
    {
        const auto raiz = nuevaRaiz(vacio);
        const auto encargo = encargoDePrueba(lugares(raiz));
        auto copia = extras;
        copia.push_back("VELMORAND_FALLO_BYTES=" + std::to_string(bytes));
        const int estado = lanzar(biblioteca, "descargar", raiz, copia);
        if (!WIFEXITED(estado) || WEXITSTATUS(estado) != 1 || encargo.destino.exists())
        {
            ++fallos;
            std::cout << "descarga con el disco lleno tras " << bytes << " bytes: estado " << estado
                      << (encargo.destino.exists() ? ", quedó el paquete" : "") << "\n";
        }
        raiz.deleteRecursively();
    }
    std::cout << "descarga: " << puntos << " puntos de corte, " << (puntos - fallos) << " bien, " << fallos
              << " mal, " << reanudadas << " reanudadas; la ejecución completa también comprobada\n";
    // At least one attempt must have resumed; otherwise only starting over would have been tested.
    return fallos == 0 && puntos > 0 && reanudadas > 0 ? 0 : 1;
}
} // namespace

int main(int argc, char** argv)
{
    // The child's branch comes first because `lanzar` starts this same program with it. It
    // normally leaves through `_exit` inside `hijo` and returns here only with 99.
    if (argc == 4 && std::string(argv[1]) == "--hijo")
        return hijo(argv[2], juce::File(juce::String::fromUTF8(argv[3])));
    if (argc != 3)
    {
        std::cerr << "uso: velmorand-fallos ESCENARIO BIBLIOTECA\n";
        return 2;
    }
    const std::string nombre = argv[1], biblioteca = argv[2];
    // Called for its effect alone: it fixes the temporary folder before `nuevaRaiz` redirects the
    // process for the first time. Otherwise later roots could be created inside earlier ones,
    // which are deleted.
    carpetaBase();
    // These three names have drivers of their own and are not in the table, so they are handled
    // before the table is searched.
    if (nombre == "lleno")
        return discoLleno(biblioteca);
    if (nombre == "desempaquetado")
        return desempaquetado(biblioteca);
    if (nombre == "descarga")
        return descargas(biblioteca);
    if (escenarios().count(nombre) == 0)
    {
        std::cerr << "escenario desconocido: " << nombre << "\n";
        return 2;
    }
    return cortes(nombre, biblioteca);
}
