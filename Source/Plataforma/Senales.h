#pragma once

#include <functional>
#include <memory>

// The operating system asking the program to end (on Linux SIGTERM, SIGINT,
// SIGHUP), turned into a call on the message thread, so that the program
// quits the ordinary way. Each platform gives its own implementation.
namespace center::plataforma
{

// What the system asked for: an interruption from the terminal (Ctrl+C), an
// ordinary request to end, or the terminal going away.
enum class MotivoDeSalida
{
    interrupcion,
    terminacion,
    colgado,
};

class AvisoDeSalida
{
public:
    explicit AvisoDeSalida(std::function<void()> alPedirSalida);
    // The same, told which request came (the last one, when several came at once).
    explicit AvisoDeSalida(std::function<void(MotivoDeSalida)> alPedirSalida);
    ~AvisoDeSalida();

    // From now until the process ends, requests to end are ignored: the work
    // is over and its outcome told, and ending by the signal then would give
    // an exit status that contradicts it.
    void ignorarLasQueLleguen();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace center::plataforma
