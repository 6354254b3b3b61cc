#pragma once

#include "Motor/Trabajos/Instalador.h"
#include "Plataforma/DialogoDeCarpeta.h"
#include "Puente/Acciones.h"
#include "Puente/Registro.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace center
{

// What the bridge's functions need from the window that holds the page.
struct ContextoDelPuente
{
    Instalador& instalador;
    // The folder dialog `elegirCarpeta` has open, if any.
    std::unique_ptr<plataforma::DialogoDeCarpeta>& selectorDeCarpeta;
    // The window's native handle (null while it has none).
    std::function<void*()> ventanaNativa;
    // Shows a desktop notification (`avisar` with a title); empty: none.
    Notificar notificar;
};

// The fourteen native functions in the order the page receives them. The
// table is checked as it is made: a debug build stops at a duplicate or an
// empty entry.
TablaDelPuente funcionesDelPuente(ContextoDelPuente contexto);

} // namespace center
