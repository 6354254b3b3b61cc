#include "Puente/Registro.h"

namespace center
{

std::vector<std::pair<juce::String, FuncionNativa>> enOrdenDelPuente(const TablaDelPuente& tabla)
{
    std::vector<std::pair<juce::String, FuncionNativa>> lista;
    for (const char* nombre : nombresDelPuente)
        if (auto f = tabla.find(nombre); f != tabla.end() && f->second)
            lista.emplace_back(nombre, f->second);
    return lista;
}

} // namespace center
