#pragma once

#include "LineaDeOrdenes/Trabajos.h"

// --simular: what a run of jobs would do, with nothing done.
namespace center::ordenes
{

// Says, for each job, what it would do, the bytes it would download, the
// folders it would write in or remove from and whether the administrator
// would be asked; with `json`, one line per job and a summary. Always 0:
// what would fail is only known by doing it.
int simularTrabajos(const std::vector<Trabajo>& trabajos, bool json, const juce::String& carpeta);

} // namespace center::ordenes
