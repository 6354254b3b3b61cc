/*
 * Checks the attention hint against a private X server, without touching the user's display. SetUp
 * starts Xvfb, learns its display number through a pipe, points DISPLAY at it and only then lets
 * JUCE connect and open a window. The tests call avisar and read the hint back with urgente.
 * TearDown goes the other way: window, connection, server, environment.
 */
#include "EntornoDePrueba.h"

#include "Puente/Acciones.h"
#include "Plataforma/Escritorio.h"

// Has to be defined before the include below, which then brings in the Xlib types and constants
// used here.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace center;

// A real X server of its own (Xvfb) for the window's attention hint.
class AvisoX11 : public EntornoDePrueba
{
protected:
    pid_t servidor = -1;
    std::unique_ptr<juce::Component> ventana;

    void SetUp() override
    {
        EntornoDePrueba::SetUp();
        // JUCE keeps a single connection per process, so one opened earlier would go on using its
        // own display whatever DISPLAY says later.
        if (juce::XWindowSystem::getInstanceWithoutCreating() != nullptr)
            GTEST_SKIP() << "the display was opened before this test";
        // The server picks a free display and writes its number on descriptor 3.
        int tubo[2];
        ASSERT_EQ(::pipe2(tubo, O_CLOEXEC), 0);
        std::string programa = "Xvfb", fd = "-displayfd", tres = "3", tcp = "-nolisten", no = "tcp";
        char* argumentos[] = {programa.data(), fd.data(), tres.data(), tcp.data(), no.data(), nullptr};
        // The server must not hold the test's output open, or CTest waits for it.
        posix_spawn_file_actions_t acciones;
        posix_spawn_file_actions_init(&acciones);
        posix_spawn_file_actions_addopen(&acciones, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&acciones, 2, "/dev/null", O_WRONLY, 0);
        // The copy on descriptor 3 does not inherit the close-on-exec flag, so it survives into
        // the server. The closing of everything from 4 upwards must come afterwards, or the pipe
        // could be gone before it is copied.
        posix_spawn_file_actions_adddup2(&acciones, tubo[1], 3);
        posix_spawn_file_actions_addclosefrom_np(&acciones, 4);
        const int error = posix_spawnp(&servidor, "Xvfb", &acciones, nullptr, argumentos, environ);
        posix_spawn_file_actions_destroy(&acciones);
        ::close(tubo[1]);
        if (error != 0)
        {
            ::close(tubo[0]);
            // After a failed start the value is unspecified, and TearDown sends a signal to any
            // positive number it finds here.
            servidor = -1;
            GTEST_SKIP() << "Xvfb is not installed";
        }
        std::string numero;
        char c = 0;
        // Waits for the server to be ready: it sends for instance "99" and a line break, which
        // becomes ":99". If it dies first, the read ends, because this process has closed its own
        // writing end, and numero stays empty.
        while (::read(tubo[0], &c, 1) == 1 && c != '\n')
            numero += c;
        ::close(tubo[0]);
        ASSERT_FALSE(numero.empty()) << "Xvfb did not start";
        const std::string pantalla = ":" + numero;
        poner("DISPLAY", juce::String(pantalla));

        // Without a window manager some of JUCE's window properties are
        // refused; the program installs a handler that ignores such errors,
        // the tests install their own.
        ASSERT_TRUE(juce::XWindowSystem::getInstance()->isX11Available());
        // Xlib's default handler ends the process on such an error.
        juce::X11Symbols::getInstance()->xSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });

        ventana = std::make_unique<juce::Component>();
        ventana->setBounds(0, 0, 200, 100);
        ventana->addToDesktop(0);
        ventana->setVisible(true);
        ASSERT_NE(ventana->getPeer(), nullptr);
        ASSERT_TRUE(juce::XWindowSystem::getInstance()->isX11Available());
    }

    void TearDown() override
    {
        // The window goes while its connection is still open, since destroying it needs the
        // display.
        ventana.reset();
        // Close the display before its server goes.
        if (servidor > 0)
            juce::XWindowSystem::deleteInstance();
        if (servidor > 0)
        {
            ::kill(servidor, SIGTERM);
            ::waitpid(servidor, nullptr, 0);
        }
        EntornoDePrueba::TearDown();
    }

    void* manejador() const { return ventana->getPeer()->getNativeHandle(); }

    bool urgente() const
    {
        auto* x = juce::X11Symbols::getInstance();
        auto* display = juce::XWindowSystem::getInstance()->getDisplay();
        // Waits until the server has handled all earlier requests, so that the hints read next
        // include them.
        x->xSync(display, False);
        auto* pistas =
            x->xGetWMHints(display, (::Window) reinterpret_cast<juce::pointer_sized_uint>(manejador()));
        // A window that never had hints gives a null pointer, which counts as not urgent.
        const bool si = pistas != nullptr && (pistas->flags & XUrgencyHint) != 0;
        if (pistas != nullptr)
            x->xFree(pistas);
        return si;
    }
};

TEST_F(AvisoX11, MarcaLaVentanaSinFocoYSeQuita)
{
    // The hint is set only for a window without the focus, so the rest of the test depends on
    // this.
    ASSERT_FALSE(plataforma::tieneElFoco(manejador()));
    EXPECT_FALSE(urgente());
    EXPECT_TRUE(static_cast<bool>(avisar(manejador())["ok"]));
    EXPECT_TRUE(urgente());
    // What the window does when it gets the focus.
    plataforma::dejarDePedirAtencion(manejador());
    EXPECT_FALSE(urgente());
}

TEST_F(AvisoX11, ConElFocoNoHaceNada)
{
    auto* x = juce::X11Symbols::getInstance();
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    const auto id = (::Window) reinterpret_cast<juce::pointer_sized_uint>(manejador());
    // The server refuses the focus for a window that is not yet viewable, and the handler above
    // would hide that error. The request to show the window is therefore completed first.
    x->xSync(display, False);
    x->xSetInputFocus(display, id, RevertToParent, CurrentTime);
    x->xSync(display, False);
    ASSERT_TRUE(plataforma::tieneElFoco(manejador()));

    EXPECT_TRUE(static_cast<bool>(avisar(manejador())["ok"]));
    EXPECT_FALSE(urgente());
}
