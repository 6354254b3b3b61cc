#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>

// How many times something may happen per key (an address, an account)
// within a sliding window (sign-in codes asked for), and how long a key must
// wait after repeated failures (failed sign-in tries, per address).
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

// Failures slow a key down instead of shutting it out: after `libres`
// failures each further try must wait `primeraEspera`, twice that, four
// times... after the last failure, at most `esperaMaxima`; a key is forgotten
// `olvido` after its last failure, or at once on a success.
class Freno
{
public:
    Freno(int libres, std::chrono::seconds primeraEspera, std::chrono::seconds esperaMaxima,
          std::chrono::seconds olvido);

    // Whole seconds the key must still wait before its next try; 0: it may try now.
    int espera(const std::string& clave);
    void fallo(const std::string& clave);
    void acierto(const std::string& clave);

private:
    using Reloj = std::chrono::steady_clock;
    struct Cuenta
    {
        int fallos = 0;
        Reloj::time_point ultimo{};
    };

    const int libres;
    const std::chrono::seconds primeraEspera, esperaMaxima, olvido;
    std::mutex cerrojo;
    std::map<std::string, Cuenta> cuentas;
    Reloj::time_point ultimaPoda{};
};

} // namespace center
