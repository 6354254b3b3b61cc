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
                        "{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" +
                            registro.getFullPathName() + "'\n" + "r=$(cat '" + respuesta.getFullPathName() +
                            "')\n"
                            "[ -n \"$r\" ] || exit 1\n"
                            "printf '%s\\n' \"$r\"\n");
        ASSERT_EQ(::chmod(guion.getFullPathName().toRawUTF8(), 0755), 0);
        poner("PATH", bin.getFullPathName() + ":" + juce::String(std::getenv("PATH")));
    }

    // Opens the dialog and runs the message loop until the call is answered.
    juce::var elegir(const juce::var& inicio, std::unique_ptr<juce::FileChooser>& pendiente)
    {
        juce::var contestado;
        bool listo = false;
        elegirCarpeta(pendiente, Argumentos{inicio},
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
    std::unique_ptr<juce::FileChooser> pendiente;

    escribir(respuesta, elegida.getFullPathName());
    auto contestado = elegir(audio.getFullPathName(), pendiente);
    EXPECT_TRUE(static_cast<bool>(contestado["ok"]));
    EXPECT_EQ(contestado["ruta"].toString(), elegida.getFullPathName());
    EXPECT_FALSE(static_cast<bool>(contestado["requiereAdmin"]));
    ASSERT_NE(pendiente, nullptr);

    // A folder dialog with the program's title, opened in the start folder;
    // the program's own working folder is given back.
    auto lineas = juce::StringArray::fromLines(registro.loadFileAsString().trimEnd());
    EXPECT_EQ(lineas[0], audio.getFullPathName());
    EXPECT_TRUE(lineas.contains("--file-selection"));
    EXPECT_TRUE(lineas.contains("--directory"));
    EXPECT_TRUE(lineas.contains("--title=Elige la carpeta donde se instalan los plugins VST3"));
    EXPECT_EQ(juce::File::getCurrentWorkingDirectory(), trabajo);

    // Cancelled: only `ok` false. The new dialog replaced the first one.
    auto* anterior = pendiente.get();
    escribir(respuesta, "");
    contestado = elegir(juce::var(), pendiente);
    EXPECT_NE(pendiente.get(), anterior);
    ASSERT_TRUE(contestado.getDynamicObject() != nullptr);
    EXPECT_EQ(contestado.getDynamicObject()->getProperties().size(), 1);
    EXPECT_FALSE(static_cast<bool>(contestado["ok"]));
}
