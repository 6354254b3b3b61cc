// Asks a top-level X window to close, as a window manager's close button
// does (WM_DELETE_WINDOW), for tests under Xvfb, where no manager runs.
// Without a window it only creates the window manager's atoms: the framework
// announces WM_DELETE_WINDOW only when the atom already exists on the server,
// which a desktop's window manager sees to and a bare Xvfb does not.
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv)
{
    if (argc > 2)
    {
        fprintf(stderr, "uso: %s [VENTANA]\n", argv[0]);
        return 2;
    }
    Display* pantalla = XOpenDisplay(NULL);
    if (pantalla == NULL)
        return 2;
    const char* nombres[] = {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING"};
    for (size_t i = 0; i < sizeof nombres / sizeof nombres[0]; ++i)
        XInternAtom(pantalla, nombres[i], False);
    if (argc == 1)
    {
        XCloseDisplay(pantalla);
        return 0;
    }
    Window ventana = (Window)strtoul(argv[1], NULL, 0);
    XEvent evento;
    memset(&evento, 0, sizeof evento);
    evento.xclient.type = ClientMessage;
    evento.xclient.window = ventana;
    evento.xclient.message_type = XInternAtom(pantalla, "WM_PROTOCOLS", False);
    evento.xclient.format = 32;
    evento.xclient.data.l[0] = (long)XInternAtom(pantalla, "WM_DELETE_WINDOW", False);
    evento.xclient.data.l[1] = CurrentTime;
    XSendEvent(pantalla, ventana, False, NoEventMask, &evento);
    XSync(pantalla, False);
    XCloseDisplay(pantalla);
    return 0;
}
