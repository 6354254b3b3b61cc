#pragma once

#include "VistaWeb/Windows/InterfacesWebView2.h"

#include <juce_core/juce_core.h>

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

// What looking for the runtime found.
struct Busqueda
{
    std::optional<Motor> motor; // the entry, when it could be loaded
    juce::String version;       // the registered runtime's version; empty when none is installed
    unsigned long error = 0;    // the system's error when a registered runtime would not load
};

// The runtime as the loader finds it: the Evergreen registration per machine,
// then per user, and its version's folder.
Busqueda buscarMotor();

} // namespace center::webview2
