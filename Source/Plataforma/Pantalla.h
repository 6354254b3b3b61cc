#pragma once

// Whether a graphical session is there for the main window.
namespace center::plataforma
{

// On Linux: whether the X display named by DISPLAY accepts a connection.
bool hayPantalla();

} // namespace center::plataforma
