#include "EntornoDePrueba.h"
#include "SinPrivilegios.h"

#include "Motor/EstadoLocal/Ajustes.h"
#include "Motor/EstadoLocal/ArchivoJson.h"
#include "Motor/EstadoLocal/Configuracion.h"
#include "Plataforma/Entorno.h"
#include "Motor/EstadoLocal/Ubicaciones.h"

using namespace center;

class Ajustes : public EntornoDePrueba
{
protected:
    static juce::var guardar(const juce::String& modo, const juce::String& carpeta)
    {
        // The var made from this pointer shares ownership by reference count, so nothing here
        // deletes the object.
        auto* peticion = new juce::DynamicObject();
        peticion->setProperty("modo", modo);
        peticion->setProperty("carpeta", carpeta);
        return guardarAjustes(Argumentos{juce::var(peticion)});
    }

    static juce::StringArray claves(const juce::var& objeto)
    {
        // Names come out in the order in which the properties were added, so comparing the list
        // also fixes the order of the document. Anything but an object gives an empty list.
        juce::StringArray nombres;
        if (auto* o = objeto.getDynamicObject())
            for (auto& propiedad : o->getProperties())
                nombres.add(propiedad.name.toString());
        return nombres;
    }

    juce::File carpeta(const juce::String& nombre)
    {
        auto f = raiz.getChildFile(nombre);
        // EXPECT is used because the ASSERT macros return without a value and do not compile in a
        // function that returns one.
        EXPECT_TRUE(f.createDirectory());
        return f;
    }
};

TEST_F(Ajustes, DocumentoPorDefecto)
{
    const auto documento = ajustes();
    EXPECT_EQ(claves(documento),
              juce::StringArray({"modo", "carpeta", "configurado", "plataforma", "opciones"}));
    EXPECT_EQ(documento["modo"].toString(), "usuario");
    EXPECT_EQ(documento["carpeta"].toString(), carpetaVst3Usuario().getFullPathName());
    // Stays false until a save succeeds; the mode shown above is the default, not a choice.
    EXPECT_FALSE(static_cast<bool>(documento["configurado"]));
#ifdef _WIN32
    EXPECT_EQ(documento["plataforma"].toString(), "Windows");
#else
    EXPECT_EQ(documento["plataforma"].toString(), "Linux");
#endif

    const auto opciones = documento["opciones"];
    EXPECT_EQ(claves(opciones), juce::StringArray({"sistema", "usuario", "otra"}));
    EXPECT_EQ(opciones["sistema"]["ruta"].toString(), carpetaVst3Sistema().getFullPathName());
    EXPECT_EQ(opciones["usuario"]["ruta"].toString(), carpetaVst3Usuario().getFullPathName());
    EXPECT_EQ(claves(opciones["otra"]), juce::StringArray({"ruta", "requiereAdmin"}));
    // With no folder chosen and no earlier one on record there is nothing to offer, and an empty
    // path needs no administrator.
    EXPECT_EQ(opciones["otra"]["ruta"].toString(), "");
    EXPECT_FALSE(static_cast<bool>(opciones["otra"]["requiereAdmin"]));
    // Writable here: the test's own folders.
    EXPECT_FALSE(static_cast<bool>(opciones["sistema"]["requiereAdmin"]));
    EXPECT_FALSE(static_cast<bool>(opciones["usuario"]["requiereAdmin"]));
}

TEST_F(Ajustes, OtraOfreceLaCarpetaAnteriorMasReciente)
{
    Configuracion registro;
    // The list runs from oldest to newest, so its last entry, "E/VST", is the one expected as the
    // offer.
    registro.anteriores = {raiz.getChildFile("vieja").getFullPathName(),
                           raiz.getChildFile("E/VST").getFullPathName()};
    auto documento = documentoDeAjustes(registro);
    EXPECT_EQ(documento["modo"].toString(), "usuario");
    EXPECT_EQ(documento["opciones"]["otra"]["ruta"].toString(), raiz.getChildFile("E/VST").getFullPathName());

    // In mode "otra" the chosen folder comes first, whatever came before.
    registro.modo = "otra";
    // The final slash is there to be dropped: both paths in the document are expected without it.
    registro.carpeta = raiz.getChildFile("elegida").getFullPathName() + "/";
    documento = documentoDeAjustes(registro);
    EXPECT_EQ(documento["opciones"]["otra"]["ruta"].toString(),
              raiz.getChildFile("elegida").getFullPathName());
    EXPECT_EQ(documento["carpeta"].toString(), raiz.getChildFile("elegida").getFullPathName());
}

#ifndef _WIN32
TEST_F(Ajustes, RequiereAdminSinPermisoDeEscritura)
{
    const auto cerrada = carpeta("cerrada");
    // The folder itself does not exist, so the answer has to come from its parent, which is closed
    // to writing below.
    poner("VELMORAND_VST3_SISTEMA", cerrada.getChildFile("vst3").getFullPathName());
    ASSERT_TRUE(cerrada.setReadOnly(true));
    // Run as an ordinary user because root could write there all the same, and requiereAdmin would
    // come out false.
    const int codigo = comoUsuarioSinPrivilegios(
        []
        {
            const auto opciones = documentoDeAjustes(Configuracion{})["opciones"];
            return static_cast<bool>(opciones["sistema"]["requiereAdmin"]) ? 0 : 1;
        });
    EXPECT_EQ(codigo, 0);
}
#endif

TEST_F(Ajustes, ComprobacionesEnOrdenSinEscribirNada)
{
    struct Caso
    {
        juce::String carpeta;
        const char* error;
    };
    const auto existe = carpeta("Audio").getFullPathName();
    // Several entries break more than one rule, and the expected message shows which check comes
    // first. "Reverb.vst3" is relative and also looks like a plug-in, yet gets the message for a
    // relative path. The absolute "Reverb.VST3" does not exist, yet is reported as a plug-in's
    // folder. Existence is thus checked last, and the ending is compared without regard to letter
    // case.
    const Caso casos[] = {
        {"", "Elige una carpeta."},
        {"Plugins/VST3", "Elige una carpeta."},
        {"Reverb.vst3", "Elige una carpeta."},
        // Steps that would name another folder than the text shows.
        {existe + "/..", "Elige una carpeta."},
        {existe + "/.", "Elige una carpeta."},
        {existe + "/../Audio", "Elige una carpeta."},
        {existe + "/Reverb.VST3", "Esa es la carpeta de un plugin: elige la carpeta que lo contiene."},
        {existe + "/Reverb.vSt3/", "Esa es la carpeta de un plugin: elige la carpeta que lo contiene."},
#ifdef _WIN32
        {"D:\\", "Elige una carpeta, no la raíz del disco."},
        {"D:", "Elige una carpeta, no la raíz del disco."},
        {"d:/", "Elige una carpeta, no la raíz del disco."},
#else
        {"/", "Elige una carpeta, no la raíz del disco."},
        {"//", "Elige una carpeta, no la raíz del disco."},
        {"/../tmp", "Elige una carpeta."},
#endif
        {existe + "/falta", "Esa carpeta no existe."},
        {raiz.getChildFile("Audio/archivo.txt").getFullPathName(), "Esa carpeta no existe."},
    };
    // Makes the last entry a real file: a path that exists but is not a folder gets the same
    // message as a missing one.
    escribir(raiz.getChildFile("Audio/archivo.txt"), "x");
    for (const auto& caso : casos)
    {
        const auto respuesta = guardar("otra", caso.carpeta);
        EXPECT_FALSE(static_cast<bool>(respuesta["ok"])) << caso.carpeta;
        EXPECT_EQ(respuesta["error"].toString(), juce::String::fromUTF8(caso.error)) << caso.carpeta;
        // A refused save answers with the settings still in force, not with the requested mode.
        EXPECT_EQ(respuesta["modo"].toString(), "usuario");
        EXPECT_EQ(claves(respuesta).joinIntoString(","),
                  "modo,carpeta,configurado,plataforma,opciones,ok,error");
        // Checked after each case, so that a later one cannot hide an early write.
        EXPECT_FALSE(archivoDeConfiguracion().exists()) << caso.carpeta;
    }
}

TEST_F(Ajustes, CarpetasEstandarPasanASuModo)
{
    ASSERT_TRUE(carpetaVst3Usuario().createDirectory());
    auto respuesta = guardar("otra", carpetaVst3Sistema().getFullPathName() + "/");
    EXPECT_TRUE(static_cast<bool>(respuesta["ok"]));
    EXPECT_FALSE(respuesta.hasProperty("error"));
    EXPECT_EQ(respuesta["modo"].toString(), "sistema");
    EXPECT_EQ(respuesta["carpeta"].toString(), carpetaVst3Sistema().getFullPathName());
    EXPECT_TRUE(static_cast<bool>(respuesta["configurado"]));
    EXPECT_EQ(leerJson(archivoDeConfiguracion())["modo"].toString(), "sistema");

    respuesta = guardar("otra", carpetaVst3Usuario().getFullPathName());
    EXPECT_EQ(respuesta["modo"].toString(), "usuario");
    EXPECT_EQ(leerConfiguracion().carpeta, "");

    // Any other folder stays "otra", in full-path form.
    const auto audio = carpeta("Audio");
    respuesta = guardar("otra", audio.getFullPathName() + "/");
    EXPECT_TRUE(static_cast<bool>(respuesta["ok"]));
    EXPECT_EQ(respuesta["modo"].toString(), "otra");
    EXPECT_EQ(respuesta["carpeta"].toString(), audio.getFullPathName());
    EXPECT_EQ(respuesta["opciones"]["otra"]["ruta"].toString(), audio.getFullPathName());
    EXPECT_EQ(leerConfiguracion().carpeta, audio.getFullPathName());

    const auto oculta = carpeta("ana/.VST3");
    respuesta = guardar("otra", oculta.getFullPathName());
#ifdef _WIN32
    // The per-user folder is "VST3" here: ".vst3" is only the ending of a plug-in.
    EXPECT_FALSE(static_cast<bool>(respuesta["ok"]));
    EXPECT_EQ(respuesta["error"].toString(),
              "Esa es la carpeta de un plugin: elige la carpeta que lo contiene.");
#else
    // A folder named just ".vst3" holds plug-ins (another user's ~/.vst3): not a bundle.
    EXPECT_TRUE(static_cast<bool>(respuesta["ok"]));
    EXPECT_EQ(respuesta["modo"].toString(), "otra");
    EXPECT_EQ(respuesta["carpeta"].toString(), oculta.getFullPathName());
#endif

    // Paths tell letter case apart here: another spelling is another folder.
    const auto mayusculas = carpeta("SISTEMA");
    respuesta = guardar("otra", mayusculas.getFullPathName());
    EXPECT_EQ(respuesta["modo"].toString(), "otra");
}

#ifndef _WIN32
// A link to a standard folder is that folder.
TEST_F(Ajustes, EnlaceAUnaCarpetaEstandar)
{
    ASSERT_TRUE(carpetaVst3Sistema().createDirectory());
    const auto enlace = raiz.getChildFile("enlace");
    ASSERT_TRUE(carpetaVst3Sistema().createSymbolicLink(enlace, true));
    EXPECT_EQ(guardar("otra", enlace.getFullPathName())["modo"].toString(), "sistema");
    EXPECT_TRUE(enlace.deleteFile());
    ASSERT_TRUE(carpetaVst3Usuario().createDirectory());
    ASSERT_TRUE(carpetaVst3Usuario().createSymbolicLink(enlace, true));
    EXPECT_EQ(guardar("otra", enlace.getFullPathName())["modo"].toString(), "usuario");
}
#endif

TEST_F(Ajustes, OtrasPalabrasSonUsuario)
{
    ASSERT_TRUE(static_cast<bool>(guardar("sistema", "")["ok"]));
    for (const auto& modo : {"usuario", "Sistema", "OTRA", "sistema ", ""})
    {
        // Every round starts from "sistema" again. Without this, "usuario" could be left over from
        // the round before and the check would prove nothing.
        ASSERT_TRUE(static_cast<bool>(guardar("sistema", "")["ok"]));
        // In mode "otra" this path would be refused as a plug-in's folder. Here it is ignored,
        // because only that mode looks at the folder.
        const auto respuesta = guardar(modo, "/no/existe/Reverb.vst3");
        EXPECT_TRUE(static_cast<bool>(respuesta["ok"])) << modo;
        EXPECT_EQ(respuesta["modo"].toString(), "usuario") << modo;
        EXPECT_EQ(leerConfiguracion().modo, "usuario") << modo;
    }
    // No argument at all, or one that is not an object.
    ASSERT_TRUE(static_cast<bool>(guardar("sistema", "")["ok"]));
    // A missing or malformed request does not fail: it counts as one without a mode and so selects
    // "usuario".
    EXPECT_EQ(guardarAjustes({})["modo"].toString(), "usuario");
    ASSERT_TRUE(static_cast<bool>(guardar("sistema", "")["ok"]));
    EXPECT_EQ(guardarAjustes(Argumentos{juce::var("otra")})["modo"].toString(), "usuario");
}

TEST_F(Ajustes, FalloAlGuardar)
{
    // A file where the program's folder should be.
#ifdef _WIN32
    // Windows takes that folder from the profile: only Wine's throw-away one is touched.
    if (!bajoWine())
        GTEST_SKIP() << "Solo en un perfil de prueba.";
    const auto bloqueo = carpetaDeDatos().getParentDirectory();
    escribir(bloqueo, "no es una carpeta");
    // The blocking file lies outside the test's own tree, so TearDown does not remove it. The
    // destructor does, also when a failed assertion leaves the test early.
    struct Quitar
    {
        juce::File f;
        ~Quitar() { f.deleteFile(); }
    } quitarAlFinal{bloqueo};
#else
    // A folder cannot be created where a file of the same name stands, and this holds even for
    // root, unlike a permission.
    escribir(raiz.getChildFile("config/Velmorand"), "no es una carpeta");
#endif
    const auto respuesta = guardar("sistema", "");
    EXPECT_FALSE(static_cast<bool>(respuesta["ok"]));
    EXPECT_EQ(respuesta["error"].toString(),
              juce::String::fromUTF8("No se pudo guardar la configuración en ") +
                  archivoDeConfiguracion().getFullPathName());
    // The mode shown is the one still stored: a failed write must not make "sistema" look saved.
    EXPECT_EQ(respuesta["modo"].toString(), "usuario");
}

#ifndef _WIN32
TEST_F(Ajustes, CarpetaInicialDelDialogo)
{
    // The documents folder the desktop names for this user (xdg-user-dir, or
    // ~/Documents without it).
    escribir(raiz.getChildFile("config/user-dirs.dirs"), "XDG_DOCUMENTS_DIR=\"$HOME/Documentos\"\n");
    const auto documentos = plataforma::carpetaDocumentos();
    // This has to stop the test if it fails, since the folder is created further down and must not
    // end up in the user's real home.
    ASSERT_TRUE(documentos.isAChildOf(raiz.getChildFile("casa"))) << documentos.getFullPathName();
    const auto audio = carpeta("Audio");

    // Without a documents folder there is no start folder at all.
    EXPECT_EQ(carpetaInicialDelDialogo(juce::var()), juce::File());
    ASSERT_TRUE(documentos.createDirectory());

    // An existing absolute folder is used as given. A missing folder, a relative or empty path, no
    // value at all and a number all fall back to the documents folder.
    const struct
    {
        juce::var inicio;
        juce::File esperada;
    } casos[] = {
        {audio.getFullPathName(), audio},
        {audio.getFullPathName() + "/", audio},
        {audio.getFullPathName() + "/falta", documentos},
        {"Audio", documentos},
        {"", documentos},
        {juce::var(), documentos},
        {juce::var(7), documentos},
    };
    for (const auto& caso : casos)
        EXPECT_EQ(carpetaInicialDelDialogo(caso.inicio).getFullPathName(), caso.esperada.getFullPathName())
            << caso.inicio.toString();

    // A file is not a folder to start in.
    escribir(audio.getChildFile("nota.txt"), "x");
    EXPECT_EQ(carpetaInicialDelDialogo(audio.getChildFile("nota.txt").getFullPathName()), documentos);
}
#endif

TEST_F(Ajustes, RespuestaDelDialogo)
{
    // Cancelled: only `ok` false.
    auto respuesta = respuestaDeCarpetaElegida({});
    EXPECT_EQ(claves(respuesta), juce::StringArray({"ok"}));
    EXPECT_FALSE(static_cast<bool>(respuesta["ok"]));

    const auto audio = carpeta("Audio");
    respuesta = respuestaDeCarpetaElegida(audio);
    EXPECT_EQ(claves(respuesta), juce::StringArray({"ok", "ruta", "requiereAdmin"}));
    EXPECT_TRUE(static_cast<bool>(respuesta["ok"]));
    EXPECT_EQ(respuesta["ruta"].toString(), audio.getFullPathName());
    EXPECT_FALSE(static_cast<bool>(respuesta["requiereAdmin"]));

    respuesta = respuestaDeCarpetaElegida(audio.getChildFile("falta"));
    EXPECT_FALSE(static_cast<bool>(respuesta["ok"]));
    // The path is returned even though the folder is missing, so the caller can still tell which
    // one was meant.
    EXPECT_EQ(respuesta["ruta"].toString(), audio.getChildFile("falta").getFullPathName());
}
