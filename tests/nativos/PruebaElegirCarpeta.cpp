#include "BucleDeMensajes.h"
#include "EntornoDePrueba.h"

#include "Puente/ElegirCarpeta.h"

#include <sys/stat.h>

using namespace center;

// The folder dialog is the desktop's zenity; a stand-in first on PATH records
// how it was started and answers what the test wrote in "respuesta".
class ElegirCarpeta : public EntornoDePrueba
{
protected:
    juce::File registro, respuesta;

    void SetUp() override
    {
        EntornoDePrueba::SetUp();
        const auto bin = raiz.getChildFile("bin");
        ASSERT_TRUE(bin.createDirectory());
        registro = raiz.getChildFile("registro");
        respuesta = raiz.getChildFile("respuesta");
        const auto guion = bin.getChildFile("zenity");
        escribir(guion, "#!/bin/sh\n"
                        "{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; "
                        "echo \"LANGUAGE=$LANGUAGE\"; echo \"GTK_THEME=$GTK_THEME\"; } > '" +
                            registro.getFullPathName() + "'\n" + "r=$(cat '" + respuesta.getFullPathName() +
                            "')\n"
                            "[ -n \"$r\" ] || exit 1\n"
                            "printf '%s\\n' \"$r\"\n");
        ASSERT_EQ(::chmod(guion.getFullPathName().toRawUTF8(), 0755), 0);
        poner("PATH", bin.getFullPathName() + ":" + juce::String(std::getenv("PATH")));
    }

    // Opens the dialog and runs the message loop until the call is answered.
    juce::var elegir(const juce::var& inicio, std::unique_ptr<plataforma::DialogoDeCarpeta>& pendiente,
                     void* ventana = nullptr)
    {
        juce::var contestado;
        bool listo = false;
        elegirCarpeta(pendiente, ventana, Argumentos{inicio},
                      [&](const juce::var& v)
                      {
                          contestado = v;
                          listo = true;
                      });
        EXPECT_TRUE(bucle_de_mensajes::atenderHasta([&] { return listo; }, 10000));
        return contestado;
    }
};

TEST_F(ElegirCarpeta, ContestaAlCerrarseElDialogo)
{
    const auto audio = raiz.getChildFile("Audio");
    const auto elegida = audio.getChildFile("Plugins VST3");
    ASSERT_TRUE(elegida.createDirectory());
    const auto trabajo = juce::File::getCurrentWorkingDirectory();
    std::unique_ptr<plataforma::DialogoDeCarpeta> pendiente;

    escribir(respuesta, elegida.getFullPathName());
    auto contestado = elegir(audio.getFullPathName(), pendiente, reinterpret_cast<void*>(0x2a00017));
    EXPECT_TRUE(static_cast<bool>(contestado["ok"]));
    EXPECT_EQ(contestado["ruta"].toString(), elegida.getFullPathName());
    EXPECT_FALSE(static_cast<bool>(contestado["requiereAdmin"]));
    ASSERT_NE(pendiente, nullptr);

    // A folder dialog with the program's title, opened in the start folder,
    // tied to the window and speaking Spanish; the program's working folder
    // is left alone.
    auto lineas = juce::StringArray::fromLines(registro.loadFileAsString().trimEnd());
    EXPECT_EQ(lineas[0], trabajo.getFullPathName());
    EXPECT_TRUE(lineas.contains("--filename=" + audio.getFullPathName() + "/")) << lineas.joinIntoString(" ");
    EXPECT_TRUE(lineas.contains("--attach=" + juce::String(0x2a00017)));
    EXPECT_TRUE(lineas.contains("LANGUAGE=es"));
    EXPECT_TRUE(lineas.contains("--file-selection"));
    EXPECT_TRUE(lineas.contains("--directory"));
    EXPECT_TRUE(lineas.contains("--title=Elige la carpeta donde se instalan los plugins VST3"));
    EXPECT_EQ(juce::File::getCurrentWorkingDirectory(), trabajo);

    // Cancelled: only `ok` false. A new dialog was started for it (this one
    // tied to no window); an address compare could not tell, since the new
    // dialog may be given the old one's memory.
    escribir(respuesta, "");
    contestado = elegir(juce::var(), pendiente);
    lineas = juce::StringArray::fromLines(registro.loadFileAsString().trimEnd());
    EXPECT_TRUE(lineas.contains("--file-selection")) << lineas.joinIntoString(" ");
    EXPECT_FALSE(lineas.joinIntoString("\n").contains("--attach=")) << lineas.joinIntoString(" ");
    ASSERT_TRUE(contestado.getDynamicObject() != nullptr);
    EXPECT_EQ(contestado.getDynamicObject()->getProperties().size(), 1);
    EXPECT_FALSE(static_cast<bool>(contestado["ok"]));
}

// A start folder that does not exist yet (the install folder before the first
// install) opens the dialog in its nearest existing parent.
TEST_F(ElegirCarpeta, EmpiezaEnLaCarpetaExistenteMasCercana)
{
    const auto audio = raiz.getChildFile("Audio");
    ASSERT_TRUE(audio.createDirectory());
    std::unique_ptr<plataforma::DialogoDeCarpeta> pendiente;
    const struct
    {
        juce::File pedida, abierta;
    } casos[] = {
        {audio.getChildFile(".vst3"), audio},
        {audio.getChildFile("a/b/VST3"), audio},
        {audio, audio},
    };
    for (const auto& caso : casos)
    {
        escribir(respuesta, "");
        elegir(caso.pedida.getFullPathName(), pendiente);
        const auto lineas = juce::StringArray::fromLines(registro.loadFileAsString().trimEnd());
        EXPECT_TRUE(lineas.contains("--filename=" + caso.abierta.getFullPathName() + "/"))
            << caso.pedida.getFullPathName() << ": " << lineas.joinIntoString(" ");
        EXPECT_FALSE(lineas.joinIntoString(" ").contains("--attach")) << "sin ventana no hay a quién atarse";
    }
}

// The dialog is dark as the program is: the user's theme in its dark variant,
// a variant the user chose kept, GTK's own theme when none is set.
TEST_F(ElegirCarpeta, ElDialogoEsOscuro)
{
    std::unique_ptr<plataforma::DialogoDeCarpeta> pendiente;
    const struct
    {
        const char* delUsuario; // null: not set
        const char* delDialogo;
    } casos[] = {
        {nullptr, "Adwaita:dark"},
        {"", "Adwaita:dark"},
        {"Yaru", "Yaru:dark"},
        {"HighContrast:light", "HighContrast:light"},
    };
    for (const auto& caso : casos)
    {
        if (caso.delUsuario == nullptr)
            quitar("GTK_THEME");
        else
            poner("GTK_THEME", caso.delUsuario);
        escribir(respuesta, "");
        elegir(juce::var(), pendiente);
        const auto lineas = juce::StringArray::fromLines(registro.loadFileAsString().trimEnd());
        EXPECT_TRUE(lineas.contains(juce::String("GTK_THEME=") + caso.delDialogo))
            << lineas.joinIntoString(" ");
    }
}
