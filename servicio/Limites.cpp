#include "Limites.h"

namespace center
{

Limite::Limite(int m, std::chrono::seconds v) : maximo(m), ventana(v) {}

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

} // namespace center
