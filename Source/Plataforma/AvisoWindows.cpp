#include "Plataforma/Aviso.h"

#include "Plataforma/Escritorio.h"

#include <juce_events/juce_events.h>

#include <windows.h>

#include <commctrl.h>

namespace center::plataforma
{

namespace
{
HRESULT CALLBACK alAvisar(HWND, UINT suceso, WPARAM, LPARAM dato, LONG_PTR)
{
    // Only the links of our own text are there to be clicked.
    if (suceso == TDN_HYPERLINK_CLICKED && dato != 0)
        abrirEnElEscritorio(juce::String(reinterpret_cast<LPCWSTR>(dato)));
    return S_OK;
}
} // namespace

void mostrarAviso(const juce::String& titulo, const juce::String& texto, std::function<void()> alCerrar)
{
    // The system's task dialog (not the framework's message box): allowed to
    // be cancelled, it has a close button and closes with Escape and Alt+F4.
    juce::MessageManager::callAsync(
        [titulo, contenido = conEnlaces(texto), alCerrar = std::move(alCerrar)]
        {
            TASKDIALOGCONFIG config{};
            config.cbSize = sizeof(config);
            config.dwFlags =
                TDF_ALLOW_DIALOG_CANCELLATION | TDF_ENABLE_HYPERLINKS | TDF_POSITION_RELATIVE_TO_WINDOW;
            config.dwCommonButtons = TDCBF_OK_BUTTON;
            config.pszWindowTitle = titulo.toWideCharPointer();
            config.pszMainIcon = TD_WARNING_ICON;
            config.pszContent = contenido.toWideCharPointer();
            config.pfCallback = &alAvisar;
            TaskDialogIndirect(&config, nullptr, nullptr, nullptr);
            if (alCerrar)
                alCerrar();
        });
}

} // namespace center::plataforma
