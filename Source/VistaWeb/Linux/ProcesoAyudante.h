#pragma once

#include <optional>
#include <sys/types.h>

// The helper process (velmorand-vista): how it is started with its two pipes
// and how it is made to end.
namespace center
{

// A helper's process and our ends of its two pipes.
struct ProcesoDelAyudante
{
    pid_t pid = -1;
    int hacia = -1; // we write, it reads on 3
    int desde = -1; // it writes on 4, we read
};

// Starts the helper with its two pipes; nothing when it cannot start.
std::optional<ProcesoDelAyudante> lanzarAyudante();

// Waits a while for a helper told to quit to end, kills it when it does not,
// and reaps it.
void esperarAyudante(pid_t pid);

} // namespace center
