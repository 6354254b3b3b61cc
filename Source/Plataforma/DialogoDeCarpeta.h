#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

// The desktop's folder dialog, tied to the main window: zenity on Linux, the
// system's own dialog on Windows.
namespace center::plataforma
{

class DialogoDeCarpeta
{
public:
    // Called once on the message thread when the dialog closes: the chosen
    // folder, or an empty File when it was cancelled or could not open.
    using Respuesta = std::function<void(const juce::File& elegida)>;

    // Opens at once, in `inicio`, transient for the window given by its
    // native handle (none when null), speaking the program's language.
    DialogoDeCarpeta(const juce::String& titulo, const juce::File& inicio, void* ventana,
                     Respuesta respuesta);
    // A dialog still open is closed without an answer.
    ~DialogoDeCarpeta();

    bool abierto() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE(DialogoDeCarpeta)
};

} // namespace center::plataforma
