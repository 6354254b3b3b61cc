#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>

// How many times something may happen per key (an address, an account)
// within a sliding window: sign-in codes asked for, failed sign-in tries.
namespace center
{

class Limite
{
public:
    Limite(int maximo, std::chrono::seconds ventana);

    // True while the key has had fewer than `maximo` events in the window.
    bool queda(const std::string& clave);
    void anotar(const std::string& clave);
    void olvidar(const std::string& clave);

private:
    using Reloj = std::chrono::steady_clock;
    void podar(Reloj::time_point ahora);

    const int maximo;
    const std::chrono::seconds ventana;
    std::mutex cerrojo;
    std::map<std::string, std::deque<Reloj::time_point>> sucesos;
    Reloj::time_point ultimaPoda{};
};

} // namespace center
