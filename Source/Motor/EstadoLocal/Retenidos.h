#pragma once

#include "Puente/Resultado.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

// Plug-ins the user keeps at one version: left out of "update everything"
// and of the count of updates, still updated when asked for by name. Kept
// as the member "retenidos" of the configuration file, which older copies of
// the program leave alone; without it nothing is held.
namespace center
{

struct Retenido
{
    juce::String sku, version;
};

// Read from the file each time: another copy of the program may have
// changed it.
std::vector<Retenido> leerRetenidos();

// The held version of that sku (empty text when its version was unknown), or
// nothing when it is not held.
std::optional<juce::String> versionRetenida(const juce::String& sku);

// Holds the sku at that version (replacing a hold it had); empty text on
// success, else the user's sentence.
juce::String retenerVersion(const juce::String& sku, const juce::String& version);

// Lets the sku be updated again; empty text on success (also when it was not
// held), else the user's sentence.
juce::String soltarVersion(const juce::String& sku);

// After a job: a hold ends when the plug-in is removed, or when a job put
// another version in place (the user asked for that one by name). Called with
// an empty version for a removal.
void revisarRetenidoTrasTrabajo(const juce::String& sku, const juce::String& versionInstalada);

// {"sku": "version held"} for the page.
juce::var documentoDeRetenidos();

// The page's calls: (sku, version) and (sku); the bridge's answer.
juce::var retenerDesdeLaPagina(const Argumentos& argumentos);
juce::var soltarDesdeLaPagina(const Argumentos& argumentos);

} // namespace center
