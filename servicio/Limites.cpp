/*
 * Keeps two kinds of per-key record in memory: Limite counts events in a sliding window, Freno
 * turns a run of failures into a growing wait. The questions, queda and espera, record no event;
 * the caller reports what happened through anotar, fallo or acierto. Each object guards its map
 * with its own mutex and drops stale keys while answering a question, so no timer is needed.
 */
#include "Limites.h"

#include <algorithm>

namespace center
{

Limite::Limite(int m, std::chrono::seconds v) : maximo(m), ventana(v) {}

// Walks the whole table, so it does so at most once per window; the caller must already hold
// cerrojo.
void Limite::podar(Reloj::time_point ahora)
{
    // Keys whose events have all left the window go, now and then, so the
    // table cannot grow without bound.
    if (ahora - ultimaPoda < ventana)
        return;
    ultimaPoda = ahora;
    for (auto i = sucesos.begin(); i != sucesos.end();)
    {
        if (i->second.empty() || i->second.back() + ventana <= ahora)
            i = sucesos.erase(i);
        else
            ++i;
    }
}

bool Limite::queda(const std::string& clave)
{
    std::lock_guard<std::mutex> l(cerrojo);
    const auto ahora = Reloj::now();
    podar(ahora);
    const auto i = sucesos.find(clave);
    if (i == sucesos.end())
        return maximo > 0;
    // An event exactly ventana old is out: with maximo 3, a 60 s window and events at 0, 20 and 50
    // s, the answer is false at 59 s and true at 60 s.
    auto& lista = i->second;
    while (!lista.empty() && lista.front() + ventana <= ahora)
        lista.pop_front();
    return static_cast<int>(lista.size()) < maximo;
}

void Limite::anotar(const std::string& clave)
{
    std::lock_guard<std::mutex> l(cerrojo);
    auto& lista = sucesos[clave];
    lista.push_back(Reloj::now());
    // Only the last `maximo` matter.
    while (static_cast<int>(lista.size()) > maximo && !lista.empty())
        lista.pop_front();
}

void Limite::olvidar(const std::string& clave)
{
    std::lock_guard<std::mutex> l(cerrojo);
    sucesos.erase(clave);
}

Freno::Freno(int l, std::chrono::seconds p, std::chrono::seconds e, std::chrono::seconds o)
    : libres(l), primeraEspera(p), esperaMaxima(e), olvido(o)
{
}

int Freno::espera(const std::string& clave)
{
    std::lock_guard<std::mutex> l(cerrojo);
    const auto ahora = Reloj::now();
    if (ahora - ultimaPoda >= olvido)
    {
        ultimaPoda = ahora;
        for (auto i = cuentas.begin(); i != cuentas.end();)
            i = i->second.ultimo + olvido <= ahora ? cuentas.erase(i) : std::next(i);
    }
    const auto i = cuentas.find(clave);
    if (i == cuentas.end() || i->second.fallos < libres)
        return 0;
    if (i->second.ultimo + olvido <= ahora)
    {
        cuentas.erase(i);
        return 0;
    }
    // With libres 3 and primeraEspera 2 s, the third failure in a row gives 2 s and the fifth 2 *
    // 4 = 8 s, until esperaMaxima takes over.
    const int pasos = std::min(i->second.fallos - libres, 30);
    const auto tramo = std::min<std::chrono::seconds>(primeraEspera * (1LL << pasos), esperaMaxima);
    const auto falta = i->second.ultimo + tramo - ahora;
    if (falta <= Reloj::duration::zero())
        return 0;
    // Rounded up, so 0.2 s left answers 1; a 0 would tell the caller to go ahead.
    return static_cast<int>(std::chrono::ceil<std::chrono::seconds>(falta).count());
}

void Freno::fallo(const std::string& clave)
{
    std::lock_guard<std::mutex> l(cerrojo);
    auto& c = cuentas[clave];
    c.fallos = std::min(c.fallos + 1, libres + 31);
    c.ultimo = Reloj::now();
}

void Freno::acierto(const std::string& clave)
{
    std::lock_guard<std::mutex> l(cerrojo);
    cuentas.erase(clave);
}

} // namespace center
