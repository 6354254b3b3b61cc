#pragma once

#include <csignal>
#include <spawn.h>

// For the Linux sources of the platform layer only.
namespace center::plataforma
{

// A desktop program we start gets none of our descriptors above the standard
// three, none of our blocked signals and not our ignored SIGPIPE; `banderas`
// adds spawn flags of the caller's own (a session of its own, say).
inline void comoHijoLimpio(posix_spawn_file_actions_t& acciones, posix_spawnattr_t& atributos,
                           short banderas = 0)
{
    posix_spawn_file_actions_addclosefrom_np(&acciones, 3);
    sigset_t vacio, porDefecto;
    sigemptyset(&vacio);
    sigemptyset(&porDefecto);
    sigaddset(&porDefecto, SIGPIPE);
    posix_spawnattr_setsigmask(&atributos, &vacio);
    posix_spawnattr_setsigdefault(&atributos, &porDefecto);
    posix_spawnattr_setflags(&atributos,
                             static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | banderas));
}

} // namespace center::plataforma
