#pragma once

// What a job does; the file executor words its outcome by it too.
namespace center
{

enum ClaseDeTarea : int
{
    claseInstalar = 0,
    claseMover = 1,
    claseDesinstalar = 2,
    // The version store's jobs (Motor/Trabajos/CambioDeVersion).
    claseRevertir = 3,
    claseDesactivar = 4,
    claseActivar = 5,
};

} // namespace center
