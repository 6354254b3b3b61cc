#pragma once

// Linux only: Windows has neither fork nor user switching of this kind.
#ifndef _WIN32

#include <functional>
#include <sys/wait.h>
#include <unistd.h>

// Runs a check as an unprivileged user in a child process and gives its exit
// code (or -1 when the child did not exit normally). Tests run as root in CI,
// where every folder is writable; the child drops to "nobody" first. When the
// tests already run unprivileged, the check runs as the current user.
inline int comoUsuarioSinPrivilegios(const std::function<int()>& comprobar)
{
    const pid_t hijo = ::fork();
    if (hijo < 0)
        return -1;
    if (hijo == 0)
    {
        if (::geteuid() == 0)
        {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(120);
        }
        ::_exit(comprobar());
    }
    int estado = 0;
    if (::waitpid(hijo, &estado, 0) != hijo || !WIFEXITED(estado))
        return -1;
    return WEXITSTATUS(estado);
}

#endif
