#pragma once

#include "Plataforma/DialogoDeCarpeta.h"
#include "Puente/Resultado.h"

#include <memory>

namespace center
{

// Opens the desktop's folder dialog, transient for the window given by its
// native handle, and answers when it closes. The dialog is kept in `pendiente`
// (the window's member); a new call replaces and closes the one before, whose
// call is then never answered.
void elegirCarpeta(std::unique_ptr<plataforma::DialogoDeCarpeta>& pendiente, void* ventana,
                   const Argumentos& argumentos, Completar completar);

} // namespace center
