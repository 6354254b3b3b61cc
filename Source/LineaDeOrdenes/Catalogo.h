#pragma once

#include "Motor/EstadoLocal/Estado.h"
#include "Motor/Trabajos/Tareas.h"

#include <juce_core/juce_core.h>

#include <unordered_map>
#include <vector>

// The maker's catalogue as the command line reads it: fetched natively, with
// the page's rules for what is a catalogue, and each plug-in's state on disk
// with the engine's comparison of versions.
namespace center::ordenes
{

struct CatalogoTraido
{
    juce::var documento;            // the whole document as it came
    std::vector<juce::var> plugins; // the first entry of each sku, objects only
    juce::String error;             // the sentence when it could not be had

    // The entry of that sku, or null.
    const juce::var* buscar(const juce::String& sku) const;

    std::unordered_map<juce::String, size_t> porSku; // sku → position in `plugins`
};

// GET `api` + "/v1/center/catalogo". A document whose `plugins` or
// `categorias` is not a list is a failed fetch, as in the page.
CatalogoTraido traerCatalogo(const juce::String& api);

// A member of a catalogue entry as text ("" when missing).
juce::String texto(const juce::var& objeto, const char* nombre);

// The page's download address for a catalogue path: absolute http(s) and
// "./" addresses as they are, else under the service's "/v1/descargas/" with
// each step percent-encoded.
juce::String direccionDeDescarga(const juce::String& api, const juce::String& ruta);

// The install request the page makes for an entry.
DatosPlugin peticionDeInstalacion(const juce::String& api, const juce::var& plugin);

// One plug-in against the `estado` document.
struct EstadoDePlugin
{
    juce::String
        bundleEnDisco; // the name it is installed under (current or former); empty when not installed
    juce::String versionInstalada;
    bool instalado = false;
    bool actualizable = false;
    bool alDiaEnLaCarpeta =
        false;                  // the current bundle, in the install folder, not older than the catalogue's
    juce::StringArray carpetas; // where the installed bundle is
};

// What is installed of the catalogue's plug-ins, as the page asks for it.
EstadoEnDisco estadoDelCatalogo(const std::vector<juce::var>& plugins);

EstadoDePlugin estadoDePlugin(const juce::var& plugin, const EstadoEnDisco& enDisco);

// The bundle names an entry has had, the current one first.
juce::StringArray anterioresDe(const juce::var& plugin);

} // namespace center::ordenes
