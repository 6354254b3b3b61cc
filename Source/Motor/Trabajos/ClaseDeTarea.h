#pragma once

// What a job does; the file executor words its outcome by it too.
namespace center
{

enum ClaseDeTarea : int
{
    claseInstalar = 0,
    claseMover = 1,
    claseDesinstalar = 2,
};

} // namespace center
