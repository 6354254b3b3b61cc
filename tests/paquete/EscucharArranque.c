// Prints the startup-notification messages sent to the root window
// (_NET_STARTUP_INFO_BEGIN then _NET_STARTUP_INFO, 20 bytes each, up to a NUL),
// one line each, as a desktop's launcher receives them. Prints "escuchando"
// once it listens, and ends after the first "remove:" message or after the
// seconds given.
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf(stderr, "uso: %s SEGUNDOS\n", argv[0]);
        return 2;
    }
    Display* pantalla = XOpenDisplay(NULL);
    if (pantalla == NULL)
        return 2;
    const Atom inicio = XInternAtom(pantalla, "_NET_STARTUP_INFO_BEGIN", False);
    const Atom resto = XInternAtom(pantalla, "_NET_STARTUP_INFO", False);
    XSelectInput(pantalla, DefaultRootWindow(pantalla), PropertyChangeMask);
    XSync(pantalla, False);
    printf("escuchando\n");
    fflush(stdout);

    char mensaje[4096];
    size_t largo = 0;
    struct timeval limite = {atol(argv[1]), 0};
    const int fd = ConnectionNumber(pantalla);
    for (;;)
    {
        while (XPending(pantalla) > 0)
        {
            XEvent evento;
            XNextEvent(pantalla, &evento);
            if (evento.type != ClientMessage || evento.xclient.format != 8)
                continue;
            if (evento.xclient.message_type == inicio)
                largo = 0;
            else if (evento.xclient.message_type != resto)
                continue;
            for (int i = 0; i < 20; ++i)
            {
                const char c = evento.xclient.data.b[i];
                if (c == '\0')
                {
                    mensaje[largo] = '\0';
                    printf("%s\n", mensaje);
                    fflush(stdout);
                    if (strncmp(mensaje, "remove:", 7) == 0)
                        return 0;
                    largo = 0;
                    break;
                }
                if (largo + 1 < sizeof mensaje)
                    mensaje[largo++] = c;
            }
        }
        fd_set lectura;
        FD_ZERO(&lectura);
        FD_SET(fd, &lectura);
        if (select(fd + 1, &lectura, NULL, NULL, &limite) <= 0)
            return 1;
    }
}
