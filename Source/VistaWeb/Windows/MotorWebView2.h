#pragma once

#include "VistaWeb/Windows/InterfacesWebView2.h"

#include <optional>

// Finding the WebView2 runtime: its loader beside the program when one is
// there, else the installed Evergreen runtime found through the registry.
namespace center::webview2
{

// The runtime's own entry, in its EmbeddedBrowserWebView.dll. Microsoft
// documents only the loader's entry; this one, which the loader calls, is not
// in the reference: its name and parameters (whether to join a running
// browser of the same data folder, the kind of runtime with 0 for an
// installed one, the data folder, options, the handler) are taken as public
// loaders use them, and are what a Windows machine with the runtime must
// confirm (README).
using CrearEntornoInterno = HRESULT(STDMETHODCALLTYPE*)(
    bool unirseAlQueCorre, int claseDeMotor, LPCWSTR userDataFolder, IUnknown* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

// How an environment is made: through the loader, or the runtime's own entry.
struct Motor
{
    CrearEntorno conCargador = nullptr;
    CrearEntornoInterno interno = nullptr;
};

// The runtime's entry, or nothing when no runtime is installed.
std::optional<Motor> buscarMotor();

} // namespace center::webview2
