/*
 * Runs plans of file operations (poner, quitar, mover) on real folders and checks both the
 * returned codes and what is left on disk. The fixture builds a sample bundle, and describir turns
 * a tree into a map, so a copy, a rollback or an untouched folder is proved by comparing two maps.
 * apartados looks for the temporary names an operation may leave beside a bundle. Failures are
 * provoked with real permissions and run as an unprivileged user. The last two tests cover the
 * result sentences and the rule for acceptable bundle paths, without touching the disk.
 */
#include "EntornoDePrueba.h"
#include "SinPrivilegios.h"

#include "Motor/Archivos/Operaciones.h"
#include "Plataforma/Archivos.h"

#include <filesystem>
#include <map>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace center;
namespace fs = std::filesystem;

// Shared ground for the operation tests: origen is a complete bundle waiting to be installed, and
// vst is an existing, empty plug-in folder. Tests that need an installed bundle build it
// themselves with arbol.
class Ejecutor : public EntornoDePrueba
{
protected:
    juce::File origen, vst;

    void SetUp() override
    {
        EntornoDePrueba::SetUp();
        origen = raiz.getChildFile("nuevo-1/Torvela.vst3");
        vst = raiz.getChildFile("vst");
        ASSERT_TRUE(vst.createDirectory());
        arbol(origen);
    }

    // A bundle with nested, hidden, empty and executable entries.
    static void arbol(const juce::File& b, const juce::String& marca = "1.0")
    {
        // The mark goes into both the binary and moduleinfo.json, so trees built with different
        // marks, such as 0.9 and 1.0, never describe alike and a half-replaced bundle shows up.
        escribir(b.getChildFile("Contents/x86_64-linux/Torvela.so"), "binario " + marca);
#ifndef _WIN32
        // The executable bit is set by hand so that a copy which loses file modes fails the
        // comparison in describir.
        ASSERT_EQ(
            ::chmod(b.getChildFile("Contents/x86_64-linux/Torvela.so").getFullPathName().toRawUTF8(), 0755),
            0);
#endif
        escribir(b.getChildFile("Contents/Resources/moduleinfo.json"), "{\"Version\": \"" + marca + "\"}");
        escribir(b.getChildFile(".oculto"), "o");
        escribir(b.getChildFile(".carpeta/dentro.txt"), "d");
        // An empty folder holds no file that would cause its creation during a copy, so it shows
        // whether folders are copied in their own right.
        ASSERT_TRUE(b.getChildFile("Contents/Vacia").createDirectory());
    }

    // Every entry below a folder: kind, mode and content, or a link's target.
    static std::map<std::string, std::string> describir(const juce::File& carpeta)
    {
        std::map<std::string, std::string> todo;
        const fs::path base(carpeta.getFullPathName().toStdString());
        // symlink_status does not follow links, so a missing path, a plain file and a link to a
        // folder each give an empty map. Comparing with a full tree therefore also proves that the
        // path is a real folder.
        if (!fs::is_directory(fs::symlink_status(base)))
            return todo;
        // By default this iterator does not enter linked folders, so a link appears as one entry
        // and nothing behind it is listed.
        for (auto it = fs::recursive_directory_iterator(base); it != fs::recursive_directory_iterator(); ++it)
        {
            // Keys are relative to the folder, which lets trees in different places be compared
            // directly.
            const auto relativa = it->path().lexically_relative(base).generic_string();
            const auto estado = fs::symlink_status(it->path());
            // The mode is written in decimal: 0644 becomes 420 and 0755 becomes 493.
            const auto modo = std::to_string(static_cast<int>(estado.permissions()));
            if (fs::is_symlink(estado))
                todo[relativa] = "enlace " + fs::read_symlink(it->path()).string();
            else if (fs::is_directory(estado))
                todo[relativa] = "carpeta " + modo;
            else
                todo[relativa] = "archivo " + modo + " " +
                                 juce::File(it->path().string()).loadFileAsString().toStdString();
        }
        return todo;
    }

    // Names that a set-aside bundle leaves in a folder.
    static juce::StringArray apartados(const juce::File& carpeta)
    {
        juce::StringArray nombres;
        // Only the folder's direct children are examined, so callers pass the folder that holds
        // the bundle, not the bundle itself.
        for (const auto& e :
             juce::RangedDirectoryIterator(carpeta, false, "*", juce::File::findFilesAndDirectories))
            for (auto* marca : {".viejo-", ".moviendo-", ".borrar-"})
                if (e.getFile().getFileName().contains(marca))
                    nombres.add(e.getFile().getFileName());
        return nombres;
    }

    // An empty File as the source becomes an empty string, the form used for quitar, which needs
    // no source. Operations share group 0 unless told otherwise.
    static Operacion op(const juce::String& tipo, const juce::File& de, const juce::File& a, int grupo = 0)
    {
        return {tipo, de == juce::File() ? juce::String() : de.getFullPathName(), a.getFullPathName(), grupo};
    }

    // Runs a plan of a single operation; at(0) throws if no code comes back, so an empty result
    // cannot pass unnoticed.
    static int una(const Operacion& operacion)
    {
        return ejecutarOperaciones({operacion}).at(0);
    }

    // Hands a folder tree to the unprivileged user the checks run as.
#ifndef _WIN32
    static void darANadie(const juce::File& carpeta)
    {
        // Changing a file's owner needs root. Under an ordinary account the tree simply keeps its
        // owner.
        if (::geteuid() != 0)
            return;
        const fs::path base(carpeta.getFullPathName().toStdString());
        // lchown changes a link itself, so handing over a tree never alters the owner of something
        // outside it.
        ASSERT_EQ(::lchown(base.c_str(), 65534, 65534), 0);
        for (const auto& e : fs::recursive_directory_iterator(base))
            ASSERT_EQ(::lchown(e.path().c_str(), 65534, 65534), 0);
    }
#endif
};

TEST_F(Ejecutor, PonerCreaLaCarpetaYCopiaTodo)
{
    // Neither Nueva nor Sub exists yet, so poner has to create the missing parents as well.
    const auto destino = raiz.getChildFile("Nueva/Sub/Torvela.vst3");
    EXPECT_EQ(una(op("poner", origen, destino)), hecha);
    EXPECT_EQ(describir(destino), describir(origen));
    // Two empty maps would also be equal; naming one entry inside a hidden folder proves that the
    // comparison above had content.
    EXPECT_EQ(describir(destino).count(".carpeta/dentro.txt"), 1u);
    EXPECT_EQ(describir(destino)["Contents/x86_64-linux/Torvela.so"],
              describir(origen)["Contents/x86_64-linux/Torvela.so"]);
    // The source stays for the caller to remove.
    EXPECT_TRUE(origen.isDirectory());
}

TEST_F(Ejecutor, PonerReemplazaSinDejarRastro)
{
    const auto destino = vst.getChildFile("Torvela.vst3");
    arbol(destino, "0.9");
    // This file is absent from the new bundle, so the equality below fails if the new tree is
    // merged into the old one instead of replacing it.
    escribir(destino.getChildFile("sobra.txt"), "viejo");
    EXPECT_EQ(una(op("poner", origen, destino)), hecha);
    EXPECT_EQ(describir(destino), describir(origen));
    EXPECT_TRUE(apartados(vst).isEmpty());

    // A plain file or a dangling link in the bundle's place is replaced too.
    for (int i = 0; i < 2; ++i)
    {
        const auto otro = vst.getChildFile("Otro" + juce::String(i) + ".vst3");
        if (i == 0)
            escribir(otro, "x");
        else
#ifdef _WIN32
            continue; // making links needs a privilege there
#else
            ASSERT_EQ(::symlink("/no/existe", otro.getFullPathName().toRawUTF8()), 0);
#endif
        // A link left in place would describe as an empty map, so the comparison that follows also
        // proves a real folder took its place.
        EXPECT_EQ(una(op("poner", origen, otro)), hecha);
        EXPECT_EQ(describir(otro), describir(origen));
    }
    EXPECT_TRUE(apartados(vst).isEmpty());
}

TEST_F(Ejecutor, OperacionesInutilizables)
{
    const auto bueno = vst.getChildFile("Torvela.vst3");
    const auto archivo = raiz.getChildFile("archivo");
    escribir(archivo, "x");
    arbol(vst.getChildFile("Queda.vst3"));
    // The snapshot covers the whole test root, so a stray folder or temporary name left by a
    // refused operation is noticed, not just a change to the bundle.
    const auto antes = describir(raiz);
    // Each entry breaks one requirement: the source must be an existing folder given by an
    // absolute path, and the destination must be absolute, below some folder, free of .. steps and
    // named with .vst3 and no leading dot. Operation names are matched exactly, so Poner is as
    // unknown as borrar. Queda.vst3 exists to show that a refused quitar or mover leaves a real
    // bundle alone.
    const Operacion casos[] = {
        op("poner", archivo, bueno),
        op("poner", raiz.getChildFile("falta"), bueno),
        {"poner", "nuevo-1/Torvela.vst3", bueno.getFullPathName(), 0},
        {"poner", origen.getFullPathName(), "/Torvela.vst3", 0},
        {"poner", origen.getFullPathName(), "//Torvela.vst3", 0},
        {"poner", origen.getFullPathName(), "///Torvela.vst3", 0},
        {"mover", vst.getChildFile("Queda.vst3").getFullPathName(), "///Queda.vst3", 0},
        {"quitar", "", "///Queda.vst3", 0},
        op("poner", origen, vst.getChildFile("Torvela.vst")),
        op("poner", origen, vst.getChildFile(".Torvela.vst3")),
        {"poner", origen.getFullPathName(), vst.getFullPathName() + "/../Torvela.vst3", 0},
        {"poner", origen.getFullPathName(), "vst/Torvela.vst3", 0},
        {"quitar", "", "/Queda.vst3", 0},
        {"quitar", "", "", 0},
        op("mover", raiz.getChildFile("vst/Falta.vst3"), bueno),
        {"mover", vst.getChildFile("Queda.vst3").getFullPathName(), "/Queda.vst3", 0},
        op("borrar", {}, vst.getChildFile("Queda.vst3")),
        op("invalida", origen, bueno),
        op("Poner", origen, bueno),
    };
    for (const auto& caso : casos)
        EXPECT_EQ(una(caso), inutilizable) << caso.tipo << " " << caso.origen << " -> " << caso.destino;
    EXPECT_EQ(describir(raiz), antes);
}

TEST_F(Ejecutor, QuitarYMover)
{
    const auto a = vst.getChildFile("Torvela.vst3");
    arbol(a, "2.0");
    // Taken before any move, because the source is gone afterwards and could no longer serve as
    // the reference.
    const auto original = describir(a);

    // Moving onto itself touches nothing.
    EXPECT_EQ(una(op("mover", a, a)), hecha);
    EXPECT_EQ(describir(a), original);

    // The parents of this path are missing too, so mover must create them just as poner does.
    const auto b = raiz.getChildFile("otra/VST3/Torvela.vst3");
    EXPECT_EQ(una(op("mover", a, b)), hecha);
    EXPECT_FALSE(a.exists());
    EXPECT_EQ(describir(b), original);
    EXPECT_TRUE(apartados(vst).isEmpty());

    EXPECT_EQ(una(op("quitar", {}, b)), hecha);
    EXPECT_FALSE(b.exists());
    EXPECT_TRUE(apartados(b.getParentDirectory()).isEmpty());
    // Removing a bundle that is already gone counts as done, so a repeated uninstall does not
    // fail.
    EXPECT_EQ(una(op("quitar", {}, b)), hecha);
}

#ifndef _WIN32
// A folder that tells letter case apart holds both spellings as two bundles.
TEST_F(Ejecutor, NombresQueSoloCambianEnMayusculasSonDos)
{
    const auto a = vst.getChildFile("Torvela.vst3"), b = vst.getChildFile("torvela.vst3");
    // The two operations have separate groups because they stand for separate jobs.
    EXPECT_EQ(ejecutarOperaciones({op("poner", origen, a, 0), op("poner", origen, b, 1)}),
              (std::vector<int>{hecha, hecha}));
    EXPECT_EQ(describir(a), describir(b));
    // Matching contents alone would also hold if both names reached one folder; the count shows
    // that there are two.
    EXPECT_EQ(vst.getNumberOfChildFiles(juce::File::findDirectories), 2);
}
#endif

TEST_F(Ejecutor, UnFalloSaltaElRestoDeSuGrupo)
{
    // A folder that cannot be created: a file stands where it should be.
    escribir(raiz.getChildFile("bloqueo"), "x");
    // bloqueo is a plain file, so no VST3 folder can be made beneath it, whoever runs the test.
    const auto imposible = raiz.getChildFile("bloqueo/VST3/Torvela.vst3");
    const auto y = vst.getChildFile("Y.vst3");
    const auto z = vst.getChildFile("Z.vst3");

    // One plan with the code expected for each of its operations, in the same order.
    struct Caso
    {
        std::vector<Operacion> plan;
        std::vector<int> codigos;
    };
    // In the first plan the folder cannot be created (4), the quitar of the same group is skipped
    // (5) and group 1 still runs (0). The second shows the same with an unknown operation (1). In
    // the third, quitar on the impossible path gives 0 because nothing is there to remove; only
    // the poner after it fails, and the last quitar is skipped.
    const std::vector<Caso> casos = {
        {{op("poner", origen, imposible, 0), op("quitar", {}, y, 0), op("poner", origen, z, 1)}, {4, 5, 0}},
        {{op("nada", {}, y, 3), op("poner", origen, z, 3), op("quitar", {}, y, 7)}, {1, 5, 0}},
        {{op("poner", origen, z, 0), op("quitar", {}, imposible, 0), op("poner", origen, imposible, 0),
          op("quitar", {}, z, 0)},
         {0, 0, 4, 5}},
    };
    for (const auto& caso : casos)
    {
        // Both bundles are reset before each plan: Y is rebuilt because a plan may have removed
        // it, and Z is deleted so that one from an earlier plan cannot pass for a new one.
        arbol(y);
        z.deleteRecursively();
        EXPECT_EQ(ejecutarOperaciones(caso.plan), caso.codigos);
    }
    // The last plan stopped before removing Z.
    EXPECT_TRUE(z.isDirectory());
    // The sentence shows the folder given as the last argument, not the path inside the operation,
    // which here lies under bloqueo.
    EXPECT_EQ(ejecutarYExplicar({op("poner", origen, imposible)}, claseInstalar, "/media/VST3"),
              juce::String::fromUTF8(
                  "No se pudo crear la carpeta /media/VST3. Revisa que el disco esté conectado o "
                  "elige otra en Configuración."));
    EXPECT_EQ(ejecutarYExplicar({op("poner", origen, z)}, claseInstalar, "/media/VST3"), "");
}

#ifndef _WIN32
TEST_F(Ejecutor, BundleQueNoSePuedeApartar)
{
    // The holding folder refuses changes: the bundle cannot be renamed.
    const auto cerrada = raiz.getChildFile("cerrada");
    const auto b = cerrada.getChildFile("Torvela.vst3");
    arbol(b, "0.5");
    // Renaming an entry needs write permission on the folder that holds it, so removing that
    // permission blocks the rename even though the bundle itself stays writable to its owner.
    ASSERT_EQ(::chmod(cerrada.getFullPathName().toRawUTF8(), 0555), 0);
    const auto antes = describir(cerrada);

    const std::vector<Operacion> casos = {op("poner", origen, b), op("quitar", {}, b),
                                          op("mover", b, vst.getChildFile("Torvela.vst3"))};
    // Root ignores permission bits, so under root these operations would succeed; hence the
    // unprivileged user. Each must stop at setting the bundle aside and report enUso.
    for (const auto& caso : casos)
        EXPECT_EQ(comoUsuarioSinPrivilegios([&] { return una(caso); }), enUso) << caso.tipo;
    EXPECT_EQ(describir(cerrada), antes);
    // The failed mover must not leave a copy at its destination while the original stays in place.
    EXPECT_FALSE(vst.getChildFile("Torvela.vst3").exists());
}
#endif

#ifndef _WIN32
TEST_F(Ejecutor, CopiaFallidaSeDeshace)
{
    // A file the user may not read makes the copy fail half-way.
    escribir(origen.getChildFile("Contents/zz-ilegible"), "secreto");
    // Mode 0 denies reading even to the file's owner, so handing over the tree below does not make
    // this file readable.
    ASSERT_EQ(::chmod(origen.getChildFile("Contents/zz-ilegible").getFullPathName().toRawUTF8(), 0), 0);
    const auto b = vst.getChildFile("Torvela.vst3");
    arbol(b, "0.9");
    // The unprivileged user must be able to rename and create inside vst; otherwise the operation
    // could fail before it reached the unreadable file and would not test the rollback.
    darANadie(raiz);
    const auto previo = describir(b);

    EXPECT_EQ(comoUsuarioSinPrivilegios([&] { return una(op("poner", origen, b)); }), copiaFallida);
    EXPECT_EQ(describir(b), previo);
    EXPECT_TRUE(apartados(vst).isEmpty());

    // Without a previous bundle nothing is left at all.
    const auto nuevo = vst.getChildFile("Nuevo.vst3");
    EXPECT_EQ(comoUsuarioSinPrivilegios([&] { return una(op("poner", origen, nuevo)); }), copiaFallida);
    EXPECT_FALSE(nuevo.exists());

    // A failed move puts the bundle back where it was.
    const auto antes = describir(origen);
    // A plain rename would not need to read the file, so copiaFallida here shows that mover copies
    // the contents.
    const auto lejos = raiz.getChildFile("lejos/Torvela.vst3");
    EXPECT_EQ(comoUsuarioSinPrivilegios([&] { return una(op("mover", origen, lejos)); }), copiaFallida);
    // The contents of the unreadable file may load as empty text in both snapshots, but its mode
    // and presence are still compared.
    EXPECT_EQ(describir(origen), antes);
    EXPECT_FALSE(lejos.exists());
    EXPECT_TRUE(apartados(origen.getParentDirectory()).isEmpty());
}
#endif

#ifndef _WIN32
TEST_F(Ejecutor, EnlacesSeCopianComoEnlacesYNuncaSeSiguen)
{
    const auto fuera = raiz.getChildFile("fuera");
    escribir(fuera.getChildFile("secreto.txt"), "no tocar");
    // The target is stored exactly as given, so the same helper makes relative, absolute and
    // dangling links.
    const auto enlazar = [&](const juce::String& objetivo, const char* nombre) {
        ASSERT_EQ(::symlink(objetivo.toRawUTF8(), origen.getChildFile(nombre).getFullPathName().toRawUTF8()),
                  0);
    };
    // This target is relative to the bundle's top folder, so the copied link resolves inside the
    // copy. The next three point outside the bundle or nowhere, and must be copied with their text
    // unchanged.
    enlazar("Contents/Resources/moduleinfo.json", "interno");
    enlazar(fuera.getChildFile("secreto.txt").getFullPathName(), "archivo-fuera");
    enlazar(fuera.getFullPathName(), "carpeta-fuera");
    enlazar("/no/existe", "roto");

    const auto b = vst.getChildFile("Torvela.vst3");
    EXPECT_EQ(una(op("poner", origen, b)), hecha);
    const auto copia = describir(b);
    EXPECT_EQ(copia, describir(origen));
    EXPECT_EQ(copia.at("carpeta-fuera"), "enlace " + fuera.getFullPathName().toStdString());
    // An entry under this name would mean that the copy had followed the link and duplicated the
    // outside folder.
    EXPECT_EQ(copia.count("carpeta-fuera/secreto.txt"), 0u);

    // Removing the bundle removes the links, not what they point at.
    const auto fueraAntes = describir(fuera);
    EXPECT_EQ(una(op("quitar", {}, b)), hecha);
    EXPECT_FALSE(b.exists());
    EXPECT_EQ(describir(fuera), fueraAntes);
    EXPECT_EQ(fuera.getChildFile("secreto.txt").loadFileAsString(), "no tocar");

    // A bundle that is itself a link to a bundle kept elsewhere: replacing or
    // removing it takes away the link only.
    const auto propio = raiz.getChildFile("coleccion/Propio.vst3");
    arbol(propio, "3.0");
    const auto propioAntes = describir(propio);
    const auto enlazado = vst.getChildFile("Propio.vst3");
    ASSERT_EQ(::symlink(propio.getFullPathName().toRawUTF8(), enlazado.getFullPathName().toRawUTF8()), 0);
    EXPECT_EQ(una(op("poner", origen, enlazado)), hecha);
    // The new bundle must be a real folder at this name; writing through the link would have
    // changed the collection instead, which the check on propio rules out.
    EXPECT_FALSE(plataforma::esEnlace(enlazado));
    EXPECT_EQ(describir(enlazado), describir(origen));
    EXPECT_EQ(describir(propio), propioAntes);
    EXPECT_TRUE(apartados(vst).isEmpty());

    // The name now holds the real bundle installed above, and symlink fails when its name is
    // taken.
    ASSERT_TRUE(enlazado.deleteRecursively());
    ASSERT_EQ(::symlink(propio.getFullPathName().toRawUTF8(), enlazado.getFullPathName().toRawUTF8()), 0);
    EXPECT_EQ(una(op("quitar", {}, enlazado)), hecha);
    // The link itself is tested, because describing it would give an empty map whether or not it
    // was still there.
    EXPECT_FALSE(plataforma::esEnlace(enlazado));
    EXPECT_EQ(describir(propio), propioAntes);
}
#endif

#ifndef _WIN32
TEST_F(Ejecutor, RestosConNombreTemporal)
{
    // A folder inside the bundle that the user may not empty: the bundle is
    // set aside, everything else in it goes, and the rest stays behind under
    // its temporary name without failing the operation.
    const auto b = vst.getChildFile("Torvela.vst3");
    // Both operations set the old bundle aside but name it differently: quitar uses .borrar- and
    // poner uses .viejo-.
    for (const juce::String tipo : {"quitar", "poner"})
    {
        arbol(b, "0.1");
        escribir(b.getChildFile("Terco/atrapado.txt"), "x");
        darANadie(raiz);
        // Without write permission on Terco its entries cannot be deleted, so atrapado.txt and the
        // folder around it survive. This comes after darANadie so that the user owns the tree and
        // is stopped by the mode alone.
        ASSERT_EQ(::chmod(b.getChildFile("Terco").getFullPathName().toRawUTF8(), 0555), 0);

        // An uninstall that leaves files behind says so; a replacement is done
        // once the new bundle is in place.
        const auto desde = juce::Time::currentTimeMillis();
        // The clock is read just before and just after the call, because the temporary name ends
        // in a time in milliseconds that must fall between the two readings.
        EXPECT_EQ(comoUsuarioSinPrivilegios([&] { return una(op(tipo, origen, b)); }),
                  tipo == "quitar" ? 6 : 0)
            << tipo;
        const auto hasta = juce::Time::currentTimeMillis();

        const auto restos = apartados(vst);
        ASSERT_EQ(restos.size(), 1) << tipo;
        const auto marca = tipo == "quitar" ? "Torvela.vst3.borrar-" : "Torvela.vst3.viejo-";
        ASSERT_TRUE(restos[0].startsWith(marca)) << restos[0];
        const auto ms = restos[0].fromFirstOccurrenceOf(marca, false, false);
        EXPECT_TRUE(ms.containsOnly("0123456789"));
        EXPECT_GE(ms.getLargeIntValue(), desde);
        EXPECT_LE(ms.getLargeIntValue(), hasta);

        const auto resto = vst.getChildFile(restos[0]);
        // Terco is compared with its own description, so its mode is not checked; its presence is,
        // and so is the absence of the other entries. The 420 is mode 0644 in decimal.
        EXPECT_EQ(describir(resto),
                  (std::map<std::string, std::string>{{"Terco", describir(resto)["Terco"]},
                                                      {"Terco/atrapado.txt", "archivo 420 x"}}));
        EXPECT_EQ(b.exists(), tipo == "poner");
        // Write permission comes back so that the leftover can be deleted; otherwise the next
        // round would find two leftovers instead of one.
        ASSERT_EQ(::chmod(resto.getChildFile("Terco").getFullPathName().toRawUTF8(), 0755), 0);
        ASSERT_TRUE(resto.deleteRecursively());
    }
}
#endif

#ifndef _WIN32
// What a job has put is never removed or moved by the same job under another
// spelling of its path (a linked folder); another job may.
TEST_F(Ejecutor, NuncaQuitaLoQuePuso)
{
    const auto enlace = raiz.getChildFile("enlace");
    // enlace is another name for vst, so the two bundle paths differ as text yet reach the same
    // folder.
    ASSERT_TRUE(vst.createSymbolicLink(enlace, true));
    const auto bundle = vst.getChildFile("Torvela.vst3");
    const auto otraOrtografia = enlace.getChildFile("Torvela.vst3");
    const auto fuera = raiz.getChildFile("otra/Torvela.vst3");
    // The three operations share group 0. The quitar and the mover report hecha, yet the bundle
    // must stay where poner put it and nothing may appear at the outside path.
    EXPECT_EQ(ejecutarOperaciones({op("poner", origen, bundle), op("quitar", {}, otraOrtografia),
                                   op("mover", otraOrtografia, fuera)}),
              (std::vector<int>{hecha, hecha, hecha}));
    EXPECT_EQ(describir(bundle), describir(origen));
    EXPECT_FALSE(fuera.exists());
    EXPECT_TRUE(apartados(vst).isEmpty());

    // The same pair of paths in different groups: the protection ends with the group, so this
    // quitar does remove the bundle.
    EXPECT_EQ(ejecutarOperaciones({op("poner", origen, bundle, 0), op("quitar", {}, otraOrtografia, 1)}),
              (std::vector<int>{hecha, hecha}));
    EXPECT_FALSE(bundle.exists());
}
#endif

TEST(MensajeDeResultado, Frases)
{
    // Accented text has to be decoded explicitly, because a juce::String built from a plain char
    // pointer expects ASCII.
    const auto t = [](const char* s) { return juce::String::fromUTF8(s); };
    struct Caso
    {
        int codigo;
        ClaseDeTarea clase;
        juce::String esperado;
    };
    // The class chooses the verb, and a class outside the enumeration, such as 9, falls back to
    // instalar. Codes without a sentence of their own, such as -1, 10 and saltada, give the verb
    // followed by the number in brackets. inutilizable has one fixed sentence that names no
    // action.
    const Caso casos[] = {
        {hecha, claseInstalar, ""},
        {inutilizable, claseDesinstalar, "Datos del plugin incompletos."},
        {enUso, claseInstalar,
         t("No se pudo instalar: cierra tu DAW (está usando el plugin) y prueba de nuevo.")},
        {enUso, claseMover, t("No se pudo mover: cierra tu DAW (está usando el plugin) y prueba de nuevo.")},
        {enUso, claseDesinstalar,
         t("No se pudo desinstalar: cierra tu DAW (está usando el plugin) y prueba de nuevo.")},
        {enUso, static_cast<ClaseDeTarea>(9),
         t("No se pudo instalar: cierra tu DAW (está usando el plugin) y prueba de nuevo.")},
        {copiaFallida, claseMover,
         "No se pudo copiar el plugin a /e/VST3. Revisa que haya lugar en el disco y prueba de nuevo."},
        {sinCarpeta, claseInstalar,
         t("No se pudo crear la carpeta /e/VST3. Revisa que el disco esté conectado o elige otra en "
           "Configuración.")},
        {saltada, claseMover, "No se pudo mover (5)."},
        {-1, claseDesinstalar, "No se pudo desinstalar (-1)."},
        {borradoIncompleto, claseDesinstalar,
         "No se pudo desinstalar del todo: quedaron archivos que no se pudieron borrar."},
        {borradoIncompleto, claseInstalar,
         "No se pudo instalar del todo: quedaron archivos que no se pudieron borrar."},
        {paqueteDistinto, claseInstalar,
         t("El paquete descargado no es el que firmó Velmorand, así que no se instaló. Prueba de nuevo más "
           "tarde.")},
        {listaAntigua, claseInstalar,
         t("La lista de paquetes es más antigua que otra ya aceptada en este equipo (puede ser una copia "
           "vieja o manipulada): no se instala nada de ella.")},
        {nombreOcupado, claseMover,
         t("No se pudo mover: en /e/VST3 ya hay un plugin con el mismo nombre escrito con otras mayúsculas, "
           "y la carpeta no los distingue.")},
        {10, claseInstalar, "No se pudo instalar (10)."},
    };
    // The same folder is passed in each case, so the expected sentences show which results mention
    // it and which leave it out.
    for (const auto& caso : casos)
        EXPECT_EQ(mensajeDeResultado(caso.codigo, caso.clase, "/e/VST3"), caso.esperado) << caso.codigo;
}

#ifndef _WIN32
// The path must be absolute, end in a visible .vst3 name and have at least one folder between the
// root and the bundle, with no . or .. step anywhere.
TEST(RutaDeBundleSegura, Tabla)
{
    EXPECT_TRUE(rutaDeBundleSegura("/d/VST3/Torvela.vst3"));
    EXPECT_TRUE(rutaDeBundleSegura("/d/Torvela.vst3"));
    // /Torvela.vst3 is refused because it lies directly in the root, and adding separators must
    // not hide that: ///Torvela.vst3 still has no folder above the bundle.
    for (auto* ruta : {"/Torvela.vst3", "Torvela.vst3", "d/VST3/Torvela.vst3", "/d/VST3/Torvela.vst",
                       "/d/VST3/.Torvela.vst3", "/d/../Torvela.vst3", "/d/./Torvela.vst3", "", "/",
                       // Repeated separators name the root as the file system reads them.
                       "//Torvela.vst3", "///Torvela.vst3", "////Torvela.vst3/", "/d/..//Torvela.vst3",
                       "/d//.//Torvela.vst3"})
        EXPECT_FALSE(rutaDeBundleSegura(ruta)) << ruta;
    // Repeated separators are no reason to refuse by themselves. This path reads as
    // /d/VST3/Torvela.vst3 and the next as /d/Torvela.vst3, and both keep a folder above the
    // bundle.
    EXPECT_TRUE(rutaDeBundleSegura("/d//VST3///Torvela.vst3"));
    EXPECT_TRUE(rutaDeBundleSegura("//d/Torvela.vst3"));
}
#endif
