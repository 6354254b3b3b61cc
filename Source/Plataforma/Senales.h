#pragma once

#include <functional>
#include <memory>

// The operating system asking the program to end (on Linux SIGTERM, SIGINT,
// SIGHUP), turned into a call on the message thread, so that the program
// quits the ordinary way. Each platform gives its own implementation.
namespace center::plataforma
{

class AvisoDeSalida
{
public:
    explicit AvisoDeSalida(std::function<void()> alPedirSalida);
    ~AvisoDeSalida();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace center::plataforma
