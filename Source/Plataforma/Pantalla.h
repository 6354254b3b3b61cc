#pragma once

#include <optional>

// Whether a graphical session is there for the main window.
namespace center::plataforma
{

// On Linux: whether the X display named by DISPLAY accepts a connection.
bool hayPantalla();

// The scale the desktop asks of programs where the framework does not read
// it: on Linux GDK_SCALE (a whole number from 1 to 8), which GTK, and so the
// web view's helper, follows. Nothing when unset or unreadable, and on
// Windows (the framework follows the system there).
std::optional<int> escalaPedida();

} // namespace center::plataforma
