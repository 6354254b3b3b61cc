#include "VistaWeb/Linux/FocoDeX.h"

#include <dlfcn.h>

namespace center
{
namespace
{

// The framework moves the X input focus to an embedded window only in some
// orders of events; otherwise it stays on the framework's own key window and
// the page never gets a key. When the embedded page has the keyboard focus and
// our window holds the X focus, the focus is put on the page's window. Xlib is
// loaded at run time, as the framework does; errors go to the framework's
// handler, which ignores them.
class FocoDeX
{
public:
    static FocoDeX& instancia()
    {
        static FocoDeX foco;
        return foco;
    }

    void enfocar(unsigned long ventana)
    {
        if (pantalla == nullptr || ventana == 0)
            return;
        ponerFoco(pantalla, ventana, 1 /* RevertToParent */, 0 /* CurrentTime */);
        vaciar(pantalla);
    }

private:
    using Abrir = void* (*)(const char*);
    using PonerFoco = int (*)(void*, unsigned long, int, unsigned long);
    using Vaciar = int (*)(void*);
    void* xlib = nullptr;
    void* pantalla = nullptr;
    PonerFoco ponerFoco = nullptr;
    Vaciar vaciar = nullptr;

    FocoDeX()
    {
        xlib = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (xlib == nullptr)
            return;
        auto abrir = reinterpret_cast<Abrir>(::dlsym(xlib, "XOpenDisplay"));
        ponerFoco = reinterpret_cast<PonerFoco>(::dlsym(xlib, "XSetInputFocus"));
        vaciar = reinterpret_cast<Vaciar>(::dlsym(xlib, "XFlush"));
        if (abrir != nullptr && ponerFoco != nullptr && vaciar != nullptr)
            pantalla = abrir(nullptr);
    }
};

} // namespace

Incrustado::Incrustado(unsigned long ventana) : XEmbedComponent(ventana, true, false), plug(ventana) {}

void Incrustado::focusGained(FocusChangeType causa)
{
    XEmbedComponent::focusGained(causa);
    darFocoDeX();
}

void Incrustado::darFocoDeX()
{
    auto* peer = getPeer();
    if (peer != nullptr && peer->isFocused() && hasKeyboardFocus(false))
        FocoDeX::instancia().enfocar(plug);
}

} // namespace center
