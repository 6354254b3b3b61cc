#pragma once

#include "Motor/EstadoLocal/Configuracion.h"
#include "Puente/Resultado.h"

#include <juce_core/juce_core.h>

// Where plug-ins are installed: the settings document for the page, the checks
// of a new choice, and the folder dialog's start and answer.
namespace center
{

// {ruta, requiereAdmin} for one folder; `requiereAdmin` false without a folder.
juce::var opcionDeCarpeta(const juce::String& ruta);

// The settings document for a record: modo, carpeta, configurado, plataforma,
// opciones {sistema, usuario, otra}.
juce::var documentoDeAjustes(const Configuracion& configuracion);

juce::var ajustes(const Argumentos& argumentos = {});

// Argument: {modo, carpeta}. The settings document after the call, with `ok`
// and, when false, `error`. Nothing is stored when a check fails.
juce::var guardarAjustes(const Argumentos& argumentos);

// The same checks with nothing stored: the settings document the choice
// would give (its `carpeta` the folder plug-ins would go to), with `ok` and,
// when false, `error`.
juce::var comprobarAjustes(const Argumentos& argumentos);

// The folder the dialog opens in for its argument: that folder when it is an
// absolute path of an existing folder, else the user's documents folder, else
// none (an empty file).
juce::File carpetaInicialDelDialogo(const juce::var& inicio);

// The answer once the dialog closed with `elegida` (empty when cancelled).
juce::var respuestaDeCarpetaElegida(const juce::File& elegida);

} // namespace center
