/*
 * Shows the notice in JUCE's asynchronous native message box, with the text passed on without link
 * markup.
 */
#include "Plataforma/Aviso.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace center::plataforma
{

void mostrarAviso(const juce::String& titulo, const juce::String& texto, std::function<void()> alCerrar)
{
    // The call can return before the box closes, so the lambda owns the callback instead of
    // referring to the parameter.
    juce::NativeMessageBox::showAsync(juce::MessageBoxOptions()
                                          .withIconType(juce::MessageBoxIconType::WarningIcon)
                                          .withTitle(titulo)
                                          .withMessage(texto)
                                          .withButton("Aceptar"),
                                      [alCerrar = std::move(alCerrar)](int)
                                      {
                                          // Calling an empty std::function throws, so a caller may
                                          // pass none; the button's index is ignored.
                                          if (alCerrar)
                                              alCerrar();
                                      });
}

} // namespace center::plataforma
