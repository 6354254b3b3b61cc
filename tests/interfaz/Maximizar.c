// Asks the window manager to maximise a window (1) or to stop (0), as its
// title bar's button does (a _NET_WM_STATE message to the root window).
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        fprintf(stderr, "uso: %s VENTANA 1|0\n", argv[0]);
        return 2;
    }
    Display* pantalla = XOpenDisplay(NULL);
    if (pantalla == NULL)
        return 2;
    XEvent evento;
    memset(&evento, 0, sizeof evento);
    evento.xclient.type = ClientMessage;
    evento.xclient.window = (Window)strtoul(argv[1], NULL, 0);
    evento.xclient.message_type = XInternAtom(pantalla, "_NET_WM_STATE", False);
    evento.xclient.format = 32;
    evento.xclient.data.l[0] = atoi(argv[2]) != 0 ? 1 : 0;
    evento.xclient.data.l[1] = (long)XInternAtom(pantalla, "_NET_WM_STATE_MAXIMIZED_VERT", False);
    evento.xclient.data.l[2] = (long)XInternAtom(pantalla, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
    evento.xclient.data.l[3] = 1; // from a program the user drives
    XSendEvent(pantalla, DefaultRootWindow(pantalla), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &evento);
    XSync(pantalla, False);
    XCloseDisplay(pantalla);
    return 0;
}
