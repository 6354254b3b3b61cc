#pragma once

#include "LineaDeOrdenes/Catalogo.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

// `exportar` and `instalar --desde`/`instalar -`: one machine's set of
// plug-ins written down, and read back on another. The file comes from
// anywhere, so it is read with bounds and checked member by member.
namespace center::ordenes
{

struct PluginExportado
{
    juce::String sku, nombre, bundle, version;
    juce::String carpeta; // "usuario", "sistema" or "otra"
    bool retenido = false;
};

// The installed set of these plug-ins (the catalogue's and those it
// withdrew), as the file's document.
juce::var documentoExportado(const std::vector<juce::var>& plugins, const EstadoEnDisco& enDisco);

// Writes the document to `archivo`, or to standard output when it is empty.
int exportar(const juce::var& documento, const juce::String& archivo, bool json);

struct ListaImportada
{
    std::vector<PluginExportado> plugins; // each sku once, the first entry kept
    juce::String error;                   // the user's sentence when it cannot be used
};

// A file named on the command line: as it is when absolute, else in the
// working folder.
juce::File archivoPedido(const juce::String& ruta);

// A file `exportar` wrote.
ListaImportada leerExportado(const juce::File& archivo);

// Skus from text, one a line; blank lines and lines starting with # are skipped.
ListaImportada skusDeTexto(const juce::String& texto);

// Standard input whole; nothing when it holds more than a set could.
std::optional<juce::String> leerEntrada();

} // namespace center::ordenes
