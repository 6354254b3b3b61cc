#pragma once

#include <optional>

// Whether a graphical session is there for the main window.
namespace center::plataforma
{

// On Linux: whether the X display named by DISPLAY accepts a connection.
bool hayPantalla();

// The scale the desktop asks of programs where the framework does not read
// it, on Linux the larger of GDK_SCALE (a whole number from 1 to 8, which
// GTK, and so the web view's helper, follows) and Xft.dpi / 96 from the
// display's X resources (KDE and Xfce scale that way, in fractions too), the
// latter only above 1. Nothing when neither says anything, and on Windows
// (the framework follows the system there).
std::optional<double> escalaPedida();

// On Linux, the same rule from GDK_SCALE's text (or null) and the X
// resources' text (or null), as the display holds them.
std::optional<double> escalaDe(const char* gdkScale, const char* recursos);

} // namespace center::plataforma
