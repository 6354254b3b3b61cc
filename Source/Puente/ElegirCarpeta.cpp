#include "Puente/ElegirCarpeta.h"

#include "Motor/EstadoLocal/Ajustes.h"

namespace center
{

void elegirCarpeta(std::unique_ptr<juce::FileChooser>& pendiente, const Argumentos& argumentos,
                   Completar completar)
{
    const auto inicio = carpetaInicialDelDialogo(argumento(argumentos, 0));
    pendiente = std::make_unique<juce::FileChooser>("Elige la carpeta donde se instalan los plugins VST3",
                                                    inicio, juce::String(), true);

    // The dialog starts in the start folder by making it the working folder of
    // the whole process; give the program its own back once the dialog is up.
    const auto trabajo = juce::File::getCurrentWorkingDirectory();
    pendiente->launchAsync(juce::FileBrowserComponent::openMode |
                               juce::FileBrowserComponent::canSelectDirectories,
                           [completar = std::move(completar)](const juce::FileChooser& selector)
                           { completar(respuestaDeCarpetaElegida(selector.getResult())); });
    trabajo.setAsCurrentWorkingDirectory();
}

} // namespace center
