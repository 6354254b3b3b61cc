#pragma once

#include "VistaWeb/VistaWeb.h"

#include <cstddef>
#include <optional>

// The page's files packed into the program, served by request path.
namespace center
{

struct FilaDeRecurso
{
    const char* ruta;
    const char* archivo; // the packed file's name
    const char* tipoMime;
};

struct TablaDeRecursos
{
    const FilaDeRecurso* filas;
    std::size_t cuantas;

    const FilaDeRecurso* begin() const { return filas; }
    const FilaDeRecurso* end() const { return filas + cuantas; }
};

// The request paths the web view is served, searched in this order; made by
// the build from the list of the page's files.
extern const TablaDeRecursos tablaDeRecursos;

// The packed file for a request path (the query string is ignored; the
// comparison is exact and with letter case); nothing for any other path.
std::optional<VistaWeb::Recurso> buscarRecurso(const juce::String& ruta);

} // namespace center
