#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// Handing work to the desktop: opening an address or a folder in the user's
// program for it, and drawing the user's attention to the main window.
namespace center::plataforma
{

// Asks the desktop to open a web address or an absolute folder path with the
// user's default program. The text reaches that program as one argument, never
// through a shell. True when the request was handed over; it does not wait for
// the program.
bool abrirEnElEscritorio(const juce::String& direccionORuta);

// The main window is given by its native handle (the X11 window id on Linux,
// the HWND on Windows); a null handle does nothing.

// True when the keyboard focus is in that window or one of its children.
bool tieneElFoco(void* ventana);

// Marks the window as wanting the user's attention, until `dejarDePedirAtencion`
// (called by the window when it gets the focus) or until the system clears it.
void pedirAtencion(void* ventana);
void dejarDePedirAtencion(void* ventana);

// True while the window is maximised (by the program or by the user through
// the window manager).
bool estaMaximizada(void* ventana);

// Gives the window its icon in every size at once: on Linux all of them
// (_NET_WM_ICON), so the window manager and docks pick the one they draw; on
// Windows the sizes closest to the title bar's and the taskbar's.
struct IconoArgb
{
    int ancho = 0, alto = 0;
    std::vector<juce::uint32> pixeles; // ARGB, not premultiplied, row by row
};
void ponerIconos(void* ventana, const std::vector<IconoArgb>& iconos);

// The launcher's start: on Linux the start-up id a desktop's launcher gives
// (DESKTOP_STARTUP_ID), taken out of the environment so that nothing the
// program starts inherits it; empty when there is none, and always on Windows.
juce::String tomarIdDeArranque();

// Tells the launcher that the start with that id is complete (the X start-up
// notification's "remove" message), and marks the window as that start's
// (_NET_STARTUP_ID). Nothing for an empty id.
void terminarArranque(void* ventana, const juce::String& id);

// Linux: makes the windows the window manager shows for process `proceso`
// transient for `ventana` (WM_TRANSIENT_FOR), for a dialog program that
// ignores the window it was given. True once one was found, and also when no
// window manager runs (nothing to tie then); false to try again later.
bool atarDialogoAVentana(void* ventana, int proceso);

} // namespace center::plataforma
