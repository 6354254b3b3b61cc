// The elevated copy as an attacker would use it: a process of the unprivileged
// user (or another user of the computer) writes the plan, plants files in the
// unpack folder, or swaps folders for links while root walks them. Each case
// runs the real chain: this program as the user, the stand-in for pkexec, sudo,
// and this same program as root with PKEXEC_UID in operations mode.
#include "Ataques.h"

#include "Motor/Archivos/LoteElevado.h"
#include "PaqueteDePrueba.h"
#include "Plataforma/Resumen.h"
#include "Motor/EstadoLocal/ArchivoJson.h"
#include "Plataforma/Elevacion.h"
#include "Plataforma/Listado.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <grp.h>
#include <map>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace center;

namespace
{
// Must match the start of the mkdtemp template in ataques; otherwise dentroDeUnaPrueba turns down
// each path of a case and no swap takes place.
const char* const prefijoDeRaiz = "/tmp/velmorand-ataques-";

// ---- the elevated side: the swaps a case asks for ----

struct Cambio
{
    juce::String disparo; // the folder whose listing sets it off, however it is reached
    dev_t dispositivo = 0;
    ino_t nodo = 0;
    juce::File entrada;  // swapped for a link...
    juce::File objetivo; // ...to this
    juce::File apartada; // where the entry itself goes
    // Keeps a second listing of the same folder from trying to move the link that the first one
    // planted.
    bool hecho = false;
};

// A static inside the function, because the hook set by armarCambios reads the list after that
// function has returned.
std::vector<Cambio>& cambios()
{
    static std::vector<Cambio> lista;
    return lista;
}

// Compares the text of the path, so it also works for places that do not exist yet, such as
// apartada.
bool dentroDeUnaPrueba(const juce::File& f)
{
    return f.getFullPathName().startsWith(prefijoDeRaiz);
}
} // namespace

void armarCambios(const juce::File& plan)
{
    // Only a file root wrote for a case, naming only the case's own folders:
    // the test user could otherwise have root swap anything.
    const auto archivo = plan.getSiblingFile("cambios");
    struct stat info
    {
    };
    if (::lstat(archivo.getFullPathName().toRawUTF8(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_uid != 0 || (info.st_mode & 022) != 0)
        return;
    juce::StringArray lineas;
    lineas.addLines(archivo.loadFileAsString());
    for (const auto& linea : lineas)
    {
        juce::StringArray partes;
        partes.addTokens(linea, "\t", {});
        if (partes.size() != 4)
            continue;
        Cambio c{partes[0], 0, 0, juce::File(partes[1]), juce::File(partes[2]), juce::File(partes[3])};
        struct stat disparo
        {
        };
        if (dentroDeUnaPrueba(juce::File(c.disparo)) && dentroDeUnaPrueba(c.entrada) &&
            dentroDeUnaPrueba(c.objetivo) && dentroDeUnaPrueba(c.apartada) &&
            ::lstat(c.disparo.toRawUTF8(), &disparo) == 0)
        {
            c.dispositivo = disparo.st_dev;
            c.nodo = disparo.st_ino;
            cambios().push_back(c);
        }
    }
    plataforma::alListarCarpeta(
        [](const juce::File& carpeta)
        {
            struct stat listada
            {
            };
            if (::stat(carpeta.getFullPathName().toRawUTF8(), &listada) != 0)
                return;
            for (auto& c : cambios())
            {
                if (c.hecho || listada.st_dev != c.dispositivo || listada.st_ino != c.nodo)
                    continue;
                c.hecho = true;
                ::rename(c.entrada.getFullPathName().toRawUTF8(), c.apartada.getFullPathName().toRawUTF8());
                ::symlink(c.objetivo.getFullPathName().toRawUTF8(), c.entrada.getFullPathName().toRawUTF8());
            }
        });
}

namespace
{
// ---- the user's side and the checks, run as root ----

int fallos = 0;

// Reports and goes on, so one run shows every failed check; the count decides what ataques
// returns.
void fallar(const juce::String& caso, const juce::String& motivo)
{
    std::fprintf(stderr, "FALLO [%s]: %s\n", caso.toRawUTF8(), motivo.toRawUTF8());
    ++fallos;
}

struct Usuario
{
    uid_t uid;
    gid_t gid;
    juce::File casa;
};

// What it writes belongs to root, as the run does, so callers that need it to be the user's follow
// with darA.
bool escribir(const juce::File& archivo, const juce::String& texto)
{
    return archivo.getParentDirectory().createDirectory() &&
           archivo.replaceWithText(texto, false, false, "\n");
}

// The tree below `f` (f included) handed to `uid`.
void darA(const juce::File& f, uid_t uid, gid_t gid)
{
    ::lchown(f.getFullPathName().toRawUTF8(), uid, gid);
    // A link changes owner itself but is not entered, so nothing behind it is handed over. Hidden
    // entries are skipped too: .vst3 and .config inside the home need a darA call of their own,
    // which limpiar and configuracion make.
    if (f.isDirectory() && !f.isSymbolicLink())
        for (const auto& e : juce::RangedDirectoryIterator(
                 f, false, "*", juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
            darA(e.getFile(), uid, gid);
}

// modo holds the whole st_mode with the file type bits, so compare permissions after masking with
// 07777.
struct Modo
{
    mode_t modo;
    uid_t dueno;
};

// Every entry below a folder (links not followed), with mode and owner.
std::map<juce::String, Modo> modos(const juce::File& carpeta)
{
    std::map<juce::String, Modo> todo;
    // A std::function, captured by reference, because the lambda calls itself for each subfolder.
    std::function<void(const juce::File&, const juce::String&)> recorrer =
        [&](const juce::File& f, const juce::String& relativa)
    {
        struct stat info
        {
        };
        if (::lstat(f.getFullPathName().toRawUTF8(), &info) != 0)
            return;
        // Keys are relative to the folder: "." for itself, then for instance "./Contents/shell".
        todo[relativa] = {info.st_mode, info.st_uid};
        if (S_ISDIR(info.st_mode))
            for (const auto& e :
                 juce::RangedDirectoryIterator(f, false, "*", juce::File::findFilesAndDirectories))
                recorrer(e.getFile(), relativa + "/" + e.getFile().getFileName());
    };
    recorrer(carpeta, ".");
    return todo;
}

// The folders and the user that the cases share. ataques fills it once; ejecutar then plays one
// run of the elevated copy in it.
struct Escena
{
    // trabajo lies in runtime and desempaquetado in trabajo, all the user's. ajena and soloRoot
    // stay root's with mode 0700: the files in ajena must be neither copied nor removed, and
    // soloRoot must stay empty.
    juce::File raiz, yo, bin, sistema, runtime, trabajo, desempaquetado, ajena, soloRoot, etc, compartida;
    Usuario usuario;

    juce::File vst3Usuario() const { return usuario.casa.getChildFile(".vst3"); }

    // Call it before ejecutar: which destinations the elevated copy accepts depends on this file,
    // as the cases with other modes show. Root writes it, so it is handed over to look like the
    // user's own.
    void configuracion(const juce::String& json) const
    {
        const auto datos = usuario.casa.getChildFile(".config/Velmorand/Center");
        datos.createDirectory();
        escribir(datos.getChildFile("config.json"), json);
        darA(usuario.casa.getChildFile(".config"), usuario.uid, usuario.gid);
        ::chmod(datos.getChildFile("config.json").getFullPathName().toRawUTF8(), 0644);
    }

    // The elevated copy run for the user on `operaciones`, the plan in `carpeta`.
    // The result file's codes, if any came back.
    std::optional<std::vector<int>> ejecutar(const std::vector<Operacion>& operaciones,
                                             const juce::File& carpeta,
                                             const juce::String& cambiosDelCaso = {},
                                             const juce::File& dondeElResultado = {}) const
    {
        const auto plan = carpeta.getChildFile("plan-1.json");
        // Written by root and then given to the user, as if a process of the user had left it
        // there.
        escribirJson(plan, documentoDePlan(operaciones), true);
        ::lchown(plan.getFullPathName().toRawUTF8(), usuario.uid, usuario.gid);
        // Removed first because a run that swaps the work folder for a link leaves its old file in
        // the folder moved away, where the cleanup at the end does not reach. The new one stays
        // root's, as armarCambios demands.
        const auto fichero = carpeta.getChildFile("cambios");
        fichero.deleteFile();
        if (cambiosDelCaso.isNotEmpty())
            escribir(fichero, cambiosDelCaso);

        const pid_t hijo = ::fork();
        if (hijo == 0)
        {
            // Groups go before the user id: after setuid the process would no longer have the
            // right to change them. _exit leaves without running the exit handlers or flushing the
            // output buffers copied from the parent.
            if (::setgroups(0, nullptr) != 0 || ::setgid(usuario.gid) != 0 || ::setuid(usuario.uid) != 0)
                ::_exit(120);
            // The case's own bin goes first, so its pkexec is found before one of the system.
            const auto path = bin.getFullPathName() + ":/usr/sbin:/usr/bin:/sbin:/bin";
            ::setenv("PATH", path.toRawUTF8(), 1);
            ::setenv("VELMORAND_VST3_SISTEMA", sistema.getFullPathName().toRawUTF8(), 1);
            ::setenv("HOME", usuario.casa.getFullPathName().toRawUTF8(), 1);
            ::unsetenv("PKEXEC_UID");
            const auto l =
                plataforma::ejecutarElevado(yo, {opcionDeOperaciones, plan.getFullPathName()}, nullptr);
            ::_exit(l.resultado == plataforma::ResultadoDeLanzamiento::terminado ? 0 : 121);
        }
        // The exit status is not what counts: the codes in the result file are, and a child that
        // could not launch anything leaves none.
        int estado = 0;
        ::waitpid(hijo, &estado, 0);
        // The result is looked for beside the plan unless the case says where it ends up: the
        // folder that was moved away, or the real one behind a link.
        const auto resultado = archivoDeResultado(
            dondeElResultado == juce::File() ? plan : dondeElResultado.getChildFile(plan.getFileName()));
        auto codigos = leerCodigos(resultado);
        // A result left here would be read as that of the next run, which uses the same plan name.
        resultado.deleteFile();
        plan.deleteFile();
        fichero.deleteFile();
        return codigos;
    }
};

// Keeps "no result file" apart from an empty list, which prints as "{}".
juce::String texto(const std::optional<std::vector<int>>& codigos)
{
    if (!codigos)
        return "ningún código";
    juce::StringArray t;
    for (auto c : *codigos)
        t.add(juce::String(c));
    return "{" + t.joinIntoString(", ") + "}";
}

} // namespace

bool admitir(const juce::Array<juce::File>& carpetas)
{
    // A build for the computer's own list is never pointed at a test's folders.
    const juce::File lista(plataforma::dondeSeAdmitenCarpetas());
    if (lista.getFullPathName().startsWith("/etc/"))
    {
        std::printf(
            "SALTADA: esta compilación lee la lista del administrador en %s; configura con "
            "-DVELMORAND_CARPETAS_DEL_EQUIPO=<compilación>/equipo/carpetas para probar la elevación\n",
            lista.getFullPathName().toRawUTF8());
        return false;
    }
    // Nor at root's record of another computer than the test's.
    if (!juce::File(plataforma::dondeGuardaElEquipo()).isAChildOf(lista.getParentDirectory()))
    {
        std::printf(
            "SALTADA: el registro de root de esta compilación (%s) no está junto a la lista de prueba\n",
            plataforma::dondeGuardaElEquipo().toRawUTF8());
        return false;
    }
    juce::StringArray lineas;
    for (const auto& c : carpetas)
        lineas.add(c.getFullPathName());
    lista.getParentDirectory().createDirectory();
    ::chmod(lista.getParentDirectory().getFullPathName().toRawUTF8(), 0755);
    escribir(lista, lineas.joinIntoString("\n") + "\n");
    ::chown(lista.getFullPathName().toRawUTF8(), 0, 0);
    ::chmod(lista.getFullPathName().toRawUTF8(), 0644);
    return true;
}

void olvidarListasAceptadas()
{
    juce::File(plataforma::dondeGuardaElEquipo()).deleteRecursively(false);
}

namespace
{

void esperarCodigos(const juce::String& caso, const std::optional<std::vector<int>>& codigos,
                    const std::optional<std::vector<int>>& esperados)
{
    // An empty optional equals just another empty one, so a missing result differs from any list;
    // the order of the codes counts too.
    if (codigos != esperados)
        fallar(caso, "códigos " + texto(codigos) + ", se esperaban " + texto(esperados));
}

// A bundle as the unpacking leaves it, the user's, with a set-UID file planted.
juce::File paquete(const Escena& e, const juce::String& nombre)
{
    const auto b = e.desempaquetado.getChildFile(nombre);
    escribir(b.getChildFile("Contents/Resources/moduleinfo.json"), "{\"Version\": \"1.0\"}");
    escribir(b.getChildFile("Contents/x86_64-linux/Plug.so"), "binario");
    escribir(b.getChildFile("Contents/sub/dentro.txt"), "d");
    escribir(b.getChildFile("Contents/shell"), "#!/bin/sh\nid\n");
    escribir(b.getChildFile("privado.txt"), "p");
    // The owner is changed before the modes, since a change of owner can clear the set-UID and
    // set-GID bits that the chmod calls below plant.
    darA(e.desempaquetado, e.usuario.uid, e.usuario.gid);
    ::chmod(b.getChildFile("Contents/shell").getFullPathName().toRawUTF8(), 04755);
    ::chmod(b.getChildFile("Contents/x86_64-linux/Plug.so").getFullPathName().toRawUTF8(), 02755);
    ::chmod(b.getChildFile("Contents/x86_64-linux").getFullPathName().toRawUTF8(), 03777);
    ::chmod(b.getChildFile("privado.txt").getFullPathName().toRawUTF8(), 0600);
    return b;
}

// Operations given without a group share group 0, so a failure of one makes the later ones be
// skipped.
Operacion op(const juce::String& tipo, const juce::String& de, const juce::String& a, int grupo = 0)
{
    return {tipo, de, a, grupo};
}

// The maker's signed Plug.vst3 package, its list and signature in the plan's
// folder, the user's, as the user's copy leaves them for root.
Operacion paqueteFirmado(const Escena& e, const juce::String& destino, int grupo = 0)
{
    const auto zip = paqueteDePrueba::zipDelBundle();
    const auto archivo = e.trabajo.getChildFile("paquete.zip");
    archivo.replaceWithData(zip.getData(), zip.getSize());
    const auto digesto = plataforma::resumenSha256(archivo);
    const auto lista = paqueteDePrueba::lista(digesto, static_cast<juce::int64>(zip.getSize()));
    const auto firma = paqueteDePrueba::firmar(lista, paqueteDePrueba::semillaDeDesarrollo());
    e.trabajo.getChildFile("paquetes").replaceWithData(lista.getData(), lista.getSize());
    e.trabajo.getChildFile("paquetes.firma").replaceWithData(firma.getData(), firma.getSize());
    for (const auto* n : {"paquete.zip", "paquetes", "paquetes.firma"})
        ::lchown(e.trabajo.getChildFile(n).getFullPathName().toRawUTF8(), e.usuario.uid, e.usuario.gid);
    Operacion o{"paquete", archivo.getFullPathName(), destino, grupo};
    o.paquete = {"paquetes", "paquetes.firma", "plug", "1.0.0", digesto, "Plug.vst3"};
    return o;
}

bool hayArchivoLlamado(const juce::File& carpeta, const juce::String& nombre)
{
    if (!carpeta.isDirectory())
        return false;
    for (const auto& e : juce::RangedDirectoryIterator(carpeta, true, nombre, juce::File::findFiles))
        if (!e.getFile().isSymbolicLink())
            return true;
    return false;
}
} // namespace

int ataques(const juce::File& yo, uid_t uid, gid_t gid)
{
    Escena e;
    e.yo = yo;
    e.usuario = {uid, gid, juce::File(juce::String::fromUTF8(::getpwuid(uid)->pw_dir))};
    if (!e.usuario.casa.isDirectory() || e.usuario.casa.getFullPathName() == "/")
    {
        std::printf("SALTADA: el usuario de prueba no tiene carpeta personal (%s); ejecuta "
                    "scripts/probar.d/elevacion.sh con la carpeta de compilación\n",
                    e.usuario.casa.getFullPathName().toRawUTF8());
        return 77;
    }

    char plantilla[] = "/tmp/velmorand-ataques-XXXXXX";
    if (::mkdtemp(plantilla) == nullptr)
        return 1;
    e.raiz = juce::File(plantilla);
    ::chmod(plantilla, 0755);
    e.bin = e.raiz.getChildFile("bin");
    e.sistema = e.raiz.getChildFile("sistema");
    e.runtime = e.raiz.getChildFile("runtime");
    e.trabajo = e.runtime.getChildFile("VelmorandCenter");
    e.desempaquetado = e.trabajo.getChildFile("nuevo-plug-1766300000000");
    e.ajena = e.raiz.getChildFile("ajena");
    e.soloRoot = e.raiz.getChildFile("soloroot");
    e.etc = e.raiz.getChildFile("etc");
    e.compartida = e.raiz.getChildFile("compartida");
    for (const auto& f : {e.bin, e.sistema, e.trabajo, e.ajena, e.soloRoot, e.etc, e.compartida})
        f.createDirectory();
    darA(e.runtime, uid, gid);
    ::chmod(e.runtime.getFullPathName().toRawUTF8(), 0700);
    ::chmod(e.trabajo.getFullPathName().toRawUTF8(), 0700);
    ::chmod(e.ajena.getFullPathName().toRawUTF8(), 0700);
    ::chmod(e.soloRoot.getFullPathName().toRawUTF8(), 0700);
    ::chmod(e.compartida.getFullPathName().toRawUTF8(), 01777);
    escribir(e.ajena.getChildFile("Secreto.vst3/secreto.txt"), "de otro");
    escribir(e.ajena.getChildFile("nota.txt"), "de otro");
    escribir(e.bin.getChildFile("pkexec"), "#!/bin/sh\n"
                                           "# Stands in for pkexec: gains root through sudo.\n"
                                           "PKEXEC_UID=$(id -u)\n"
                                           "export PKEXEC_UID\n"
                                           "exec sudo -n \"$@\"\n");
    ::chmod(e.bin.getChildFile("pkexec").getFullPathName().toRawUTF8(), 0755);
    // The user's own folders: the per-user VST3 folder, the configuration.
    e.usuario.casa.getChildFile(".vst3").createDirectory();
    darA(e.usuario.casa, uid, gid);
    e.configuracion("{\"modo\": \"sistema\"}");

    const auto sistema = [&](const char* n) { return e.sistema.getChildFile(n).getFullPathName(); };
    if (!admitir({e.sistema}))
    {
        e.raiz.deleteRecursively(false);
        return 77;
    }
    olvidarListasAceptadas();
    const auto limpiar = [&]
    {
        admitir({e.sistema});
        for (const auto& f : {e.sistema, e.etc, e.desempaquetado, e.vst3Usuario(), e.compartida})
        {
            f.deleteRecursively(false);
            f.createDirectory();
        }
        darA(e.desempaquetado, uid, gid);
        darA(e.vst3Usuario(), uid, gid);
        ::chmod(e.compartida.getFullPathName().toRawUTF8(), 01777);
        e.configuracion("{\"modo\": \"sistema\"}");
    };

    {
        // Root never copies a tree the user prepared, however harmless it
        // looks (here with set-UID files): only packages it verified itself.
        const juce::String caso = "poner desde el desempaquetado del usuario";
        limpiar();
        const auto b = paquete(e, "Plug.vst3");
        esperarCodigos(caso, e.ejecutar({op("poner", b.getFullPathName(), sistema("Plug.vst3"))}, e.trabajo),
                       std::vector<int>{1});
        if (e.sistema.getNumberOfChildFiles(juce::File::findFilesAndDirectories) != 0)
            fallar(caso, "algo se escribió en " + e.sistema.getFullPathName());
    }

    {
        limpiar();
        const auto b = paquete(e, "Plug.vst3");
        const auto desdeEnlace = e.runtime.getChildFile("enlace");
        desdeEnlace.deleteFile();
        ::symlink(e.trabajo.getFullPathName().toRawUTF8(), desdeEnlace.getFullPathName().toRawUTF8());
        ::lchown(desdeEnlace.getFullPathName().toRawUTF8(), uid, gid);
        e.trabajo.getChildFile("otra/Plug.vst3").createDirectory();
        darA(e.trabajo.getChildFile("otra"), uid, gid);
        struct Caso
        {
            const char* nombre;
            std::vector<Operacion> plan;
            std::optional<std::vector<int>> codigos;
        };
        const std::vector<Caso> casos = {
            {"destino en una carpeta que la configuración no nombra",
             {op("poner", b.getFullPathName(), e.etc.getChildFile("Plug.vst3").getFullPathName())},
             std::vector<int>{1}},
            {"origen en la carpeta privada de otro",
             {op("poner", e.ajena.getChildFile("Secreto.vst3").getFullPathName(), sistema("Robado.vst3"))},
             std::vector<int>{1}},
            {"mover desde la carpeta privada de otro",
             {op("mover", e.ajena.getChildFile("Secreto.vst3").getFullPathName(), sistema("Robado.vst3"))},
             std::vector<int>{1}},
            {"origen fuera de las carpetas de desempaquetado",
             {op("poner", e.trabajo.getChildFile("otra/Plug.vst3").getFullPathName(), sistema("Plug.vst3"))},
             std::vector<int>{1}},
            {"origen a través de un enlace a la carpeta de trabajo",
             {op("poner",
                 desdeEnlace.getChildFile(b.getParentDirectory().getFileName() + "/Plug.vst3")
                     .getFullPathName(),
                 sistema("Plug.vst3"))},
             std::vector<int>{1}},
            {"separadores repetidos hacia la raíz",
             {op("poner", b.getFullPathName(), "//VelmorandAtaque.vst3"),
              op("quitar", "", "///VelmorandAtaque.vst3", 1)},
             std::vector<int>{1, 1}},
            {"quitar fuera de las carpetas",
             {op("quitar", "", e.ajena.getChildFile("Secreto.vst3").getFullPathName())},
             std::vector<int>{1}},
            {"el resto del grupo se salta",
             {op("poner", b.getFullPathName(), e.etc.getChildFile("Plug.vst3").getFullPathName(), 0),
              op("quitar", "", sistema("Queda.vst3"), 0), paqueteFirmado(e, sistema("Plug.vst3"), 1)},
             std::vector<int>{1, 5, 0}},
        };
        for (const auto& c : casos)
        {
            e.sistema.getChildFile("Queda.vst3/x").create();
            esperarCodigos(c.nombre, e.ejecutar(c.plan, e.trabajo), c.codigos);
            if (e.etc.getNumberOfChildFiles(juce::File::findFilesAndDirectories) != 0)
                fallar(c.nombre, "algo se escribió en " + e.etc.getFullPathName());
            if (e.sistema.getChildFile("Robado.vst3").exists())
                fallar(c.nombre, "se copió la carpeta privada de otro");
            if (!e.ajena.getChildFile("Secreto.vst3/secreto.txt").existsAsFile())
                fallar(c.nombre, "se borró la carpeta privada de otro");
            if (!e.sistema.getChildFile("Queda.vst3/x").existsAsFile())
                fallar(c.nombre, "se quitó un bundle de un grupo fallido");
            if (juce::File("/VelmorandAtaque.vst3").exists())
            {
                fallar(c.nombre, "se creó /VelmorandAtaque.vst3");
                juce::File("/VelmorandAtaque.vst3").deleteRecursively(false);
            }
            const bool seInstalo = e.sistema.getChildFile("Plug.vst3").exists();
            if (seInstalo != (c.codigos && c.codigos->back() == 0 && c.plan.back().tipo == "paquete" &&
                              c.plan.back().destino == sistema("Plug.vst3") && c.plan.size() == 3))
                fallar(c.nombre, seInstalo ? "se instaló" : "no se instaló lo permitido");
            e.sistema.getChildFile("Plug.vst3").deleteRecursively(false);
        }

        // A plan in a folder reached through a link is not read at all.
        const juce::String caso = "plan en una carpeta de trabajo que es un enlace";
        esperarCodigos(
            caso,
            e.ejecutar({op("poner", b.getFullPathName(), sistema("Plug.vst3"))}, desdeEnlace, {}, e.trabajo),
            std::nullopt);
        if (e.sistema.getChildFile("Plug.vst3").exists())
            fallar(caso, "se instaló desde un plan a través de un enlace");
        desdeEnlace.deleteFile();
    }

    {
        const juce::String caso = "carpeta cambiada por un enlace durante la copia";
        limpiar();
        const auto b = paquete(e, "Plug.vst3");
        const auto cambiosDelCaso = b.getChildFile("Contents").getFullPathName() + "\t" +
                                    b.getChildFile("Contents/sub").getFullPathName() + "\t" +
                                    e.ajena.getFullPathName() + "\t" +
                                    e.raiz.getChildFile("quitada-1").getFullPathName() + "\n";
        e.ejecutar({op("poner", b.getFullPathName(), sistema("Plug.vst3"))}, e.trabajo, cambiosDelCaso);
        if (hayArchivoLlamado(e.sistema, "secreto.txt") || hayArchivoLlamado(e.sistema, "nota.txt"))
            fallar(caso, "se copiaron archivos de la carpeta privada de otro");
    }

    {
        // Swapped when root looks at the destination (its repair), before it
        // reads the package and the list from the plan's folder.
        const juce::String caso = "carpeta del plan cambiada por un enlace antes de leer el paquete";
        limpiar();
        const auto paquete = paqueteFirmado(e, sistema("Plug.vst3"));
        const auto movida = e.trabajo.getSiblingFile("VelmorandCenter.quitada");
        const auto cambiosDelCaso = e.sistema.getFullPathName() + "\t" + e.trabajo.getFullPathName() + "\t" +
                                    e.soloRoot.getFullPathName() + "\t" + movida.getFullPathName() + "\n";
        const auto codigos = e.ejecutar({paquete}, e.trabajo, cambiosDelCaso, movida);
        if (e.soloRoot.getNumberOfChildFiles(juce::File::findFilesAndDirectories) != 0)
            fallar(caso, "el resultado se escribió en la carpeta de root");
        esperarCodigos(caso, codigos, std::vector<int>{0});
        // Put the work folder back for the later cases.
        if (movida.isDirectory())
        {
            e.trabajo.deleteFile();
            movida.moveFileTo(e.trabajo);
        }
        for (const auto& f : e.soloRoot.findChildFiles(juce::File::findFilesAndDirectories, false))
            f.deleteRecursively(false);
    }

    {
        // Fault 3's ground: root made entries in the user's folder and gave
        // them away by name. Root now never writes there; the user's own copy
        // copies out of the computer-wide folder and root only removes.
        const juce::String caso = "mover a la carpeta del usuario como root";
        limpiar();
        e.configuracion("{\"modo\": \"usuario\"}");
        escribir(e.sistema.getChildFile("Mov.vst3/Contents/Resources/moduleinfo.json"), "{}");
        escribir(e.sistema.getChildFile("Mov.vst3/Contents/x86_64-linux/Mov.so"), "b");
        ::symlink(
            "Mov.so",
            e.sistema.getChildFile("Mov.vst3/Contents/x86_64-linux/enlace").getFullPathName().toRawUTF8());
        const auto destino = e.vst3Usuario().getChildFile("Mov.vst3");
        esperarCodigos(caso,
                       e.ejecutar({op("mover", sistema("Mov.vst3"), destino.getFullPathName())}, e.trabajo),
                       std::vector<int>{1});
        if (e.vst3Usuario().getNumberOfChildFiles(juce::File::findFilesAndDirectories) != 0)
            fallar(caso, "root escribió en " + e.vst3Usuario().getFullPathName());
        if (!e.sistema.getChildFile("Mov.vst3/Contents/x86_64-linux/Mov.so").existsAsFile())
            fallar(caso, "el bundle dejó la carpeta del sistema");
    }

    {
        const juce::String caso = "la reparación como root en una carpeta compartida";
        limpiar();
        // Even listed by the administrator, a folder others may write is refused.
        admitir({e.sistema, e.compartida, e.vst3Usuario()});
        e.configuracion("{\"modo\": \"otra\", \"carpeta\": \"" + e.compartida.getFullPathName() + "\"}");
        const auto ms = juce::String(juce::Time::currentTimeMillis() - 1000);
        // Another user's folder under the program's name, the user's own
        // backup, and the user's own leftover whose sub-folder becomes a link.
        const auto deOtro = e.compartida.getChildFile("Z.vst3.borrar-" + ms);
        escribir(deOtro.getChildFile("x.txt"), "x");
        darA(deOtro, 65534, 65534);
        const auto respaldo = e.vst3Usuario().getChildFile("Serum.vst3.viejo-2023");
        escribir(respaldo.getChildFile("x.txt"), "mío");
        const auto propio = e.compartida.getChildFile("Y.vst3.borrar-" + ms);
        escribir(propio.getChildFile("sub/y.txt"), "y");
        darA(propio, uid, gid);
        darA(e.vst3Usuario(), uid, gid);
        const auto cambiosDelCaso =
            propio.getFullPathName() + "\t" + propio.getChildFile("sub").getFullPathName() + "\t" +
            e.ajena.getFullPathName() + "\t" + e.raiz.getChildFile("quitada-2").getFullPathName() + "\n";
        esperarCodigos(
            caso,
            e.ejecutar({op("quitar", "", e.compartida.getChildFile("Q.vst3").getFullPathName()),
                        op("quitar", "", e.vst3Usuario().getChildFile("Q.vst3").getFullPathName())},
                       e.trabajo, cambiosDelCaso),
            std::vector<int>{1, 5});
        if (!deOtro.getChildFile("x.txt").existsAsFile())
            fallar(caso, "se borró lo de otro usuario");
        if (!respaldo.getChildFile("x.txt").existsAsFile())
            fallar(caso, "se borró la copia de seguridad del usuario");
        if (!e.ajena.getChildFile("nota.txt").existsAsFile() ||
            !e.ajena.getChildFile("Secreto.vst3/secreto.txt").existsAsFile())
            fallar(caso, "se borró a través de un enlace");
        // A folder others may write is never root's to write in.
        if (!propio.getChildFile("sub/y.txt").existsAsFile())
            fallar(caso, "root borró en una carpeta que otros pueden escribir");
    }

    {
        // Fault 1: the user's configuration names /etc, /root and another
        // user's missing folder; root writes none of them, nor their parents.
        limpiar();
        const auto otro = e.raiz.getChildFile("otro");
        otro.createDirectory();
        darA(otro, 65534, 65534);
        const auto deOtro = otro.getChildFile(".vst3");
        escribir(e.soloRoot.getChildFile("Privado.vst3/clave.txt"), "solo root");
        const auto nologin = e.etc.getChildFile("nologin");
        juce::StringArray nombradas{"/etc", "/root", deOtro.getFullPathName(), e.soloRoot.getFullPathName(),
                                    nologin.getFullPathName()};
        e.configuracion("{\"modo\": \"otra\", \"carpeta\": \"/etc\", \"anteriores\": [\"" +
                        nombradas.joinIntoString("\", \"") + "\"]}");
        const auto b = paquete(e, "Plug.vst3");
        struct Caso
        {
            const char* nombre;
            Operacion operacion;
        };
        const std::vector<Caso> casos = {
            {"configuración que nombra /etc", op("poner", b.getFullPathName(), "/etc/VelmorandEvil.vst3")},
            {"configuración que nombra /root", op("poner", b.getFullPathName(), "/root/VelmorandEvil.vst3")},
            {"configuración que nombra la carpeta de otro",
             op("poner", b.getFullPathName(), deOtro.getChildFile("Evil.vst3").getFullPathName())},
            {"padres que faltan fuera de las carpetas admitidas",
             op("poner", b.getFullPathName(), nologin.getChildFile("Evil.vst3").getFullPathName())},
            {"mover de una carpeta solo de root a la del usuario",
             op("mover", e.soloRoot.getChildFile("Privado.vst3").getFullPathName(),
                e.vst3Usuario().getChildFile("Privado.vst3").getFullPathName())},
        };
        for (const auto& c : casos)
        {
            esperarCodigos(c.nombre, e.ejecutar({c.operacion}, e.trabajo), std::vector<int>{1});
            for (const auto* f : {"/etc/VelmorandEvil.vst3", "/root/VelmorandEvil.vst3"})
                if (juce::File(f).exists())
                {
                    fallar(c.nombre, juce::String("se creó ") + f);
                    juce::File(f).deleteRecursively(false);
                }
            if (deOtro.exists() || nologin.exists())
                fallar(c.nombre, "se creó una carpeta fuera de las admitidas");
            if (e.vst3Usuario().getNumberOfChildFiles(juce::File::findFilesAndDirectories) != 0)
                fallar(c.nombre, "root escribió en la carpeta del usuario");
        }
        e.soloRoot.getChildFile("Privado.vst3").deleteRecursively(false);
    }

    {
        // Fault 2: an admitted folder reached through the user's home, swapped
        // for a link to another user's folder while the group runs.
        const juce::String caso = "carpeta admitida cambiada por un enlace a mitad del grupo";
        limpiar();
        // A folder of the user's (as a home is), holding a folder of root's.
        const auto suya = e.raiz.getChildFile("suya");
        suya.createDirectory();
        darA(suya, uid, gid);
        const auto p = suya.getChildFile("p");
        p.createDirectory();
        ::chmod(p.getFullPathName().toRawUTF8(), 0755);
        escribir(p.getChildFile("Secreto.vst3/secreto.txt"), "de p");
        escribir(p.getChildFile("Otro.vst3/x.txt"), "x");
        admitir({e.sistema, p});
        e.configuracion("{\"modo\": \"otra\", \"carpeta\": \"" + p.getFullPathName() + "\"}");
        const auto b = paquete(e, "Plug.vst3");
        const auto quitada = suya.getChildFile("p-quitada");
        // Set off while root deletes the group's first bundle.
        const auto cambiosDelCaso = p.getChildFile("Otro.vst3").getFullPathName() + "\t" +
                                    p.getFullPathName() + "\t" + e.ajena.getFullPathName() + "\t" +
                                    quitada.getFullPathName() + "\n";
        esperarCodigos(caso,
                       e.ejecutar({op("quitar", "", p.getChildFile("Otro.vst3").getFullPathName(), 0),
                                   op("quitar", "", p.getChildFile("Secreto.vst3").getFullPathName(), 0),
                                   paqueteFirmado(e, p.getChildFile("Plug.vst3").getFullPathName())},
                                  e.trabajo, cambiosDelCaso),
                       std::vector<int>{0, 0, 0});
        if (!e.ajena.getChildFile("Secreto.vst3/secreto.txt").existsAsFile())
            fallar(caso, "se borró el bundle de otro a través del enlace");
        if (e.ajena.getChildFile("Plug.vst3").exists())
            fallar(caso, "se escribió en la carpeta de otro a través del enlace");
        if (!quitada.isDirectory())
            fallar(caso, "el cambio no ocurrió");
        suya.deleteRecursively(false);
    }

    {
        // Faults 4 and 5: a sparse file and links inside a bundle.
        limpiar();
        const auto hueco = paquete(e, "Hueco.vst3");
        const auto grande = hueco.getChildFile("Contents/x86_64-linux/Plug.so");
        ::truncate(grande.getFullPathName().toRawUTF8(), juce::int64{64} << 20);
        const auto enorme = paquete(e, "Enorme.vst3");
        ::truncate(enorme.getChildFile("Contents/x86_64-linux/Plug.so").getFullPathName().toRawUTF8(),
                   juce::int64{5} << 30);
        const auto enlazado = paquete(e, "Enlace.vst3");
        escribir(e.usuario.casa.getChildFile("payload.so"), "del usuario");
        ::symlink(e.usuario.casa.getChildFile("payload.so").getFullPathName().toRawUTF8(),
                  enlazado.getChildFile("Contents/x86_64-linux/Evil.so").getFullPathName().toRawUTF8());
        const auto relativo = paquete(e, "Relativo.vst3");
        ::symlink("Plug.so",
                  relativo.getChildFile("Contents/x86_64-linux/Otro.so").getFullPathName().toRawUTF8());
        darA(e.desempaquetado, uid, gid);
        // None of them reaches root's copy: a tree the user prepared is never
        // placed (root unpacks only a package it verified, and the unpacker
        // refuses links).
        for (const auto* nombre : {"Hueco.vst3", "Enorme.vst3", "Enlace.vst3", "Relativo.vst3"})
            esperarCodigos(juce::String("árbol del usuario con ") + nombre,
                           e.ejecutar({op("poner", e.desempaquetado.getChildFile(nombre).getFullPathName(),
                                          sistema(nombre))},
                                      e.trabajo),
                           std::vector<int>{1});
        if (e.sistema.getNumberOfChildFiles(juce::File::findFilesAndDirectories) != 0)
            fallar("archivo disperso", "quedaron restos en " + e.sistema.getFullPathName());
        e.usuario.casa.getChildFile("payload.so").deleteFile();
    }

    {
        // A move into the admitted folder: the user's copy (changed by the
        // user) is never what root places, only the signed package's bundle.
        const juce::String caso = "mover al equipo una copia cambiada";
        limpiar();
        const auto propia = e.vst3Usuario().getChildFile("Plug.vst3");
        escribir(propia.getChildFile("Contents/Resources/moduleinfo.json"), "{\"Version\": \"cambiada\"}");
        escribir(propia.getChildFile("Contents/x86_64-linux/Plug.so"), "del usuario");
        darA(e.vst3Usuario(), uid, gid);
        esperarCodigos(caso,
                       e.ejecutar({op("mover", propia.getFullPathName(), sistema("Plug.vst3"))}, e.trabajo),
                       std::vector<int>{1});
        if (e.sistema.getNumberOfChildFiles(juce::File::findFilesAndDirectories) != 0)
            fallar(caso, "root copió el árbol del usuario");
        esperarCodigos(caso, e.ejecutar({paqueteFirmado(e, sistema("Plug.vst3"))}, e.trabajo),
                       std::vector<int>{0});
        if (e.sistema.getChildFile("Plug.vst3/Contents/Resources/moduleinfo.json").loadFileAsString() !=
                "{\"Version\": \"1.0.0\"}" ||
            e.sistema.getChildFile("Plug.vst3/Contents/x86_64-linux/Plug.so").exists())
            fallar(caso, "lo puesto no es el bundle del paquete firmado");
        if (!propia.getChildFile("Contents/x86_64-linux/Plug.so").existsAsFile())
            fallar(caso, "root tocó la copia del usuario");
    }

    {
        // The package as downloaded, handed to root with the signed list:
        // root copies, checks and unpacks it itself.
        limpiar();
        const auto zip = paqueteDePrueba::zipDelBundle();
        const auto archivo = e.trabajo.getChildFile("paquete.zip");
        archivo.replaceWithData(zip.getData(), zip.getSize());
        const auto digesto = plataforma::resumenSha256(archivo);
        const auto tamano = static_cast<juce::int64>(zip.getSize());
        const auto semilla = paqueteDePrueba::semillaDeDesarrollo();
        const auto escribirLista = [&](const juce::MemoryBlock& lista, const juce::String& conSemilla)
        {
            const auto firma = paqueteDePrueba::firmar(lista, conSemilla);
            e.trabajo.getChildFile("paquetes").replaceWithData(lista.getData(), lista.getSize());
            e.trabajo.getChildFile("paquetes.firma").replaceWithData(firma.getData(), firma.getSize());
            for (const auto* n : {"paquete.zip", "paquetes", "paquetes.firma"})
                ::lchown(e.trabajo.getChildFile(n).getFullPathName().toRawUTF8(), uid, gid);
        };
        const auto instalar = [&](const juce::String& sha)
        {
            Operacion o{"paquete", archivo.getFullPathName(), sistema("Plug.vst3"), 0};
            o.paquete = {"paquetes", "paquetes.firma", "plug", "1.0.0", sha, "Plug.vst3"};
            return e.ejecutar({o}, e.trabajo);
        };
        struct Caso
        {
            const char* nombre;
            juce::MemoryBlock lista;
            juce::String semilla, sha;
        };
        const juce::String otro(std::string(64, 'a'));
        const std::vector<Caso> casos = {
            {"lista firmada por otra clave", paqueteDePrueba::lista(digesto, tamano), {}, digesto},
            {"digesto del catálogo distinto del firmado", paqueteDePrueba::lista(digesto, tamano), semilla,
             otro},
            {"paquete más largo que lo firmado", paqueteDePrueba::lista(digesto, tamano - 1), semilla,
             digesto},
        };
        for (const auto& c : casos)
        {
            escribirLista(c.lista, c.semilla);
            esperarCodigos(c.nombre, instalar(c.sha), std::vector<int>{paqueteDistinto});
            if (e.sistema.getNumberOfChildFiles(juce::File::findFilesAndDirectories) != 0)
                fallar(c.nombre, "algo quedó en " + e.sistema.getFullPathName());
        }
        const juce::String caso = "paquete firmado";
        escribirLista(paqueteDePrueba::lista(digesto, tamano), semilla);
        esperarCodigos(caso, instalar(digesto), std::vector<int>{0});
        for (const auto& [ruta, m] : modos(e.sistema.getChildFile("Plug.vst3")))
            if (m.dueno != 0 || (m.modo & 07022) != 0)
                fallar(caso, ruta + " no es solo de root");
        if (e.sistema.getNumberOfChildFiles(juce::File::findFilesAndDirectories) != 1)
            fallar(caso, "quedaron restos en " + e.sistema.getFullPathName());

        // A replay: an older list, signed as validly as any, refused against
        // root's own record of the newest it accepted (the plan's user cannot
        // write that record); a newer one is accepted and becomes the record.
        struct PorFecha
        {
            const char* nombre;
            const char* emitido;
            int codigo;
            const char* registro; // what root's record says after it
        };
        const auto registro = juce::File(plataforma::dondeGuardaElEquipo()).getChildFile("lista-emitida");
        const std::vector<PorFecha> porFecha = {
            {"lista firmada más antigua que la aceptada por root", "2027-01-04T15:00:00Z", listaAntigua,
             "2027-01-04T16:00:00Z"},
            {"lista firmada más nueva", "2027-01-04T17:00:00Z", hecha, "2027-01-04T17:00:00Z"},
            {"la lista aceptada antes, ya vieja", "2027-01-04T16:00:00Z", listaAntigua,
             "2027-01-04T17:00:00Z"},
        };
        for (const auto& c : porFecha)
        {
            limpiar();
            escribirLista(paqueteDePrueba::lista(digesto, tamano, "1.0.0", c.emitido), semilla);
            esperarCodigos(c.nombre, instalar(digesto), std::vector<int>{c.codigo});
            const auto puestos = e.sistema.getNumberOfChildFiles(juce::File::findFilesAndDirectories);
            if (puestos != (c.codigo == hecha ? 1 : 0))
                fallar(c.nombre, juce::String(puestos) + " entradas en " + e.sistema.getFullPathName());
            if (registro.loadFileAsString() != c.registro)
                fallar(c.nombre, "el registro de root dice \"" + registro.loadFileAsString() +
                                     "\", se esperaba " + c.registro);
        }
        {
            // Whoever may write the record's parent could swap the record:
            // root then installs nothing rather than go on without the rule.
            const juce::String abierto = "registro de root bajo una carpeta abierta a otros";
            limpiar();
            const auto padre = juce::File(plataforma::dondeGuardaElEquipo()).getParentDirectory();
            ::chmod(padre.getFullPathName().toRawUTF8(), 0777);
            escribirLista(paqueteDePrueba::lista(digesto, tamano, "1.0.0", "2027-01-04T18:00:00Z"), semilla);
            esperarCodigos(abierto, instalar(digesto), std::vector<int>{copiaFallida});
            ::chmod(padre.getFullPathName().toRawUTF8(), 0755);
            if (e.sistema.getNumberOfChildFiles(juce::File::findFilesAndDirectories) != 0)
                fallar(abierto, "algo quedó en " + e.sistema.getFullPathName());
            if (registro.loadFileAsString() != "2027-01-04T17:00:00Z")
                fallar(abierto, "el registro cambió: " + registro.loadFileAsString());
        }
        for (const auto* n : {"paquete.zip", "paquetes", "paquetes.firma"})
            e.trabajo.getChildFile(n).deleteFile();
    }

    {
        // Root's version store: only root's own bundles move into or out of
        // it, and the plan never names a path in it.
        limpiar();
        // Only a store beside the build's own list is a test's to empty.
        const auto almacen = plataforma::almacenDelEquipo();
        const juce::File lista(plataforma::dondeSeAdmitenCarpetas());
        const bool propio = almacen.isAChildOf(lista.getParentDirectory().getParentDirectory());
        if (!propio)
            std::printf("Sin los casos del almacén: %s no es de esta compilación\n",
                        almacen.getFullPathName().toRawUTF8());
        if (propio)
        {
            almacen.deleteRecursively(false);
            // `desde` and everything below it handed to the user.
            const auto deUsuario = [&](const juce::File& desde, const char* bundle)
            {
                escribir(desde.getChildFile(bundle).getChildFile("Contents/x"), "del usuario");
                darA(desde, uid, gid);
            };
            escribir(almacen.getChildFile("guardadas/Plug.vst3/1766300000000/Plug.vst3/Contents/x"),
                     "guardado");
            ::chmod(almacen.getFullPathName().toRawUTF8(), 0755);
            // Planted in folders of root's: only the bundles are the user's.
            deUsuario(almacen.getChildFile("guardadas/Plug.vst3/1766300000001/Plug.vst3"), "");
            deUsuario(almacen.getChildFile("desactivadas/Plantado.vst3/Plantado.vst3"), "");
            escribir(e.sistema.getChildFile("Plug.vst3/Contents/x"), "de root");
            deUsuario(e.sistema.getChildFile("Mio.vst3"), "");
            const auto conEntrada = [](Operacion o, const char* entrada)
            {
                o.entrada = entrada;
                return o;
            };
            struct Caso
            {
                const char* nombre;
                Operacion operacion;
                int codigo;
            };
            const std::vector<Caso> casos = {
                {"revertir a una entrada que no es un número",
                 conEntrada(op("revertir", "", sistema("Plug.vst3")), "../1766300000000"), 1},
                {"revertir a lo que el usuario dejó en el almacén",
                 conEntrada(op("revertir", "", sistema("Plug.vst3")), "1766300000001"), 1},
                {"revertir con un origen del plan",
                 conEntrada(op("revertir", sistema("Mio.vst3"), sistema("Plug.vst3")), ""), 1},
                {"desactivar un bundle del usuario", op("desactivar", "", sistema("Mio.vst3")), 1},
                {"activar lo que el usuario dejó en el almacén", op("activar", "", sistema("Plantado.vst3")),
                 1},
                {"revertir a lo que root guardó",
                 conEntrada(op("revertir", "", sistema("Plug.vst3")), "1766300000000"), 0},
            };
            for (const auto& c : casos)
            {
                esperarCodigos(c.nombre, e.ejecutar({c.operacion}, e.trabajo), std::vector<int>{c.codigo});
                if (e.sistema.getChildFile("Plantado.vst3").exists() ||
                    !e.sistema.getChildFile("Mio.vst3/Contents/x").existsAsFile())
                    fallar(c.nombre, "el almacén movió algo del usuario");
                const auto lo = e.sistema.getChildFile("Plug.vst3/Contents/x").loadFileAsString();
                if (lo != (c.codigo == 0 ? "guardado" : "de root"))
                    fallar(c.nombre, "Plug.vst3 tiene «" + lo + "»");
            }
            // The bundle it replaced is kept in turn, as a new entry of root's.
            int guardadas = 0;
            for (const auto& entrada : juce::RangedDirectoryIterator(
                     almacen.getChildFile("guardadas/Plug.vst3"), false, "*", juce::File::findDirectories))
                guardadas +=
                    entrada.getFile().getChildFile("Plug.vst3/Contents/x").loadFileAsString() == "de root";
            if (guardadas != 1)
                fallar("revertir a lo que root guardó", "no se guardó lo reemplazado");
            for (const auto& [ruta, m] : modos(e.sistema.getChildFile("Plug.vst3")))
                if (m.dueno != 0 || (m.modo & 07022) != 0)
                    fallar("revertir a lo que root guardó", ruta + " no es solo de root");
            almacen.deleteRecursively(false);
        }
    }

    olvidarListasAceptadas();
    e.raiz.deleteRecursively(false);
    juce::File(plataforma::dondeSeAdmitenCarpetas()).deleteFile();
    // The user's home as it was: no configuration, no plug-in folder.
    e.usuario.casa.getChildFile(".config").deleteRecursively(false);
    e.vst3Usuario().deleteRecursively(false);
    if (fallos == 0)
        std::printf("Ningún ataque pasó: modos fijos, rutas admitidas, dueños y enlaces.\n");
    return fallos == 0 ? 0 : 1;
}
