#pragma once

#include "Motor/EstadoLocal/AlmacenDeVersiones.h"
#include "Motor/EstadoLocal/Anotados.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <unordered_map>
#include <vector>

// Which plug-in bundles are installed, in which version and in which folders.
namespace center
{

// One installed bundle: its name, the search folders that hold it (in their
// order) and the version that counts.
struct BundleInstalado
{
    juce::String nombre;
    juce::StringArray carpetas;
    juce::String version;
};

// What the search folders hold for the names asked about (or for every bundle
// folder found, when none are asked about), each folder listed once.
struct EstadoEnDisco
{
    std::vector<BundleInstalado> bundles; // in the order the names were asked or found
    juce::String carpeta;                 // the install folder

    // The bundle of exactly that name, or null.
    const BundleInstalado* buscar(const juce::String& nombre) const;

    std::unordered_map<juce::String, size_t> indice; // name → position in `bundles`

    // Whether a folder of `carpetas` is the install folder (by identity),
    // each folder looked at once however many bundles name it. One thread at a time.
    bool esLaCarpeta(const juce::String& otra) const;

private:
    mutable std::unordered_map<juce::String, bool> sonLaCarpeta;
};

// The bundles of those names (those that are not bundle names are passed
// over), or, without a list, every bundle folder directly inside the search
// folders, hidden ones too; names that differ only in letter case count once,
// the first one kept.
EstadoEnDisco leerEstadoEnDisco(const std::optional<juce::StringArray>& nombres);

// The page's reading with the catalogue's skus and names: the disk's state of
// those names and of the plug-ins this user installed that the catalogue no
// longer names (by sku or by any bundle name), and of the latter those on
// disk, as `retirados`.
struct EstadoConRetirados
{
    EstadoEnDisco enDisco;
    std::vector<PluginAnotado> retirados;
};
EstadoConRetirados leerEstadoConRetirados(const juce::StringArray& skus, const juce::StringArray& nombres);

// What the version stores offer for those bundles: each one's kept versions
// from the store that serves the folder it is installed in (root's for a
// computer-wide folder).
ContenidoDelAlmacen almacenParaElEstado(const EstadoEnDisco& enDisco);

// The version written in a bundle's "Contents/Resources/moduleinfo.json".
juce::String leerVersion(const juce::File& bundle);

// -1, 0 or 1: how version a compares with version b.
int compararVersiones(const juce::String& a, const juce::String& b);

} // namespace center
