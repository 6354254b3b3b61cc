#pragma once

#include "VistaWeb/VistaWeb.h"

#include <optional>

// The page's files packed into the program, served by request path.
namespace center
{

struct FilaDeRecurso
{
    const char* ruta;
    const char* recurso;
    const char* tipoMime;
};

// The request paths the web view is served, searched in this order.
extern const FilaDeRecurso tablaDeRecursos[26];

// The packed file for a request path (the query string is ignored; the
// comparison is exact and with letter case); nothing for any other path.
std::optional<VistaWeb::Recurso> buscarRecurso(const juce::String& ruta);

} // namespace center
